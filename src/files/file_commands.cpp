#include "files/file_commands.h"

#include "files/file_io.h"
#include "files/listing.h"
#include "resident/program_data.h"

namespace zantu {

namespace {

constexpr const char* diskFullText = "Disk is full";
constexpr const char* notReadyText = "Disk is not ready";
constexpr const char* accessDeniedText = "Access denied";
constexpr const char* rootNotesFileName = "FILEINFO.NTZ";
constexpr const char* notesExtension = ".NTZ";
// A path of this many characters or fewer is a root (C:\).
constexpr uint16_t rootPathLength = 3;

FileCommandsState& state() {
  return program().fileCommands;
}

}  // namespace

const char* errorText(uint16_t errorNumber) {
  if (errorNumber == errorShortWrite) return diskFullText;
  if (errorNumber == errorDriveNotReady) return notReadyText;
  return accessDeniedText;
}

common::Text noteTextAt(int16_t handle, uint32_t notePos) {
  common::Text text;
  if (handle == noHandle || notePos == 0) return text;
  if (seekFile(handle, seekFromStart, static_cast<int32_t>(notePos - 1)) < 0) return text;
  uint8_t* buffer = state().noteBuffer;
  uint16_t count = readFile(handle, buffer, noteReadBytes);
  uint16_t end = count;
  for (uint16_t i = 0; i + 1 < count; ++i) {
    if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
      end = i;
      break;
    }
  }
  text.assign(reinterpret_cast<const char*>(buffer), end);
  return text;
}

common::Text notesFileName(const common::Text& directory) {
  common::Text name;
  uint16_t length = directory.length();
  if (length <= rootPathLength) {
    name.assign(rootNotesFileName);
    return name;
  }
  // The text between the last two backslashes (the path ends in one).
  uint16_t end = directory[static_cast<uint16_t>(length - 1)] == '\\'
                     ? static_cast<uint16_t>(length - 1)
                     : length;
  uint16_t start = end;
  while (start > 0 && directory[static_cast<uint16_t>(start - 1)] != '\\') --start;
  name.assign(directory.chars() + start, static_cast<uint16_t>(end - start));
  name.append(notesExtension);
  return name;
}

void clearNoteLinks(bool clearPositions) {
  uint16_t count = fileCount();
  for (uint16_t n = 1; n <= count; ++n) {
    FileEntry entry = fileEntry(n);
    entry.titleSlot = 0;
    if (clearPositions) entry.setNotePosition(0);
    storeFileEntry(n, entry);
  }
  NotePreviewState& preview = program().input.preview;
  preview.titleSlot = 0;
  if (clearPositions) preview.notePos = 0;
}

common::Text noteText(uint16_t n) {
  // Until the title cache and the notes handle are in place, a note is read from the
  // default data file of the listed directory.
  FileEntry entry = fileEntry(n);
  common::Text text;
  uint32_t position = entry.notePosition();
  if (position == 0) return text;
  common::Text path = program().listing.panelDir;
  path.append(notesFileName(path));
  int16_t handle = openFile(path, openRead);
  if (handle == noHandle) return text;
  text = noteTextAt(handle, position);
  closeFile(handle);
  return text;
}

}  // namespace zantu
