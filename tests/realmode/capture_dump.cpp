// capture_dump FILE [N...]: prints the screens SCRCAP.COM captured in DOSBox
// (all of them, or captures N..., counted from 1) as the model's scripts print
// theirs ("screen", "attrs" and "cursor"), so that the two can be compared line
// for line.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/core/fault.h"
#include "machine/core/memory.h"
#include "machine/devices/screen_reader.h"

namespace {

constexpr size_t biosDataBytes = 256;
constexpr size_t pageBytes = 4000;
// One capture is 256 + 4000 = 4256 bytes; the sizes and their order must match the record SCRCAP
// appends, since the file has no header or separator.
constexpr size_t recordBytes = biosDataBytes + pageBytes;

void printRows(const machine::ScreenView& view, const char* title, bool attributes) {
  std::cout << "--- " << title << "\n";
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int column = 0; column < 80; ++column) {
      // Each cell is a word with the character in its low byte and the attribute in its high byte,
      // so 0x1F41 prints as "A" or as "1F".
      uint16_t cell = view.cells[row * 80 + column];
      if (attributes) {
        if (column > 0) text += ' ';
        text += machine::hex(cell >> 8, 2);
      } else {
        text += machine::cp437ToUtf8(cell & 0xFF);
      }
    }
    // On a row of blanks the search returns npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    if (!attributes) text.erase(text.find_last_not_of(' ') + 1);
    std::cout << text << '\n';
  }
  std::cout << "---\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: capture_dump FILE [N...]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in.good()) {
    std::cerr << "capture_dump: cannot read " << argv[1] << "\n";
    return 2;
  }
  // An empty file passes this check and, with no numbers given, prints nothing.
  if (bytes.size() % recordBytes != 0) {
    std::cerr << "capture_dump: " << argv[1] << " is not a whole number of captures\n";
    return 2;
  }
  std::vector<size_t> wanted;
  for (int i = 2; i < argc; ++i) wanted.push_back(std::stoul(argv[i]));
  if (wanted.empty()) {
    for (size_t n = 1; n <= bytes.size() / recordBytes; ++n) wanted.push_back(n);
  }
  for (size_t n : wanted) {
    // For n = 0 the subtraction wraps, so the test below checks n itself as well as the offset.
    size_t at = (n - 1) * recordBytes;
    if (n == 0 || at >= bytes.size()) {
      std::cout << "(capture " << n << " was not taken)\n";
      continue;
    }
    machine::Memory memory;
    // The BIOS data goes in first because the mode, page size and page number read below come from
    // it.
    memory.write(0x400, &bytes[at], biosDataBytes);
    // The page where the screen reader looks for it.
    uint8_t mode = memory.read8(0x449);
    uint32_t pageSize = memory.read16(0x44C) == 0 ? 4096 : memory.read16(0x44C);
    // With mode 3, page 1 and a page size of 4096, the base is 0xB8000 + 0x1000 = 0xB9000; mode 7
    // ignores the page number.
    uint32_t base = mode == 7 ? 0xB0000 : 0xB8000 + (memory.read8(0x462) & 7) * pageSize;
    memory.write(base, &bytes[at + biosDataBytes], pageBytes);
    machine::ScreenView view = machine::readScreen(memory);
    printRows(view, "screen", false);
    printRows(view, "attrs", true);
    const char* shape = !view.cursorVisible ? "hidden" : view.cursorBlock ? "block" : "underline";
    std::cout << "cursor " << view.cursorRow + 1 << ' ' << view.cursorColumn + 1 << ' ' << shape
              << '\n';
  }
  return 0;
}
