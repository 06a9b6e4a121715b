// The platform interface on a real PC: a 16-bit DOS program built with
// g++ -m16 in the small model (CS holds the code, DS = ES = SS the data; a .COM
// has all four equal to its PSP). Far memory is reached through FS, software
// interrupts and chained calls go through the far call of runtime.S, and the
// program's own handlers are the interrupt entry stubs there.
#include "platform/platform.h"

extern "C" {
void rm_call_far(uint32_t target, platform::Registers* regs, uint32_t asInterrupt);
void rm_copy(uint32_t destinationSegment, uint32_t destinationOffset, uint32_t sourceSegment,
             uint32_t sourceOffset, uint32_t length);

// The entry stubs: their count, then each stub's offset and the offset of the
// slot that holds the C++ handler it calls.
extern uint16_t rm_handlers[];
}

namespace platform {

namespace {

uint32_t packed(FarPointer pointer) {
  return static_cast<uint32_t>(pointer.segment) << 16 | pointer.offset;
}

uint16_t codeSegment() {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// Writes text to standard error and ends the program with exit code 255.
[[noreturn]] void fail(const char* text) {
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

}  // namespace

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

uint8_t inPort(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void outPort(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

void disableInterrupts() {
  asm volatile("cli" : : : "memory");
}

void enableInterrupts() {
  asm volatile("sti" : : : "memory");
}

FarPointer readVector(uint8_t number) {
  uint16_t at = static_cast<uint16_t>(number * 4);
  return {peekWord(0, at), peekWord(0, static_cast<uint16_t>(at + 2))};
}

void writeVector(uint8_t number, FarPointer handler) {
  uint16_t at = static_cast<uint16_t>(number * 4);
  pokeWord(0, at, handler.offset);
  pokeWord(0, static_cast<uint16_t>(at + 2), handler.segment);
}

// The handler's place is the entry stub linked at that offset of the code
// segment (the link script puts each stub where the program's layout wants its
// handler); segment must be the program's own data segment, which the stub
// loads into DS. The vector to install is the stub's address.
FarPointer installHandler(uint16_t segment, uint16_t offset, Handler handler) {
  if (segment != dataSegment()) fail("installHandler: a handler outside the program\r\n");
  uint16_t count = rm_handlers[0];
  for (uint16_t i = 0; i < count; ++i) {
    if (rm_handlers[1 + 2 * i] != offset) continue;
    *static_cast<Handler*>(nearPointer(rm_handlers[2 + 2 * i])) = handler;
    return {offset, codeSegment()};
  }
  fail("installHandler: no entry stub at that offset\r\n");
}

uint16_t dataSegment() {
  uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// Compiled code addresses its data through DS and SS alike, so the data segment
// of a running small-model program cannot move.
void setDataSegment(uint16_t segment) {
  if (segment != dataSegment()) fail("setDataSegment: the data segment cannot move\r\n");
}

void* nearPointer(uint16_t offset) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(offset));
}

uint16_t nearOffset(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace platform
