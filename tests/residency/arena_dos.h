// A small DOS of the tests' own over a hand-built memory arena: the functions the
// residency operations and a small resident program use (25h, 31h, 35h, 40h, 49h,
// 4Ch, 50h, 51h, 52h). 31h only shrinks the current PSP's block and returns; 4Ch
// only records the exit code and returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/core/machine.h"

namespace testsupport {

using machine::Machine;
using machine::Memory;
using platform::FarPointer;
using platform::Registers;

constexpr uint16_t kListOfLists = 0x0070;  // ES of function 52h; BX = 0026h
constexpr uint16_t kFirstHeader = 0x0100;

class ArenaDos {
 public:
  explicit ArenaDos(Machine& pc) : pc_(pc) {
    pc_.memory().write16(Memory::linear(kListOfLists, 0x24), kFirstHeader);
    pc_.setVector(0x21, pc_.installRom("test dos", [this](Registers& r) { call(r); }));
  }

  // Appends a block of paragraphs owned by owner; returns its header segment.
  uint16_t addBlock(uint16_t owner, uint16_t paragraphs) {
    uint16_t header = next_;
    if (last_ != 0) pc_.memory().write8(Memory::linear(last_, 0), 'M');
    pc_.memory().write8(Memory::linear(header, 0), 'Z');
    pc_.memory().write16(Memory::linear(header, 1), owner);
    pc_.memory().write16(Memory::linear(header, 3), paragraphs);
    last_ = header;
    next_ = static_cast<uint16_t>(header + paragraphs + 1);
    return header;
  }
  uint16_t owner(uint16_t header) const { return pc_.memory().read16(Memory::linear(header, 1)); }

  uint16_t psp = 0x0050;
  std::vector<uint16_t> pspDuringFree;  // current PSP at each function 49h
  uint16_t refuseFree = 0;              // a block segment DOS refuses to free
  std::string output;                   // what function 40h wrote
  uint16_t kept = 0;                    // paragraphs of the last function 31h
  int exitCode = -1;                    // the code of the last function 4Ch

 private:
  void call(Registers& r) {
    uint8_t function = platform::highByte(r.ax);
    platform::setFlag(r, platform::carryFlag, false);
    switch (function) {
      case 0x25:
        pc_.setVector(platform::lowByte(r.ax), {r.dx, r.ds});
        break;
      case 0x35: {
        FarPointer v = pc_.vector(platform::lowByte(r.ax));
        r.es = v.segment;
        r.bx = v.offset;
        break;
      }
      case 0x49: {
        pspDuringFree.push_back(psp);
        uint16_t header = static_cast<uint16_t>(r.es - 1);
        uint8_t type = pc_.memory().read8(Memory::linear(header, 0));
        if (r.es == refuseFree || (type != 'M' && type != 'Z')) {
          r.ax = 9;
          platform::setFlag(r, platform::carryFlag, true);
        } else {
          pc_.memory().write16(Memory::linear(header, 1), 0);
        }
        break;
      }
      case 0x31:
        kept = r.dx;
        pc_.memory().write16(Memory::linear(static_cast<uint16_t>(psp - 1), 3), r.dx);
        break;
      case 0x40: {
        std::string text(r.cx, ' ');
        pc_.memory().read(Memory::linear(r.ds, r.dx), text.data(), r.cx);
        output += text;
        break;
      }
      case 0x4C:
        exitCode = platform::lowByte(r.ax);
        break;
      case 0x50:
        psp = r.bx;
        break;
      case 0x51:
        r.bx = psp;
        break;
      case 0x52:
        r.es = kListOfLists;
        r.bx = 0x26;
        break;
      default:
        throw machine::Fault("test dos: function " + machine::hex(function, 2) + "h");
    }
  }

  Machine& pc_;
  uint16_t next_ = kFirstHeader;
  uint16_t last_ = 0;
};

}  // namespace testsupport
