// The macro menu of the file list (Enter on a file): hands the file's path to the
// companion macro program through its keyboard-service interface, to be typed as
// soon as the pop-up has closed, kept for Alt+0, or typed as the bare file name
// after changing to the file's directory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// The companion's interface on INT 16h: AX = companionCall, BX the function.
constexpr uint16_t companionCall = 0x3900;
constexpr uint16_t companionPresence = 0x3900, companionStore = 0x0010, companionPlay = 0x0000;
constexpr uint16_t companionPresent = 0xFFFF;  // AX after the presence query

// Menu items, in this order.
constexpr int16_t macroPlayNow = 1, macroStore = 2, macroChdirLaunch = 3;

// The part of the program record the macro menu owns: the characters handed to the
// companion, which DS:DX must reach.
struct MacroMenuState {
  common::Text macroText;
};

// True when the companion answers its presence query through the keyboard service
// now in force.
bool companionInstalled();
// The menu for the file at path (its directory and name). True when the pop-up must
// end now (the macro plays: items 1 and 3); false for item 2, Esc, or no companion
// (said in a message box). Item 3 changes to the file's directory and leaves the
// bare file name in path; when the directory cannot be entered it says so, hands
// nothing over and gives false.
bool macroMenu(common::Text& path);

}  // namespace zantu
