// A disk that fills up after a given number of further bytes, at any byte: DOS
// function 40h then writes what still fits and answers with the count written, as
// DOS does on a full disk. A write of no bytes (which sets a file's length) passes.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "machine/core/pc.h"
#include "platform/platform.h"

namespace testsupport {

class FillingDisk {
 public:
  explicit FillingDisk(machine::Pc& pc) : pc_(pc), dos_(pc.machine.vector(0x21)) {
    pc.machine.setVector(
        0x21, pc.machine.installRom("filling disk", [this](platform::Registers& r) { write(r); }));
  }
  // The disk takes this many more bytes.
  void fillAfter(uint32_t bytes) { room_ = bytes; }
  void neverFill() { room_ = std::numeric_limits<uint32_t>::max(); }

 private:
  void write(platform::Registers& r) {
    if (platform::highByte(r.ax) != 0x40 || r.cx <= room_) {
      uint16_t asked = platform::highByte(r.ax) == 0x40 ? r.cx : 0;
      pc_.machine.callFar(dos_, r, "INT 21h");
      if (asked != 0 && !platform::carrySet(r) && room_ != noLimit) room_ -= r.ax;
      return;
    }
    if (room_ == 0) {
      r.ax = 0;
      r.flags = static_cast<uint16_t>(r.flags & ~platform::carryFlag);
      return;
    }
    r.cx = static_cast<uint16_t>(room_);
    pc_.machine.callFar(dos_, r, "INT 21h");
    if (!platform::carrySet(r)) room_ -= r.ax;
  }

  static constexpr uint32_t noLimit = std::numeric_limits<uint32_t>::max();
  machine::Pc& pc_;
  platform::FarPointer dos_;
  uint32_t room_ = noLimit;
};

// True when bytes are note records one after another, each whole: an 11-byte name and
// extension, CR LF, a text without CR LF, CR LF.
inline bool wholeRecords(const std::string& bytes) {
  size_t p = 0;
  while (p < bytes.size()) {
    if (bytes.size() - p < 15 || bytes.compare(p + 11, 2, "\r\n") != 0) return false;
    size_t end = bytes.find("\r\n", p + 13);
    if (end == std::string::npos) return false;
    p = end + 2;
  }
  return true;
}

}  // namespace testsupport
