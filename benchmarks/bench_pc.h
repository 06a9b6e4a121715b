// The PC the benchmarks run on: drive C: on a temporary folder, the program record
// and tables for /H (tableSize 800), and a counter on INT 21h.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "files/listing.h"
#include "machine/pc.h"
#include "machine/prompt.h"
#include "resident/program_data.h"

namespace benchsupport {

namespace fs = std::filesystem;

struct Bench {
  Bench() : root(makeRoot()), pc(options(root)) {
    prompt = std::make_unique<machine::Prompt>(*pc.dos);
    platform::setDataSegment(0x6000);
    pc.machine.memory().fill(machine::Memory::linear(0x6000, 0), 0, sizeof(zantu::ProgramData));
    zantu::ProgramData& d = zantu::program();
    d.startup.tableSize = 800;
    d.tree.treeTableSegment = 0x7000;  // 801 x 12 bytes
    d.listing.sortStackSegment = 0x7300;
    d.listing.fileTableSegment = 0x8000;  // 1,602 x 28 bytes
    d.tree.treeCacheEnabled = -1;
    d.tree.treeDrive.assign("C:");
    d.listing.filterSlots[0].assign("*");
    d.screen.normalAttr = 0x17;
    d.screen.inverseAttr = 0x71;
    d.screen.brightAttr = 0x1F;
    zantu::setOutputSegment(0xB800);
    pc.dos->setCurrentDrive('C');
    dos = pc.machine.vector(0x21);
    pc.machine.setVector(0x21,
                         pc.machine.installRom("INT 21h counter", [this](platform::Registers& r) {
                           ++dosCalls;
                           pc.machine.callFar(dos, r, "INT 21h");
                         }));
  }
  ~Bench() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  static fs::path makeRoot() {
    char pattern[] = "/tmp/zantu-bench-XXXXXX";
    fs::path p = mkdtemp(pattern);
    fs::create_directories(p / "c");
    return p;
  }
  static machine::PcOptions options(const fs::path& root) {
    machine::PcOptions o;
    o.folders['C'] = (root / "c").string();
    o.systemFolder = (root / "system").string();
    return o;
  }

  fs::path root;
  machine::Pc pc;
  std::unique_ptr<machine::Prompt> prompt;
  platform::FarPointer dos{};
  uint64_t dosCalls = 0;
};

}  // namespace benchsupport
