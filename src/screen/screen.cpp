/*
 * Draws text and boxes by writing character and attribute cells straight into video memory, and
 * handles the colours, cursor and beep. Text becomes cells in putChars, goes on through putRun,
 * and ends as one far copy or, on a CGA, as single stores timed to the retrace. Attributes, output
 * segment and snow flag are shared state in the program record, so setUpColours and
 * setOutputSegment must run before drawing. Drawing a box also drains pending keys and waits for
 * the mouse buttons.
 */
#include "screen/screen.h"

#include "platform/bios_area.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "screen/input.h"

namespace zantu {

namespace bios_area = platform::bios_area;

namespace {

constexpr uint16_t cgaStatusPort = 0x3DA;
constexpr uint8_t horizontalRetrace = 0x01;
// A CGA's retrace bit changes many times a millisecond; this many reads without a
// change means the status port does not work, and output goes on without waiting.
constexpr uint16_t retraceTries = 0xFFFF;

constexpr uint8_t boxTopLeft = 0xC9, boxTopRight = 0xBB, boxVertical = 0xBA, boxBottomLeft = 0xC8,
                  boxBottomRight = 0xBC, boxHorizontal = 0xCD;

ScreenState& state() {
  return program().screen;
}

// Rows and columns count from 1, with 160 bytes to a row: row 3, column 29 gives 2 * 160 + 28 * 2
// = 376. Nothing is clipped, so text passing column 80 runs on into the next row.
uint16_t cellOffset(int16_t row, int16_t col) {
  return static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2);
}

void waitWhileRetrace(bool inRetrace) {
  for (uint16_t i = 0; i < retraceTries; ++i) {
    bool bit = (platform::inPort(cgaStatusPort) & horizontalRetrace) != 0;
    if (bit != inRetrace) return;
  }
}

void putCell(uint16_t offset, uint8_t character, uint8_t attr) {
  // The character is the low byte, so it lands first in memory, the same order as the pairs putRun
  // copies.
  uint16_t cell = static_cast<uint16_t>((attr << 8) | character);
  uint16_t segment = state().outputSegment;
  if (!state().avoidSnow) {
    platform::pokeWord(segment, offset, cell);
    return;
  }
  // Storing outside horizontal retrace shows as snow on a CGA: let the current retrace
  // end, then store at the start of the next one with interrupts disabled.
  waitWhileRetrace(true);
  // An interrupt between seeing the retrace begin and the store could push the store out of the
  // retrace.
  platform::disableInterrupts();
  waitWhileRetrace(false);
  platform::pokeWord(segment, offset, cell);
  platform::enableInterrupts();
}

// Cells go to the screen a run at a time, in one copy each, unless a CGA's snow has
// to be waited out cell by cell.
constexpr uint16_t runCells = 80;

// count is in cells, so cells must hold twice as many bytes.
void putRun(uint16_t offset, const uint8_t* cells, uint16_t count) {
  if (!state().avoidSnow) {
    platform::copyToFar(state().outputSegment, offset, cells, static_cast<uint16_t>(count * 2));
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    putCell(static_cast<uint16_t>(offset + 2 * i), cells[2 * i], cells[2 * i + 1]);
  }
}

// Works in runs of at most 80 cells to keep the stack buffer at 160 bytes: 100 characters go out
// as 80, then 20 starting 160 bytes further on.
void putChars(const char* chars, uint16_t count, int16_t row, int16_t col, uint16_t attr) {
  uint16_t offset = cellOffset(row, col);
  uint8_t colour = platform::lowByte(attr);
  uint8_t cells[runCells * 2];
  while (count > 0) {
    uint16_t run = count < runCells ? count : runCells;
    for (uint16_t i = 0; i < run; ++i) {
      cells[2 * i] = static_cast<uint8_t>(chars[i]);
      cells[2 * i + 1] = colour;
    }
    putRun(offset, cells, run);
    chars += run;
    count = static_cast<uint16_t>(count - run);
    offset = static_cast<uint16_t>(offset + 2 * run);
  }
}

// count covers the middle alone; the whole strip takes count + 2 cells.
void putRepeated(uint8_t left, uint8_t middle, uint16_t count, uint8_t right, int16_t row,
                 int16_t col, uint8_t attr) {
  uint16_t offset = cellOffset(row, col);
  putCell(offset, left, attr);
  uint8_t cells[runCells * 2];
  for (uint16_t i = 0; i < runCells; ++i) {
    cells[2 * i] = middle;
    cells[2 * i + 1] = attr;
  }
  for (uint16_t done = 0; done < count;) {
    uint16_t run = count - done < runCells ? static_cast<uint16_t>(count - done) : runCells;
    putRun(static_cast<uint16_t>(offset + 2 * (done + 1)), cells, run);
    done = static_cast<uint16_t>(done + run);
  }
  putCell(static_cast<uint16_t>(offset + 2 * (count + 1)), right, attr);
}

// Discards every key waiting in the BIOS buffer.
void discardTypeAhead() {
  while (pollKey() != keyNone) {
  }
}

// A button still held would otherwise be read by getKey as an answer to the box just drawn.
void waitForButtonsReleased() {
  if (!mousePresent()) return;
  for (;;) {
    platform::Registers regs{};
    regs.ax = 3;
    platform::interrupt(0x33, regs);
    if (regs.bx == 0) return;
  }
}

uint16_t ticksNow() {
  return platform::peekWord(bios_area::segment, bios_area::tickCount);
}

// The unsigned difference survives a wrap of the low word: from 0xFFFE to 0x0002 is 4 ticks.
void waitTicks(uint16_t count) {
  uint16_t start = ticksNow();
  while (static_cast<uint16_t>(ticksNow() - start) < count) {
  }
}

}  // namespace

