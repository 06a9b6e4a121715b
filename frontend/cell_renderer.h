// The bytes that bring a terminal from one picture of the PC's text screen to the next:
// only cells that changed are written, a colour code only where the attribute changes,
// then the cursor (position, block or underline shape, hidden).
#pragma once

#include <cstdint>
#include <string>

#include "machine/screen_reader.h"

namespace frontend {

struct RenderOptions {
  // Attribute bit 7 makes the cell blink (the BIOS default); when false it selects the
  // bright background colours instead.
  bool blink = true;
};

// The ANSI colour number (0–7, +8 for bright) of a BIOS colour number (0–15): red and blue
// bits swap places.
int ansiColour(int biosColour);

// The select-graphic-rendition sequence for a BIOS attribute: it resets first, so it does
// not depend on what the terminal had before. Foreground 30–37 or bright 90–97, background
// 40–47 (or bright 100–107 without blink), SGR 5 for blinking.
std::string attributeSequence(uint8_t attribute, const RenderOptions& options = {});

// What to send to show next on a terminal that shows previous (nullptr: unknown, so every
// cell and the cursor are written). Both must be text screens of 25 × 80 cells. Rows and
// columns are addressed absolutely (the screen's top left corner is the terminal's).
std::string renderScreen(const machine::ScreenView* previous, const machine::ScreenView& next,
                         const RenderOptions& options = {});

}  // namespace frontend
