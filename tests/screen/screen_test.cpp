/*
 * Checks the drawing routines by calling them on a simulated PC and reading the cells back from
 * text memory, where the low byte is the character and the high byte the attribute. Rows and
 * columns count from 1. The Screen fixture chooses the colours and then the output segment before
 * a test draws; the colour test does its own setup because the equipment byte must be changed
 * first. Beeps and port reads are observed through the machine.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/bios/bios_data.h"
#include "resident/program_fixture.h"

namespace {

using testsupport::ProgramFixture;
namespace bios = machine::bios;

constexpr uint16_t kColour = 0xB800;

struct Screen : ProgramFixture {
  explicit Screen(const std::string& adapter = "vga") : ProgramFixture(adapter) {
    zantu::setUpColours(common::Text(""));
    zantu::setOutputSegment(kColour);
  }
};

TEST(ZantuScreen, PutTextWritesCellsWithTheLowByteOfTheAttribute) {
  Screen s;
  // Only 0x34 of 0x1234 reaches the screen: 'A' is 0x41, so its cell becomes 0x3441.
  zantu::putText("AB", 2, 79, 0x1234);  // runs past column 80 into the next row
  EXPECT_EQ(s.cell(kColour, 2, 79), 0x3441);
  EXPECT_EQ(s.cell(kColour, 2, 80), 0x3442);
  uint16_t before = s.cell(kColour, 3, 1);
  zantu::putText(common::Text(""), 3, 1, 0x70);
  EXPECT_EQ(s.cell(kColour, 3, 1), before);
  // Columns 78 to 80 of row 25 are the last three cells of the 80 by 25 screen.
  zantu::putText(common::Text("xyz"), 25, 78, 0x70);
  EXPECT_EQ(s.chars(kColour, 25, 78, 3), "xyz");
}

TEST(ZantuScreen, ColourRolesFollowTheSwitchAndTheEquipmentByte) {
  struct Case {
    const char* commandLine;
    uint8_t equipmentVideo;
    // The roles are related: inverse swaps the two halves of normal (0x17, 0x71), bright adds 0x08
    // to normal (0x1F), and prompt adds the blink bit 0x80 to inverse (0xF1).
    uint16_t normal, inverse, bright, prompt;
  } cases[] = {
      {"", 0x20, 0x17, 0x71, 0x1F, 0xF1},      {"/N", 0x20, 0x17, 0x71, 0x1F, 0xF1},
      {"/N /M", 0x20, 0x07, 0x70, 0x0F, 0xF0}, {"", 0x30, 0x07, 0x70, 0x0F, 0xF0},
      {"/S", 0x10, 0x17, 0x71, 0x1F, 0xF1},  // 40-column colour: not monochrome
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine) + " equipment " + std::to_string(c.equipmentVideo));
    ProgramFixture f;
    uint8_t equipment = bios::byte(f.memory(), bios::kEquipment);
    // Bits 4 and 5 hold the initial video mode, 0x30 being monochrome. The other equipment bits
    // are kept, and the write must come before setUpColours, which reads the byte.
    bios::setByte(f.memory(), bios::kEquipment,
                  static_cast<uint8_t>((equipment & ~0x30) | c.equipmentVideo));
    zantu::setUpColours(common::Text(c.commandLine));
    EXPECT_EQ(zantu::normalAttr(), c.normal);
    EXPECT_EQ(zantu::inverseAttr(), c.inverse);
    EXPECT_EQ(zantu::brightAttr(), c.bright);
    EXPECT_EQ(zantu::blinkingPromptAttr(), c.prompt);
  }
}

TEST(ZantuScreen, BoxesHaveDoubleBordersAndABlankInterior) {
  Screen s;
  // Top row, left column, width with borders, rows inside, style. Width 6 leaves 4 blanks between
  // the borders; height 2 puts the bottom border on row 5 + 2 + 1 = 8.
  zantu::BoxSpec box{5, 10, 6, 2, 0};
  zantu::drawBox(box);
  EXPECT_EQ(s.chars(kColour, 5, 10, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(s.chars(kColour, 6, 10, 6), "\xBA    \xBA");
  EXPECT_EQ(s.chars(kColour, 7, 10, 6), "\xBA    \xBA");
  EXPECT_EQ(s.chars(kColour, 8, 10, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");
  for (int row = 5; row <= 8; ++row) {
    for (int col = 10; col < 16; ++col) EXPECT_EQ(s.cell(kColour, row, col) >> 8, 0x71);
  }
  // Height 0: the bottom border right under the top one, in the normal colour for style 1.
  zantu::BoxSpec flat{12, 1, 3, 0, 1};
  zantu::drawBox(flat);
  EXPECT_EQ(s.chars(kColour, 12, 1, 3), "\xC9\xCD\xBB");
  EXPECT_EQ(s.chars(kColour, 13, 1, 3), "\xC8\xCD\xBC");
  EXPECT_EQ(s.cell(kColour, 13, 2) >> 8, 0x17);
}

TEST(ZantuScreen, DrawBoxDiscardsTypeAheadEvenWithWidthZero) {
  Screen s;
  ASSERT_TRUE(s.pc.keyboard->store(0x1E61));
  ASSERT_TRUE(s.pc.keyboard->store(0x011B));
  uint16_t before = s.cell(kColour, 1, 1);
  // Width 0 draws nothing, yet both waiting keys must go, so that keys struck before a box appears
  // cannot answer it.
  zantu::drawBox(zantu::BoxSpec{1, 1, 0, 3, 0});
  EXPECT_EQ(s.cell(kColour, 1, 1), before);
  EXPECT_TRUE(s.pc.keyboard->bufferEmpty());
}

TEST(ZantuScreen, MainFrameWithTitleAndPrompts) {
  Screen s;
  zantu::drawMainFrame(zantu::promptNone);
  EXPECT_EQ(s.chars(kColour, 3, 29, 7), " ZANTU ");
  EXPECT_EQ(s.cell(kColour, 3, 29) >> 8, 0x71);
  EXPECT_EQ(s.cell(kColour, 3, 3) & 0xFF, 0xC9);
  EXPECT_EQ(s.cell(kColour, 3, 68) & 0xFF, 0xBB);
  EXPECT_EQ(s.cell(kColour, 22, 3) & 0xFF, 0xC8);
  EXPECT_EQ(s.cell(kColour, 22, 68) & 0xFF, 0xBC);
  EXPECT_EQ(s.cell(kColour, 22, 32) & 0xFF, 0xCD);  // no prompt
  // The frame leaves its own measures in the program's box record. From row 3 and column 3, width
  // 66 ends at column 68 and height 18 puts the bottom border on row 22.
  EXPECT_EQ(s.data().screen.boxSpec.width, 66);
  EXPECT_EQ(s.data().screen.boxSpec.height, 18);

  zantu::drawMainFrame(zantu::promptTarget);
  EXPECT_EQ(s.chars(kColour, 22, 32, 34), " Select target path for COPY/MOVE ");
  EXPECT_EQ(s.cell(kColour, 22, 32) >> 8, 0xF1);
  zantu::drawMainFrame(zantu::promptImport);
  EXPECT_EQ(s.chars(kColour, 22, 32, 31), " Select source path for IMPORT ");
  // This prompt is 31 characters long and ends at column 62. The earlier one reached column 65, so
  // a border character at 63 shows that the frame was redrawn beneath it.
  EXPECT_EQ(s.cell(kColour, 22, 63) & 0xFF, 0xCD);
}

TEST(ZantuScreen, PleaseWaitBox) {
  Screen s;
  zantu::showPleaseWait(0x71);
  EXPECT_EQ(s.chars(kColour, 13, 30, 17), "\xC9" + std::string(15, '\xCD') + "\xBB");
  EXPECT_EQ(s.chars(kColour, 14, 30, 17), "\xBA  Please wait  \xBA");
  EXPECT_EQ(s.chars(kColour, 15, 30, 17), "\xC8" + std::string(15, '\xCD') + "\xBC");
  // The bottom right corner, 30 + 17 - 1 = 46, carries the attribute passed in.
  EXPECT_EQ(s.cell(kColour, 15, 46) >> 8, 0x71);
}

TEST(ZantuScreen, BeepSoundsFiveHundredHertzForFourTicks) {
  Screen s;
  // Empties the record of earlier beeps, so the count below covers this call only.
  s.pc.machine.takeBeeps();
  zantu::beep();
  auto beeps = s.pc.machine.takeBeeps();
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].frequency, 500u);
  EXPECT_EQ(beeps[0].ticks, 4u);
  // Bits 0 and 1 of port 0x61 gate the timer and the speaker; both must be off again, or the tone
  // would go on.
  EXPECT_EQ(s.pc.machine.in(0x61) & 0x03, 0);
}

// On a CGA every character waits for horizontal retrace with interrupts disabled; other
// adapters write without looking at the status port.
TEST(ZantuScreen, SnowFreeOutputOnlyOnACga) {
  for (const char* adapter : {"cga", "ega", "vga"}) {
    SCOPED_TRACE(adapter);
    Screen s(adapter);
    int reads = 0, readsWithInterruptsOff = 0;
    uint32_t n = 0;
    s.pc.machine.mapPort(
        0x3DA,
        [&] {
          ++reads;
          if (!s.pc.machine.interruptsEnabled()) ++readsWithInterruptsOff;
          // Successive reads give 0, 0, 1, 1 and so on, so a loop waiting for either state of the
          // retrace bit comes to an end.
          return static_cast<uint8_t>((n++ >> 1) & 1);
        },
        nullptr);
    zantu::putText("HELLO", 1, 1, 0x17);
    EXPECT_EQ(s.chars(kColour, 1, 1, 5), "HELLO");
    EXPECT_TRUE(s.pc.machine.interruptsEnabled());
    if (std::string(adapter) == "cga") {
      EXPECT_TRUE(s.data().screen.avoidSnow);
      // Five characters with at least two reads each, one seeing the bit clear and one seeing it
      // set, make 10; at least one read per character must happen with interrupts off.
      EXPECT_GE(reads, 10);
      EXPECT_GE(readsWithInterruptsOff, 5);
    } else {
      EXPECT_FALSE(s.data().screen.avoidSnow);
      EXPECT_EQ(reads, 0);
    }
  }
}

}  // namespace
