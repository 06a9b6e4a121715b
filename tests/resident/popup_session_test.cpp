#include "resident/popup_session.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/bios_data.h"
#include "resident/program_fixture.h"

namespace {

using testsupport::ProgramFixture;
namespace bios = machine::bios;

constexpr uint16_t kScreenBuffer = 0x4011;  // stands for PSP + 11h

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
    Session s(c.adapter);
    EXPECT_EQ(zantu::adapterClass(), c.expected);
    EXPECT_EQ(s.data().session.adapter, c.expected);
  }
}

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
    bios::setByte(s.memory(), bios::kActivePage, 1);
    zantu::checkScreen(false);
    EXPECT_EQ(zantu::videoSegment(), 0xB800);
  }
  {
    Session s("cga");
    bios::setByte(s.memory(), bios::kActivePage, 3);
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
    s.memory().write16(machine::Memory::linear(0xB900, static_cast<uint16_t>(i * 2)),
                       static_cast<uint16_t>(0x1E00 + (i & 0xFF)));
  }
  zantu::checkScreen(true);
  EXPECT_EQ(zantu::videoSegment(), 0xB900);
  EXPECT_EQ(s.data().screen.outputSegment, 0xB900);
  for (uint16_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(
        s.memory().read16(machine::Memory::linear(kScreenBuffer, static_cast<uint16_t>(i * 2))),
        0x1E00 + (i & 0xFF));
  }
}

}  // namespace