void setUpColours(const common::Text& commandLine) {
  uint16_t foreground = colourForeground;
  uint16_t background = colourBackground;
  // Equipment bits 4 and 5 both set mean a monochrome display.
  uint8_t videoBits = platform::peekByte(bios_area::segment, bios_area::equipment) & 0x30;
  if (commandLine.contains("/M") || videoBits == 0x30) background = 0;
  ScreenState& screen = state();
  // The background sits in the high four bits. Foreground 7 on background 1 gives 0x17, inverse
  // 0x71 and bright 0x1F; adding 8 sets the intensity bit only while the foreground is below 8.
  screen.normalAttr = static_cast<uint16_t>(background * 16 + foreground);
  screen.inverseAttr = static_cast<uint16_t>(foreground * 16 + background);
  screen.brightAttr = static_cast<uint16_t>(screen.normalAttr + 8);

  // A colour adapter without an EGA BIOS is a CGA.
  bool colourCard = platform::peekWord(bios_area::segment, bios_area::crtcBase) == 0x3D4;
  platform::Registers regs{};
  regs.ax = 0x1200;
  regs.bx = 0x0010;
  platform::interrupt(0x10, regs);
  // An EGA BIOS replaces BL with its memory size; 0x10 coming back unchanged means nothing
  // answered the call.
  bool noEga = platform::lowByte(regs.bx) == 0x10;
  screen.avoidSnow = (colourCard && noEga) ? -1 : 0;
}

uint16_t normalAttr() {
  return state().normalAttr;
}

uint16_t inverseAttr() {
  return state().inverseAttr;
}

uint16_t brightAttr() {
  return state().brightAttr;
}

uint16_t blinkingPromptAttr() {
  // Bit 7 of the attribute makes the character blink.
  return static_cast<uint16_t>(state().inverseAttr | 0x80);
}

bool mousePresent() {
  return state().mousePresent != 0;
}

void setMousePresent(uint16_t resetResult) {
  state().mousePresent = static_cast<int16_t>(resetResult);
}

void setOutputSegment(uint16_t segment) {
  state().outputSegment = segment;
}

uint16_t outputSegment() {
  return state().outputSegment;
}

void putCells(const uint8_t* cells, uint16_t count, int16_t row, int16_t col) {
  putRun(cellOffset(row, col), cells, count);
}

void putText(const common::Text& text, int16_t row, int16_t col, uint16_t attr) {
  putChars(text.chars(), text.length(), row, col, attr);
}

void putText(const char* text, int16_t row, int16_t col, uint16_t attr) {
  uint16_t count = 0;
  while (text[count]) ++count;
  putChars(text, count, row, col, attr);
}

// One record shared by all callers: drawMainFrame and the message boxes overwrite it, so fill it
// in after them and before runMenu.
BoxSpec& boxSpec() {
  return state().boxSpec;
}

