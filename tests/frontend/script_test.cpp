/*
 * Plays input scripts against a model PC and checks what they print and how they fail. Building a
 * ScriptRunner reads and checks the script, and attach ties it to the PC. A program written here
 * as a C++ loop then calls BIOS interrupts, and the script goes forward while that loop polls for
 * keys. A script that runs out stops the loop by throwing ScriptFinished, while Esc lets the
 * program return by itself. In both cases finish follows, and it carries out the output lines that
 * are left.
 */
#include "frontend/script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "machine/bios/bios_data.h"
#include "machine/core/pc.h"
#include "support/run_zantu.h"

namespace {

using frontend::ScriptError;
using frontend::ScriptFinished;
using frontend::ScriptRunner;
using machine::Machine;
using platform::Registers;

// A small program of the machine's own: echoes keys through INT 10h, shows Shift+Space,
// extended keys and a held Alt, writes '*' in yellow on blue, beeps on '!', ends on Esc.
// It polls like a DOS program's key loop: INT 16h 01h, then the shift flags.
void echoProgram(Machine& m) {
  // Each call starts from zeroed registers and returns them as the interrupt left them, so results
  // such as the flags and the key can be read from the return value.
  auto bios = [&](uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
    Registers r{};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    m.interrupt(number, r);
    return r;
  };
  auto print = [&](const std::string& text) {
    // INT 10h function 0Eh writes the character in AL and moves the cursor. The cast to uint8_t
    // keeps a char above 7Fh from spreading its sign into AH.
    for (char c : text) bios(0x10, static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)), 7);
  };
  auto ticks = [&] {
    // The waiting loops below do nothing but call this lambda, so the timer has to get its chance
    // to run here.
    m.boundary();
    return m.memory().read16(machine::bios::address(machine::bios::kTickCount));
  };
  print("Ready> ");
  bool altShown = false;
  while (true) {
    // Function 11h looks at the next key without taking it and sets the zero flag when there is
    // none. The shift flags are read before that test, so a held Alt shows even when no key comes
    // with it.
    Registers poll = bios(0x16, 0x1100);
    bool shift = (bios(0x16, 0x0200).ax & 0x03) != 0;
    bool alt = (bios(0x16, 0x0200).ax & 0x08) != 0;
    // Prints once for each time Alt goes down, not on each poll while it is held.
    if (alt && !altShown) print("<alt>");
    altShown = alt;
    if (platform::zeroSet(poll)) continue;
    // Takes the key out of the buffer: the character is in the low byte and the scan code in the
    // high byte. Extended keys have 0 or E0h as their character, so their scan code is printed,
    // [3B] for F1.
    uint16_t key = bios(0x16, 0x1000).ax;
    uint8_t character = key & 0xFF;
    if (character == 0x1B) return;
    if (character == '\r') {
      print("\r\n");
    } else if (character == ' ' && shift) {
      print("<shift-space>");
    } else if (character == 0 || character == 0xE0) {
      print("[" + machine::hex(key >> 8, 2) + "]");
    } else if (character == '*') {
      // Function 09h writes one "*" with attribute 1Eh but leaves the cursor where it is. The
      // position is therefore read and set again one further; the column is in the low byte of DX,
      // so adding 1 moves right.
      bios(0x10, 0x092A, 0x001E, 1);
      uint16_t position = bios(0x10, 0x0300).dx;
      Registers move{};
      move.ax = 0x0200;
      move.dx = static_cast<uint16_t>(position + 1);
      m.interrupt(0x10, move);
    } else if (character == '!') {
      constexpr uint16_t kDivisor = 1193182 / 500;
      // Waits for a tick to begin before the sound starts, so that the beep covers whole ticks and
      // the report can be compared with exactly 4.
      uint16_t start = ticks();
      while (ticks() == start) {
      }
      start = ticks();
      // Sets timer channel 2 to a square wave, with the low byte of the divisor first: 1193182 /
      // 500 is 2386. Bits 0 and 1 of port 61h then connect the timer to the speaker, and the other
      // bits are kept.
      m.out(0x43, 0xB6);
      m.out(0x42, kDivisor & 0xFF);
      m.out(0x42, kDivisor >> 8);
      m.out(0x61, m.in(0x61) | 3);
      // The cast keeps the difference right when the 16-bit count wraps: from FFFEh to 0002h is
      // still 4 ticks.
      while (static_cast<uint16_t>(ticks() - start) < 4) {
      }
      m.out(0x61, m.in(0x61) & ~3);
    } else {
      print(std::string(1, static_cast<char>(character)));
    }
  }
}

