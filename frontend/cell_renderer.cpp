/*
 * Turns pictures of the PC's text screen into the escape sequences that redraw them on a terminal.
 * renderScreen walks two pictures cell by cell; a cell has its attribute in the high byte and its
 * character in the low byte. attributeSequence splits the attribute into foreground and background
 * and picks the codes for the colour mode. Nothing is remembered between calls, so the caller must
 * pass as previous what the terminal really shows, or cells taken for unchanged stay wrong.
 */
#include "frontend/cell_renderer.h"

#include <utility>

#include "machine/core/fault.h"

namespace frontend {

namespace {

// Screen positions count from 0 and the terminal's from 1: row 0, column 0 becomes ESC [1;1H.
void moveTo(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// renderScreen indexes the cells by row and column without a bounds check, so a picture with too
// few cells has to be refused before the loop.
void checkSize(const machine::ScreenView& view) {
  if (view.cells.size() != static_cast<size_t>(view.rows * view.columns)) {
    throw machine::Fault("screen picture with " + std::to_string(view.cells.size()) +
                         " cells instead of " + std::to_string(view.rows) + " × " +
                         std::to_string(view.columns));
  }
}

int foregroundOf(uint8_t attribute) {
  return attribute & 0x0F;
}

int backgroundOf(uint8_t attribute, const RenderOptions& options) {
  // With blink on, bit 7 is no part of the colour: attribute 0xF1 has background 7, and without
  // blink 15.
  return (attribute >> 4) & (options.blink ? 0x07 : 0x0F);
}

// How light a colour looks on a monochrome monitor, from its palette colour.
int greyLevel(int biosColour) {
  uint32_t rgb = paletteColour(biosColour);
  // The weights add up to 1000 and are not divided out, so white gives 255000; the results serve
  // for comparison alone.
  return static_cast<int>(299 * (rgb >> 16) + 587 * ((rgb >> 8) & 0xFF) + 114 * (rgb & 0xFF));
}

struct MonochromeLook {
  bool blank, reverse, bold, underline;
};

MonochromeLook monochromeLook(uint8_t attribute, const RenderOptions& options) {
  int foreground = foregroundOf(attribute);
  int foregroundGrey = greyLevel(foreground);
  int backgroundGrey = greyLevel(backgroundOf(attribute, options));
  MonochromeLook look{};
  // No two palette colours share a grey level, so this holds just where both colours are the same:
  // 0x77 is blank and reverse, 0x00 blank and dark.
  look.blank = foregroundGrey == backgroundGrey;
  // A blank cell is a light block where its colour is lighter than dark grey.
  look.reverse = look.blank ? backgroundGrey > greyLevel(8) : backgroundGrey > foregroundGrey;
  look.bold = !look.blank && (foreground & 8) != 0;
  // Foregrounds 1 and 9 both pass the mask. Reverse wins over underline: 0x01 is underlined, 0x71
  // is reversed instead.
  look.underline = !look.blank && !look.reverse && (foreground & 7) == 1;
  return look;
}

// One more number of a select-graphic-rendition sequence.
void addCode(std::string& codes, uint32_t number) {
  // The separator comes first because attributeSequence starts the list with the reset code 0.
  codes += ';';
  codes += std::to_string(number);
}

void addColourCodes(std::string& codes, uint8_t attribute, const RenderOptions& options) {
  int foreground = foregroundOf(attribute);
  int background = backgroundOf(attribute, options);
  if (options.colours == ColourMode::TrueColour) {
    // 38 sets the foreground and 48 the background; the 2 after them announces red, green and
    // blue. Attribute 0x1F adds 38;2;255;255;255 and 48;2;0;0;170.
    for (auto [code, colour] : {std::pair{38u, foreground}, std::pair{48u, background}}) {
      uint32_t rgb = paletteColour(colour);
      for (uint32_t number : {code, 2u, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF}) {
        addCode(codes, number);
      }
    }
    return;
  }
  auto ansiForeground = static_cast<uint32_t>(ansiColour(foreground));
  auto ansiBackground = static_cast<uint32_t>(ansiColour(background));
  // Bright colours have a range of their own: attribute 0x1E has foreground 14, ANSI 11, so 93,
  // and background 1, ANSI 4, so 44.
  addCode(codes, ansiForeground < 8 ? 30 + ansiForeground : 90 + ansiForeground - 8);
  addCode(codes, ansiBackground < 8 ? 40 + ansiBackground : 100 + ansiBackground - 8);
}

}  // namespace

int ansiColour(int biosColour) {
  // Bits 1 and 3 (green and bright) stay, bits 0 and 2 trade places: 1 becomes 4, and 6 becomes 3.
  return (biosColour & 0x0A) | ((biosColour & 1) << 2) | ((biosColour & 4) >> 2);
}

uint32_t paletteColour(int biosColour) {
  static constexpr uint32_t kPalette[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  };
  return kPalette[biosColour & 0x0F];
}

bool showsCharacter(uint8_t attribute, const RenderOptions& options) {
  return options.colours != ColourMode::Monochrome || !monochromeLook(attribute, options).blank;
}

std::string attributeSequence(uint8_t attribute, const RenderOptions& options) {
  std::string codes;
  if (options.colours == ColourMode::Monochrome) {
    MonochromeLook look = monochromeLook(attribute, options);
    if (look.bold) addCode(codes, 1);
    if (look.underline) addCode(codes, 4);
    if (look.reverse) addCode(codes, 7);
  } else {
    addColourCodes(codes, attribute, options);
  }
  if (options.blink && (attribute & 0x80)) addCode(codes, 5);
  std::string sequence = "\x1b[0";
  sequence += codes;
  sequence += 'm';
  return sequence;
}

std::string renderScreen(const machine::ScreenView* previous, const machine::ScreenView& next,
                         const RenderOptions& options) {
  checkSize(next);
  if (previous) checkSize(*previous);
  // A screen of another size has nothing in common with the last one.
  if (previous && (previous->rows != next.rows || previous->columns != next.columns)) {
    // From here on null means unknown contents: the cell comparison is skipped and the cursor is
    // set afresh.
    previous = nullptr;
  }
  std::string out;
  // On an unknown terminal the cursor counts as shown, so that it gets hidden before drawing.
  bool cursorShown = previous == nullptr || previous->cursorVisible;

  int atRow = -1, atColumn = -1;  // where the terminal's cursor is after the last write
  int attribute = -1;             // the terminal's current attribute, -1 unknown
  bool drawn = false;
  for (int row = 0; row < next.rows; ++row) {
    for (int column = 0; column < next.columns; ++column) {
      size_t index = static_cast<size_t>(row * next.columns + column);
      uint16_t cell = next.cells[index];
      if (previous && previous->cells[index] == cell) continue;
      if (!drawn && cursorShown) out += "\x1b[?25l";  // no cursor flying over the screen
      drawn = true;
      // A written character moves the terminal's cursor one column on, so a run of changed cells
      // needs one move at its start.
      if (row != atRow || column != atColumn) moveTo(out, row, column);
      if ((cell >> 8) != attribute) {
        attribute = cell >> 8;
        out += attributeSequence(static_cast<uint8_t>(attribute), options);
      }
      uint8_t character = static_cast<uint8_t>(cell & 0xFF);
      out += showsCharacter(static_cast<uint8_t>(attribute), options)
                 ? machine::cp437ToUtf8(character)
                 : " ";
      atRow = row;
      atColumn = column + 1;  // the last column leaves the cursor there: always moved again
      if (atColumn == next.columns) atRow = -1;
    }
  }
  if (drawn) cursorShown = false;

  if (next.cursorVisible) {
    // Drawing leaves the terminal's cursor behind the last written cell, so it must be put back
    // even where its own position did not change.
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
