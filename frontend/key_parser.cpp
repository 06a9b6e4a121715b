/*
 * Translates the bytes a terminal sends into events, and events into PC keyboard scan codes.
 * parseTerminalInput calls parseOne at each position; that hands escape sequences to parseCsi or
 * parseSs3 and characters beyond ASCII to parseUtf8, and each returns how many bytes it used. A
 * sequence cut off at the end of the input is kept as the rest until more bytes come or the caller
 * flushes. keyStrokesFor then makes the codes for one event and records in HeldModifiers which
 * modifier keys are down, so events must reach it in the order they were parsed.
 */
#include "frontend/key_parser.h"

#include <array>

#include "machine/devices/keys.h"
#include "machine/devices/screen_reader.h"

namespace frontend {

namespace {

constexpr uint8_t kEsc = 0x1B;
// A control sequence longer than this without its final byte is garbage, not a key.
constexpr size_t kMaxSequence = 64;

// Kitty protocol key codes (the Unicode private use area).
constexpr int kKittyPause = 57362;
constexpr int kKittyLeftShift = 57441, kKittyLeftCtrl = 57442, kKittyLeftAlt = 57443;
constexpr int kKittyRightShift = 57447, kKittyRightCtrl = 57448, kKittyRightAlt = 57449;
constexpr int kKittyKeypad0 = 57399, kKittyKeypadEnter = 57414;
constexpr int kKittyKeypadLeft = 57417, kKittyKeypadDelete = 57426;

// What one parse step found. Done uses up length bytes, and without an event those bytes are
// dropped silently; Incomplete uses up nothing and asks for more input.
struct Result {
  enum Status { Done, Incomplete } status = Done;
  size_t length = 0;
  std::optional<TerminalEvent> event;
};

Result done(size_t length, std::optional<TerminalEvent> event = std::nullopt) {
  return {Result::Done, length, std::move(event)};
}
Result incomplete() {
  return {Result::Incomplete, 0, std::nullopt};
}

// The modifier parameter of xterm and kitty: 1 + bits (Shift 1, Alt 2, Ctrl 4, Meta 32).
uint8_t modifiersFromParameter(int parameter) {
  // A missing or zero parameter means no modifiers. Parameter 6 is 1 + 5, so Shift and Ctrl.
  if (parameter < 1) return 0;
  int bits = parameter - 1;
  uint8_t mods = 0;
  if (bits & 1) mods |= kModShift;
  if (bits & (2 | 32)) mods |= kModAlt;
  if (bits & 4) mods |= kModCtrl;
  return mods;
}

// Keys sent as ESC [ number ~. The numbers have gaps, and terminals differ over Home and End (1
// and 4, or 7 and 8), so both pairs are listed; an unknown number gives no event.
std::optional<TerminalEvent> tildeKey(int number, uint8_t mods) {
  static constexpr std::array<std::pair<int, const char*>, 20> kTilde = {{
      {1, "Home"}, {2, "Ins"}, {3, "Del"}, {4, "End"},  {5, "PgUp"}, {6, "PgDn"}, {7, "Home"},
      {8, "End"},  {11, "F1"}, {12, "F2"}, {13, "F3"},  {14, "F4"},  {15, "F5"},  {17, "F6"},
      {18, "F7"},  {19, "F8"}, {20, "F9"}, {21, "F10"}, {23, "F11"}, {24, "F12"},
  }};
  for (const auto& [code, name] : kTilde) {
    if (code == number) return TerminalEvent::named(name, mods);
  }
  return std::nullopt;
}

// Shared by parseCsi and parseSs3, since terminals send the same final letters after ESC [ and
// after ESC O. The rxvt lower-case arrows are turned into capitals by the callers.
std::optional<TerminalEvent> letterKey(char final, uint8_t mods) {
  switch (final) {
    case 'A':
      return TerminalEvent::named("Up", mods);
    case 'B':
      return TerminalEvent::named("Down", mods);
    case 'C':
      return TerminalEvent::named("Right", mods);
    case 'D':
      return TerminalEvent::named("Left", mods);
    case 'H':
      return TerminalEvent::named("Home", mods);
    case 'F':
      return TerminalEvent::named("End", mods);
    case 'P':
      return TerminalEvent::named("F1", mods);
    case 'Q':
      return TerminalEvent::named("F2", mods);
    case 'R':
      return TerminalEvent::named("F3", mods);
    case 'S':
      return TerminalEvent::named("F4", mods);
    case 'M':
      return TerminalEvent::named("Enter", mods);  // keypad Enter (SS3 M)
    default:
      return std::nullopt;
  }
}

// A key of the kitty protocol (and of xterm's modifyOtherKeys). eventType 1 press, 2 repeat,
// 3 release.
std::optional<TerminalEvent> kittyKey(int code, uint8_t mods, int eventType) {
  struct Modifier {
    int code;
    const char* name;
    bool right;
  };
  static constexpr std::array<Modifier, 6> kModifierKeys = {{
      {kKittyLeftShift, "Shift", false},
      {kKittyLeftCtrl, "Ctrl", false},
      {kKittyLeftAlt, "Alt", false},
      {kKittyRightShift, "Shift", true},
      {kKittyRightCtrl, "Ctrl", true},
      {kKittyRightAlt, "Alt", true},
  }};
  // Modifier keys are looked up before releases are dropped below, because for them the release
  // matters: it ends the hold that keyStrokesFor records.
  for (const Modifier& modifier : kModifierKeys) {
    if (modifier.code != code) continue;
    if (eventType == 2) return std::nullopt;  // held: the PC sees one make until the break
    return TerminalEvent::modifierKey(modifier.name, eventType != 3, modifier.right);
  }
  if (eventType == 3) return std::nullopt;  // keys are sent with their break at the press
  switch (code) {
    case 13:
      return TerminalEvent::named("Enter", mods);
    case 9:
      return TerminalEvent::named("Tab", mods);
    case 27:
      return TerminalEvent::named("Esc", mods);
    case 8:
    case 127:
      return TerminalEvent::named("Backspace", mods);
    case kKittyPause:
      return TerminalEvent::named("Break", mods);
    case kKittyKeypadEnter:
      return TerminalEvent::named("Enter", mods);
    default:
      break;
  }
  // The same key as the byte 0x1D in parseOne, here reported as the character with Ctrl.
  if (code == ']' && mods == kModCtrl) return TerminalEvent::hostKey();
  // Keypad digits have ten codes in a row: 57404 is 57399 + 5 and gives '5'.
  if (code >= kKittyKeypad0 && code < kKittyKeypad0 + 10) {
    return TerminalEvent::text(static_cast<char32_t>('0' + code - kKittyKeypad0), mods);
  }
  static constexpr std::array<const char*, 10> kKeypadMoves = {
      "Left", "Right", "Up", "Down", "PgUp", "PgDn", "Home", "End", "Ins", "Del"};
  // The order of kKeypadMoves must follow the key codes: 57419 is two past kKittyKeypadLeft and
  // gives "Up".
  if (code >= kKittyKeypadLeft && code <= kKittyKeypadDelete) {
    return TerminalEvent::named(kKeypadMoves[code - kKittyKeypadLeft], mods);
  }
  static constexpr std::array<char, 6> kKeypadSymbols = {'.', '/', '*', '-', '+', '\0'};
  // The codes between the digits and the keypad's Enter, 57409 to 57413, give indices 0 to 4:
  // 57411 is '*'.
  if (code >= kKittyKeypad0 + 10 && code < kKittyKeypadEnter) {
    return TerminalEvent::text(static_cast<char32_t>(kKeypadSymbols[code - kKittyKeypad0 - 10]),
                               mods);
  }
  // This must stay behind the keypad tests, whose codes lie in the same range, and ahead of the
  // text case, which would otherwise send a functional key as a character.
  if (code >= 0xE000 && code <= 0xF8FF) return std::nullopt;  // other functional keys
  if (code >= 0x20 && code != 0x7F && code <= 0x10FFFF) {
    return TerminalEvent::text(static_cast<char32_t>(code), mods);
  }
  return std::nullopt;
}

// The parameters of a control sequence: fields split at ';', subfields at ':'; -1 where
// a number is left out.
using Fields = std::vector<std::vector<int>>;

// The result has at least one field with one subfield, even for empty text, so element [0][0] can
// be read without a check. "1;5:3" gives {1} and {5, 3}; ";5" gives {-1} and {5}.
Fields splitParameters(std::string_view text) {
  Fields fields(1, std::vector<int>(1, -1));
  for (char c : text) {
    if (c == ';') {
      fields.emplace_back(1, -1);
    } else if (c == ':') {
      fields.back().push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& value = fields.back().back();
      if (value < 0) value = 0;
      // Further digits are ignored once the value has reached 10,000,000, so it stays below
      // 100,000,000 and a long run of digits cannot overflow the int.
      if (value < 10000000) value = value * 10 + (c - '0');
    }
  }
  return fields;
}

// Gives the fallback alike for a field that is absent, a subfield that is absent and a number left
// out.
int field(const Fields& fields, size_t index, size_t sub, int fallback) {
  if (index >= fields.size() || sub >= fields[index].size() || fields[index][sub] < 0) {
    return fallback;
  }
  return fields[index][sub];
}

// Decodes the button number: bits 0 and 1 are the button, 4, 8 and 16 the modifiers, 32 motion, 64
// the wheel. Positions arrive counted from 1 and leave counted from 0: 0;10;5 with press is the
// left button at column 9, row 4. Code 65 is the wheel turned down.
std::optional<TerminalEvent> sgrMouse(const Fields& fields, bool press) {
  int code = field(fields, 0, 0, -1), x = field(fields, 1, 0, -1), y = field(fields, 2, 0, -1);
  if (code < 0 || x < 1 || y < 1) return std::nullopt;
  uint8_t mods = 0;
  if (code & 4) mods |= kModShift;
  if (code & 8) mods |= kModAlt;
  if (code & 16) mods |= kModCtrl;
  bool motion = (code & 32) != 0;
  int button = code & 3;
  if (code & 64) {
    if (button > 1) return std::nullopt;  // horizontal wheel
    button = button == 0 ? TerminalEvent::kWheelUp : TerminalEvent::kWheelDown;
  }
  return TerminalEvent::mouse(button, press, x - 1, y - 1, motion, mods);
}

// A control sequence: ESC [ at start, body from start + 2.
Result parseCsi(std::string_view s, size_t start, bool flush) {
  size_t j = start + 2;
  size_t end = s.size();
  // With nothing after it, ESC [ may be Alt+[ or the start of a sequence; a flush decides for the
  // key.
  if (j >= end) return flush ? done(2, TerminalEvent::text('[', kModAlt)) : incomplete();

  // Linux console F1–F5: ESC [ [ A … E.
  if (s[j] == '[') {
    if (j + 1 >= end) return flush ? done(end - start) : incomplete();
    char c = s[j + 1];
    if (c >= 'A' && c <= 'E') {
      static constexpr std::array<const char*, 5> kConsoleF = {"F1", "F2", "F3", "F4", "F5"};
      return done(j + 2 - start, TerminalEvent::named(kConsoleF[static_cast<size_t>(c - 'A')]));
    }
    // An unknown letter is dropped together with its ESC [ [, so that it does not turn up as typed
    // text.
    return done(j + 2 - start);
  }

  // Bytes 0x30 to 0x3F are the digits, the separators and the private marks such as '<' and '?'.
  size_t paramsStart = j;
  while (j < end && static_cast<uint8_t>(s[j]) >= 0x30 && static_cast<uint8_t>(s[j]) <= 0x3F) {
    ++j;
  }
  std::string_view params = s.substr(paramsStart, j - paramsStart);
  // rxvt: ESC [ 2 $ (Shift), ^ (Ctrl), @ (Ctrl+Shift) after the number of a tilde key.
  if (j < end && s[j] == '$' && !params.empty()) {
    // This test has to come before the loop over intermediate bytes: '$' is one of them, and the
    // loop would swallow it.
    Fields fields = splitParameters(params);
    return done(j + 1 - start, tildeKey(field(fields, 0, 0, 0), kModShift));
  }
  size_t intermediates = j;
  while (j < end && static_cast<uint8_t>(s[j]) >= 0x20 && static_cast<uint8_t>(s[j]) <= 0x2F) {
    ++j;
  }
  if (j >= end) {
    // Past the limit the bytes are given up even without a flush; otherwise a sequence that never
    // ends would hold back all input behind it.
    if (end - start > kMaxSequence || flush) return done(end - start);
    return incomplete();
  }
  auto final = static_cast<uint8_t>(s[j]);
  // The length leaves out the offending byte, so it is parsed again on its own; it may be the ESC
  // of the next sequence.
  if (final < 0x40 || final > 0x7E) return done(j - start);  // malformed: drop ESC [ …
  size_t length = j + 1 - start;
  if (j != intermediates) return done(length);  // no key has intermediates

  char prefix = 0;
  // A private mark tells mouse reports and the terminal's answers from keys. It is cut off here so
  // that the fields hold just the numbers.
  if (!params.empty() &&
      (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?')) {
    prefix = params[0];
    params.remove_prefix(1);
  }
  Fields fields = splitParameters(params);

  if (prefix == '<') {
    // In this mouse form the final letter tells press (M) from release (m), so the button number
    // stays known at the release.
    if (final != 'M' && final != 'm') return done(length);
    return done(length, sgrMouse(fields, final == 'M'));
  }
  if (prefix == '?') {
    // These are answers to queries and not keys: ESC [ ? 5 u reports the keyboard flags with value
    // 5.
    TerminalEvent answer;
    if (final == 'u') {
      answer.kind = TerminalEvent::Kind::KittyFlags;
      answer.value = field(fields, 0, 0, 0);
      return done(length, answer);
    }
    if (final == 'c') {
      answer.kind = TerminalEvent::Kind::DeviceAttributes;
      return done(length, answer);
    }
    return done(length);
  }
  if (prefix != 0) return done(length);

  // X10 mouse: ESC [ M and three bytes (button + 32, column + 33, row + 33).
  if (final == 'M' && params.empty()) {
    // The three bytes after the M are data and may have any value, so they must be taken here;
    // parsed as usual they would show up as typed characters.
    if (j + 3 >= end) return flush ? done(end - start) : incomplete();
    int code = static_cast<uint8_t>(s[j + 1]) - 32;
    int column = static_cast<uint8_t>(s[j + 2]) - 33, row = static_cast<uint8_t>(s[j + 3]) - 33;
    if (code < 0 || column < 0 || row < 0) return done(length + 3);
    // This form has no letter for a release: button 3 stands for it, unless the wheel bit is set.
    bool release = (code & 3) == 3 && !(code & 64);
    // sgrMouse expects positions counted from 1, so the 1 is added back. The bytes 32, 33, 33
    // become 0;1;1, the left button at column 0, row 0.
    Fields mouseFields = {{code}, {column + 1}, {row + 1}};
    return done(length + 3, sgrMouse(mouseFields, !release));
  }

  // Both parts default to 1, which means no modifiers and a press. ESC [ 1;5:3 A has parameter 5,
  // so Ctrl, and event type 3, a release.
  uint8_t mods = modifiersFromParameter(field(fields, 1, 0, 1));
  int eventType = field(fields, 1, 1, 1);
  // This goes ahead of the release test below because kittyKey must see the releases of modifier
  // keys.
  if (final == 'u') return done(length, kittyKey(field(fields, 0, 0, -1), mods, eventType));
  if (eventType == 3) return done(length);  // the release of a key reported with kitty flags
  if (final == '~') {
    int number = field(fields, 0, 0, -1);
    // The modifyOtherKeys form holds the key code in its third field: ESC [ 27;5;9 ~ is Ctrl+Tab.
    if (number == 27) return done(length, kittyKey(field(fields, 2, 0, -1), mods, 1));
    return done(length, tildeKey(number, mods));
  }
  if (final == '^') return done(length, tildeKey(field(fields, 0, 0, -1), kModCtrl));
  if (final == '@') {
    return done(length, tildeKey(field(fields, 0, 0, -1), kModCtrl | kModShift));
  }
  // The final letter itself stands for Shift+Tab, so the parameters are not consulted.
  if (final == 'Z') return done(length, TerminalEvent::named("Tab", kModShift));
  if (final >= 'a' && final <= 'd' && params.empty()) {  // rxvt Shift+arrow
    return done(length, letterKey(static_cast<char>(final - 'a' + 'A'), kModShift));
  }
  return done(length, letterKey(static_cast<char>(final), mods));
}

// Parses ESC O and a final letter, with an optional modifier number between them: ESC O 5 P is
// Ctrl+F1. Alone at the end of the input, ESC O waits for more, and a flush makes it Alt+O.
Result parseSs3(std::string_view s, size_t start, bool flush) {
  size_t j = start + 2;
  if (j >= s.size()) return flush ? done(2, TerminalEvent::text('O', kModAlt)) : incomplete();
  size_t digits = j;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  if (j >= s.size()) return flush ? done(s.size() - start) : incomplete();
  uint8_t mods = 0;
  if (j > digits) {
    mods = modifiersFromParameter(splitParameters(s.substr(digits, j - digits))[0][0]);
  }
  char final = s[j];
  if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+arrow
    return done(j + 1 - start, letterKey(static_cast<char>(final - 'a' + 'A'), kModCtrl));
  }
  return done(j + 1 - start, letterKey(final, mods));
}

// One UTF-8 character at start.
Result parseUtf8(std::string_view s, size_t start, bool flush) {
  auto lead = static_cast<uint8_t>(s[start]);
  // The lead byte gives the length of the character. Lead bytes above 0xF4 would start characters
  // beyond U+10FFFF and are dropped like stray bytes.
  size_t count = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (count == 0 || lead > 0xF4) return done(1);  // a stray continuation byte
  // The mask keeps the payload bits of the lead byte, 0x1F for two bytes and 0x0F for three. C3 A9
  // gives 3, then 3 × 64 + 0x29 = 0xE9.
  char32_t code = lead & (0x7F >> count);
  for (size_t k = 1; k < count; ++k) {
    if (start + k >= s.size()) return flush ? done(s.size() - start) : incomplete();
    auto next = static_cast<uint8_t>(s[start + k]);
    // Drops just the bytes before the one that does not fit; that one is parsed anew and may be a
    // key of its own.
    if ((next & 0xC0) != 0x80) return done(k);
    code = (code << 6) | (next & 0x3F);
  }
  return done(count, TerminalEvent::text(code));
}

// Parses the one event that begins at start, which must lie inside s. With flush set, no path
// returns Incomplete: an unfinished sequence becomes a key or is dropped.
Result parseOne(std::string_view s, size_t start, bool flush) {
  auto byte = static_cast<uint8_t>(s[start]);
  if (byte == kEsc) {
    // A single ESC is the Esc key or the first byte of a sequence still on its way, and only time
    // can tell; the caller flushes when nothing more is to be expected.
    if (start + 1 >= s.size()) return flush ? done(1, TerminalEvent::named("Esc")) : incomplete();
    char next = s[start + 1];
    if (next == '[') return parseCsi(s, start, flush);
    if (next == 'O') return parseSs3(s, start, flush);
    // Two Escs typed quickly are two Escs (leaving a panel and then the pop-up), unless
    // the second begins a sequence: ESC ESC [ A is Alt+Up from a terminal that prefixes.
    if (next == kEsc) {
      if (start + 2 >= s.size()) return flush ? done(1, TerminalEvent::named("Esc")) : incomplete();
      char after = s[start + 2];
      // Uses up the first ESC alone; the second is parsed in the next step and may still become
      // Alt with the key after it.
      if (after != '[' && after != 'O') return done(1, TerminalEvent::named("Esc"));
    }
    // ESC before a key: that key with Alt.
    Result inner = parseOne(s, start + 1, flush);
    // The outer ESC stays in the rest too, since nothing is used up; the whole is parsed again
    // when more bytes are there.
    if (inner.status == Result::Incomplete) return inner;
    inner.length += 1;
    // Alt is added to keys and characters alone. ESC ESC [ A has an inner length of 3, in all 4,
    // and gives Alt+Up; a mouse report after an ESC keeps its own modifiers.
    if (inner.event && (inner.event->kind == TerminalEvent::Kind::Key ||
                        inner.event->kind == TerminalEvent::Kind::Char)) {
      inner.event->modifiers |= kModAlt;
    }
    return inner;
  }
  switch (byte) {
    case 0x00:
      return done(1, TerminalEvent::text(' ', kModCtrl));
    case 0x0D:
      return done(1, TerminalEvent::named("Enter"));
    case 0x09:
      return done(1, TerminalEvent::named("Tab"));
    case 0x08:
    case 0x7F:
      return done(1, TerminalEvent::named("Backspace"));
    case 0x1C:
      return done(1, TerminalEvent::text('\\', kModCtrl));
    case 0x1D:
      return done(1, TerminalEvent::hostKey());
    case 0x1E:
      return done(1, TerminalEvent::text('6', kModCtrl));
    case 0x1F:
      return done(1, TerminalEvent::text('-', kModCtrl));
    default:
      break;
  }
  // The remaining control bytes are Ctrl with a letter: 0x03 is 'a' + 2, so Ctrl+C.
  if (byte < 0x20) return done(1, TerminalEvent::text(char32_t('a' + byte - 1), kModCtrl));
  if (byte < 0x80) return done(1, TerminalEvent::text(byte));
  return parseUtf8(s, start, flush);
}

std::string modifierPrefix(uint8_t mods) {
  std::string text;
  if (mods & kModShift) text += "Shift+";
  if (mods & kModCtrl) text += "Ctrl+";
  if (mods & kModAlt) text += "Alt+";
  return text;
}

// Make or break of a modifier key, left or right.
void modifierCode(std::vector<uint8_t>& codes, uint8_t modifier, bool right, bool make) {
  uint8_t scan = modifier == kModShift
                     ? (right ? machine::kScanRightShift : machine::kScanLeftShift)
                 : modifier == kModCtrl ? machine::kScanCtrl
                                        : machine::kScanAlt;
  // The right Ctrl and Alt share the scan code of the left ones and differ by the extended prefix;
  // the right Shift has a code of its own and gets no prefix.
  if (right && modifier != kModShift) codes.push_back(machine::kScanExtended);
  codes.push_back(make ? scan : static_cast<uint8_t>(scan | machine::kScanBreak));
}

// Puts the make codes of the modifiers not already held before the key, their breaks in
// the releases.
KeyStrokes wrap(std::vector<uint8_t> key, uint8_t mods, const HeldModifiers& held) {
  static constexpr std::array<uint8_t, 3> kOrder = {kModCtrl, kModAlt, kModShift};
  KeyStrokes strokes;
  uint8_t added = 0;
  for (uint8_t modifier : kOrder) {
    // A modifier already held is not pressed again, and so not released either: its break would
    // let go of a key the user still holds down.
    if ((mods & modifier) && !(held.any() & modifier)) {
      modifierCode(strokes.codes, modifier, false, true);
      added |= modifier;
    }
  }
  strokes.codes.insert(strokes.codes.end(), key.begin(), key.end());
  // Releases run in the opposite order. Ctrl+Shift with a key gives Ctrl, Shift and the key in
  // codes, then the breaks of Shift and Ctrl in releases.
  for (auto it = kOrder.rbegin(); it != kOrder.rend(); ++it) {
    if (added & *it) modifierCode(strokes.releases, *it, false, false);
  }
  return strokes;
}

// The code page 437 code of a Unicode character, 0 when it has none.
uint8_t cp437Code(char32_t character) {
  std::string utf8;
  // The character is encoded as UTF-8 to compare it with the table of cp437ToUtf8. keyStrokesFor
  // calls this from 0x80 up, so the one-byte form is not needed.
  if (character < 0x800) {
    utf8 += static_cast<char>(0xC0 | (character >> 6));
    utf8 += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (character >> 12));
    utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    return 0;
  }
  // The search covers the upper half of the code page, where é (U+00E9) is found as 0x82. 0 is
  // free to mean not found, since the search starts at 0x80.
  for (int code = 0x80; code <= 0xFF; ++code) {
    if (machine::cp437ToUtf8(static_cast<uint8_t>(code)) == utf8) return static_cast<uint8_t>(code);
  }
  return 0;
}

// Alt held while the decimal code is typed on the keypad: the BIOS stores the character
// when Alt is released.
std::vector<uint8_t> altKeypadCodes(uint8_t code) {
  // Indexed by the digit. Code 130 is typed as 1, 3, 0, so 0x4F, 0x51 and 0x52, each with its
  // break, between the make and the break of Alt.
  static constexpr std::array<uint8_t, 10> kKeypadDigits = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                            0x4C, 0x4D, 0x47, 0x48, 0x49};
  std::vector<uint8_t> codes = {machine::kScanAlt};
  std::string digits = std::to_string(code);
  for (char digit : digits) {
    uint8_t scan = kKeypadDigits[static_cast<size_t>(digit - '0')];
    codes.push_back(scan);
    codes.push_back(static_cast<uint8_t>(scan | machine::kScanBreak));
  }
  codes.push_back(machine::kScanAlt | machine::kScanBreak);
  return codes;
}

}  // namespace