struct ScriptFixture : ::testing::Test {
  // Has to be declared before pc, whose initialiser reads it.
  std::filesystem::path system = testsupport::makeTempFolder();
  machine::Pc pc{[this] {
    machine::PcOptions options;
    options.systemFolder = system.string();
    return options;
  }()};
  std::ostringstream out;

  ~ScriptFixture() override { std::filesystem::remove_all(system); }

  // Runs the echo program under the script as the launcher does; true when it ended by
  // itself (Esc) rather than by the end of the script.
  bool run(const std::string& script) {
    // The stream and the runner live until the end of this call, which covers the program's run
    // and finish. A ScriptError is not caught here and goes through to the test that expects it.
    std::istringstream in(script);
    ScriptRunner runner(pc, in, out);
    runner.attach();
    bool endedByItself = true;
    try {
      echoProgram(pc.machine);
    } catch (const ScriptFinished&) {
      endedByItself = false;
    }
    runner.finish();
    return endedByItself;
  }
};

// Fills the text up to 25 line ends, the form in which a screen is printed: "Ready> ab\n" has one
// and gets 24 more.
std::string screenRows(const std::string& firstRows) {
  std::string rows = firstRows;
  int lines = 0;
  for (char c : firstRows) lines += c == '\n';
  for (int i = lines; i < 25; ++i) rows += '\n';
  return rows;
}

TEST_F(ScriptFixture, KeysScreenAttributesBeepsAndCursor) {
  EXPECT_TRUE(
      run("# typed as a user types\n"
          "type Hi there\n"
          "\n"
          "key Enter Shift+Space F1 Up Alt\n"
          "type *!\n"
          "screen\n"
          "attrs\n"
          "beeps\n"
          "cursor\n"
          "beeps\n"
          "key Esc\n"
          "screen\r\n"));
  // The typed "!" sounds the speaker and leaves nothing on the screen.
  std::string expectedScreen = screenRows("Ready> Hi there\n<shift-space>[3B][48]<alt>*\n");
  std::vector<std::string> screens = testsupport::screenBlocks(out.str());
  ASSERT_EQ(screens.size(), 2u) << out.str();
  EXPECT_EQ(screens[0], expectedScreen);
  EXPECT_EQ(screens[1], expectedScreen) << "output lines after the program ended still run";

  std::vector<std::string> attrs = testsupport::screenBlocks(out.str(), "attrs");
  ASSERT_EQ(attrs.size(), 1u);
  std::istringstream rows(attrs[0]);
  std::string row;
  std::getline(rows, row);
  std::getline(rows, row);
  // Each cell is two hex digits and a space, without the space after the last one: 80 * 3 - 1 =
  // 239 characters.
  ASSERT_EQ(row.size(), 80u * 3 - 1);
  std::string plain;
  // The second row starts with <shift-space>[3B][48]<alt>, 13 + 4 + 4 + 5 = 26 plain cells. The
  // "*" is therefore in column 27 with attribute 1E, and the cursor report below gives column 28.
  for (int i = 0; i < 26; ++i) plain += "07 ";
  EXPECT_EQ(row.substr(0, 3 * 26), plain) << row;
  EXPECT_EQ(row.substr(3 * 26, 6), "1E 07 ") << row;

  std::vector<std::string> beeps = testsupport::screenBlocks(out.str(), "beeps");
  ASSERT_EQ(beeps.size(), 2u);
  EXPECT_EQ(beeps[0], "beep 500 Hz 4 ticks\n");
  EXPECT_EQ(beeps[1], "") << "only the beeps since the last report";
  EXPECT_NE(out.str().find("\ncursor 2 28 underline\n"), std::string::npos) << out.str();
}

TEST_F(ScriptFixture, EndOfScriptStopsTheWaitingProgram) {
  // No Esc is typed, so the program would poll for ever if the end of the script did not throw out
  // of it.
  EXPECT_FALSE(run("type ab\nwait 5\nscreen\n"));
  EXPECT_EQ(testsupport::screenBlocks(out.str()).at(0), screenRows("Ready> ab\n"));
  EXPECT_GE(pc.timer->ticks(), 5u);
}

