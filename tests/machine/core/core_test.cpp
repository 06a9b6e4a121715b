/*
 * Checks interrupt dispatch, memory bounds, the timer and the speaker on a bare Machine built anew
 * in each test. Handlers are lambdas that installRom or installNative ties to a far address;
 * setVector points an interrupt at them, and captured locals record what ran. Interrupts come
 * either straight from interrupt() or from ticks and scan codes, and a hardware handler has to
 * write 20h to port 20h before the next one is let through.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/core/machine.h"

namespace {

using machine::Fault;
using machine::Machine;
using platform::FarPointer;
using platform::Registers;

TEST(Core, CallThroughEmptyVectorNamesVectorAndAddress) {
  Machine pc;
  // The pointer is given offset first, so the fault text reads 4567:0123.
  pc.setVector(0x21, {0x0123, 0x4567});
  Registers regs{};
  try {
    pc.interrupt(0x21, regs);
    FAIL() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_NE(std::string(fault.what()).find("INT 21h goes to 4567:0123"), std::string::npos)
        << fault.what();
  }
}

TEST(Core, OverwrittenHandlerIsGone) {
  Machine pc;
  FarPointer at = pc.installNative(0x2000, 0x10, "test", [](Registers& r) { r.ax = 1; });
  pc.setVector(0x60, at);
  Registers regs{};
  pc.interrupt(0x60, regs);
  EXPECT_EQ(regs.ax, 1);
  // The vector still points at 2000:0010; zeroing the four bytes there is enough to make the
  // handler uncallable.
  pc.memory().fill(machine::Memory::linear(0x2000, 0x10), 0, 4);
  EXPECT_THROW(pc.interrupt(0x60, regs), Fault);
}

TEST(Core, HookOnTopChainsToSavedVector) {
  Machine pc;
  std::vector<std::string> calls;
  pc.setVector(0x16, pc.installRom("bios", [&](Registers&) { calls.push_back("bios"); }));
  // Has to be read before the hook is installed; later the vector would yield the hook itself,
  // which would then call itself without end.
  FarPointer previous = pc.vector(0x16);
  pc.setVector(0x16, pc.installNative(0x3000, 0, "hook", [&](Registers& r) {
    calls.push_back("hook");
    pc.callFar(previous, r);
  }));
  Registers regs{};
  pc.interrupt(0x16, regs);
  EXPECT_EQ(calls, (std::vector<std::string>{"hook", "bios"}));
}

TEST(Core, HandlerRunsWithItsOwnDataSegment) {
  Machine pc;
  uint16_t seen = 0;
  pc.setVector(0x61, pc.installNative(
                         0x4000, 0, "own", [&](Registers&) { seen = pc.dataSegment(); }, 0x4000));
  pc.setDataSegment(0x1234);
  Registers regs{};
  pc.interrupt(0x61, regs);
  EXPECT_EQ(seen, 0x4000);
  EXPECT_EQ(pc.dataSegment(), 0x1234);
}

TEST(Core, AccessPastOneMegabyteFaults) {
  Machine pc;
  // FFFF:FFFF is FFFF0h + FFFFh = 10FFEFh, above the last address FFFFFh, so the sum must not wrap
  // round.
  EXPECT_THROW(pc.memory().read16(machine::Memory::linear(0xFFFF, 0xFFFF)), Fault);
}

TEST(Core, TimerInterruptsWaitForEndOfInterrupt) {
  Machine pc;
  int ticks = 0;
  bool acknowledge = false;
  pc.setVector(0x08, pc.installRom("timer", [&](Registers&) {
    ++ticks;
    if (acknowledge) pc.out(0x20, 0x20);
  }));
  pc.advanceTicks(3);
  pc.deliverInterrupts();
  EXPECT_EQ(ticks, 1);  // no end-of-interrupt: the controller holds the rest back
  acknowledge = true;
  // Acknowledges the one tick already handled; the two still pending then run and acknowledge
  // themselves, taking ticks from 1 to 3.
  pc.out(0x20, 0x20);
  pc.deliverInterrupts();
  EXPECT_EQ(ticks, 3);
}

TEST(Core, NoHardwareInterruptWhileDisabled) {
  Machine pc;
  int keys = 0;
  pc.setVector(0x09, pc.installRom("kbd", [&](Registers&) {
    ++keys;
    pc.out(0x20, 0x20);
  }));
  pc.disableInterrupts();
  pc.pushScanCode(0x39);
  pc.boundary();
  EXPECT_EQ(keys, 0);
  // Enabling delivers the waiting key by itself, with no boundary() in between.
  pc.enableInterrupts();
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(pc.keyboardData(), 0x39);
}

TEST(Core, SpeakerRecordsFrequencyAndLength) {
  Machine pc;
  pc.setVector(0x08, pc.installRom("timer", [&](Registers&) { pc.out(0x20, 0x20); }));
  pc.out(0x43, 0xB6);
  // Gives 2386 = 0952h, sent as 52h and then 09h; 1193182 / 2386 is 500 again once the fraction is
  // dropped.
  uint16_t divisor = 1193182 / 500;
  pc.out(0x42, static_cast<uint8_t>(divisor));
  pc.out(0x42, static_cast<uint8_t>(divisor >> 8));
  pc.out(0x61, pc.in(0x61) | 3);
  pc.advanceTicks(4);
  pc.out(0x61, pc.in(0x61) & 0xFC);
  auto beeps = pc.takeBeeps();
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].frequency, 500u);
  EXPECT_EQ(beeps[0].ticks, 4u);
}

}  // namespace