TerminalEvent TerminalEvent::named(std::string name, uint8_t modifiers) {
  TerminalEvent event;
  event.kind = Kind::Key;
  event.key = std::move(name);
  event.modifiers = modifiers;
  return event;
}

TerminalEvent TerminalEvent::text(char32_t character, uint8_t modifiers) {
  TerminalEvent event;
  event.kind = Kind::Char;
  event.character = character;
  event.modifiers = modifiers;
  return event;
}

TerminalEvent TerminalEvent::modifierKey(std::string name, bool press, bool right) {
  TerminalEvent event;
  event.kind = Kind::ModifierKey;
  event.key = std::move(name);
  event.press = press;
  event.right = right;
  return event;
}

// Column and row count from 0 here; sgrMouse has already taken off the terminal's 1.
TerminalEvent TerminalEvent::mouse(int button, bool press, int column, int row, bool motion,
                                   uint8_t modifiers) {
  TerminalEvent event;
  event.kind = Kind::Mouse;
  event.button = button;
  event.press = press;
  event.column = column;
  event.row = row;
  event.motion = motion;
  event.modifiers = modifiers;
  return event;
}

TerminalEvent TerminalEvent::hostKey() {
  TerminalEvent event;
  event.kind = Kind::HostKey;
  return event;
}

