// The data segment and the program's handlers of a small-model program in one
// segment (a .COM: CS = DS = ES = SS = its PSP): DS never moves, near pointers
// are DS offsets, and each handler is an entry stub of runtime.S linked at the
// code offset the program's layout wants it at.
#include "platform/platform.h"
#include "platform/realmode/realmode.h"

extern "C" {
// The entry stubs: their count, then each stub's offset and the offset of the
// slot that holds the C++ handler it calls.
extern uint16_t rm_handlers[];
}

namespace platform {

// The handler's place is the entry stub linked at that offset of the code
// segment (the link script puts each stub where the program's layout wants its
// handler); segment must be the program's own data segment, which the stub
// loads into DS. The vector to install is the stub's address.
FarPointer installHandler(uint16_t segment, uint16_t offset, Handler handler) {
  if (segment != dataSegment()) realmode::fail("installHandler: a handler outside the program\r\n");
  uint16_t count = rm_handlers[0];
  for (uint16_t i = 0; i < count; ++i) {
    if (rm_handlers[1 + 2 * i] != offset) continue;
    *static_cast<Handler*>(nearPointer(rm_handlers[2 + 2 * i])) = handler;
    return {offset, realmode::codeSegment()};
  }
  realmode::fail("installHandler: no entry stub at that offset\r\n");
}

uint16_t dataSegment() {
  uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// Compiled code addresses its data through DS and SS alike, so the data segment
// of a running small-model program cannot move.
void setDataSegment(uint16_t segment) {
  if (segment != dataSegment()) realmode::fail("setDataSegment: the data segment cannot move\r\n");
}

void* nearPointer(uint16_t offset) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(offset));
}

uint16_t nearOffset(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace platform
