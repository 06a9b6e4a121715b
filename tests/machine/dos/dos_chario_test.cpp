#include <gtest/gtest.h>

#include "machine/dos/dos_fixture.h"

namespace dostest {
namespace {

using machine::Memory;

class DosCharIo : public DosTest {
 protected:
  // Reads up to 64 bytes from the console handle into PSP:0400.
  Registers readConsoleLine() {
    Registers r{};
    r.ax = 0x3F00;
    r.bx = 0;
    r.cx = 64;
    r.ds = psp;
    r.dx = 0x400;
    return call(r);
  }
};

// The line is read through whatever INT 16h is, DOS idles through INT 28h with InDOS
// set while it waits, and the echo goes through the BIOS teletype.
TEST_F(DosCharIo, LineInputThroughHooksWithIdleCalls) {
  std::vector<uint16_t> hookSaw;
  machine::FarPointer bios = machine.vector(0x16);
  machine.setVector(0x16, machine.installNative(psp, 0x0F00, "hook", [&](Registers& r) {
    bool read = platform::highByte(r.ax) == 0x00;
    machine.callFar(bios, r);
    if (read) hookSaw.push_back(r.ax);
  }));
  std::vector<uint8_t> inDosAtIdle;
  machine.setVector(0x28, machine.installNative(psp, 0x0F04, "idle hook", [&](Registers&) {
    inDosAtIdle.push_back(dos.inDos());
  }));
  later = {0x1E61, 0x3062, 0x0E08, 0x2E63, 0x1C0D};  // a b Backspace c Enter
  put(0x300, std::string(1, '\x10'));
  Registers r{};
  r.ax = 0x0A00;
  r.ds = psp;
  r.dx = 0x300;
  call(r);
  EXPECT_EQ(get(0x301, 4), std::string("\x02"
                                       "ac\r",
                                       4));
  EXPECT_EQ(screen, std::string("ab\b \bc\r"));
  EXPECT_EQ(hookSaw.size(), 5u) << "every key went through the hook";
  ASSERT_GE(inDosAtIdle.size(), 5u);
  for (uint8_t level : inDosAtIdle) EXPECT_EQ(level, 1);
  EXPECT_EQ(dos.inDos(), 0);

  // 34h: InDOS, with the critical-error byte just before it.
  r = Registers{};
  r.ax = 0x3400;
  r = call(r);
  EXPECT_EQ(Memory::linear(r.es, r.bx), Memory::linear(Dos::kSegment, Dos::kInDosByte));
  EXPECT_EQ(r.bx - 1, Dos::kCriticalErrorByte);
}

TEST_F(DosCharIo, CharacterFunctions) {
  keys = {0x4800, 0x1E41};  // Up (extended), then A
  Registers r{};
  r.ax = 0x0800;
  EXPECT_EQ(platform::lowByte(call(r).ax), 0) << "an extended key comes as 0";
  r.ax = 0x0800;
  EXPECT_EQ(platform::lowByte(call(r).ax), 0x48) << "then its scan code";
  r.ax = 0x0100;
  EXPECT_EQ(platform::lowByte(call(r).ax), 'A');
  EXPECT_EQ(screen, "A") << "01h echoes";
  r = Registers{};
  r.ax = 0x0600;
  r.dx = 0xFF;
  r = call(r);
  EXPECT_TRUE(platform::zeroSet(r)) << "06h does not wait";
  r.ax = 0x0B00;
  EXPECT_EQ(platform::lowByte(call(r).ax), 0);
  EXPECT_EQ(idles, 0);

  screen.clear();
  put(0x300, "\rHi\tthere$");
  r = Registers{};
  r.ax = 0x0900;
  r.ds = psp;
  r.dx = 0x300;
  call(r);
  EXPECT_EQ(screen, "\rHi      there") << "a tab goes to the next multiple of 8";

  // The console handles: reading gives a whole line with CR LF, writing shows it.
  screen.clear();
  later = {0x2C7A, 0x1C0D};
  r = readConsoleLine();
  EXPECT_EQ(r.ax, 3);
  EXPECT_EQ(get(0x400, 3), "z\r\n");
  r.ax = 0x4000;
  r.bx = 2;
  r.cx = 3;
  call(r);
  EXPECT_EQ(screen, "z\r\nz\r\n");

  // ^Z is taken into the line and shown as DOS shows it, so a reader of the console sees
  // its end (TYPE CON ends there); Backspace over it erases both cells.
  screen.clear();
  later = {0x2C1A, 0x0E08, 0x2C1A, 0x1C0D};
  r = readConsoleLine();
  EXPECT_EQ(r.ax, 3);
  EXPECT_EQ(get(0x400, 3), "\x1A\r\n");
  EXPECT_EQ(screen, "^Z\b \b\b \b^Z\r\n");
}

}  // namespace
}  // namespace dostest
