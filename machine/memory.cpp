/*
 * Keeps the modelled address space in one zero-filled byte vector and puts each access by address
 * through the same range check. Words are stored low byte first whatever the host's byte order,
 * and host pointers into the vector can be turned back into addresses.
 */
#include "machine/memory.h"

#include <cstring>

#include "machine/fault.h"

namespace machine {

Memory::Memory() : bytes_(kSize, 0) {}

void Memory::check(uint32_t address, size_t length) const {
  // Subtracting from the size avoids the overflow that adding address and length could cause. A
  // zero-length access at exactly 100000h passes; one byte there throws.
  if (address > kSize || length > kSize - address) {
    throw Fault("memory access of " + std::to_string(length) + " bytes at " + hex(address, 5) +
                "h runs past 1 MB");
  }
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
  bytes_[address] = value;
}

void Memory::write16(uint32_t address, uint16_t value) {
  check(address, 2);
  bytes_[address] = static_cast<uint8_t>(value);
  bytes_[address + 1] = static_cast<uint8_t>(value >> 8);
}

void Memory::read(uint32_t address, void* destination, size_t length) const {
  check(address, length);
  // A zero length may come with the address just past the last byte, which must not be indexed.
  // memmove also allows the other buffer to overlap this memory.
  if (length > 0) std::memmove(destination, &bytes_[address], length);
}

void Memory::write(uint32_t address, const void* source, size_t length) {
  check(address, length);
  if (length > 0) std::memmove(&bytes_[address], source, length);
}

void Memory::fill(uint32_t address, uint8_t value, size_t length) {
  check(address, length);
  if (length > 0) std::memset(&bytes_[address], value, length);
}

uint8_t* Memory::at(uint32_t address, size_t length) {
  check(address, length);
  return bytes_.data() + address;
}

const uint8_t* Memory::at(uint32_t address, size_t length) const {
  check(address, length);
  return bytes_.data() + address;
}

int64_t Memory::addressOf(const void* pointer) const {
  auto p = static_cast<const uint8_t*>(pointer);
  // A pointer just past the last byte already counts as outside.
  if (p < bytes_.data() || p >= bytes_.data() + kSize) return -1;
  return p - bytes_.data();
}

}  // namespace machine
