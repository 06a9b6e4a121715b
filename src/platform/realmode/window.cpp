// The data segment and the program's handlers of ZANTU.EXE. Its C++ code runs
// with DS = ES = SS = the window: the 64 KB from the program's kernel area on
// (PSP + 10h), which holds the kernel area, the program record, the constant
// data and the stack (zantu.ld). The data segment the program asks for moves
// within that window: near pointers are offsets from it, translated into the
// window, so the program's record and the kernel's variables are both near.
//
// A handler is placed where the program asks (a few bytes of code it owns in
// the kernel area or its record): installHandler writes a near jump there to the
// far jump in one of the entry stubs' slots of runtime.S, and the stub runs the
// handler with that segment as its data segment.
#include "platform/platform.h"
#include "platform/realmode/realmode.h"

namespace {

#pragma pack(push, 1)
struct HandlerSlot {
  platform::Handler handler;
  uint16_t segment;  // the handler's place, and its data segment
  uint16_t offset;
  uint8_t farJump[5];  // EA, then the stub's offset and segment
  uint8_t unused[3];
};
#pragma pack(pop)
static_assert(sizeof(HandlerSlot) == 16);

constexpr uint8_t nearJump = 0xE9;

}  // namespace

extern "C" {
extern uint16_t rm_data_segment;
extern uint16_t rm_handler_count;
extern HandlerSlot rm_handler_slots[];
}

namespace platform {

namespace {

uint16_t windowSegment() {
  uint16_t segment;
  asm volatile("movw %%ss, %0" : "=r"(segment));
  return segment;
}

// Where DS:0 lies in the window; only segments that start inside it can be DS.
uint32_t dataBase(uint16_t segment) {
  uint16_t window = windowSegment();
  if (segment < window || segment - window >= 0x1000) {
    realmode::fail("setDataSegment: a data segment outside the program's memory\r\n");
  }
  return static_cast<uint32_t>(segment - window) * 16;
}

uint32_t windowOffset(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

FarPointer installHandler(uint16_t segment, uint16_t offset, Handler handler) {
  HandlerSlot* slot = nullptr;
  for (uint16_t i = 0; i < rm_handler_count && slot == nullptr; ++i) {
    HandlerSlot& candidate = rm_handler_slots[i];
    if (candidate.handler == nullptr ||
        (candidate.segment == segment && candidate.offset == offset)) {
      slot = &candidate;
    }
  }
  if (slot == nullptr) realmode::fail("installHandler: no entry stub is free\r\n");
  // The near jump at the place reaches the slot's far jump in the same segment.
  uint32_t target = windowOffset(slot->farJump) - dataBase(segment);
  if (target > 0xFFFF) realmode::fail("installHandler: the place is too far from the stubs\r\n");
  disableInterrupts();
  slot->handler = handler;
  slot->segment = segment;
  slot->offset = offset;
  slot->farJump[3] = lowByte(realmode::codeSegment());
  slot->farJump[4] = highByte(realmode::codeSegment());
  uint16_t displacement = static_cast<uint16_t>(target - offset - 3);
  pokeByte(segment, offset, nearJump);
  pokeWord(segment, static_cast<uint16_t>(offset + 1), displacement);
  enableInterrupts();
  return {offset, segment};
}

uint16_t dataSegment() {
  return rm_data_segment;
}

void setDataSegment(uint16_t segment) {
  dataBase(segment);
  rm_data_segment = segment;
}

void* nearPointer(uint16_t offset) {
  uint32_t at = dataBase(rm_data_segment) + offset;
  if (at > 0xFFFF) realmode::fail("nearPointer: an offset past the program's memory\r\n");
  return reinterpret_cast<void*>(static_cast<uintptr_t>(at));
}

uint16_t nearOffset(const void* pointer) {
  uint32_t at = windowOffset(pointer);
  uint32_t base = dataBase(rm_data_segment);
  if (at < base || at - base > 0xFFFF) {
    realmode::fail("nearOffset: a near pointer outside the data segment\r\n");
  }
  return static_cast<uint16_t>(at - base);
}

}  // namespace platform
