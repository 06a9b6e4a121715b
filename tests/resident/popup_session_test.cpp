/*
 * Checks how the pop-up session judges the display and how it gives the machine back to the
 * interrupted program. The adapter tests call the zantu functions directly on a modelled machine
 * and read the resulting session data. The session tests run the whole program through
 * execZantu(), with a hook on INT 10h that records the state before the window and an idle
 * callback that records it inside and presses Esc. They then compare a last snapshot with the
 * first. The closing scenario does the same from a typed command and reads the printed screens.
 */
#include "resident/popup_session.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dos/file_io.h"
#include "machine/bios/bios_data.h"
#include "resident/program_fixture.h"

namespace {

using testsupport::ProgramFixture;
namespace bios = machine::bios;

constexpr uint16_t kScreenBuffer = 0x4011;  // stands for PSP + 11h

// The buffer segment is set by hand because startProcess() is not called here, and
// checkScreen(true) copies the screen there.
struct Session : ProgramFixture {
  explicit Session(const std::string& adapter = "vga") : ProgramFixture(adapter) {
    data().session.screenBufferSegment = kScreenBuffer;
  }
};

TEST(ZantuAdapter, ClassifiesEveryAdapterOfTheMachine) {
  struct Case {
    const char* adapter;
    zantu::AdapterClass expected;
  } cases[] = {
      {"cga", zantu::adapterCgaClass},      {"ega", zantu::adapterOther},
      {"vga", zantu::adapterOther},         {"mda", zantu::adapterOther},
      {"hercules", zantu::adapterHercules},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter);
    // A fresh machine for each adapter, so no state carries over from the case before.
    Session s(c.adapter);
    EXPECT_EQ(zantu::adapterClass(), c.expected);
    EXPECT_EQ(s.data().session.adapter, c.expected);
  }
}

// The bottom line is the last scan line of a character cell: 7 for the CGA's 8 lines, 13 for 14
// lines, 15 for the VGA's 16.
TEST(ZantuAdapter, CheckScreenGivesSegmentAndCursorLinePerAdapter) {
  struct Case {
    const char* adapter;
    uint16_t segment, bottomLine;
  } cases[] = {
      {"cga", 0xB800, 7},  {"ega", 0xB800, 13},      {"vga", 0xB800, 15},
      {"mda", 0xB000, 13}, {"hercules", 0xB000, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter);
    Session s(c.adapter);
    zantu::checkScreen(false);
    EXPECT_EQ(zantu::videoSegment(), c.segment);
    EXPECT_EQ(zantu::cursorBottomLine(), c.bottomLine);
  }
}

TEST(ZantuAdapter, HerculesGraphicsAndGraphicsModesMakeTheScreenUnusable) {
  {
    Session s("hercules");
    EXPECT_FALSE(zantu::isHerculesGraphics());
    s.pc.video->setHerculesGraphics(true);
    EXPECT_TRUE(zantu::isHerculesGraphics());
    zantu::checkScreen(true);
    EXPECT_EQ(zantu::videoSegment(), zantu::noVideoSegment);
  }
  // Modes 0 and 1 are text modes, but 40 columns wide; 4 and 6 are graphics. All four must be
  // turned down.
  for (uint8_t mode : {0x00, 0x01, 0x04, 0x06}) {
    SCOPED_TRACE(mode);
    Session s("vga");
    ASSERT_TRUE(s.pc.video->setMode(mode));
    zantu::checkScreen(true);
    EXPECT_EQ(zantu::videoSegment(), zantu::noVideoSegment);
  }
}

