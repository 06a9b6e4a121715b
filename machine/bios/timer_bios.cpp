/*
 * Keeps the tick count as two 16-bit words in BIOS data memory rather than in the object, so code
 * that reads or writes those words shares the count with the methods here. The constructor zeroes
 * it and installs the handlers; from then on each INT 08h advances it by one.
 */
#include "machine/bios/timer_bios.h"

#include "machine/bios/bios_data.h"

namespace machine {

namespace {
using namespace machine::bios;
constexpr uint16_t kMotorStatus = 0x3F;     // byte; bits 0–3: diskette motors running
constexpr uint16_t kMotorCountdown = 0x40;  // byte; ticks until the motors are switched off
}  // namespace

TimerBios::TimerBios(Machine& machine) : machine_(machine) {
  Memory& memory = machine_.memory();
  memory.write16(address(kTickCount), 0);
  memory.write16(address(kTickCount) + 2, 0);
  setByte(memory, kMidnight, 0);
  irqHandler_ = machine_.installRom("timer BIOS INT 08h", [this](Registers& r) { onIrq(r); });
  machine_.setVector(0x08, irqHandler_);
  machine_.setVector(0x1C, machine_.installRom("BIOS INT 1Ch (user timer)", [](Registers&) {}));
}

uint32_t TimerBios::ticks() const {
  const Memory& memory = machine_.memory();
  return memory.read16(address(kTickCount)) |
         (static_cast<uint32_t>(memory.read16(address(kTickCount) + 2)) << 16);
}

void TimerBios::setTicks(uint32_t ticks) {
  if (ticks >= kTicksPerDay) {
    throw Fault("tick count " + hex(ticks, 6) + "h is more than a day");
  }
  Memory& memory = machine_.memory();
  memory.write16(address(kTickCount), static_cast<uint16_t>(ticks));
  memory.write16(address(kTickCount) + 2, static_cast<uint16_t>(ticks >> 16));
}

void TimerBios::onIrq(Registers& regs) {
  Memory& memory = machine_.memory();
  uint32_t count = ticks() + 1;
  // From 1800AFh the next tick gives 1800B0h, which is stored as 0 with the flag set.
  if (count >= kTicksPerDay) {
    count = 0;
    setByte(memory, kMidnight, 1);
  }
  memory.write16(address(kTickCount), static_cast<uint16_t>(count));
  memory.write16(address(kTickCount) + 2, static_cast<uint16_t>(count >> 16));

  uint8_t countdown = byte(memory, kMotorCountdown);
  if (countdown > 0) {
    setByte(memory, kMotorCountdown, static_cast<uint8_t>(countdown - 1));
    // Only the step from 1 to 0 clears the motor bits; a countdown already at 0 stays there
    // instead of wrapping to 255.
    if (countdown == 1) {
      setByte(memory, kMotorStatus, static_cast<uint8_t>(byte(memory, kMotorStatus) & 0xF0));
    }
  }

  Registers user = regs;
  machine_.interrupt(0x1C, user);
  machine_.out(0x20, 0x20);
}

}  // namespace machine
