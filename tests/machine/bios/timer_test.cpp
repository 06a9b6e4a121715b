/*
 * Tests the timer BIOS by raising clock ticks on a bare machine and delivering them as interrupts.
 * Each test then checks what the handler left in the BIOS data area: the tick count, the midnight
 * flag or the diskette motor state. Ticks take effect only at delivery, so each advance is
 * followed by it.
 */
#include <gtest/gtest.h>

#include "machine/bios/bios_data.h"
#include "machine/bios/timer_bios.h"
#include "machine/core/machine.h"

namespace {

using machine::Machine;
using machine::TimerBios;
using platform::Registers;

TEST(TimerBios, CountsTicksAndCallsUserTimerEachTime) {
  Machine pc;
  TimerBios timer(pc);
  int userTicks = 0;
  pc.setVector(0x1C, pc.installNative(0x5000, 0, "user timer", [&](Registers&) { ++userTicks; }));
  pc.advanceTicks(3);
  pc.deliverInterrupts();
  EXPECT_EQ(timer.ticks(), 3u) << "end-of-interrupt after each tick";
  EXPECT_EQ(userTicks, 3);
  EXPECT_EQ(pc.inService(), 0);
}

TEST(TimerBios, WrapsAtMidnightAndSetsTheFlag) {
  Machine pc;
  TimerBios timer(pc);
  timer.setTicks(TimerBios::kTicksPerDay - 2);
  pc.advanceTicks(1);
  pc.deliverInterrupts();
  EXPECT_EQ(timer.ticks(), TimerBios::kTicksPerDay - 1);
  EXPECT_EQ(machine::bios::byte(pc.memory(), machine::bios::kMidnight), 0);
  // Starting from the last count of the day, the first tick wraps to 0 and sets the flag, and the
  // second gives 1.
  pc.advanceTicks(2);
  pc.deliverInterrupts();
  EXPECT_EQ(timer.ticks(), 1u);
  EXPECT_EQ(machine::bios::byte(pc.memory(), machine::bios::kMidnight), 1);
  EXPECT_EQ(pc.memory().read16(machine::bios::address(machine::bios::kTickCount) + 2), 0)
      << "both words of the count wrap";
  EXPECT_THROW(timer.setTicks(TimerBios::kTicksPerDay), machine::Fault);
}

TEST(TimerBios, SwitchesTheDisketteMotorOffAfterItsCountdown) {
  Machine pc;
  TimerBios timer(pc);
  pc.memory().write8(machine::bios::address(0x3F), 0x81);  // motor A on, last operation a write
  // The countdown goes from 2 to 1 on the first tick with the motor still on. At 0 only the motor
  // bit is cleared, so 0x81 becomes 0x80.
  pc.memory().write8(machine::bios::address(0x40), 2);
  pc.advanceTicks(1);
  pc.deliverInterrupts();
  EXPECT_EQ(pc.memory().read8(machine::bios::address(0x3F)), 0x81);
  pc.advanceTicks(1);
  pc.deliverInterrupts();
  EXPECT_EQ(pc.memory().read8(machine::bios::address(0x3F)), 0x80);
}

}  // namespace
