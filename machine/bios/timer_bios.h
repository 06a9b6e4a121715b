// The timer part of the BIOS: the hardware interrupt 08h, 18.2 times a second. It counts
// the ticks since midnight at 0040:006C, wraps at 24 hours and sets the midnight flag,
// counts down the diskette motor, calls the user timer interrupt 1Ch and sends
// end-of-interrupt. Programs hook 08h or 1Ch on top of it.
#pragma once

#include <cstdint>

#include "machine/core/machine.h"

namespace machine {

class TimerBios {
 public:
  // Ticks in 24 hours: the count wraps to 0 when it reaches this.
  static constexpr uint32_t kTicksPerDay = 0x1800B0;

  // Installs INT 08h and a do-nothing INT 1Ch; the count starts at 0 (midnight).
  explicit TimerBios(Machine& machine);
  TimerBios(const TimerBios&) = delete;
  TimerBios& operator=(const TimerBios&) = delete;

  FarPointer irqHandler() const { return irqHandler_; }

  uint32_t ticks() const;
  // Sets the count (a time of day); values of a day or more are a fault.
  void setTicks(uint32_t ticks);

 private:
  void onIrq(Registers& regs);

  Machine& machine_;
  FarPointer irqHandler_{};
};

}  // namespace machine
