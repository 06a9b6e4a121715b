// Which colours the user's terminal shows: from the NO_COLOR, TERM and COLORTERM
// conventions and the terminal's terminfo description.
#pragma once

#include "frontend/cell_renderer.h"

namespace frontend {

// NO_COLOR set (not empty) refuses colours; a TERM without colours (empty, "dumb", or a
// terminfo entry with fewer than 8) has none; else COLORTERM "truecolor" or "24bit" means
// 24-bit colour; else the 16 colours (also for a TERM terminfo does not know).
ColourMode terminalColourMode();

}  // namespace frontend
