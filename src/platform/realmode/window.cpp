// The data segment and the program's handlers of ZANTU.EXE, which live in its
// window (DS = ES = SS while the C++ code runs), and the reading of its code
// segments 1 and 2 from the program file. A handler of the C++ kernel's resident
// code is installed as the resident kernel's (resident_kernel.S) entry for the
// same place. The window, the entry slots and the resident kernel:
// src/platform/realmode/README.md.
#include "platform/platform.h"
#include "platform/realmode/realmode.h"

namespace {

#pragma pack(push, 1)
struct HandlerSlot {
  platform::Handler handler;
  uint16_t segment;  // the handler's place, and its data segment
  uint16_t offset;
  uint8_t entry[6];  // PUSH the slot's offset, then JMP FAR to the stub: its offset
  uint16_t stubSegment;
};
#pragma pack(pop)
static_assert(sizeof(HandlerSlot) == 16);

constexpr uint8_t nearJump = 0xE9;

// The resident kernel's entry for each place its hooks are installed at.
struct KernelEntry {
  uint16_t place;  // 0 ends the table
  uint16_t code;
};

}  // namespace

extern "C" {
extern uint16_t rm_data_segment;
extern uint16_t rm_handler_count;
extern HandlerSlot rm_handler_slots[];
extern const KernelEntry rm_kernel_entries[];
extern const uint8_t __image_kernel_code[];
extern const uint8_t __image_kernel_code_end[];
extern const uint8_t rm_program_record[];
// The code segments' values (zantu_start.S), the first entry being segment 0's.
extern uint16_t rm_code_segments[];
// Code segments 1 and 2, which follow the load image in the program file: their
// paragraphs and where they start in the file (zantu.ld).
extern const uint8_t __code_rest_paragraphs[];
extern const uint8_t __code_rest_file_offset[];
extern const uint8_t __code_from_data[];
extern const uint8_t __code_paragraphs[];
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

uint32_t linkerValue(const uint8_t* symbol) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(symbol));
}

constexpr uint16_t pathLimit = 128;
constexpr uint16_t environmentLimit = 0x8000;

// The program's own path, which DOS 3.0 and later keep after the environment's
// strings, as an ASCIIZ string.
bool programPath(uint16_t psp, char (&path)[pathLimit]) {
  uint16_t environment = peekWord(psp, 0x2C);
  if (environment == 0) return false;
  uint16_t at = 0;
  while (peekByte(environment, at) != 0) {
    while (peekByte(environment, at) != 0) {
      if (++at >= environmentLimit) return false;
    }
    ++at;
  }
  at = static_cast<uint16_t>(at + 3);  // the empty string that ends them, a count word
  for (uint16_t i = 0; i < pathLimit; ++i) {
    path[i] = static_cast<char>(peekByte(environment, static_cast<uint16_t>(at + i)));
    if (path[i] == 0) return i > 0;
  }
  return false;
}

// Reads the bytes at offset of the open file into memory from segment:0 on.
bool readCode(uint16_t handle, uint32_t offset, uint16_t segment, uint32_t bytes) {
  Registers regs = callRegisters(0x4200);
  regs.bx = handle;
  regs.cx = static_cast<uint16_t>(offset >> 16);
  regs.dx = static_cast<uint16_t>(offset);
  interrupt(0x21, regs);
  if (carrySet(regs)) return false;
  constexpr uint16_t pieceBytes = 0x8000;
  while (bytes > 0) {
    uint16_t piece = bytes < pieceBytes ? static_cast<uint16_t>(bytes) : pieceBytes;
    regs = callRegisters(0x3F00);
    regs.bx = handle;
    regs.cx = piece;
    regs.ds = segment;
    interrupt(0x21, regs);
    if (carrySet(regs) || regs.ax != piece) return false;
    bytes -= piece;
    segment = static_cast<uint16_t>(segment + pieceBytes / 16);
  }
  return true;
}

// Writes a near jump at segment:offset to target, an offset in the same segment.
void writeNearJump(uint16_t segment, uint16_t offset, uint16_t target) {
  disableInterrupts();
  pokeByte(segment, offset, nearJump);
  pokeWord(segment, static_cast<uint16_t>(offset + 1), static_cast<uint16_t>(target - offset - 3));
  enableInterrupts();
}

}  // namespace

CodeLoad loadProgramCode() {
  uint16_t psp = static_cast<uint16_t>(windowSegment() - 0x10);
  uint16_t first = rm_code_segments[1];
  uint32_t paragraphs = linkerValue(__code_rest_paragraphs);
  if (first + paragraphs > peekWord(psp, 2)) return CodeLoad::noMemory;
  char path[pathLimit];
  if (!programPath(psp, path)) return CodeLoad::unreadable;
  Registers regs = callRegisters(0x3D00);
  regs.ds = dataSegment();
  regs.dx = nearOffset(path);
  interrupt(0x21, regs);
  if (carrySet(regs)) return CodeLoad::unreadable;
  uint16_t handle = regs.ax;
  bool read = readCode(handle, linkerValue(__code_rest_file_offset), first, paragraphs * 16);
  regs = callRegisters(0x3E00);
  regs.bx = handle;
  interrupt(0x21, regs);
  return read ? CodeLoad::loaded : CodeLoad::unreadable;
}

FarPointer installHandler(uint16_t segment, uint16_t offset, Handler handler) {
  uintptr_t code = reinterpret_cast<uintptr_t>(handler);
  if (code >= reinterpret_cast<uintptr_t>(__image_kernel_code) &&
      code < reinterpret_cast<uintptr_t>(__image_kernel_code_end)) {
    // The kernel segment is the window's own: its offsets are window offsets.
    if (dataBase(segment) != 0)
      realmode::fail("installHandler: a kernel hook outside the kernel\r\n");
    for (const KernelEntry* entry = rm_kernel_entries; entry->place != 0; ++entry) {
      if (entry->place != offset) continue;
      writeNearJump(segment, offset, entry->code);
      return {offset, segment};
    }
    realmode::fail("installHandler: the resident kernel has no hook for this place\r\n");
  }
  if (dataBase(segment) + offset < reinterpret_cast<uintptr_t>(rm_program_record)) {
    // The kernel area stays when the rest is swapped out: so must its handlers.
    realmode::fail("installHandler: a handler in the kernel area that is not resident\r\n");
  }
  HandlerSlot* slots = rm_handler_slots;
  uint16_t count = rm_handler_count;
  HandlerSlot* slot = nullptr;
  for (uint16_t i = 0; i < count && slot == nullptr; ++i) {
    HandlerSlot& candidate = slots[i];
    if (candidate.handler == nullptr ||
        (candidate.segment == segment && candidate.offset == offset)) {
      slot = &candidate;
    }
  }
  if (slot == nullptr) realmode::fail("installHandler: no entry stub is free\r\n");
  // The near jump at the place reaches the slot's entry code in the same segment.
  uint32_t target = windowOffset(slot->entry) - dataBase(segment);
  if (target > 0xFFFF) realmode::fail("installHandler: the place is too far from the stubs\r\n");
  disableInterrupts();
  slot->handler = handler;
  slot->segment = segment;
  slot->offset = offset;
  slot->stubSegment = realmode::codeSegment();
  enableInterrupts();
  writeNearJump(segment, offset, static_cast<uint16_t>(target));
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

// The three code segments, from zantu.ld.
CodeArea programCode() {
  return {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__code_from_data)),
          static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__code_paragraphs))};
}

}  // namespace platform
