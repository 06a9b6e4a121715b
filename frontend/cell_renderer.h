// The bytes that bring a terminal from one picture of the PC's text screen to the next:
// only cells that changed are written, a colour code only where the attribute changes,
// then the cursor (position, block or underline shape, hidden).
#pragma once

#include <cstdint>
#include <string>

#include "machine/devices/screen_reader.h"

namespace frontend {

// How a terminal shows the PC's attributes.
enum class ColourMode {
  // No colours (or refused): as a monochrome monitor shows them. Light on dark, or reverse
  // video where the background is the lighter of the two; bold for the bright foreground,
  // underline for foreground 1 (blue), blank where both are the same.
  Monochrome,
  Ansi16,      // the terminal's 16 colours (its own shades of them)
  TrueColour,  // 24-bit colour with the PC's palette
};

struct RenderOptions {
  // Attribute bit 7 makes the cell blink (the BIOS default); when false it selects the
  // bright background colours instead.
  bool blink = true;
  ColourMode colours = ColourMode::Ansi16;
};

// The PC's colour number (0–15) as 0xRRGGBB: the CGA palette (6 is brown, 0xAA5500).
uint32_t paletteColour(int biosColour);

// The ANSI colour number (0–7, +8 for bright) of a BIOS colour number (0–15): red and blue
// bits swap places.
int ansiColour(int biosColour);

// The select-graphic-rendition sequence for a BIOS attribute: it resets first, so it does
// not depend on what the terminal had before. Foreground 30–37 or bright 90–97, background
// 40–47 (or bright 100–107 without blink), or 38;2 and 48;2 in true colour; in monochrome
// 7 reverse, 1 bold, 4 underline; SGR 5 for blinking.
std::string attributeSequence(uint8_t attribute, const RenderOptions& options = {});

// Whether a cell of this attribute shows its character (not where a monochrome monitor
// draws foreground and background alike).
bool showsCharacter(uint8_t attribute, const RenderOptions& options = {});

// What to send to show next on a terminal that shows previous (nullptr, or a screen of
// another size: unknown, so every cell and the cursor are written). Both must be text
// screens whose cells fill their rows × columns. Rows and columns are addressed absolutely
// (the screen's top left corner is the terminal's).
std::string renderScreen(const machine::ScreenView* previous, const machine::ScreenView& next,
                         const RenderOptions& options = {});

}  // namespace frontend
