// A PC with ZANTU's program record placed in free memory, for unit tests that call
// the program's functions directly.
#pragma once

#include <string>

#include "machine/memory.h"
#include "machine/pc.h"
#include "resident/program_data.h"

namespace testsupport {

constexpr uint16_t kTestDataSegment = 0x3000;

inline machine::PcOptions pcOptions(const std::string& adapter, bool mouse = true) {
  machine::PcOptions options;
  options.adapter = adapter;
  options.mouse = mouse;
  return options;
}

struct ProgramFixture {
  explicit ProgramFixture(const std::string& adapter = "vga", bool mouse = true)
      : pc(pcOptions(adapter, mouse)) {
    platform::setDataSegment(kTestDataSegment);
    // Looking for a key finds none: nothing types in a unit test unless it stores keys.
    pc.machine.setIdleHandler([] {});
    memory().fill(machine::Memory::linear(kTestDataSegment, 0), 0, sizeof(zantu::ProgramData));
  }
  machine::Memory& memory() { return pc.machine.memory(); }
  zantu::ProgramData& data() { return zantu::program(); }
  uint16_t cell(uint16_t segment, int row, int col) {  // 1-based
    return memory().read16(
        machine::Memory::linear(segment, static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2)));
  }
  // The characters of a row from col on, count cells.
  std::string chars(uint16_t segment, int row, int col, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(cell(segment, row, col + i) & 0xFF);
    return text;
  }

  machine::Pc pc;
};

}  // namespace testsupport
