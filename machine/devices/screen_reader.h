// What the front ends show: the active text page and the cursor, read from
// video memory and the BIOS data area exactly as a real display would show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/core/memory.h"

namespace machine {

struct ScreenView {
  bool textMode = true;  // the text modes 0 to 3 and 7
  // The text screen's size: 40 or 80 columns, and on EGA and VGA up to 50 rows (the rows
  // the BIOS data area records); 25 × 80 outside the text modes.
  int rows = 25, columns = 80;
  std::vector<uint16_t> cells;          // rows × columns words: character low, attribute high
  int cursorRow = 0, cursorColumn = 0;  // 0-based
  bool cursorVisible = true;
  bool cursorBlock = false;  // a block rather than an underline
};

// herculesGraphics: a Hercules card shows its graphics page, which the BIOS data area
// does not record (its mode byte stays 7).
ScreenView readScreen(const Memory& memory, bool herculesGraphics = false);

// Code page 437 character as UTF-8 (the glyphs of codes 01h–1Fh too; 00h as a blank).
const std::string& cp437ToUtf8(uint8_t code);

}  // namespace machine