std::string describe(const TerminalEvent& event) {
  switch (event.kind) {
    case TerminalEvent::Kind::Key:
      return modifierPrefix(event.modifiers) + event.key;
    case TerminalEvent::Kind::Char: {
      std::string text = modifierPrefix(event.modifiers);
      if (event.character >= 0x20 && event.character < 0x7F) {
        return text + "'" + std::string(1, static_cast<char>(event.character)) + "'";
      }
      return text + "U+" + std::to_string(static_cast<uint32_t>(event.character));
    }
    case TerminalEvent::Kind::ModifierKey:
      return std::string(event.right ? "right " : "") + event.key +
             (event.press ? " press" : " release");
    case TerminalEvent::Kind::Mouse: {
      static constexpr std::array<const char*, 6> kButtons = {"left", "middle",   "right",
                                                              "none", "wheel-up", "wheel-down"};
      // The button is used as an index without a check, so it must lie between 0 and 5; sgrMouse
      // yields the buttons 0 to 3 and the two wheel values.
      return "mouse " + modifierPrefix(event.modifiers) + kButtons[event.button] +
             (event.motion  ? " move "
              : event.press ? " press "
                            : " release ") +
             std::to_string(event.column) + "," + std::to_string(event.row);
    }
    case TerminalEvent::Kind::HostKey:
      return "host key";
    case TerminalEvent::Kind::KittyFlags:
      return "kitty flags " + std::to_string(event.value);
    case TerminalEvent::Kind::DeviceAttributes:
      return "device attributes";
  }
  return "?";
}

