#include "files/listing.h"

#include "files/file_io.h"
#include "resident/program_data.h"
#include "tree/tree_model.h"

namespace zantu {

namespace {

ListingState& state() {
  return program().listing;
}

common::Text& filterFilePath() {
  common::Text& path = program().files.path;
  path = program().startup.programDir;
  path.append(filterFileName);
  return path;
}

// The drive the program's directory lies on; the current drive when the directory
// is unknown.
char programDrive() {
  const common::Text& dir = program().startup.programDir;
  if (dir.length() >= 2 && dir[1] == ':') return dir[0];
  platform::Registers regs{};
  regs.ax = 0x1900;
  platform::interrupt(0x21, regs);
  return static_cast<char>('A' + platform::lowByte(regs.ax));
}

// Reads the filter file into the buffer; the number of bytes read (0 when it is
// missing or unreadable).
uint16_t readFilterFile() {
  int16_t handle = openFile(filterFilePath(), openRead);
  if (handle == noHandle) return 0;
  int32_t size = seekFile(handle, seekFromEnd, 0);
  uint16_t count = 0;
  if (size > 0 && seekFile(handle, seekFromStart, 0) == 0) {
    uint16_t wanted =
        size > filterFileBufferBytes ? filterFileBufferBytes : static_cast<uint16_t>(size);
    count = readFile(handle, state().filterFileBuffer, wanted);
  }
  closeFile(handle);
  return count;
}

}  // namespace

void loadFilters() {
  ListingState& listing = state();
  listing.filterSlots[0].assign("*");
  uint16_t count = readFilterFile();
  const char* bytes = reinterpret_cast<const char*>(listing.filterFileBuffer);
  uint16_t position = 0;
  bool lineFound = true;
  for (uint16_t slot = 1; slot <= storedFilterSlots; ++slot) {
    common::Text& text = listing.filterSlots[slot];
    uint16_t end = position;
    if (lineFound) {
      while (end + 1 < count && !(bytes[end] == '\r' && bytes[end + 1] == '\n')) ++end;
      lineFound = end + 1 < count;
    }
    if (!lineFound) {
      text.assign("*");
      continue;
    }
    text.assign(bytes + position, static_cast<uint16_t>(end - position));
    position = static_cast<uint16_t>(end + 2);
  }
}

void saveFilters() {
  if (isRemovableDrive(programDrive()) == -1) return;
  deleteFile(filterFilePath());
  int16_t handle = createFile(filterFilePath(), 0);
  if (handle == noHandle) return;
  ListingState& listing = state();
  for (uint16_t slot = 1; slot <= storedFilterSlots; ++slot) {
    common::Text& text = listing.filterSlots[slot];
    if (text.empty()) text.assign("*");
    uint16_t length = text.length();
    uint8_t* line = listing.filterFileBuffer;
    for (uint16_t i = 0; i < length; ++i) line[i] = static_cast<uint8_t>(text[i]);
    line[length] = '\r';
    line[length + 1] = '\n';
    if (writeFile(handle, line, static_cast<uint16_t>(length + 2)) != length + 2) break;
  }
  closeFile(handle);
}

}  // namespace zantu
