// The one interface through which the programs reach the PC: registers and
// software interrupts, far memory, ports, the interrupt flag, vectors, the
// program's own interrupt handlers and its data segment. The programs' code
// includes nothing else of the host. Two sides implement it: the machine side
// (machine/core/machine_side.cpp, for the PC model) and the real-mode side
// (src/platform/realmode/).
#pragma once

#include <stddef.h>
#include <stdint.h>

// The real-mode build passes the arguments of the platform's functions in
// registers: its calls are shorter, which counts in the resident code.
#if defined(__i386__)
#define PLATFORM_CALL [[gnu::regparm(3)]]
#else
#define PLATFORM_CALL
#endif

namespace platform {

enum : uint16_t {
  carryFlag = 0x0001,
  zeroFlag = 0x0040,
  interruptFlag = 0x0200,
};

// The registers an interrupt call passes in and gets back.
struct Registers {
  uint16_t ax, bx, cx, dx, si, di, bp, ds, es, flags;
};

// The registers of an interrupt call: AX as given, DS and ES the given segment (the
// data segment for a call that takes a buffer there), every other register 0. Always
// inlined: the record is built in place at each call.
[[gnu::always_inline]] inline Registers callRegisters(uint16_t ax, uint16_t segment = 0) {
  Registers regs{};
  regs.ax = ax;
  regs.ds = segment;
  regs.es = segment;
  return regs;
}

inline uint8_t highByte(uint16_t word) {
  return static_cast<uint8_t>(word >> 8);
}
inline uint8_t lowByte(uint16_t word) {
  return static_cast<uint8_t>(word & 0xFF);
}
inline void setHighByte(uint16_t& word, uint8_t value) {
  word = static_cast<uint16_t>((word & 0x00FF) | (value << 8));
}
inline void setLowByte(uint16_t& word, uint8_t value) {
  word = static_cast<uint16_t>((word & 0xFF00) | value);
}
inline bool carrySet(const Registers& regs) {
  return (regs.flags & carryFlag) != 0;
}
inline bool zeroSet(const Registers& regs) {
  return (regs.flags & zeroFlag) != 0;
}
inline void setFlag(Registers& regs, uint16_t flag, bool on) {
  regs.flags = static_cast<uint16_t>(on ? (regs.flags | flag) : (regs.flags & ~flag));
}

// A real-mode address as it lies in the vector table: offset first.
struct FarPointer {
  uint16_t offset;
  uint16_t segment;
};
static_assert(sizeof(FarPointer) == 4);

inline bool samePointer(FarPointer a, FarPointer b) {
  return a.offset == b.offset && a.segment == b.segment;
}

// INT number: the handler the vector table names runs with these registers.
PLATFORM_CALL void interrupt(uint8_t number, Registers& regs);
// PUSHF + CALL FAR: chains to a saved vector as if it had been called by INT.
PLATFORM_CALL void callFar(FarPointer handler, Registers& regs);

PLATFORM_CALL uint8_t peekByte(uint16_t segment, uint16_t offset);
PLATFORM_CALL uint16_t peekWord(uint16_t segment, uint16_t offset);
PLATFORM_CALL void pokeByte(uint16_t segment, uint16_t offset, uint8_t value);
PLATFORM_CALL void pokeWord(uint16_t segment, uint16_t offset, uint16_t value);
// Block copies between near memory (a pointer into the data segment) and far memory.
PLATFORM_CALL void copyFromFar(void* destination, uint16_t segment, uint16_t offset,
                               uint16_t length);
PLATFORM_CALL void copyToFar(uint16_t segment, uint16_t offset, const void* source,
                             uint16_t length);
PLATFORM_CALL void copyFarToFar(uint16_t destinationSegment, uint16_t destinationOffset,
                                uint16_t sourceSegment, uint16_t sourceOffset, uint16_t length);

// Ports and the interrupt flag. On a real PC each is one instruction, defined inline
// (instructions.h, included at the end).
#if !defined(__i386__)
uint8_t inPort(uint16_t port);
void outPort(uint16_t port, uint8_t value);

void disableInterrupts();
void enableInterrupts();
#endif

// The live vector table, read and written directly (callers disable interrupts around writes).
PLATFORM_CALL FarPointer readVector(uint8_t number);
PLATFORM_CALL void writeVector(uint8_t number, FarPointer handler);

// A handler of the program's own. It is placed at segment:offset, which must lie in
// memory the program owns; while it runs, DS is that segment. Its entry stub passes
// the record as the platform's functions take their arguments.
using Handler = PLATFORM_CALL void (*)(Registers& regs);
PLATFORM_CALL FarPointer installHandler(uint16_t segment, uint16_t offset, Handler handler);

// DS: the segment of the program's data. Start-up and every handler entry set it.
PLATFORM_CALL uint16_t dataSegment();
PLATFORM_CALL void setDataSegment(uint16_t segment);
// Near pointers: DS:offset as a pointer, and a pointer into the data segment as its offset.
// Buffers handed to DOS or the BIOS through DS:DX and the like must lie in the data segment.
PLATFORM_CALL void* nearPointer(uint16_t offset);
PLATFORM_CALL uint16_t nearOffset(const void* pointer);

// A program whose file is larger than what DOS loads at once reads the rest of its
// code here, into the memory DOS gave it past the load image; so the parts of its
// start-up that run before this call need only that image. The model loads every
// program whole.
enum class CodeLoad : uint8_t { loaded, noMemory, unreadable };
PLATFORM_CALL CodeLoad loadProgramCode();

// The program's machine code in its memory: its first paragraph, counted from the
// program's data segment, and its paragraphs. Nothing the program runs writes there.
struct CodeArea {
  uint16_t paragraph;
  uint16_t paragraphs;
};
CodeArea programCode();

template <typename Record>
Record& nearRecord(uint16_t offset) {
  return *static_cast<Record*>(nearPointer(offset));
}

}  // namespace platform

// The swap kernel's code and constants that must stay in memory while the rest of
// the program is swapped out. The real-mode build keeps them together, and a handler
// among them is installed as the resident kernel's hook for the same place (the
// build's map: src/platform/realmode/README.md).
#define PLATFORM_RESIDENT [[gnu::section(".text.resident")]]
#define PLATFORM_RESIDENT_CONST [[gnu::section(".rodata.resident")]]

#if defined(__i386__)
#include "platform/realmode/instructions.h"
#endif
