// Key names and characters as the scan codes a US 101-key keyboard sends for
// them: the make and break codes of the key with the make and break codes of
// its modifier keys around it. The script and terminal front ends use these
// tables to turn what the user asks for into keyboard controller input.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace machine {

// Scan codes of the modifier keys (set 1).
inline constexpr uint8_t kScanCtrl = 0x1D;
inline constexpr uint8_t kScanLeftShift = 0x2A;
inline constexpr uint8_t kScanRightShift = 0x36;
inline constexpr uint8_t kScanAlt = 0x38;
inline constexpr uint8_t kScanBreak = 0x80;     // added to a make code for its break code
inline constexpr uint8_t kScanExtended = 0xE0;  // prefix of the grey keys of a 101-key keyboard

// The whole sequence for a key name, or nullopt when the name is unknown.
// Names (matched without regard to case):
//   Enter Esc Tab Backspace Space Up Down Left Right PgUp PgDn Home End Ins Del F1…F12,
//   NumLock CapsLock ScrollLock (each press toggles its lock and its light),
//   a letter, a digit or an unshifted symbol of the main keyboard (a ; / [ …),
//   any of these after modifiers "Shift+", "Ctrl+", "Alt+" in any order and combination
//   (Ctrl+A, Alt+0, Shift+Space, Ctrl+Alt+Space, Shift+Ctrl+Space, Shift+Tab …);
//   a modifier alone: Alt, Ctrl, Shift (pressed and released), and Alt-down, Alt-up,
//   Ctrl-down, Ctrl-up, Shift-down, Shift-up (only pressed or only released).
// Modifiers are pressed in the order written and released in the reverse order.
std::optional<std::vector<uint8_t>> scanCodesForKey(std::string_view name);

// The sequence that types a printable ASCII character (20h–7Eh) on the US layout: the key's
// make and break codes, inside Left Shift make and break for upper case letters and shifted
// symbols. nullopt for any other character.
std::optional<std::vector<uint8_t>> scanCodesForChar(char character);

// True for the break code of a modifier key (Ctrl, either Shift, Alt); front ends that
// want the modifiers held while the program reads the key send these separately.
bool isModifierBreak(uint8_t code);

}  // namespace machine
