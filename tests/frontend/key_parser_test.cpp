/*
 * Checks the two steps that turn terminal input into PC keyboard scan codes. parseTerminalInput
 * splits raw bytes into events and returns an unfinished tail as rest, which the caller must put
 * in front of the next read; its flush argument says that no more bytes are expected, which
 * settles a lone ESC. keyStrokesFor then turns one event into make and break codes, reading and
 * updating a HeldModifiers that has to live across calls. Events are compared through their
 * describe text, so a failure can be read directly.
 */
#include "frontend/key_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using frontend::HeldModifiers;
using frontend::KeyStrokes;
using frontend::parseTerminalInput;
using frontend::TerminalEvent;

std::vector<std::string> describeAll(const std::vector<TerminalEvent>& events) {
  std::vector<std::string> out;
  for (const TerminalEvent& event : events) out.push_back(frontend::describe(event));
  return out;
}

struct ParseCase {
  const char* what;
  // A std::string and not a char pointer, because the Ctrl+Space case is a single NUL byte, which
  // would end a C string at once.
  std::string bytes;
  bool flush;
  std::vector<std::string> events;
};

// The modifier parameter of xterm and kitty sequences is 1 plus a sum of Shift 1, Alt 2 and Ctrl
// 4, so 5 is Ctrl and 6 is Shift+Ctrl. In kitty sequences a colon adds the kind of event: 1 press,
// 2 repeat, 3 release. Releases of ordinary keys give no event, but those of Shift, Ctrl and Alt
// do, since they may be held alone; a repeat of such a modifier is dropped, while a repeated
// letter counts as a press.
TEST(TerminalKeyParser, DecodesTableOfSequences) {
  // Mouse reports count from 1 and events from 0, so 10;5 becomes 9,4. In the button number 16 is
  // Ctrl, 32 motion and 64 the wheel: 35 is motion with button 3, meaning none. X10 reports add 32
  // to each value, so a blank is button 0 and '!' is position 1. A byte that breaks a sequence is
  // kept: 0x01 after ESC [ 12 still gives Ctrl+'a'.
  const std::vector<ParseCase> cases = {
      // Plain bytes.
      {"letters", "aZ 1", false, {"'a'", "'Z'", "' '", "'1'"}},
      {"Enter Tab Backspace", "\r\t\x7f\x08", false, {"Enter", "Tab", "Backspace", "Backspace"}},
      {"Ctrl+C goes to DOS", "\x03", false, {"Ctrl+'c'"}},
      {"Ctrl+Space as NUL", std::string(1, '\0'), false, {"Ctrl+' '"}},
      {"Ctrl+\\ and Ctrl+-", "\x1c\x1f", false, {"Ctrl+'\\'", "Ctrl+'-'"}},
      {"host key Ctrl+]", "\x1d", false, {"host key"}},
      {"UTF-8", "\xc3\xa9", false, {"U+233"}},
      // xterm.
      {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", false, {"Up", "Down", "Right", "Left"}},
      {"Ctrl+Up", "\x1b[1;5A", false, {"Ctrl+Up"}},
      {"Alt+Left", "\x1b[1;3D", false, {"Alt+Left"}},
      {"Shift+Ctrl+Right", "\x1b[1;6C", false, {"Shift+Ctrl+Right"}},
      {"Home End", "\x1b[H\x1b[F", false, {"Home", "End"}},
      {"application cursor", "\x1bOA\x1bOH", false, {"Up", "Home"}},
      {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", false, {"F1", "F2", "F3", "F4"}},
      {"Shift+F1 Ctrl+F4", "\x1b[1;2P\x1b[1;5S", false, {"Shift+F1", "Ctrl+F4"}},
      {"F5-F12",
       "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24;5~",
       false,
       {"F5", "F6", "F10", "F11", "Ctrl+F12"}},
      {"editing keys",
       "\x1b[2~\x1b[3;2~\x1b[5~\x1b[6~",
       false,
       {"Ins", "Shift+Del", "PgUp", "PgDn"}},
      {"Shift+Tab", "\x1b[Z", false, {"Shift+Tab"}},
      {"modifyOtherKeys Ctrl+Tab", "\x1b[27;5;9~", false, {"Ctrl+Tab"}},
      // VT220, rxvt and the Linux console.
      {"VT220 Home End F1", "\x1b[1~\x1b[4~\x1b[11~", false, {"Home", "End", "F1"}},
      {"Linux console F1 F5", "\x1b[[A\x1b[[E", false, {"F1", "F5"}},
      {"rxvt Shift and Ctrl",
       "\x1b[2$\x1b[5^\x1b[a\x1bOb",
       false,
       {"Shift+Ins", "Ctrl+PgUp", "Shift+Up", "Ctrl+Down"}},
      // ESC as Alt.
      {"Alt+x", "\x1bx", false, {"Alt+'x'"}},
      {"Alt+Shift+X", "\x1bX", false, {"Alt+'X'"}},
      {"Ctrl+Alt+A", "\x1b\x01", false, {"Ctrl+Alt+'a'"}},
      {"Alt+0",
       "\x1b"
       "0",
       false,
       {"Alt+'0'"}},
      {"Alt+Up", "\x1b\x1b[A", false, {"Alt+Up"}},
      {"lone ESC waits", "\x1b", false, {}},
      {"lone ESC on timeout", "\x1b", true, {"Esc"}},
      {"ESC ESC on timeout: two Escs", "\x1b\x1b", true, {"Esc", "Esc"}},
      {"ESC ESC then a letter", "\x1b\x1bq", false, {"Esc", "Alt+'q'"}},
      {"ESC [ on timeout", "\x1b[", true, {"Alt+'['"}},
      {"ESC O on timeout", "\x1bO", true, {"Alt+'O'"}},
      // Kitty keyboard protocol.
      {"kitty Ctrl+Space", "\x1b[32;5u", false, {"Ctrl+' '"}},
      {"kitty Shift+Space", "\x1b[32;2u", false, {"Shift+' '"}},
      {"kitty Ctrl+a and its release", "\x1b[97;5u\x1b[97;5:3u", false, {"Ctrl+'a'"}},
      {"kitty repeat counts as a press", "\x1b[97;1:2u", false, {"'a'"}},
      {"kitty Enter Esc Tab Backspace",
       "\x1b[13u\x1b[27u\x1b[9u\x1b[127u",
       false,
       {"Enter", "Esc", "Tab", "Backspace"}},
      {"kitty Left Alt press, repeat, release",
       "\x1b[57443;3u\x1b[57443;3:2u\x1b[57443;1:3u",
       false,
       {"Alt press", "Alt release"}},
      {"kitty Right Alt, Left Ctrl, Left Shift",
       "\x1b[57449u\x1b[57442;5u\x1b[57441;2:3u",
       false,
       {"right Alt press", "Ctrl press", "Shift release"}},
      {"kitty arrow release ignored", "\x1b[1;1:3A\x1b[1;1:1A", false, {"Up"}},
      {"kitty host key", "\x1b[93;5u", false, {"host key"}},
      {"kitty Ctrl+Break", "\x1b[57362;5u", false, {"Ctrl+Break"}},
      {"kitty keypad", "\x1b[57400u\x1b[57414u\x1b[57419u", false, {"'1'", "Enter", "Up"}},
      {"kitty Caps Lock ignored", "\x1b[57358u", false, {}},
      {"kitty query answer", "\x1b[?11u", false, {"kitty flags 11"}},
      {"device attributes", "\x1b[?62;22c", false, {"device attributes"}},
      // Mouse.
      {"SGR press and release",
       "\x1b[<0;10;5M\x1b[<0;10;5m",
       false,
       {"mouse left press 9,4", "mouse left release 9,4"}},
      {"SGR right, motion, drag",
       "\x1b[<2;1;1M\x1b[<35;80;25M\x1b[<32;3;4M",
       false,
       {"mouse right press 0,0", "mouse none move 79,24", "mouse left move 2,3"}},
      {"SGR wheel and Ctrl",
       "\x1b[<64;2;2M\x1b[<65;2;2M\x1b[<16;2;2M",
       false,
       {"mouse wheel-up press 1,1", "mouse wheel-down press 1,1", "mouse Ctrl+left press 1,1"}},
      {"X10 mouse",
       "\x1b[M !!\x1b[M#!!",
       false,
       {"mouse left press 0,0", "mouse none release 0,0"}},
      // Bad input loses what follows it.
      {"unknown sequence dropped", "\x1b[6nx", false, {"'x'"}},
      {"malformed sequence dropped", "\x1b[12\x01", false, {"Ctrl+'a'"}},
      {"unfinished sequence on timeout", "\x1b[1;5", true, {}},
  };
  for (const ParseCase& c : cases) {
    frontend::ParsedInput parsed = parseTerminalInput(c.bytes, c.flush);
    EXPECT_EQ(describeAll(parsed.events), c.events) << c.what;
  }
}

TEST(TerminalKeyParser, KeepsIncompleteSequencesForTheNextRead) {
  // Each part stops inside a different kind of input: 0xC3 lacks the second byte of a UTF-8
  // character, and the X10 report two of its three bytes. The leading letter shows that a finished
  // event is delivered even when an unfinished one follows.
  for (std::string part : {"\x1b", "\x1b[", "\x1b[1;5", "\x1b[<0;10", "\x1bO", "\xc3", "\x1b[M!"}) {
    frontend::ParsedInput parsed = parseTerminalInput("a" + part, false);
    EXPECT_EQ(describeAll(parsed.events), std::vector<std::string>{"'a'"}) << part;
    EXPECT_EQ(parsed.rest, part);
  }
}

TEST(TerminalKeyParser, SplitAnywhereGivesTheSameEvents) {
  const std::string input =
      "x\x1b[1;5A\x1b[<0;10;5M\x1b[32;5u\xc3\xa9\x1bOP\x1b[57443;1:3u\x1b[15;2~" +
      std::string(1, '\0');
  std::vector<std::string> whole = describeAll(parseTerminalInput(input, false).events);
  // A fixed count, so that the comparisons below cannot pass merely because the whole input and
  // its pieces lose the same events.
  ASSERT_EQ(whole.size(), 9u);
  for (size_t split = 1; split < input.size(); ++split) {
    // Neither half may be flushed. A split at 2 leaves a bare ESC at the end, which a flush would
    // report as the Esc key instead of keeping it for the sequence that follows.
    frontend::ParsedInput first = parseTerminalInput(input.substr(0, split), false);
    frontend::ParsedInput second = parseTerminalInput(first.rest + input.substr(split), false);
    std::vector<std::string> events = describeAll(first.events);
    for (const std::string& event : describeAll(second.events)) events.push_back(event);
    EXPECT_EQ(events, whole) << "split at " << split;
    EXPECT_EQ(second.rest, "");
  }
}

struct StrokeCase {
  const char* what;
  TerminalEvent event;
  bool altTap;
  // codes go out first and releases afterwards; releases holds the break codes of modifiers
  // pressed for this event, in a list of its own so that they can be sent later.
  std::vector<uint8_t> codes, releases;
};

TEST(TerminalKeyStrokes, ScanCodesOfEvents) {
  using frontend::kModAlt;
  using frontend::kModCtrl;
  using frontend::kModShift;
  // A break code is the make code with bit 7 set: Space is 0x39, then 0xB9. Extended keys put 0xE0
  // before both. Modifiers come up in the reverse of the order they went down: 0x1D, 0x38 end as
  // 0xB8, 0x9D. A capital letter without a Shift flag brings its own Shift, released within codes.
  // A character with no key is typed as Alt plus keypad digits: e acute is 130 in code page 437,
  // hence 0x4F, 0x51, 0x52.
  const std::vector<StrokeCase> cases = {
      {"Ctrl+Space", TerminalEvent::text(' ', kModCtrl), false, {0x1D, 0x39, 0xB9}, {0x9D}},
      {"Shift+Space", TerminalEvent::text(' ', kModShift), false, {0x2A, 0x39, 0xB9}, {0xAA}},
      {"A carries its Shift", TerminalEvent::text('A'), false, {0x2A, 0x1E, 0x9E, 0xAA}, {}},
      {"Shift+a from kitty",
       TerminalEvent::text('a', kModShift),
       false,
       {0x2A, 0x1E, 0x9E},
       {0xAA}},
      {"Ctrl+C", TerminalEvent::text('c', kModCtrl), false, {0x1D, 0x2E, 0xAE}, {0x9D}},
      {"Alt+x", TerminalEvent::text('x', kModAlt), true, {0x38, 0x2D, 0xAD}, {0xB8}},
      {"Alt+0", TerminalEvent::text('0', kModAlt), true, {0x38, 0x0B, 0x8B}, {0xB8}},
      {"F10 as Alt tap", TerminalEvent::named("F10"), true, {0x38}, {0xB8}},
      {"F10 with the kitty protocol", TerminalEvent::named("F10"), false, {0x44, 0xC4}, {}},
      {"Shift+F10 stays F10",
       TerminalEvent::named("F10", kModShift),
       true,
       {0x2A, 0x44, 0xC4},
       {0xAA}},
      {"Up", TerminalEvent::named("Up"), false, {0xE0, 0x48, 0xE0, 0xC8}, {}},
      {"Ctrl+Alt+Del",
       TerminalEvent::named("Del", kModCtrl | kModAlt),
       false,
       {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3},
       {0xB8, 0x9D}},
      {"Ctrl+Break",
       TerminalEvent::named("Break", kModCtrl),
       false,
       {0x1D, 0xE0, 0x46, 0xE0, 0xC6},
       {0x9D}},
      {"e acute by Alt and the keypad",
       TerminalEvent::text(U'\u00E9'),
       false,
       {0x38, 0x4F, 0xCF, 0x51, 0xD1, 0x52, 0xD2, 0xB8},
       {}},
  };
  for (const StrokeCase& c : cases) {
    HeldModifiers held;
    std::optional<KeyStrokes> strokes = frontend::keyStrokesFor(c.event, held, c.altTap);
    ASSERT_TRUE(strokes) << c.what;
    EXPECT_EQ(strokes->codes, c.codes) << c.what;
    EXPECT_EQ(strokes->releases, c.releases) << c.what;
  }
  HeldModifiers held;
  // An empty result means that the event has no keystrokes: the character is not in code page 437,
  // Break comes without Ctrl, or the event is from the mouse.
  EXPECT_FALSE(frontend::keyStrokesFor(TerminalEvent::text(U'\u4E00'), held, false));
  EXPECT_FALSE(frontend::keyStrokesFor(TerminalEvent::named("Break"), held, false));
  EXPECT_FALSE(frontend::keyStrokesFor(TerminalEvent::mouse(0, true, 1, 1), held, false));
}

TEST(TerminalKeyStrokes, ModifierKeysAloneAreHeldUntilReleased) {
  HeldModifiers held;
  // 0xFF stands for an empty result, which keeps "no strokes at all" apart from strokes with an
  // empty code list. The calls share held, so their order matters.
  auto strokes = [&](const TerminalEvent& event) {
    std::optional<KeyStrokes> result = frontend::keyStrokesFor(event, held, false);
    return result ? result->codes : std::vector<uint8_t>{0xFF};
  };
  EXPECT_EQ(strokes(TerminalEvent::modifierKey("Alt", true)), (std::vector<uint8_t>{0x38}));
  EXPECT_EQ(held.left, frontend::kModAlt);
  EXPECT_EQ(strokes(TerminalEvent::modifierKey("Alt", true)), std::vector<uint8_t>{0xFF})
      << "a second press while held is no new make";
  // A key while Alt is held gets no Alt codes of its own, nor a release.
  std::optional<KeyStrokes> altX =
      frontend::keyStrokesFor(TerminalEvent::text('x', frontend::kModAlt), held, false);
  ASSERT_TRUE(altX);
  EXPECT_EQ(altX->codes, (std::vector<uint8_t>{0x2D, 0xAD}));
  EXPECT_TRUE(altX->releases.empty());
  EXPECT_EQ(strokes(TerminalEvent::modifierKey("Alt", false)), (std::vector<uint8_t>{0xB8}));
  EXPECT_EQ(held, HeldModifiers{});
  // The third argument picks the right-hand key. Right Alt is the left one's code after 0xE0, but
  // right Shift has a code of its own, 0x36. Both stay held for the check below.
  EXPECT_EQ(strokes(TerminalEvent::modifierKey("Alt", true, true)),
            (std::vector<uint8_t>{0xE0, 0x38}));
  EXPECT_EQ(strokes(TerminalEvent::modifierKey("Shift", true, true)), (std::vector<uint8_t>{0x36}));
  // Held Shift: a shifted character needs no Shift codes of its own.
  std::optional<KeyStrokes> bang = frontend::keyStrokesFor(TerminalEvent::text('!'), held, false);
  ASSERT_TRUE(bang);
  EXPECT_EQ(bang->codes, (std::vector<uint8_t>{0x02, 0x82}));
}

}  // namespace
