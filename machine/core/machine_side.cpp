// The platform interface on the PC model: every call is a call into the machine
// that is running, and each one is a boundary at which hardware interrupts can come.

#include "machine/core/machine.h"
#include "platform/platform.h"

namespace platform {

namespace {
machine::Machine& pc() {
  return machine::Machine::current();
}
uint32_t at(uint16_t segment, uint16_t offset) {
  return machine::Memory::linear(segment, offset);
}
}  // namespace

void interrupt(uint8_t number, Registers& regs) {
  pc().interrupt(number, regs);
}

void callFar(FarPointer handler, Registers& regs) {
  pc().callFar(handler, regs, "chained call");
}

uint8_t peekByte(uint16_t segment, uint16_t offset) {
  pc().boundary();
  return pc().memory().read8(at(segment, offset));
}

uint16_t peekWord(uint16_t segment, uint16_t offset) {
  pc().boundary();
  return pc().memory().read16(at(segment, offset));
}

void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  pc().boundary();
  pc().memory().write8(at(segment, offset), value);
}

void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  pc().boundary();
  pc().memory().write16(at(segment, offset), value);
}

void copyFromFar(void* destination, uint16_t segment, uint16_t offset, uint16_t length) {
  pc().boundary();
  pc().memory().read(at(segment, offset), destination, length);
}

void copyToFar(uint16_t segment, uint16_t offset, const void* source, uint16_t length) {
  pc().boundary();
  pc().memory().write(at(segment, offset), source, length);
}

void copyFarToFar(uint16_t destinationSegment, uint16_t destinationOffset, uint16_t sourceSegment,
                  uint16_t sourceOffset, uint16_t length) {
  pc().boundary();
  machine::Memory& memory = pc().memory();
  const uint8_t* source = memory.at(at(sourceSegment, sourceOffset), length);
  memory.write(at(destinationSegment, destinationOffset), source, length);
}

uint8_t inPort(uint16_t port) {
  pc().boundary();
  return pc().in(port);
}

void outPort(uint16_t port, uint8_t value) {
  pc().boundary();
  pc().out(port, value);
}

void disableInterrupts() {
  pc().disableInterrupts();
}

void enableInterrupts() {
  pc().enableInterrupts();
}

FarPointer readVector(uint8_t number) {
  return pc().vector(number);
}

void writeVector(uint8_t number, FarPointer handler) {
  pc().setVector(number, handler);
}

FarPointer installHandler(uint16_t segment, uint16_t offset, Handler handler) {
  return pc().installNative(segment, offset, "program handler", handler, segment);
}

uint16_t dataSegment() {
  return pc().dataSegment();
}

void setDataSegment(uint16_t segment) {
  pc().setDataSegment(segment);
}

CodeLoad loadProgramCode() {
  return CodeLoad::loaded;
}

// The model runs the programs' code natively. The room that ZANTU.EXE's code takes on
// a real PC is the upper part of its data segment here, from 8000h up to 4 KB below
// the end of its memory, which no program record reaches and nothing writes.
CodeArea programCode() {
  return {0x800, 0x570};
}

void* nearPointer(uint16_t offset) {
  // The code reaches the rest of its data segment through the pointer, and may write
  // any of it. Plain arithmetic rather than std::min: this runs at nearly every access
  // of the program's record, and values passed by reference cost a stack frame.
  uint32_t address = at(pc().dataSegment(), offset);
  uint32_t toSegmentEnd = 0x10000u - offset, toMemoryEnd = machine::Memory::kSize - address;
  return pc().memory().at(address, toSegmentEnd < toMemoryEnd ? toSegmentEnd : toMemoryEnd);
}

uint16_t nearOffset(const void* pointer) {
  machine::Machine& m = pc();
  int64_t address = m.memory().addressOf(pointer);
  int64_t base = static_cast<int64_t>(m.dataSegment()) << 4;
  if (address < base || address - base > 0xFFFF) {
    throw machine::Fault("a near pointer outside the data segment " +
                         machine::hex(m.dataSegment()) + " was handed to the PC");
  }
  return static_cast<uint16_t>(address - base);
}

}  // namespace platform