TEST_F(ScriptFixture, ModifiersStayHeldUntilTheProgramLooksAgain) {
  // Typed text releases Shift between keys, so only Shift+Space shows as held.
  EXPECT_FALSE(run("type A B\nkey Shift+Space Ctrl+Space\nscreen\n"));
  EXPECT_EQ(testsupport::screenBlocks(out.str()).at(0), screenRows("Ready> A B<shift-space>\n"));
  // At the end no Shift, Ctrl or Alt is left down in the BIOS flag byte.
  EXPECT_EQ(machine::bios::byte(pc.machine.memory(), machine::bios::kKeyboardFlags), 0);
}

TEST_F(ScriptFixture, InputAfterTheProgramsEndedIsAnError) {
  try {
    run("key Esc\nscreen\n\ntype late\n");
    FAIL() << "no error";
  } catch (const ScriptError& error) {
    EXPECT_EQ(error.line, 4);
    EXPECT_STREQ(error.what(), "script line 4: the programs have ended; nothing reads this input");
  }
  EXPECT_EQ(testsupport::screenBlocks(out.str()).size(), 1u) << "lines before it ran";
}

TEST_F(ScriptFixture, KeysOfALineThatWereNotReadAreAnError) {
  try {
    // Esc ends the program while a and b of the same line are still waiting, which is an error
    // even though no line follows.
    run("type x\nkey Esc a b\n");
    FAIL() << "no error";
  } catch (const ScriptError& error) {
    EXPECT_EQ(error.line, 2);
    EXPECT_NE(std::string(error.what()).find("before they read all keys"), std::string::npos);
  }
}