// width includes both borders, but height counts only the inner rows, so the box covers height + 2
// rows. Width 0 draws nothing yet still does the waiting below; any other width must be at least
// 2, or inner wraps round.
void drawBox(const BoxSpec& box) {
  if (box.width != 0) {
    uint8_t attr = platform::lowByte(box.style != 0 ? normalAttr() : inverseAttr());
    uint16_t inner = static_cast<uint16_t>(box.width - 2);
    putRepeated(boxTopLeft, boxHorizontal, inner, boxTopRight, box.row, box.col, attr);
    for (int16_t r = 1; r <= box.height; ++r) {
      putRepeated(boxVertical, ' ', inner, boxVertical, static_cast<int16_t>(box.row + r), box.col,
                  attr);
    }
    putRepeated(boxBottomLeft, boxHorizontal, inner, boxBottomRight,
                static_cast<int16_t>(box.row + box.height + 1), box.col, attr);
  }
  // Keys typed before the box appeared must not answer it.
  discardTypeAhead();
  waitForButtonsReleased();
}

void drawMainFrame(int16_t prompt) {
  BoxSpec& box = boxSpec();
  box.row = 3;
  box.col = 3;
  box.width = 66;
  box.height = 18;
  box.style = 0;
  drawBox(box);
  putText(frameTitle, 3, 29, inverseAttr());
  state().framePrompt = prompt;
  // Row 22 is the frame's bottom border, 3 + 18 + 1, so the prompt overwrites part of that line.
  if (prompt == promptTarget) putText(targetPrompt, 22, 32, blinkingPromptAttr());
  if (prompt == promptImport) putText(importPrompt, 22, 32, blinkingPromptAttr());
}

// Puts the border back over columns 32 to 65, short of the corner at column 68. The value
// framePrompt returns stays as it was.
void eraseFramePrompt() {
  constexpr int16_t promptRow = 22, promptCol = 32;
  constexpr uint16_t promptWidth = 34;
  common::Text border;
  for (uint16_t i = 0; i < promptWidth; ++i) border.append(static_cast<char>(boxHorizontal));
  putText(border, promptRow, promptCol, inverseAttr());
}

int16_t framePrompt() {
  return state().framePrompt;
}

// Bypasses drawBox, so waiting keys stay in the buffer and held buttons cause no delay.
void showPleaseWait(uint16_t attr) {
  putText("\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB", 13, 30, attr);
  putText("\xBA  Please wait  \xBA", 14, 30, attr);
  putText("\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC", 15, 30, attr);
}

void beep() {
  // The timer chip's input clock in Hz divided by the pitch: 2386, or 0x0952, for 500 Hz.
  constexpr uint16_t divisor = 1193182 / 500;
  // Start on a tick boundary, so the tone lasts four whole ticks.
  uint16_t start = ticksNow();
  // Needs the timer interrupt running; with interrupts off the count stands still and this never
  // ends.
  while (ticksNow() == start) {
  }
  platform::outPort(0x43, 0xB6);  // channel 2, low then high byte, square wave
  platform::outPort(0x42, platform::lowByte(divisor));
  platform::outPort(0x42, platform::highByte(divisor));
  // Bits 0 and 1 gate channel 2 and the speaker; the other bits of the port are kept.
  uint8_t gate = platform::inPort(0x61);
  platform::outPort(0x61, static_cast<uint8_t>(gate | 0x03));
  waitTicks(4);
  platform::outPort(0x61, static_cast<uint8_t>(gate & ~0x03));
}

// A start value of 0x20, as the field editor passes, hides the cursor.
void setCursorShape(uint8_t start, uint8_t end) {
  platform::Registers regs{};
  regs.ax = 0x0100;
  regs.cx = static_cast<uint16_t>((start << 8) | end);
  platform::interrupt(0x10, regs);
}

void setTypingCursor(bool insert, uint16_t bottomLine) {
  uint8_t bottom = static_cast<uint8_t>(bottomLine);
  setCursorShape(insert ? static_cast<uint8_t>(bottom - 1) : 0, bottom);
}

void placeCursor(int16_t row, int16_t col) {
  platform::Registers regs{};
  regs.ax = 0x0200;
  uint8_t page = platform::peekByte(bios_area::segment, bios_area::activePage);
  regs.bx = static_cast<uint16_t>(page << 8);
  // The BIOS counts from 0, row in the high byte: row 22, column 32 becomes 0x151F.
  regs.dx = static_cast<uint16_t>(((row - 1) << 8) | (col - 1));
  platform::interrupt(0x10, regs);
}

}  // namespace zantu
