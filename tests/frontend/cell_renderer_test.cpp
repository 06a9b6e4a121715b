/*
 * Compares the exact text that a grid of character cells is turned into for a terminal. The tests
 * fill ScreenView values by hand and hand renderScreen a previous picture and a new one. A null
 * previous picture asks for a full drawing, and any other asks for the differences alone. The
 * attribute tests call the colour functions directly, as the screen tests build on the same
 * sequences. Most expectations are whole strings, so the order of hide, move, colour, text and
 * cursor matters as much as their presence.
 */
#include "frontend/cell_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/core/fault.h"

namespace {

using frontend::renderScreen;
using machine::ScreenView;

// The attribute goes in the high byte and the character in the low byte, so the default gives
// 0x0720. The 2,000 cells must match the view's default 25 rows of 80 columns, as renderScreen
// throws on any other number.
ScreenView blankScreen(uint8_t attribute = 0x07) {
  ScreenView view;
  view.cells.assign(25 * 80, static_cast<uint16_t>(attribute << 8 | ' '));
  return view;
}

// Row and column count from 0, while the terminal's moves count from 1: (3, 10) is cell 250 and is
// drawn after "\x1b[4;11H". The row length is fixed at 80, so this does not fit a 40-column view.
void put(ScreenView& view, int row, int column, uint8_t character, uint8_t attribute) {
  view.cells[static_cast<size_t>(row * 80 + column)] =
      static_cast<uint16_t>(attribute << 8 | character);
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(TerminalCellRenderer, BiosColoursBecomeAnsiColours) {
  // BIOS: 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown; ANSI: 1 red, 4 blue, 3 yellow.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // The two numberings swap the bits for red and blue and keep green and bright: 6 is 0110 and
  // becomes 0011, 3; 9 is 1001 and becomes 1100, 12.
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(frontend::ansiColour(colour), expected[colour]) << colour;
  }
  struct Case {
    uint8_t attribute;
    bool blink;
    const char* sequence;
  };
  const Case cases[] = {
      {0x07, true, "\x1b[0;37;40m"},    // grey on black
      {0x1F, true, "\x1b[0;97;44m"},    // bright white on blue
      {0x4E, true, "\x1b[0;93;41m"},    // yellow on red
      {0x31, true, "\x1b[0;34;46m"},    // blue on cyan
      {0x8C, true, "\x1b[0;91;40;5m"},  // blinking bright red
      {0xC7, false, "\x1b[0;37;101m"},  // without blink: bright red background
      {0x70, true, "\x1b[0;30;47m"},    // inverse
  };
  // The low four bits are the foreground and the high ones the background. 0x1F has foreground 15,
  // sent as 97, and background 1, which becomes ANSI 4 and is sent as 44. Bit 7 means blink or a
  // bright background, as the option says: 0xC7 without blink has background 12, ANSI 9, sent as
  // 101.
  for (const Case& c : cases) {
    EXPECT_EQ(frontend::attributeSequence(c.attribute, {c.blink}), c.sequence)
        << std::hex << int(c.attribute);
  }
}

TEST(TerminalCellRenderer, MonochromeAndTrueColourAttributes) {
  using frontend::ColourMode;
  const frontend::RenderOptions mono{true, ColourMode::Monochrome};
  const frontend::RenderOptions full{true, ColourMode::TrueColour};
  struct Case {
    uint8_t attribute;
    frontend::RenderOptions options;
    const char* sequence;
  };
  const Case cases[] = {
      {0x07, mono, "\x1b[0m"},      // normal
      {0x0F, mono, "\x1b[0;1m"},    // bright
      {0x70, mono, "\x1b[0;7m"},    // inverse
      {0x71, mono, "\x1b[0;7m"},    // blue on grey: the background is the lighter
      {0x17, mono, "\x1b[0m"},      // grey on blue
      {0x1F, mono, "\x1b[0;1m"},    // white on blue
      {0x01, mono, "\x1b[0;4m"},    // the underline attribute
      {0x09, mono, "\x1b[0;1;4m"},  // bright underline
      {0xF0, mono, "\x1b[0;7;5m"},  // blinking inverse
      {0x00, mono, "\x1b[0m"},      // blank
      {0x77, mono, "\x1b[0;7m"},    // a light block
      {0x06, full, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},  // brown, not dark yellow
      {0x9E, full, "\x1b[0;38;2;255;255;85;48;2;0;0;170;5m"},
      {0xC7, {false, ColourMode::TrueColour}, "\x1b[0;38;2;170;170;170;48;2;255;85;85m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frontend::attributeSequence(c.attribute, c.options), c.sequence)
        << std::hex << int(c.attribute);
  }
  // Characters the monitor does not show are drawn as blanks.
  ScreenView view = blankScreen();
  // The first two cells have equal foreground and background, so monochrome draws them as blanks.
  // The third sends "\x1b[0;7m" again although the sequence is the same as for 0x77, because the
  // attribute differs.
  put(view, 0, 0, 'A', 0x00);
  put(view, 0, 1, 'B', 0x77);
  put(view, 0, 2, 'C', 0x70);
  std::string out = renderScreen(nullptr, view, mono);
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0m \x1b[0;7m \x1b[0;7mC"), std::string::npos)
      << out.substr(0, 40);
  // In true colour the same two characters are sent as they are; the "m" before each is the end of
  // its colour sequence.
  out = renderScreen(nullptr, view, full);
  EXPECT_NE(out.find("mA"), std::string::npos);
  EXPECT_NE(out.find("mB"), std::string::npos);
}

TEST(TerminalCellRenderer, FirstPictureDrawsEveryCellWithCodePage437) {
  ScreenView view = blankScreen(0x1F);
  put(view, 0, 0, 0xC9, 0x1F);  // box corner
  put(view, 0, 1, 0xCD, 0x1F);  // double line
  put(view, 0, 2, 0x01, 0x1F);  // smiling face
  put(view, 0, 3, 0x00, 0x1F);  // NUL shows blank
  put(view, 0, 4, 0xB1, 0x1F);  // shade
  put(view, 0, 5, 0x18, 0x1F);  // arrow up
  std::string out = renderScreen(nullptr, view);
  EXPECT_TRUE(out.starts_with("\x1b[?25l\x1b[1;1H\x1b[0;97;44m")) << out.substr(0, 30);
  EXPECT_NE(out.find("\u2554\u2550\u263A \u2592\u2191"), std::string::npos);
  // The attribute stays in force across the moves to new rows, so one sequence serves all 2,000
  // cells.
  EXPECT_EQ(count(out, "\x1b[0;"), 1u) << "one colour code for one attribute";
  EXPECT_EQ(count(out, "H"), 25u + 1u) << "a move at each row start and for the cursor";
  EXPECT_TRUE(out.ends_with("\x1b[1;1H\x1b[3 q\x1b[?25h"));
}

TEST(TerminalCellRenderer, OnlyChangedCellsAreSent) {
  ScreenView before = blankScreen();
  EXPECT_EQ(renderScreen(&before, before), "");

  ScreenView after = before;
  put(after, 3, 10, 'A', 0x1E);
  put(after, 3, 11, 'B', 0x1E);
  put(after, 3, 12, 'C', 0x87);  // blinking
  put(after, 20, 79, 'Z', 0x07);
  put(after, 21, 0, 'Y', 0x07);
  // A and B share an attribute, and C follows them without a move. Z and Y are neighbours in the
  // cell array but lie on two rows, so Y gets its own move, yet no new colour. The cursor then
  // goes back and is shown; its shape is not sent, as it did not change.
  EXPECT_EQ(renderScreen(&before, after),
            "\x1b[?25l"
            "\x1b[4;11H\x1b[0;93;44mAB\x1b[0;37;40;5mC"
            "\x1b[21;80H\x1b[0;37;40mZ"
            "\x1b[22;1HY"
            "\x1b[1;1H\x1b[?25h");
}

TEST(TerminalCellRenderer, CursorPositionShapeAndVisibility) {
  ScreenView before = blankScreen();
  ScreenView moved = before;
  moved.cursorRow = 24;
  moved.cursorColumn = 79;
  // A change of the cursor alone is sent without hiding and showing it again.
  EXPECT_EQ(renderScreen(&before, moved), "\x1b[25;80H");

  ScreenView block = moved;
  block.cursorBlock = true;
  EXPECT_EQ(renderScreen(&moved, block), "\x1b[1 q");

  ScreenView hidden = block;
  hidden.cursorVisible = false;
  EXPECT_EQ(renderScreen(&block, hidden), "\x1b[?25l");
  EXPECT_EQ(renderScreen(&hidden, hidden), "");

  // Drawing while hidden does not show the cursor.
  ScreenView drawn = hidden;
  put(drawn, 0, 0, 'x', 0x07);
  EXPECT_EQ(renderScreen(&hidden, drawn), "\x1b[1;1H\x1b[0;37;40mx");

  ScreenView shown = drawn;
  shown.cursorVisible = true;
  // The position is sent although both views agree on it: drawing while hidden left the terminal's
  // cursor behind the x.
  EXPECT_EQ(renderScreen(&drawn, shown), "\x1b[25;80H\x1b[1 q\x1b[?25h");
}

TEST(TerminalCellRenderer, TallAndNarrowTextModesAreDrawnWhole) {
  ScreenView tall;
  tall.rows = 50;
  tall.cells.assign(50 * 80, 0x0720);
  tall.cells[49 * 80 + 79] = 0x0741;
  tall.cursorRow = 49;
  std::string out = renderScreen(nullptr, tall);
  EXPECT_EQ(count(out, "H"), 50u + 1u);
  // The A in the last cell is followed directly by the cursor's move, so nothing is sent after the
  // bottom right corner.
  EXPECT_NE(out.find("A\x1b[50;1H\x1b[3 q"), std::string::npos);

  // After a screen of another size every cell is drawn again.
  ScreenView narrow;
  narrow.columns = 40;
  narrow.cells.assign(25 * 40, 0x0720);
  out = renderScreen(&tall, narrow);
  EXPECT_EQ(count(out, "H"), 25u + 1u);
  EXPECT_EQ(count(out, " "), 25u * 40u + 1u);  // the cells and the cursor shape's
}

TEST(TerminalCellRenderer, RejectsAPictureOfTheWrongSize) {
  ScreenView view;
  view.cells.assign(10, 0x0720);
  EXPECT_THROW(renderScreen(nullptr, view), machine::Fault);
}

}  // namespace