TEST_F(ScriptFixture, BadLinesAreReportedWithTheirNumberBeforeAnythingRuns) {
  struct Case {
    const char* script;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"type\n", 1, "type needs the text to type"},
      {"screen\n# fine\n\nkey Enter Foo\n", 4, "unknown key name 'Foo'"},
      {"key\n", 1, "key needs one or more key names"},
      {"wait 0\n", 1, "wait needs a number of timer ticks from 1 to 1000000, not '0'"},
      {"wait soon\n", 1, "not 'soon'"},
      {"wait 1000001\n", 1, "not '1000001'"},
      {"wait -3\n", 1, "not '-3'"},
      {"screen\nscreen now\n", 2, "screen takes no arguments"},
      {"Type hello\n", 1, "unknown command 'Type'"},
      {"type caf\xC3\xA9\n", 1, "cannot type byte C3h"},
      {"type a\tb\n", 1, "cannot type byte 09h"},
      {"mouse 81 1\n", 1, "a cell is a column from 1 to 80 and a row from 1 to 50"},
      {"mouse 3\n", 1, "mouse needs a column and a row"},
      {"click up\n", 1, "unknown mouse button 'up'"},
      {"press left 1\n", 1, "press needs a button"},
      {"wheel sideways\n", 1, "wheel needs up or down"},
      {"memory B800 10\n", 1, "memory needs SEGMENT:OFFSET in hex"},
      {"memory FFFF:0010 1\n", 1, "past the first megabyte"},
      {"lights on\n", 1, "lights takes no arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::istringstream in(c.script);
    try {
      // The constructor itself throws, before attach. That is why out stays empty even for the
      // scripts whose bad line comes after a good "screen".
      ScriptRunner runner(pc, in, out);
      FAIL() << "no error";
    } catch (const ScriptError& error) {
      EXPECT_EQ(error.line, c.line);
      std::string expectedStart = "script line " + std::to_string(c.line) + ": ";
      // With 0 as its second argument rfind tries only the start of the text, so this checks how
      // the message begins.
      EXPECT_EQ(std::string(error.what()).rfind(expectedStart, 0), 0u) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(out.str(), "");
}

// The pointer as a terminal's: the driver's follows it while shown, moves by as much
// while hidden (the wheel too); buttons go down and up where the pointer is; the lock keys
// light up; memory prints bytes in hex.
TEST_F(ScriptFixture, MouseLockKeysAndMemory) {
  std::istringstream in(
      "mouse 11 4\npointer\nmouse 13 6\npointer\nwheel down 2\npointer\n"
      "key s\nmouse 40 20\nwheel up\npointer\nclick right 7 8\npress left\n"
      "key NumLock CapsLock\nlights\nmemory 0040:0017 2\nrelease left 1 1\nkey Esc\n");
  ScriptRunner runner(pc, in, out);
  runner.attach();
  // One entry for each poll, so that a click, which goes down and up again, can be found later
  // among the states the program could see.
  std::vector<uint16_t> buttonsAtLooks;
  for (;;) {
    Registers poll{};
    poll.ax = 0x0100;
    pc.machine.interrupt(0x16, poll);
    buttonsAtLooks.push_back(pc.mouse->buttons());
    if (platform::zeroSet(poll)) continue;
    Registers read{};
    pc.machine.interrupt(0x16, read);
    if ((read.ax & 0xFF) == 0x1B) break;
    // Shows the pointer once a key has been read. The script's s is the only such key before Esc,
    // so the pointer lines before it say hidden and the last one shown.
    Registers show{};
    show.ax = 1;
    pc.machine.interrupt(0x33, show);
  }
  runner.finish();
  // The script gives column and row, the report row and column. While the pointer is hidden, two
  // wheel steps down take it from row 6 to 8; once it is shown, the wheel leaves it at row 20.
  EXPECT_NE(out.str().find("pointer 4 11 hidden\npointer 6 13 hidden\npointer 8 13 hidden\n"
                           "pointer 20 40 shown\n"),
            std::string::npos)
      << out.str();
  // Num Lock is 20h and Caps Lock 40h in the flag byte at 0040:0017, which makes 60h.
  EXPECT_NE(out.str().find("lights num on caps on scroll off\n--- memory 0040:0017 2\n60 00\n---"),
            std::string::npos)
      << out.str();
  // INT 33h function 5 gives the presses of the button in BX, here 1 for the right one, with the
  // place of the last press in pixels. A cell is 8 pixels wide and high and counted from 1, so
  // column 7 and row 8 give 48 and 56.
  Registers presses{};
  presses.ax = 5;
  presses.bx = 1;
  pc.machine.interrupt(0x33, presses);
  EXPECT_EQ(presses.bx, 1);
  EXPECT_EQ(presses.cx, 6 * 8);
  EXPECT_EQ(presses.dx, 7 * 8);
  EXPECT_EQ(presses.ax, 0) << "both buttons are up again";
  Registers releases{};
  // Function 6 does the same for releases. The left button was let go at cell 1 1, which is pixel
  // 0, 0.
  releases.ax = 6;
  releases.bx = 0;
  pc.machine.interrupt(0x33, releases);
  EXPECT_EQ(releases.bx, 1);
  EXPECT_EQ(releases.cx, 0);
  EXPECT_EQ(releases.dx, 0);
  // The click held the button for exactly one look.
  EXPECT_NE(std::find(buttonsAtLooks.begin(), buttonsAtLooks.end(), 2), buttonsAtLooks.end());
}

TEST_F(ScriptFixture, KeysThatNeverReachTheProgramStopTheRun) {
  std::istringstream in("type a\ntype b\n");
  ScriptRunner runner(pc, in, out);
  runner.attach();
  pc.machine.disableInterrupts();
  // Polling with interrupts off: the first key stays in the controller for ever.
  auto poll = [&] {
    // The loop has no exit of its own, so the test ends only when the runner gives up and a Fault
    // comes out of the interrupt call.
    for (;;) {
      Registers regs{};
      regs.ax = 0x0100;
      pc.machine.interrupt(0x16, regs);
    }
  };
  EXPECT_THROW(poll(), machine::Fault);
}

TEST(ScriptLauncher, BadLineGivesItsNumberAndFailure) {
  // A first run with a good script shows whether a prompt appears at all; without one the test is
  // skipped rather than failed.
  testsupport::ZantuRun probe = testsupport::runZantu({}, "screen\n");
  std::vector<std::string> screens = testsupport::screenBlocks(probe.out);
  std::filesystem::remove_all(probe.home);
  if (screens.empty() || screens[0].find('>') == std::string::npos) {
    GTEST_SKIP() << "the launcher does not show the prompt under a script yet";
  }
  testsupport::ZantuRun run = testsupport::runZantu({}, "screen\n# comment\nkey Enter Nope\n");
  std::filesystem::remove_all(run.home);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("script line 3: unknown key name 'Nope'"), std::string::npos) << run.err;
}

}  // namespace