// Any page of a CGA-class or EGA/VGA screen can be used; without an EGA BIOS only page 0.
TEST(ZantuAdapter, PagesOtherThanZero) {
  {
    Session s("vga");
    // This changes the active page byte alone; the page's start offset in the BIOS data stays 0,
    // and the expected segment stays B800h.
    bios::setByte(s.memory(), bios::kActivePage, 1);
    zantu::checkScreen(false);
    EXPECT_EQ(zantu::videoSegment(), 0xB800);
  }
  {
    Session s("cga");
    platform::Registers regs{};
    // Function 05h selects page 3. An 80 by 25 text page takes 4 KB, or 100h paragraphs, so its
    // segment is B800h + 300h = BB00h.
    regs.ax = 0x0503;
    s.pc.machine.interrupt(0x10, regs);
    zantu::checkScreen(true);
    EXPECT_EQ(zantu::videoSegment(), 0xBB00);
  }
  {
    Session s("mda");
    bios::setByte(s.memory(), bios::kActivePage, 1);
    zantu::checkScreen(false);
    EXPECT_EQ(zantu::videoSegment(), zantu::noVideoSegment);
  }
}

TEST(ZantuAdapter, CheckScreenWithSaveCopiesThePageAndSetsTheOutputSegment) {
  Session s("vga");
  {
    platform::Registers regs{};
    regs.ax = 0x0501;  // active page 1
    s.pc.machine.interrupt(0x10, regs);
  }
  for (uint16_t i = 0; i < 2000; ++i) {
    // Attribute 1Eh with a character that counts up through 256 values, so a copy shifted by a few
    // cells or taken from another page shows. The 2000 cells are one page of 80 by 25.
    s.memory().write16(machine::Memory::linear(0xB900, static_cast<uint16_t>(i * 2)),
                       static_cast<uint16_t>(0x1E00 + (i & 0xFF)));
  }
  zantu::checkScreen(true);
  EXPECT_EQ(zantu::videoSegment(), 0xB900);
  // The output segment must follow the active page too, or the window would be drawn on a page
  // that is not shown.
  EXPECT_EQ(s.data().screen.outputSegment, 0xB900);
  for (uint16_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(
        s.memory().read16(machine::Memory::linear(kScreenBuffer, static_cast<uint16_t>(i * 2))),
        0x1E00 + (i & 0xFF));
  }
}

}  // namespace

