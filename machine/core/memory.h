// The PC's 1 MB of real-mode memory. Every access is checked: an address past
// 1 MB stops the machine with a diagnostic instead of wrapping silently.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace machine {

class Memory {
 public:
  static constexpr uint32_t kSize = 0x100000;

  Memory();

  static uint32_t linear(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 4) + offset;
  }

  uint8_t read8(uint32_t address) const;
  uint16_t read16(uint32_t address) const;
  void write8(uint32_t address, uint8_t value);
  void write16(uint32_t address, uint16_t value);
  void read(uint32_t address, void* destination, size_t length) const;
  void write(uint32_t address, const void* source, size_t length);
  void fill(uint32_t address, uint8_t value, size_t length);
  // A host pointer to length bytes at address, for code that works on memory in place.
  uint8_t* at(uint32_t address, size_t length);
  const uint8_t* at(uint32_t address, size_t length) const;
  // The host pointer's address in this memory, or -1 when it points elsewhere.
  int64_t addressOf(const void* pointer) const;

  // Writes (and host pointers handed out for writing) are counted in pages of 4 KB, so
  // that memory can be put back to a copy by copying only what changed.
  static constexpr uint32_t kPageBytes = 4096;
  // Forgets the pages written so far: this memory is now as the copy the caller keeps.
  void markUnchanged();
  // Copies back from saved, which this memory was as at the last markUnchanged(), the
  // pages written since; then marks it unchanged.
  void restoreChanged(const Memory& saved);

 private:
  // Both run at every access of the programs, so they are inline with the rare work apart.
  void check(uint32_t address, size_t length) const {
    if (address > kSize || length > kSize - address) [[unlikely]]
      outOfRange(address, length);
  }
  void markWritten(uint32_t address, size_t length) {
    uint32_t page = address / kPageBytes;
    if (length != 0 && (address + length - 1) / kPageBytes == page) {
      written_[page / 64] |= uint64_t{1} << (page % 64);
    } else if (address != lastMarkedAddress_ || length != lastMarkedLength_) {
      markPagesWritten(address, length);
    }
  }
  [[noreturn]] static void outOfRange(uint32_t address, size_t length);
  void markPagesWritten(uint32_t address, size_t length);
  static constexpr uint32_t kPages = kSize / kPageBytes;
  std::vector<uint8_t> bytes_;
  std::array<uint64_t, kPages / 64> written_{};  // a bit a page
  // The range of several pages marked last, marked still until markUnchanged(): a near
  // pointer hands out the same range at nearly every call.
  uint32_t lastMarkedAddress_ = 0;
  size_t lastMarkedLength_ = 0;
};

}  // namespace machine
