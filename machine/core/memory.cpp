/*
 * Bounds-checked access to the machine's memory, held as one flat byte array, with a bitmap of
 * written 4 KB pages beside it. Each accessor checks its range first, and the writing ones then
 * mark their pages before the bytes change. markUnchanged() empties the bitmap, and
 * restoreChanged() later walks it to copy back just the marked pages, so a write that went
 * unmarked would survive a restore.
 */
#include "machine/core/memory.h"

#include <bit>
#include <cstring>

#include "machine/core/fault.h"

namespace machine {

Memory::Memory() : bytes_(kSize, 0) {}

// Sets the bits from first to last, one word at a time. For 3000h bytes at 3F000h the pages are 63
// to 65: bit 63 of word 0, then bits 0 and 1 of word 1.
void Memory::markPagesWritten(uint32_t address, size_t length) {
  if (length == 0) return;
  lastMarkedAddress_ = address;
  lastMarkedLength_ = length;
  uint32_t first = address / kPageBytes;
  uint32_t last = static_cast<uint32_t>((address + length - 1) / kPageBytes);
  for (uint32_t word = first / 64; word <= last / 64; ++word) {
    uint32_t low = word == first / 64 ? first % 64 : 0;
    uint32_t high = word == last / 64 ? last % 64 : 63;
    // Shifting a 64-bit value by 64 is undefined, so a mask that reaches bit 63 is given as all
    // ones.
    uint64_t upTo = high == 63 ? ~uint64_t{0} : (uint64_t{1} << (high + 1)) - 1;
    written_[word] |= upTo & ~((uint64_t{1} << low) - 1);
  }
}

void Memory::markUnchanged() {
  written_.fill(0);
  // Otherwise markWritten() would take the next write to the remembered range as already marked
  // and skip it.
  lastMarkedLength_ = 0;
}

void Memory::restoreChanged(const Memory& saved) {
  for (uint32_t word = 0; word < written_.size(); ++word) {
    for (uint64_t bits = written_[word]; bits != 0; bits &= bits - 1) {
      // The lowest set bit is the next page: bit 2 of word 1 is page 66, at 42000h.
      uint32_t page = word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
      std::memcpy(&bytes_[page * kPageBytes], &saved.bytes_[page * kPageBytes], kPageBytes);
    }
  }
  markUnchanged();
}

void Memory::outOfRange(uint32_t address, size_t length) {
  throw Fault("memory access of " + std::to_string(length) + " bytes at " + hex(address, 5) +
              "h runs past 1 MB");
}

uint8_t Memory::read8(uint32_t address) const {
  check(address, 1);
  return bytes_[address];
}

uint16_t Memory::read16(uint32_t address) const {
  check(address, 2);
  return static_cast<uint16_t>(bytes_[address] | (bytes_[address + 1] << 8));
}

void Memory::write8(uint32_t address, uint8_t value) {
  check(address, 1);
  markWritten(address, 1);
  bytes_[address] = value;
}

void Memory::write16(uint32_t address, uint16_t value) {
  check(address, 2);
  markWritten(address, 2);
  bytes_[address] = static_cast<uint8_t>(value);
  bytes_[address + 1] = static_cast<uint8_t>(value >> 8);
}

void Memory::read(uint32_t address, void* destination, size_t length) const {
  check(address, length);
  if (length > 0) std::memmove(destination, &bytes_[address], length);
}

void Memory::write(uint32_t address, const void* source, size_t length) {
  check(address, length);
  markWritten(address, length);
  // The source may lie in this same memory, as in copyFarToFar(), so the two ranges can overlap.
  if (length > 0) std::memmove(&bytes_[address], source, length);
}

void Memory::fill(uint32_t address, uint8_t value, size_t length) {
  check(address, length);
  markWritten(address, length);
  if (length > 0) std::memset(&bytes_[address], value, length);
}

uint8_t* Memory::at(uint32_t address, size_t length) {
  check(address, length);
  // The whole range counts as written now, because writes made later through the pointer are not
  // seen here.
  markWritten(address, length);
  return bytes_.data() + address;
}

const uint8_t* Memory::at(uint32_t address, size_t length) const {
  check(address, length);
  return bytes_.data() + address;
}

int64_t Memory::addressOf(const void* pointer) const {
  auto p = static_cast<const uint8_t*>(pointer);
  if (p < bytes_.data() || p >= bytes_.data() + kSize) return -1;
  return p - bytes_.data();
}

}  // namespace machine