namespace {

// Records the machine's state at the moment the session hides the cursor: the screen
// and cursor as the interrupted program left them (the banner already printed).
struct Snapshot {
  // Set by take(). The hook uses it to keep the first snapshot, and tests assert it before they
  // compare anything.
  bool taken = false;
  std::vector<uint8_t> video;
  uint16_t cursorPosition = 0, cursorShape = 0;
  uint8_t keyboardFlags = 0;
  bool mouseVisible = false;
  // These stay at -1 when the machine has no mouse.
  int mouseColumn = -1, mouseRow = -1;
};

// The hook on INT 10h captures this, so the object must stay where it was constructed.
struct ExecSession : ProgramFixture {
  explicit ExecSession(const std::string& adapter = "vga") : ProgramFixture(adapter) {
    startProcess();
    platform::FarPointer bios = pc.machine.vector(0x10);
    pc.machine.setVector(
        0x10, pc.machine.installRom("test video hook", [this, bios](platform::Registers& r) {
          // CX = 2000h sets the bit that hides the cursor. The snapshot is taken before the call
          // goes on to the BIOS, while the cursor shape is still the interrupted program's; later
          // hides leave it alone.
          if (r.ax == 0x0100 && r.cx == 0x2000 && !before.taken) before = take();
          pc.machine.callFar(bios, r);
        }));
  }
  Snapshot take() {
    Snapshot s;
    s.taken = true;
    // 32 KB from B800:0000 covers eight text pages of 4 KB, so a stray write to a page that is not
    // shown is noticed as well.
    s.video.resize(0x8000);
    memory().read(0xB8000, s.video.data(), s.video.size());
    uint8_t page = bios::byte(memory(), bios::kActivePage);
    // The BIOS keeps one cursor position word per page, hence two bytes for each page number.
    s.cursorPosition =
        bios::word(memory(), static_cast<uint16_t>(bios::kCursorPosition + 2 * page));
    s.cursorShape = bios::word(memory(), bios::kCursorShape);
    s.keyboardFlags = bios::byte(memory(), bios::kKeyboardFlags);
    if (pc.mouse) {
      s.mouseVisible = pc.mouse->pointerVisible();
      s.mouseColumn = pc.mouse->column();
      s.mouseRow = pc.mouse->row();
    }
    return s;
  }
  // Presses Esc at the second look for a key once the frame is up (the first look is
  // the frame's discarding of type-ahead).
  void pressEscInFrame(uint16_t segment = 0xB800) {
    onIdle = [this, segment] {
      // Row 3 and column 29 count from 1. Looks for a key before the title is on the screen are
      // not counted.
      if (chars(segment, 3, 29, 7) != " ZANTU ") return;
      // Equality rather than at least 2, so that Esc is stored once even if the program looks
      // again. A key stored at the first look would be discarded with the type-ahead.
      if (++looksAtFrame == 2) {
        during = take();
        ASSERT_TRUE(pc.keyboard->store(0x011B));
      }
    };
  }
  Snapshot before, during;
  int looksAtFrame = 0;
};

TEST(ZantuSession, OneShotSessionPutsScreenCursorNumLockAndMouseBack) {
  ExecSession s;
  for (uint16_t i = 0; i < 2000; ++i) {
    // Characters run from 21h to 7Ah and never reach the blank at 20h, so any cell the window
    // leaves blank differs from the pattern.
    s.memory().write16(0xB8000 + 2u * i, static_cast<uint16_t>(0x2100 + (i % 90) + 0x21));
  }
  platform::Registers regs{};
  regs.ax = 0x0200;
  regs.dx = 0x0A14;  // row 10, column 20
  s.pc.machine.interrupt(0x10, regs);
  regs = platform::Registers{};
  regs.ax = 0x0100;
  regs.cx = 0x0307;
  s.pc.machine.interrupt(0x10, regs);
  bios::setByte(s.memory(), bios::kKeyboardFlags, 0x20);  // NumLock on
  s.pressEscInFrame();
  // Start-up resets the mouse driver (pointer hidden, centred); the session finds the
  // pointer shown at 30, 5.
  bool moved = false;
  platform::FarPointer bios10 = s.pc.machine.vector(0x10);
  // This hook sits on top of the one from ExecSession and passes every call down to it. The first
  // query of the video mode serves as the moment to place the pointer, and moved keeps it to one
  // time.
  s.pc.machine.setVector(0x10, s.pc.machine.installRom("test mouse", [&](platform::Registers& r) {
    if (r.ax == 0x0F00 && !moved && s.before.taken == false) {
      moved = true;
      s.pc.mouse->moveToCell(30, 5);
      platform::Registers show{};
      show.ax = 1;
      s.pc.machine.interrupt(0x33, show);
    }
    s.pc.machine.callFar(bios10, r);
  }));

  EXPECT_EQ(s.execZantu(" /N"), 0);
  ASSERT_TRUE(s.before.taken);
  ASSERT_EQ(s.looksAtFrame, 2);
  EXPECT_EQ(s.during.keyboardFlags & 0x20, 0);  // NumLock off in the window
  EXPECT_EQ(s.during.cursorShape & 0x2000, 0x2000);
  EXPECT_FALSE(s.during.mouseVisible);
  // Row 2 and column 28 from 0, at 160 bytes a row: offset 376 holds the blank before the title
  // and 377 its attribute.
  EXPECT_EQ(s.during.video[2 * 160 + 28 * 2], ' ');
  EXPECT_EQ(s.during.video[2 * 160 + 28 * 2 + 1], 0x71);
  EXPECT_TRUE(s.before.mouseVisible);

  Snapshot after = s.take();
  EXPECT_TRUE(after.video == s.before.video);
  EXPECT_EQ(after.cursorPosition, s.before.cursorPosition);
  EXPECT_EQ(after.cursorShape, s.before.cursorShape);
  EXPECT_EQ(after.keyboardFlags & 0x20, 0x20);
  EXPECT_TRUE(after.mouseVisible);
  EXPECT_EQ(after.mouseColumn, 30);
  EXPECT_EQ(after.mouseRow, 5);
}

TEST(ZantuSession, NumLockOffStaysOffAndPageOneIsUsed) {
  ExecSession s("cga");
  platform::Registers regs{};
  regs.ax = 0x0501;
  s.pc.machine.interrupt(0x10, regs);
  // With NumLock off beforehand, a session that simply switched it on at the end would fail here.
  bios::setByte(s.memory(), bios::kKeyboardFlags, 0);
  s.pressEscInFrame(0xB900);
  EXPECT_EQ(s.execZantu(" /N"), 0);
  ASSERT_EQ(s.looksAtFrame, 2);
  // The snapshot starts at B800:0000, so page 1 begins at 1000h in it. The last + 2 steps over the
  // blank to the title's first letter.
  EXPECT_EQ(s.during.video[0x1000 + 2 * 160 + 28 * 2 + 2], 'Z');  // the frame on page 1
  Snapshot after = s.take();
  EXPECT_TRUE(after.video == s.before.video);
  EXPECT_EQ(after.keyboardFlags & 0x20, 0);
}

TEST(ZantuSession, GraphicsModeShowsNothingAndChangesNothing) {
  ExecSession s("cga");
  ASSERT_TRUE(s.pc.video->setMode(4));
  // A session that cannot show its window must end without asking for a key; any wait fails the
  // test.
  s.onIdle = [] { FAIL() << "the session waited for a key in a graphics mode"; };
  EXPECT_EQ(s.execZantu(" /N"), 0);
  // The hook saw the cursor being hidden even in this mode, so the comparison below covers the
  // restoring too.
  ASSERT_TRUE(s.before.taken);
  Snapshot after = s.take();
  EXPECT_TRUE(after.video == s.before.video);
  EXPECT_EQ(after.cursorShape, s.before.cursorShape);
  EXPECT_EQ(after.cursorPosition, s.before.cursorPosition);
}

// The tables from DOS as the arena shows them during the session: tree table
// (tableSize + 1 entries of 12 bytes), file table (2 x tableSize + 2 of 28), sort stack
// (tableSize / 2 + 1 words), in paragraphs.
TEST(ZantuSession, TablesComeFromDosForTheTableSize) {
  // For a table size of 100: 101 x 12 = 1212 bytes round up to 76 paragraphs, 202 x 28 = 5656 to
  // 354, and 51 words = 102 bytes to 7.
  struct Case {
    const char* tail;
    std::vector<uint16_t> paragraphs;
  } cases[] = {
      {" /n/s", {76, 354, 7}},         // 100
      {" /N /S /H", {76, 354, 7}},     // /S wins over /H
      {" /H /B /N", {301, 1404, 26}},  // 400: /B wins over /H
      {" /N", {151, 704, 13}},         // 200
      {" /N /h", {601, 2804, 51}},     // 800
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ExecSession s;
    std::vector<uint16_t> owned;
    s.pressEscInFrame();
    auto press = s.onIdle;
    // The arena has to be read while the session runs, as the tables belong to the running
    // program. The wrapped callback still runs afterwards to press Esc.
    s.onIdle = [&] {
      if (owned.empty()) {
        uint16_t psp = s.pc.dos->currentPsp();
        for (const auto& block : s.pc.dos->arena()) {
          // The block that starts at the PSP is the program itself and is left out.
          if (block.owner == psp && block.mcb + 1 != psp) owned.push_back(block.paragraphs);
        }
      }
      press();
    };
    EXPECT_EQ(s.execZantu(c.tail), 0);
    ASSERT_GE(owned.size(), 3u);
    // The tables are the last three blocks in arena order; other blocks of the program may come
    // before them.
    EXPECT_EQ(std::vector<uint16_t>(owned.end() - 3, owned.end()), c.paragraphs);
  }
}

TEST(ZantuSession, CriticalErrorHandlerRecordsSeventyOneAndFailsOrOnDosTwoIgnores) {
  ExecSession s;
  platform::FarPointer previous = s.pc.machine.vector(0x24);
  zantu::restoreCriticalErrorHandler();  // nothing installed: nothing happens
  EXPECT_TRUE(platform::samePointer(s.pc.machine.vector(0x24), previous));
  zantu::installCriticalErrorHandler();
  platform::FarPointer handler = s.pc.machine.vector(0x24);
  EXPECT_EQ(handler.segment, testsupport::kTestDataSegment);
  // A second install must not save the handler as its own predecessor, or the restore at the end
  // would not bring the previous vector back.
  zantu::installCriticalErrorHandler();
  EXPECT_TRUE(platform::samePointer(s.pc.machine.vector(0x24), handler));
  for (uint8_t major : {5, 3, 2}) {
    SCOPED_TRACE(major);
    s.pc.dos->setVersion(major, 0);
    // Cleared on every pass, so the number found below was set by this call of the handler.
    zantu::clearErrorNumber();
    platform::Registers regs{};
    regs.ax = 0x1A02;
    s.pc.machine.interrupt(0x24, regs);
    // AL = 3 tells DOS to fail the call, an answer known from DOS 3 on; DOS 2 gets 0, ignore.
    EXPECT_EQ(regs.ax & 0xFF, major >= 3 ? 3 : 0);
    EXPECT_EQ(zantu::errorNumber(), zantu::errorDriveNotReady);
  }
  zantu::restoreCriticalErrorHandler();
  EXPECT_TRUE(platform::samePointer(s.pc.machine.vector(0x24), previous));
}

}  // namespace

