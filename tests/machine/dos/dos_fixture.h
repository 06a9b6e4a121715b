// A bare machine with DOS, a BIOS stand-in for INT 10h (teletype into a string) and
// INT 16h (a queue of key words), a host folder made by the test as C: (and a second
// one as D:), and a root process whose PSP block holds the buffers the tests pass.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/dos/dos.h"
#include "machine/drives/host_folder_drive.h"
#include "support/run_zantu.h"

namespace dostest {

using machine::Dos;
using platform::Registers;

// Ends a test program's wait when the test has no more keys for it.
struct NoMoreKeys {};

// A drive that is not ready (a diskette drive without a diskette), or, when protected,
// ready but write protected.
class FailingDrive : public machine::Drive {
 public:
  explicit FailingDrive(bool writeProtected) : protected_(writeProtected) {}
  bool removable() const override { return true; }
  uint16_t ready() override { return protected_ ? 0 : machine::dos_error::kNotReady; }
  uint16_t list(const std::string&, std::vector<machine::DirEntry>&) override { return ready(); }
  uint16_t stat(const std::string&, machine::DirEntry&) override {
    return protected_ ? machine::dos_error::kFileNotFound : machine::dos_error::kNotReady;
  }
  uint16_t open(const std::string&, bool, std::shared_ptr<machine::FileData>&) override {
    return failure();
  }
  uint16_t create(const std::string&, uint8_t, std::shared_ptr<machine::FileData>&) override {
    return failure();
  }
  uint16_t remove(const std::string&) override { return failure(); }
  uint16_t rename(const std::string&, const std::string&) override { return failure(); }
  uint16_t makeDirectory(const std::string&) override { return failure(); }
  uint16_t removeDirectory(const std::string&) override { return failure(); }
  uint16_t setAttributes(const std::string&, uint8_t) override { return failure(); }
  uint16_t space(Space&) override { return ready(); }
  uint16_t volumeLabel(std::string&) override { return ready(); }
  uint16_t setVolumeLabel(const std::string&) override { return failure(); }

 private:
  uint16_t failure() {
    return protected_ ? machine::dos_error::kWriteProtected : machine::dos_error::kNotReady;
  }
  bool protected_;
};

class DosTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kParagraphs = 0x1000;  // 64 KB: room for the test's buffers

  DosTest() : dos(machine) {
    folder = testsupport::makeTempFolder("zantu-dos-");
    std::filesystem::create_directories(folder / "c");
    std::filesystem::create_directories(folder / "d");
    dos.mount('C', std::make_shared<machine::HostFolderDrive>(folder / "c"));
    dos.mount('D', std::make_shared<machine::HostFolderDrive>(folder / "d"));
    machine.setVector(0x10, machine.installRom("test video", [this](Registers& r) {
      if (platform::highByte(r.ax) == 0x0E) screen += static_cast<char>(platform::lowByte(r.ax));
    }));
    machine.setVector(0x16, machine.installRom("test keyboard", [this](Registers& r) {
      uint8_t function = platform::highByte(r.ax);
      if (function == 0x01) {
        platform::setFlag(r, platform::zeroFlag, keys.empty());
        if (!keys.empty()) r.ax = keys.front();
      } else if (function == 0x00) {
        if (keys.empty()) throw machine::Fault("test keyboard read with no key");
        r.ax = keys.front();
        keys.pop_front();
      }
    }));
    machine.setIdleHandler([this] {
      ++idles;
      if (later.empty()) throw NoMoreKeys{};
      keys.push_back(later.front());
      later.pop_front();
    });
    psp = dos.createRootProcess("TEST", kParagraphs, {"PATH=Z:\\", "TEST=1"}, "C:\\TEST.COM");
  }
  ~DosTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  Registers call(Registers regs) {
    machine.interrupt(0x21, regs);
    return regs;
  }
  // AH = function (AL in the low byte of ax), DS:DX = text placed at offset 0x200 of the PSP.
  Registers callWith(uint16_t ax, const std::string& text, Registers regs = {}) {
    put(0x200, text + std::string(1, '\0'));
    regs.ax = ax;
    regs.ds = psp;
    regs.dx = 0x200;
    return call(regs);
  }
  void put(uint16_t offset, const std::string& bytes) {
    machine.memory().write(machine::Memory::linear(psp, offset), bytes.data(), bytes.size());
  }
  std::string get(uint16_t offset, size_t length) {
    std::string bytes(length, '\0');
    machine.memory().read(machine::Memory::linear(psp, offset), bytes.data(), length);
    return bytes;
  }
  std::filesystem::path host(const std::string& relative) { return folder / "c" / relative; }
  void writeHost(const std::string& relative, const std::string& contents) {
    std::filesystem::create_directories(host(relative).parent_path());
    std::ofstream(host(relative), std::ios::binary) << contents;
  }
  std::string readHost(const std::string& relative) {
    return testsupport::readWholeFile(host(relative));
  }
  static bool failed(const Registers& r) { return platform::carrySet(r); }
  // Carry set with this error, or 0 when the call succeeded.
  static uint16_t error(const Registers& r) { return platform::carrySet(r) ? r.ax : 0; }

  machine::Machine machine;
  Dos dos;
  std::filesystem::path folder;
  uint16_t psp = 0;
  std::string screen;
  std::deque<uint16_t> keys;   // in the BIOS buffer
  std::deque<uint16_t> later;  // handed over one at a time when DOS waits
  int idles = 0;
};

}  // namespace dostest
