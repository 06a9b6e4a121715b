// The platform interface on a real PC, the part every real-mode program shares:
// software interrupts and chained calls go through the far call of runtime.S,
// far memory is reached through FS. Where the data segment lies and how the
// program's own handlers are placed depends on the program's memory layout:
// single_segment.cpp (a .COM in one segment) or window.cpp (ZANTU.EXE).
#include "platform/platform.h"
#include "platform/realmode/realmode.h"

extern "C" {
void rm_call_far(uint32_t target, platform::Registers* regs, uint32_t asInterrupt);
[[gnu::regparm(3)]] void rm_copy(uint32_t destinationSegment, uint32_t destinationOffset,
                                 uint32_t sourceSegment, uint32_t sourceOffset, uint32_t length);
}

namespace platform {

namespace {

uint32_t packed(FarPointer pointer) {
  return static_cast<uint32_t>(pointer.segment) << 16 | pointer.offset;
}

}  // namespace

namespace realmode {

uint16_t codeSegment() {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

void fail(const char* text) {
  uint16_t length = 0;
  while (text[length] != 0) ++length;
  Registers regs{};
  regs.ax = 0x4000;
  regs.bx = 2;
  regs.cx = length;
  regs.dx = nearOffset(text);
  regs.ds = dataSegment();
  interrupt(0x21, regs);
  regs.ax = 0x4CFF;
  interrupt(0x21, regs);
  for (;;) {
  }
}

}  // namespace realmode

void interrupt(uint8_t number, Registers& regs) {
  rm_call_far(packed(readVector(number)), &regs, 1);
}

void callFar(FarPointer handler, Registers& regs) {
  rm_call_far(packed(handler), &regs, 0);
}

uint8_t peekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

uint16_t peekWord(uint16_t segment, uint16_t offset) {
  if (offset == 0xFFFF) {  // the word wraps around the segment
    return static_cast<uint16_t>(peekByte(segment, offset) | peekByte(segment, 0) << 8);
  }
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
               : "memory");
}

void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  if (offset == 0xFFFF) {
    pokeByte(segment, offset, lowByte(value));
    pokeByte(segment, 0, highByte(value));
    return;
  }
  asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
               : "memory");
}

void copyFromFar(void* destination, uint16_t segment, uint16_t offset, uint16_t length) {
  rm_copy(dataSegment(), nearOffset(destination), segment, offset, length);
}

void copyToFar(uint16_t segment, uint16_t offset, const void* source, uint16_t length) {
  rm_copy(segment, offset, dataSegment(), nearOffset(source), length);
}

void copyFarToFar(uint16_t destinationSegment, uint16_t destinationOffset, uint16_t sourceSegment,
                  uint16_t sourceOffset, uint16_t length) {
  rm_copy(destinationSegment, destinationOffset, sourceSegment, sourceOffset, length);
}

// A vector is read and written as one doubleword: an interrupt never sees half of it.
FarPointer readVector(uint8_t number) {
  uint32_t value;
  asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0"
               : "=r"(value)
               : "r"(0), "r"(static_cast<uint32_t>(number) * 4)
               : "memory");
  return {static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16)};
}

void writeVector(uint8_t number, FarPointer handler) {
  asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%1)"
               :
               : "r"(0), "r"(static_cast<uint32_t>(number) * 4), "r"(packed(handler))
               : "memory");
}

}  // namespace platform
