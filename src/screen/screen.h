// Direct screen output, the colour roles, double-line boxes, the main frame, the
// "Please wait" box and the error tone. Output goes straight into the text video
// memory of the segment the session chose; nothing here saves what it overwrites.
// Coordinates are 1-based: rows 1 to 25, columns 1 to 80.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// A box: the row of its top border, the column of its left border, its total
// width (0 = no box), the number of interior rows, and its style (0 = inverse
// colour, anything else = normal colour).
struct BoxSpec {
  int16_t row;
  int16_t col;
  int16_t width;
  int16_t height;
  int16_t style;
};
static_assert(sizeof(BoxSpec) == 10);

// The part of the program record this toolkit owns.
struct ScreenState {
  uint16_t normalAttr;
  uint16_t inverseAttr;
  uint16_t brightAttr;
  uint16_t outputSegment;  // where putText writes
  int16_t avoidSnow;       // true (-1) on a CGA: write only during horizontal retrace
  int16_t mousePresent;    // FFFFh when the mouse driver reported a mouse
  BoxSpec boxSpec;         // filled by each caller right before drawBox or a menu
  int16_t framePrompt;     // the prompt the main frame was last drawn with
};

constexpr uint16_t colourForeground = 7;
constexpr uint16_t colourBackground = 1;

// Title and prompts of the main frame.
constexpr const char* frameTitle = " ZANTU ";
constexpr const char* targetPrompt = " Select target path for COPY/MOVE ";
constexpr const char* importPrompt = " Select source path for IMPORT ";
constexpr int16_t promptNone = 0, promptTarget = -1, promptImport = 1;

// Colour set-up, once at start-up: the monochrome set when the command line holds
// "/M" or the BIOS equipment byte says the initial video mode is monochrome. It also
// decides whether output has to wait for retrace (a CGA: a colour adapter that does
// not answer the EGA information request).
void setUpColours(const common::Text& commandLine);
uint16_t normalAttr();
uint16_t inverseAttr();
uint16_t brightAttr();
// The inverse colour, blinking: the main frame's bottom prompt.
uint16_t blinkingPromptAttr();

bool mousePresent();
void setMousePresent(uint16_t resetResult);

void setOutputSegment(uint16_t segment);
uint16_t outputSegment();

// Writes each character with the low byte of attr into consecutive cells from
// (row, col) rightwards; no clipping, no wrap, no cursor movement.
void putText(const common::Text& text, int16_t row, int16_t col, uint16_t attr);
void putText(const char* text, int16_t row, int16_t col, uint16_t attr);
// count cells as video memory holds them, a character byte and an attribute byte each.
void putCells(const uint8_t* cells, uint16_t count, int16_t row, int16_t col);

// The shared box description.
BoxSpec& boxSpec();
// Draws the box, then discards type-ahead and waits until no mouse button is held.
// A width of 0 draws nothing but still does both.
void drawBox(const BoxSpec& box);
// The frame of the whole pop-up (rows 3 to 22, columns 3 to 68) with the title,
// and the bottom prompt for promptTarget or promptImport.
void drawMainFrame(int16_t prompt);
// Writes the frame's bottom border back over the prompt of drawMainFrame (the prompt
// of the last drawMainFrame stays what framePrompt gives).
void eraseFramePrompt();
// The prompt of the last drawMainFrame, for a redraw that keeps it.
int16_t framePrompt();
// The three-line "Please wait" box at rows 13 to 15, column 30.
void showPleaseWait(uint16_t attr);
// 500 Hz for 4 clock ticks.
void beep();
// The text cursor through INT 10h: its shape (start and end scan lines; a start of
// 20h hides it) and its position on the active page, 1-based row and column.
void setCursorShape(uint8_t start, uint8_t end);
// The cursor of typed input, for a character cell whose bottom scan line is
// bottomLine: the underline of the two bottom lines in insert mode, a block from the
// top line to the bottom one in overtype mode.
void setTypingCursor(bool insert, uint16_t bottomLine);
void placeCursor(int16_t row, int16_t col);

}  // namespace zantu
