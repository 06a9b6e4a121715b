// The PC the benchmarks run on: drive C: on a temporary folder, the program record
// and tables for /H (tableSize 800), a counter on INT 21h (all calls and each
// function) and, for commands that ask questions, a queue of keys; and the same PC
// set up as a plain start.
#pragma once

#include <unistd.h>

#include <array>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "files/listing.h"
#include "machine/bios/keyboard_bios.h"
#include "machine/core/fault.h"
#include "machine/core/pc.h"
#include "machine/prompt/prompt.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "resident/startup.h"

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
                           ++dosFunctions[r.ax >> 8];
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

  fs::path c() const { return root / "c"; }

  // The 25 rows of the text screen at B800h, each ended by '\n'.
  std::string screen() {
    std::string text;
    for (uint16_t cell = 0; cell < 2000; ++cell) {
      text += static_cast<char>(pc.machine.memory().read8(
          machine::Memory::linear(0xB800, static_cast<uint16_t>(cell * 2))));
      if (cell % 80 == 79) text += '\n';
    }
    return text;
  }

  // From now on the program gets the keys of the queue, one each time it waits. A box
  // drawn empties the keyboard buffer: a key goes in once the screen stood still over
  // many looks, a real wait. A report waiting for any key gets Enter.
  void giveKeysWhenWaiting() {
    pc.machine.setIdleHandler([this] {
      std::string now = screen();
      if (now != lastScreen) {
        lastScreen = now;
        stableLooks = 0;
        return;
      }
      if (++stableLooks < 20) return;
      if (keys.empty() && now.find("Type any key to continue") != std::string::npos)
        keys.push_back(kEnterKey);
      if (keys.empty()) {
        if (++idleWithoutKey > 100000) throw machine::Fault("waits for a key:\n" + now);
        return;
      }
      idleWithoutKey = 0;
      lastScreen.clear();
      pc.keyboard->store(keys.front());
      keys.pop_front();
    });
  }

  static constexpr uint16_t kEnterKey = 0x1C0D;

  fs::path root;
  machine::Pc pc;
  std::unique_ptr<machine::Prompt> prompt;
  platform::FarPointer dos{};
  uint64_t dosCalls = 0;
  std::array<uint64_t, 256> dosFunctions{};  // by the function number in AH
  std::deque<uint16_t> keys;
  int idleWithoutKey = 0, stableLooks = 0;
  std::string lastScreen;
};

// The benchmark PC with the table size and settings of a plain start (tableSize
// 200, no tree cache, the program on C:\), the standard hints, and keys given to the
// program when it waits.
struct PlainStartBench : Bench {
  PlainStartBench() {
    zantu::ProgramData& d = zantu::program();
    d.startup.tableSize = 200;
    d.tree.treeCacheEnabled = 0;
    d.startup.programDir.assign("C:\\");
    zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    giveKeysWhenWaiting();
  }
  // Lists dir (C:\NAME\) as the file panel does: read, sort by name, index.
  void list(const char* dir) {
    zantu::program().listing.panelDir.assign(dir);
    zantu::readDirectory(zantu::program().listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(zantu::program().listing.panelDir);
    zantu::closeNotesHandle();
    zantu::program().browser.currentFile = 1;
  }
};

}  // namespace benchsupport