namespace {

// Blank rows stay in the list as empty strings, so an index is the screen row counted from 0.
std::vector<std::string> rowsOf(const std::string& block) {
  std::vector<std::string> all;
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// At the prompt the user types "zantu /n": the frame covers the prompt's screen, and
// Esc gives the screen back as it was, with the cursor where the program left it.
TEST(ZantuSessionScenario, OneShotSessionOverThePrompt) {
  auto run = testsupport::runZantu(
      {}, "type zantu /n\nkey Enter\nscreen\nattrs\ncursor\nkey Esc\nscreen\nattrs\ncursor\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  auto screens = testsupport::screenBlocks(run.out);
  auto attrs = testsupport::screenBlocks(run.out, "attrs");
  ASSERT_EQ(screens.size(), 2u) << run.out << run.err;
  ASSERT_EQ(attrs.size(), 2u);
  auto during = rowsOf(screens[0]), after = rowsOf(screens[1]);
  auto duringAttrs = rowsOf(attrs[0]), afterAttrs = rowsOf(attrs[1]);

  ASSERT_GE(during.size(), 22u);
  EXPECT_EQ(during[2].substr(0, 2), "Po");  // outside the frame: the prompt's screen
  // Searched for rather than taken by column: each frame character is three bytes in UTF-8, so
  // byte positions past it no longer match screen columns.
  EXPECT_NE(during[2].find("\u2550 ZANTU \u2550"), std::string::npos) << during[2];
  // The dump gives each cell two hex digits and a space, so column 28 starts at character 84, and
  // seven cells take 20 without the last space.
  EXPECT_EQ(duringAttrs[2].substr(28 * 3, 7 * 3 - 1), "71 71 71 71 71 71 71");
  EXPECT_EQ(duringAttrs[2].substr(0, 5), "07 07");

  // The last two rows are the one-shot run's own banner, printed before the window opened and so
  // part of the screen to be put back.
  const std::vector<std::string> before = {
      "TOLVAK (version 1.0)",
      "ZANTU (version 1.0)",
      "Pop-up file manager that gives every file its own note.",
      "Type <Ctrl-Space> to activate.",
      "C:\\>zantu /n",
      "ZANTU (version 1.0)",
      "Pop-up file manager that gives every file its own note.",
  };
  ASSERT_GE(after.size(), 22u);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 7), before);
  for (size_t row = 7; row < 22; ++row) {
    if (row != 8) {  // row 9: the next prompt
      EXPECT_EQ(after[row], "") << row;
    }
  }
  for (const std::string& row : afterAttrs) EXPECT_EQ(row, rowsOf(attrs[1])[0]);
  // Positions count from 1. Under the window the cursor is still where the banner left it, row 8;
  // afterwards it stands in row 9 behind the four characters of the prompt.
  EXPECT_NE(run.out.find("cursor 8 1 hidden"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("cursor 9 5 underline"), std::string::npos) << run.out;
  std::filesystem::remove_all(run.home);
}

}  // namespace
