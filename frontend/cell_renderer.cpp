#include "frontend/cell_renderer.h"

#include "machine/fault.h"

namespace frontend {

namespace {

constexpr int kRows = 25, kColumns = 80;

void moveTo(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

void checkSize(const machine::ScreenView& view) {
  if (view.cells.size() != static_cast<size_t>(kRows * kColumns)) {
    throw machine::Fault("screen picture with " + std::to_string(view.cells.size()) +
                         " cells instead of 25 × 80");
  }
}

}  // namespace

int ansiColour(int biosColour) {
  return (biosColour & 0x0A) | ((biosColour & 1) << 2) | ((biosColour & 4) >> 2);
}

std::string attributeSequence(uint8_t attribute, const RenderOptions& options) {
  int foreground = ansiColour(attribute & 0x0F);
  int background = ansiColour((attribute >> 4) & (options.blink ? 0x07 : 0x0F));
  std::string out = "\x1b[0;";
  out += std::to_string(foreground < 8 ? 30 + foreground : 90 + foreground - 8);
  out += ";";
  out += std::to_string(background < 8 ? 40 + background : 100 + background - 8);
  if (options.blink && (attribute & 0x80)) out += ";5";
  out += "m";
  return out;
}

std::string renderScreen(const machine::ScreenView* previous, const machine::ScreenView& next,
                         const RenderOptions& options) {
  checkSize(next);
  if (previous) checkSize(*previous);
  std::string out;
  bool cursorShown = previous == nullptr || previous->cursorVisible;

  int atRow = -1, atColumn = -1;  // where the terminal's cursor is after the last write
  int attribute = -1;             // the terminal's current attribute, -1 unknown
  bool drawn = false;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      size_t index = static_cast<size_t>(row * kColumns + column);
      uint16_t cell = next.cells[index];
      if (previous && previous->cells[index] == cell) continue;
      if (!drawn && cursorShown) out += "\x1b[?25l";  // no cursor flying over the screen
      drawn = true;
      if (row != atRow || column != atColumn) moveTo(out, row, column);
      if ((cell >> 8) != attribute) {
        attribute = cell >> 8;
        out += attributeSequence(static_cast<uint8_t>(attribute), options);
      }
      out += machine::cp437ToUtf8(static_cast<uint8_t>(cell & 0xFF));
      atRow = row;
      atColumn = column + 1;  // the last column leaves the cursor there: always moved again
      if (atColumn == kColumns) atRow = -1;
    }
  }
  if (drawn) cursorShown = false;

  if (next.cursorVisible) {
    bool moved = previous == nullptr || drawn || !previous->cursorVisible ||
                 previous->cursorRow != next.cursorRow ||
                 previous->cursorColumn != next.cursorColumn;
    if (moved) moveTo(out, next.cursorRow, next.cursorColumn);
    if (previous == nullptr || previous->cursorBlock != next.cursorBlock ||
        !previous->cursorVisible) {
      out += next.cursorBlock ? "\x1b[1 q" : "\x1b[3 q";  // blinking block or underline
    }
    if (!cursorShown) out += "\x1b[?25h";
  } else if (cursorShown) {
    out += "\x1b[?25l";
  }
  return out;
}

}  // namespace frontend
