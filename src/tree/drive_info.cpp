#include "tree/drive_info.h"

#include "dos/file_io.h"
#include "files/listing.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "resident/startup.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"

namespace zantu {

namespace {

constexpr const char* labelOpen = "  {";
constexpr const char* labelClose = "}";
constexpr const char* directoriesText = " directories";
constexpr const char* bytesFreeText = " bytes free";
constexpr const char* matchingFilesText = " matching files ";
constexpr const char* bytesListedText = " bytes listed ";
constexpr const char* indexedNotesText = " indexed notes";
constexpr const char* driveTitle = " Drive ";
constexpr const char* directoryTitle = " Directory ";

constexpr BoxSpec driveBox{8, 23, 50, 6, 0};
constexpr int16_t directoryBoxRow = 16;
constexpr int16_t titleCol = 43, linesCol = 25;
constexpr uint16_t rootLength = 3;  // C:\ of the panel's path
constexpr uint16_t labelFieldBytes = 13;
constexpr uint8_t dosFreeSpace = 0x36;
constexpr uint16_t invalidDrive = 0xFFFF;

common::Text decimal(uint32_t value) {
  common::Text text;
  text.appendDecimal(value);
  return text;
}

// Commas from the right, every three characters, while one character stays left.
common::Text groupThousands(const common::Text& plain) {
  common::Text text = plain;
  // "1234567" gets a comma at 4 and then at 1, giving "1,234,567". Working from the right keeps
  // the positions still to come valid after each insertion. Three digits or fewer start at 0 or
  // below and stay unchanged.
  for (int16_t at = static_cast<int16_t>(text.length() - 3); at >= 1; at -= 3) {
    text.insert(static_cast<uint16_t>(at), ',');
  }
  return text;
}

common::Text volumeLabel() {
  common::Text label;
  common::Text root = program().tree.treeDrive;
  root.append('\\');
  if (!pathExists(root, true)) return label;
  // The name is read from the find buffer straight after the successful search, before another
  // search can replace it. It ends at a zero byte or after 13 characters.
  const uint8_t* name = findBuffer(1) + findName;
  for (uint16_t i = 0; i < labelFieldBytes && name[i] != 0; ++i) {
    label.append(static_cast<char>(name[i]));
  }
  return label;
}

// Bytes free on the drive of the letter, from the DOS free-space service; 0 when
// DOS does not know the drive.
uint32_t bytesFree(char letter) {
  platform::Registers regs = dosRegisters(dosFreeSpace);
  // DOS numbers drives from 1, so 'A' gives 1 and 'C' gives 3; the letter must be a capital.
  regs.dx = static_cast<uint16_t>(static_cast<uint8_t>(letter) - 64);
  platform::interrupt(0x21, regs);
  if (regs.ax == invalidDrive) return 0;
  // Bytes per sector times free clusters times sectors per cluster. The cast on the first factor
  // makes the whole product 32-bit: 512 * 1000 * 8 is 4,096,000, far beyond 16 bits.
  return static_cast<uint32_t>(regs.cx) * regs.bx * regs.ax;
}

void drawInfoBox(int16_t row, const char* title) {
  BoxSpec& box = boxSpec();
  box = driveBox;
  // Only the row differs between the boxes. Each covers eight rows with its borders, so 8 to 15
  // and 16 to 23 meet without overlapping.
  box.row = row;
  drawBox(box);
  putText(title, row, titleCol, inverseAttr());
  for (uint16_t k = 1; k <= messageLineCount; ++k) {
    putText(textLine(k), static_cast<int16_t>(row + k), linesCol, inverseAttr());
  }
}

// The bytes of the listed files: up to 1,600 files of up to 4 GB each pass 32 bits.
struct ByteTotal {
  uint32_t low;
  uint16_t high;
};

void addBytes(ByteTotal& total, uint32_t bytes) {
  uint32_t before = total.low;
  total.low += bytes;
  if (total.low < before) ++total.high;
}

// The decimal digits of the total, by long division in 16-bit pieces so that 32-bit
// arithmetic is enough.
common::Text decimalOfTotal(const ByteTotal& total) {
  uint16_t pieces[3] = {total.high, static_cast<uint16_t>(total.low >> 16),
                        static_cast<uint16_t>(total.low & 0xFFFF)};
  char digits[16];
  uint16_t count = 0;
  bool more = true;
  while (more) {
    uint32_t rest = 0;
    more = false;
    for (uint16_t& piece : pieces) {
      uint32_t part = (rest << 16) | piece;
      piece = static_cast<uint16_t>(part / 10);
      rest = part % 10;
      more = more || piece != 0;
    }
    digits[count++] = static_cast<char>('0' + rest);
  }
  common::Text text;
  while (count > 0) text.append(digits[--count]);
  return text;
}

}  // namespace

common::Text withThousands(uint32_t value) {
  return groupThousands(decimal(value));
}

void showDriveInfo() {
  ProgramData& data = program();
  const common::Text& dir = data.listing.panelDir;
  common::Text label = volumeLabel();
  uint32_t freeBytes = bytesFree(dir[0]);
  ByteTotal listed{0, 0};
  uint16_t notes = 0;
  uint16_t count = fileCount();
  for (uint16_t n = 1; n <= count; ++n) {
    FileEntry entry = fileEntry(n);
    addBytes(listed, static_cast<uint32_t>(entry.size));
    if (entry.notePosition() != 0) ++notes;
  }

  common::Text line;
  line.assign(dir.chars(), dir.length() < rootLength ? dir.length() : rootLength);
  if (!label.empty()) {
    line.append(labelOpen);
    line.append(label);
    line.append(labelClose);
  }
  setMessageLine(1, line);
  setMessageLine(2, "");
  line = decimal(treeEntryCount());
  line.append(directoriesText);
  setMessageLine(3, line);
  line = withThousands(freeBytes);
  line.append(bytesFreeText);
  setMessageLine(4, line);
  setMessageLine(5, "");
  drawInfoBox(driveBox.row, driveTitle);

  setMessageLine(1, shortPath(dir));
  setMessageLine(2, "");
  line = decimal(count);
  line.append(matchingFilesText);
  setMessageLine(3, line);
  line = groupThousands(decimalOfTotal(listed));
  line.append(bytesListedText);
  setMessageLine(4, line);
  line = decimal(notes);
  line.append(indexedNotesText);
  setMessageLine(5, line);
  drawInfoBox(directoryBoxRow, directoryTitle);

  getKey(0);
  for (uint16_t k = 1; k <= messageLineCount; ++k) setMessageLine(k, "");
}

}  // namespace zantu
