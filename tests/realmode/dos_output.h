// Standard output of the small real-mode test programs: texts and decimal
// numbers written through DOS (function 40h, handle 1), so that a
// redirection catches them.
#pragma once

#include "common/text.h"
#include "platform/platform.h"

namespace dos_output {

inline void write(const char* text, uint16_t length) {
  platform::Registers regs{};
  regs.ax = 0x4000;
  regs.bx = 1;
  regs.cx = length;
  regs.ds = platform::dataSegment();
  regs.dx = platform::nearOffset(text);
  platform::interrupt(0x21, regs);
}

inline void print(const char* text) {
  uint16_t length = 0;
  while (text[length] != 0) ++length;
  write(text, length);
}

inline void printDecimal(uint32_t value) {
  common::Text digits;
  digits.appendDecimal(value);
  write(digits.chars(), digits.length());
}

}  // namespace dos_output
