// What a terminal sends for keys and the mouse, decoded: the bytes of a read become
// events (a named key or a character with its modifiers, a modifier key pressed or
// released alone, a mouse report, answers to the queries the terminal front end sends),
// and the events become the scan codes a PC keyboard would send for them.
//
// Understood: plain bytes (control bytes as Ctrl+letter, NUL as Ctrl+Space, DEL and BS as
// Backspace, UTF-8), ESC as an Alt prefix, the xterm and VT220 cursor, editing and function
// key sequences with their modifier parameter (CSI 1;5A, CSI 5;2~, SS3 P …), the rxvt and
// Linux console variants, xterm's modifyOtherKeys (CSI 27;mods;code~), the kitty keyboard
// protocol (CSI code;mods:event u, modifier keys alone with "report all keys"), SGR mouse
// reports (CSI < b;x;y M/m) and X10 ones (CSI M b x y).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frontend {

// Modifier bits of an event.
inline constexpr uint8_t kModShift = 0x01, kModAlt = 0x02, kModCtrl = 0x04;

struct TerminalEvent {
  enum class Kind : uint8_t {
    Key,          // key: a key name of machine/devices/keys.h without modifiers ("Enter", "F1",
                  // "Up" …), or "Break" (the Pause/Break key)
    Char,         // character: what the key types (Unicode); Ctrl+letter is the lower
                  // case letter with kModCtrl, Ctrl+Space is ' ' with kModCtrl
    ModifierKey,  // key "Shift", "Ctrl" or "Alt" pressed or released (press) alone;
                  // right: the right-hand key
    Mouse,        // a mouse report
    HostKey,      // the key that leaves the session (Ctrl+])
    KittyFlags,   // the answer to the kitty protocol query (CSI ? u): value = flags
    DeviceAttributes,  // the answer to the primary device attributes query (CSI c)
  };
  // Mouse buttons.
  static constexpr int kLeft = 0, kMiddle = 1, kRight = 2, kNoButton = 3, kWheelUp = 4,
                       kWheelDown = 5;

  Kind kind = Kind::Key;
  std::string key;
  char32_t character = 0;
  uint8_t modifiers = 0;
  bool press = true;  // ModifierKey and Mouse: pressed (true) or released
  bool right = false;
  int column = 0, row = 0;  // Mouse: 0-based cell
  int button = kLeft;       // Mouse
  bool motion = false;      // Mouse: a move (with button held, or kNoButton)
  int value = 0;            // KittyFlags

  bool operator==(const TerminalEvent&) const = default;

  static TerminalEvent named(std::string name, uint8_t modifiers = 0);
  static TerminalEvent text(char32_t character, uint8_t modifiers = 0);
  static TerminalEvent modifierKey(std::string name, bool press, bool right = false);
  static TerminalEvent mouse(int button, bool press, int column, int row, bool motion = false,
                             uint8_t modifiers = 0);
  static TerminalEvent hostKey();
};

// A readable form of an event, for diagnostics and test output: "Ctrl+Alt+F1", "'a'",
// "Alt press", "mouse left press 3,4" …
std::string describe(const TerminalEvent& event);

struct ParsedInput {
  std::vector<TerminalEvent> events;
  std::string rest;  // an incomplete sequence at the end: parse it again with the next bytes
};

// Decodes bytes read from the terminal. An incomplete sequence at the end is handed back in
// rest. flush means no further byte came within the escape timeout: then a lone ESC is the
// Esc key, ESC followed by one byte is Alt with that key (ESC [ is Alt+[), and what is left
// of a sequence that never ended is dropped. Unknown and malformed sequences are dropped.
ParsedInput parseTerminalInput(std::string_view bytes, bool flush);

// The modifier keys the terminal reported held down (kitty protocol), left and right.
struct HeldModifiers {
  uint8_t left = 0, right = 0;  // kMod* bits
  uint8_t any() const { return static_cast<uint8_t>(left | right); }
  bool operator==(const HeldModifiers&) const = default;
};

// The scan codes for one event: codes are sent now; releases (the breaks of the modifiers
// put around the key) are sent when the program next looks for a key, so that a program
// reading the shift flags after the key sees them held, as a user holding them would make.
struct KeyStrokes {
  std::vector<uint8_t> codes;
  std::vector<uint8_t> releases;
  bool operator==(const KeyStrokes&) const = default;
};

// The scan codes a PC keyboard sends for an event; nullopt for events that are not keys
// or keys the PC keyboard does not have. Modifiers already held (held) get no make and
// break codes of their own; ModifierKey events update held. altTapOnF10: the terminal does
// not report modifier keys alone, so F10 without modifiers stands for an Alt tap (Alt make,
// then Alt break at the next look). Characters outside ASCII that code page 437 has are
// typed as Alt + their decimal code on the keypad.
std::optional<KeyStrokes> keyStrokesFor(const TerminalEvent& event, HeldModifiers& held,
                                        bool altTapOnF10);

}  // namespace frontend