// Splits bytes into events until the end or the first unfinished sequence. The caller must put the
// rest in front of the bytes that come next: "a" followed by ESC [ 1 gives the event 'a' and keeps
// ESC [ 1. After a flush the rest is empty.
ParsedInput parseTerminalInput(std::string_view bytes, bool flush) {
  ParsedInput parsed;
  size_t position = 0;
  while (position < bytes.size()) {
    Result result = parseOne(bytes, position, flush);
    if (result.status == Result::Incomplete) {
      parsed.rest = std::string(bytes.substr(position));
      break;
    }
    if (result.event) parsed.events.push_back(std::move(*result.event));
    // A Done result has a length of at least 1, so the loop moves forward even over garbage.
    position += result.length;
  }
  return parsed;
}

// Gives the scan codes for one event, or nothing where the PC keyboard has no counterpart. The
// codes that let go of added modifiers are returned apart, in releases. held changes for
// ModifierKey events alone.
std::optional<KeyStrokes> keyStrokesFor(const TerminalEvent& event, HeldModifiers& held,
                                        bool altTapOnF10) {
  switch (event.kind) {
    case TerminalEvent::Kind::ModifierKey: {
      uint8_t bit = event.key == "Shift" ? kModShift : event.key == "Ctrl" ? kModCtrl : kModAlt;
      uint8_t& side = event.right ? held.right : held.left;
      // Left and right are tracked apart, so letting go of one Shift leaves the other held. A
      // repeated press, or a release without a press, changes nothing and sends nothing.
      if (((side & bit) != 0) == event.press) return std::nullopt;  // no change
      side = static_cast<uint8_t>(event.press ? side | bit : side & ~bit);
      KeyStrokes strokes;
      modifierCode(strokes.codes, bit, event.right, event.press);
      return strokes;
    }
    case TerminalEvent::Kind::Key: {
      if (event.key == "Break") {
        if (!(event.modifiers & kModCtrl)) return std::nullopt;  // Pause alone is not sent
        std::vector<uint8_t> codes = {machine::kScanExtended, 0x46, machine::kScanExtended, 0xC6};
        return wrap(codes, event.modifiers, held);
      }
      if (altTapOnF10 && event.key == "F10" && event.modifiers == 0) {
        // A plain F10 can be sent as a tap of Alt: the make goes into codes, the break into
        // releases.
        return KeyStrokes{{machine::kScanAlt}, {machine::kScanAlt | machine::kScanBreak}};
      }
      std::optional<std::vector<uint8_t>> codes = machine::scanCodesForKey(event.key);
      if (!codes) return std::nullopt;
      return wrap(*codes, event.modifiers, held);
    }
    case TerminalEvent::Kind::Char: {
      if (event.character >= 0x80) {
        uint8_t code = cp437Code(event.character);
        // The character is typed through Alt and the keypad, so it cannot be combined with further
        // modifiers.
        if (code == 0 || event.modifiers != 0) return std::nullopt;
        return KeyStrokes{altKeypadCodes(code), {}};
      }
      if (event.character < 0x20 || event.character == 0x7F) return std::nullopt;
      std::optional<std::vector<uint8_t>> codes =
          machine::scanCodesForChar(static_cast<char>(event.character));
      if (!codes) return std::nullopt;
      uint8_t mods = event.modifiers;
      // Codes that begin with the left Shift belong to a character typed with Shift, such as a
      // capital. Without this step a Shift in the event would be pressed a second time by wrap.
      if (codes->front() == machine::kScanLeftShift) {
        // A shifted character carries its own Shift; with Shift held it needs none.
        mods &= static_cast<uint8_t>(~kModShift);
        // Cuts off the first and last code, the make and break of the character's own Shift; that
        // break would end the Shift the user is holding.
        if (held.any() & kModShift)
          codes = std::vector<uint8_t>(codes->begin() + 1, codes->end() - 1);
      }
      return wrap(*codes, mods, held);
    }
    // Mouse events, the host key and the terminal's answers have no scan codes.
    default:
      return std::nullopt;
  }
}

}  // namespace frontend
