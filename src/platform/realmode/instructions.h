// The platform operations that are one instruction on a real PC. They are
// defined inline: a call would take more bytes than the instruction, and every
// byte counts in the code that stays resident.
#pragma once

#include <stdint.h>

namespace platform {

inline uint8_t inPort(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void outPort(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

inline void disableInterrupts() {
  asm volatile("cli" : : : "memory");
}

inline void enableInterrupts() {
  asm volatile("sti" : : : "memory");
}

}  // namespace platform
