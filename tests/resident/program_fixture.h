// A PC for unit tests of ZANTU's code: the program record placed in free memory for
// tests that call the program's functions directly, and a DOS with the program files
// on Z: and a command prompt's process for tests that start ZANTU through EXEC.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "machine/core/memory.h"
#include "machine/core/pc.h"
#include "machine/prompt/prompt.h"
#include "resident/program_data.h"
#include "support/run_zantu.h"
#include "support/zantu_programs.h"

namespace testsupport {

constexpr uint16_t kTestDataSegment = 0x6000;

inline machine::PcOptions pcOptions(const std::string& adapter, bool mouse,
                                    const std::filesystem::path& home) {
  machine::PcOptions options;
  options.adapter = adapter;
  options.mouse = mouse;
  options.systemFolder = (home / "system").string();
  std::filesystem::create_directories(home / "c");
  options.folders['C'] = (home / "c").string();
  return options;
}

struct ProgramFixture {
  explicit ProgramFixture(const std::string& adapter = "vga", bool mouse = true)
      : home(makeTempFolder()), pc(withZantuPrograms(pcOptions(adapter, mouse, home))) {
    platform::setDataSegment(kTestDataSegment);
    memory().fill(machine::Memory::linear(kTestDataSegment, 0), 0, sizeof(zantu::ProgramData));
    // Looking for a key finds none unless the test's own idle step stores one.
    pc.machine.setIdleHandler([this] {
      if (onIdle) onIdle();
    });
  }
  ~ProgramFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }

  machine::Memory& memory() { return pc.machine.memory(); }
  zantu::ProgramData& data() { return zantu::program(); }
  uint16_t cell(uint16_t segment, int row, int col) {  // 1-based
    return memory().read16(
        machine::Memory::linear(segment, static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2)));
  }
  // The characters of count cells of a row from col on.
  std::string chars(uint16_t segment, int row, int col, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(cell(segment, row, col + i) & 0xFF);
    return text;
  }
  std::filesystem::path driveC() const { return home / "c"; }

  // A current process (the command prompt's), for calls that need a PSP and handles.
  void startProcess() {
    if (!prompt) prompt = std::make_unique<machine::Prompt>(*pc.dos);
  }

  // Starts ZANTU.EXE from a command prompt's process with the given command tail; the
  // exit code as EXEC gives it.
  int execZantu(const std::string& tail) {
    std::ofstream(home / "system" / "ZANTU.EXE", std::ios::binary) << "MZ";
    startProcess();
    uint16_t savedDs = pc.machine.dataSegment();
    int code = pc.dos->exec("Z:\\ZANTU.EXE", tail);
    platform::setDataSegment(savedDs);
    return code;
  }

  std::filesystem::path home;
  machine::Pc pc;
  std::unique_ptr<machine::Prompt> prompt;
  std::function<void()> onIdle;
};

}  // namespace testsupport
