/*
 * Turns key names and characters into keyboard bytes by searching constant tables; nothing is kept
 * between calls. A name is lowered first, then tried as a modifier alone, then split at each '+'
 * into modifiers and one base key, whose bytes go between the modifiers' make codes and their
 * break codes. A character skips the names and goes straight to the layout table, whose matching
 * column also decides whether Shift is needed. Input that no table knows gives nullopt, not a
 * partial sequence.
 */
#include "machine/devices/keys.h"

#include <array>
#include <cctype>
#include <string>

namespace machine {

namespace {

// The US layout: for each key of the main keyboard its unshifted and shifted character.
struct CharKey {
  uint8_t scan;
  char plain;
  char shifted;
};

constexpr std::array<CharKey, 48> kCharKeys = {{
    {0x29, '`', '~'},  {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},
    {0x06, '5', '%'},  {0x07, '6', '^'},  {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('},
    {0x0B, '0', ')'},  {0x0C, '-', '_'},  {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'},
    {0x12, 'e', 'E'},  {0x13, 'r', 'R'},  {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'},
    {0x17, 'i', 'I'},  {0x18, 'o', 'O'},  {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'},  {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},
    {0x23, 'h', 'H'},  {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'},
    {0x28, '\'', '"'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'},  {0x35, '/', '?'},  {0x39, ' ', ' '},
}};

struct NamedKey {
  const char* name;
  uint8_t scan;
  bool extended;  // sent with the E0h prefix (the grey cursor keys)
};

// The size has to match the entries: one left over would have a null name, which findBaseKey would
// then compare with a string. Names stand in lower case because the input is lowered before the
// search.
constexpr std::array<NamedKey, 30> kNamedKeys = {{
    {"enter", 0x1C, false},     {"esc", 0x01, false},      {"tab", 0x0F, false},
    {"backspace", 0x0E, false}, {"space", 0x39, false},    {"up", 0x48, true},
    {"down", 0x50, true},       {"left", 0x4B, true},      {"right", 0x4D, true},
    {"pgup", 0x49, true},       {"pgdn", 0x51, true},      {"home", 0x47, true},
    {"end", 0x4F, true},        {"ins", 0x52, true},       {"del", 0x53, true},
    {"f1", 0x3B, false},        {"f2", 0x3C, false},       {"f3", 0x3D, false},
    {"f4", 0x3E, false},        {"f5", 0x3F, false},       {"f6", 0x40, false},
    {"f7", 0x41, false},        {"f8", 0x42, false},       {"f9", 0x43, false},
    {"f10", 0x44, false},       {"f11", 0x57, false},      {"f12", 0x58, false},
    {"numlock", 0x45, false},   {"capslock", 0x3A, false}, {"scrolllock", 0x46, false},
}};

struct Modifier {
  const char* name;
  uint8_t scan;
};

constexpr std::array<Modifier, 3> kModifiers = {{
    {"shift", kScanLeftShift},
    {"ctrl", kScanCtrl},
    {"alt", kScanAlt},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps tolower defined for bytes above 7Fh where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const Modifier* findModifier(std::string_view name) {
  for (const Modifier& modifier : kModifiers) {
    if (name == modifier.name) return &modifier;
  }
  return nullptr;
}

// The key a base name stands for: a named key, or one character of the main keyboard
// that is typed without Shift (letters in either case).
std::optional<NamedKey> findBaseKey(const std::string& name) {
  for (const NamedKey& key : kNamedKeys) {
    if (name == key.name) return key;
  }
  if (name.size() == 1) {
    for (const CharKey& key : kCharKeys) {
      // Shifted characters are not matched, so '!' has to be asked for as Shift+1. A blank is
      // refused too; that key goes by its name "space".
      if (key.plain == name[0] && name[0] != ' ') return NamedKey{"", key.scan, false};
    }
  }
  return std::nullopt;
}

// The prefix goes before the break code as well as the make code: Del appends E0 53 E0 D3.
void pressAndRelease(std::vector<uint8_t>& codes, const NamedKey& key) {
  if (key.extended) codes.push_back(kScanExtended);
  codes.push_back(key.scan);
  if (key.extended) codes.push_back(kScanExtended);
  codes.push_back(static_cast<uint8_t>(key.scan | kScanBreak));
}

}  // namespace

std::optional<std::vector<uint8_t>> scanCodesForKey(std::string_view rawName) {
  std::string name = lower(rawName);
  if (name.empty()) return std::nullopt;

  // A modifier alone, pressed and released or only one of the two.
  for (const Modifier& modifier : kModifiers) {
    std::string base = modifier.name;
    uint8_t make = modifier.scan, release = static_cast<uint8_t>(modifier.scan | kScanBreak);
    // A modifier alone has to be caught here, since findBaseKey knows no modifier names.
    if (name == base) return std::vector<uint8_t>{make, release};
    if (name == base + "-down") return std::vector<uint8_t>{make};
    if (name == base + "-up") return std::vector<uint8_t>{release};
  }

  // Modifiers joined to the key with '+'; a trailing "+" names the key '+' is not allowed
  // (it is a shifted symbol), so every '+' separates.
  std::vector<uint8_t> held;
  size_t start = 0;
  while (true) {
    size_t plus = name.find('+', start);
    if (plus == std::string::npos) break;
    // Text before a '+' must be a modifier: "a+b" fails here, and so does "ctrl++", whose second
    // '+' has an empty name before it.
    const Modifier* modifier = findModifier(std::string_view(name).substr(start, plus - start));
    if (modifier == nullptr) return std::nullopt;
    for (uint8_t scan : held) {
      if (scan == modifier->scan) return std::nullopt;  // the same modifier twice
    }
    held.push_back(modifier->scan);
    start = plus + 1;
  }
  // The base is what follows the last '+', or the whole name if there is none. "ctrl+" leaves it
  // empty, which findBaseKey refuses.
  std::optional<NamedKey> key = findBaseKey(name.substr(start));
  if (!key) return std::nullopt;

  std::vector<uint8_t> codes(held.begin(), held.end());
  pressAndRelease(codes, *key);
  // Last pressed, first released: Ctrl+Alt+Del gives 1D 38 E0 53 E0 D3 B8 9D.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    codes.push_back(static_cast<uint8_t>(*it | kScanBreak));
  }
  return codes;
}

std::optional<std::vector<uint8_t>> scanCodesForChar(char character) {
  for (const CharKey& key : kCharKeys) {
    // Space has the same character in both columns; testing the plain one first sends it without
    // Shift.
    if (key.plain == character) {
      return std::vector<uint8_t>{key.scan, static_cast<uint8_t>(key.scan | kScanBreak)};
    }
    if (key.shifted == character) {
      // 'A' gives 2A 1E 9E AA, so Shift is down for the whole press of the key.
      return std::vector<uint8_t>{kScanLeftShift, key.scan,
                                  static_cast<uint8_t>(key.scan | kScanBreak),
                                  static_cast<uint8_t>(kScanLeftShift | kScanBreak)};
    }
  }
  return std::nullopt;
}

bool isModifierBreak(uint8_t code) {
  // The codes are 9D, AA, B6 and B8. Only this one byte is judged, so a prefix sent before it
  // makes no difference.
  return code == (kScanCtrl | kScanBreak) || code == (kScanLeftShift | kScanBreak) ||
         code == (kScanRightShift | kScanBreak) || code == (kScanAlt | kScanBreak);
}

}  // namespace machine
