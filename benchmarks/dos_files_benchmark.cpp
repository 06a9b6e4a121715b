// The host time of whole file commands on the PC model's host-folder drive: a copy
// of 200 tagged files into a directory chosen in the tree, and a pack of a notes data
// file of 10,000 records, each with the DOS calls (INT 21h) it made; and the opening
// of a file through its alias among 1,000 long host names.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/copy_move.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "machine/fault.h"
#include "machine/pc.h"
#include "machine/prompt.h"
#include "notes/data_file_commands.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "screen/input.h"
#include "tree/tree_model.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEnter = 0x1C0D, kDown = 0x5000;

// A PC with drive C: on a temporary folder, the program record and its tables, a
// counter on INT 21h, and keys handed over once the screen stood still at a wait
// (Enter for a report that waits for any key).
struct Bench {
  Bench() : root(makeRoot()), pc(options(root)) {
    platform::setDataSegment(0x6000);
    pc.machine.memory().fill(machine::Memory::linear(0x6000, 0), 0, sizeof(zantu::ProgramData));
    zantu::ProgramData& d = zantu::program();
    d.startup.tableSize = 200;
    d.tree.treeTableSegment = 0x7000;
    d.listing.sortStackSegment = 0x7400;
    d.listing.fileTableSegment = 0x8000;
    d.tree.treeCacheEnabled = 0;
    d.tree.treeDrive.assign("C:");
    d.startup.programDir.assign("C:\\");
    d.listing.filterSlots[0].assign("*");
    d.listing.listHidden = -1;
    d.screen.normalAttr = 0x17;
    d.screen.inverseAttr = 0x71;
    d.screen.brightAttr = 0x1F;
    zantu::setOutputSegment(0xB800);
    for (uint16_t n = 1; n <= 5; ++n) zantu::setMessageLine(n, "");
    zantu::textLine(7).assign("Type <Enter> to confirm/accept");
    zantu::textLine(8).assign("Type any key to continue");
    pc.dos->setCurrentDrive('C');
    prompt = std::make_unique<machine::Prompt>(*pc.dos);
    platform::setDataSegment(0x6000);
    dos = pc.machine.vector(0x21);
    pc.machine.setVector(0x21,
                         pc.machine.installRom("INT 21h counter", [this](platform::Registers& r) {
                           ++dosCalls;
                           pc.machine.callFar(dos, r, "INT 21h");
                         }));
    pc.machine.setIdleHandler([this] { idle(); });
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
  std::string screen() {
    std::string text;
    for (uint16_t cell = 0; cell < 2000; ++cell) {
      text +=
          static_cast<char>(pc.machine.memory().read8(machine::Memory::linear(0xB800, cell * 2)));
      if (cell % 80 == 79) text += '\n';
    }
    return text;
  }
  void idle() {
    std::string now = screen();
    if (now != lastScreen) {
      lastScreen = now;
      stableLooks = 0;
      return;
    }
    if (++stableLooks < 20) return;
    if (keys.empty() && now.find("Type any key to continue") != std::string::npos) {
      keys.push_back(kEnter);
    }
    if (keys.empty()) {
      if (stableLooks > 100000) throw machine::Fault("the program waits for a key on:\n" + now);
      return;
    }
    lastScreen.clear();
    pc.keyboard->store(keys.front());
    keys.pop_front();
  }
  void list() {
    zantu::readDirectory(zantu::program().listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(zantu::program().listing.panelDir);
    zantu::closeNotesHandle();
    zantu::program().browser.currentFile = 1;
  }

  fs::path root;
  machine::Pc pc;
  std::unique_ptr<machine::Prompt> prompt;
  platform::FarPointer dos{};
  uint64_t dosCalls = 0;
  std::deque<uint16_t> keys;
  std::string lastScreen;
  int stableLooks = 0;
};

// 200 files of 2 KB in C:\, every one tagged, copied into C:\ARCHIVE (the second
// entry of the tree), which is emptied again between the runs.
void BM_CopyOf200Files(benchmark::State& state) {
  Bench b;
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d.DAT", i);
    std::ofstream(b.c() / name) << std::string(2048, static_cast<char>('a' + i % 26));
  }
  fs::create_directories(b.c() / "ARCHIVE");
  zantu::program().listing.panelDir.assign("C:\\");
  zantu::loadTree();
  zantu::program().tree.currentTreeEntry = 1;
  uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(b.c() / "ARCHIVE");
    fs::create_directories(b.c() / "ARCHIVE");
    b.list();
    for (uint16_t n = 1; n <= zantu::fileCount(); ++n) {
      zantu::FileEntry entry = zantu::fileEntry(n);
      entry.tag = zantu::tagMark;
      zantu::storeFileEntry(n, entry);
    }
    b.keys = {kDown, kEnter};
    uint64_t before = b.dosCalls;
    state.ResumeTiming();
    zantu::copyMoveCommand(zantu::commandCopy);
    calls += b.dosCalls - before;
  }
  state.counters["dos_calls"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
  if (fs::file_size(b.c() / "ARCHIVE" / "FILE0199.DAT") != 2048) {
    state.SkipWithError("the files were not copied");
  }
}
BENCHMARK(BM_CopyOf200Files)->Unit(benchmark::kMillisecond);

// A data file of 10,000 records, one in four of them garbage, packed by removing the
// garbage; it is written anew between the runs.
void BM_PackOf10000Records(benchmark::State& state) {
  Bench b;
  fs::create_directories(b.c() / "DOC");
  std::ofstream(b.c() / "DOC" / "A.TXT") << "a";
  std::string records;
  for (int i = 0; i < 10000; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%cN%06dTXT", i % 4 == 0 ? '*' : 'F', i);
    records += std::string(key) + "\r\nthe note of file " + std::to_string(i) + "\r\n";
  }
  zantu::program().listing.panelDir.assign("C:\\DOC\\");
  uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(b.c() / "DOC" / "DOC.NTZ", std::ios::binary | std::ios::trunc) << records;
    b.list();
    b.keys = {'g'};
    uint64_t before = b.dosCalls;
    state.ResumeTiming();
    zantu::packDataFile();
    calls += b.dosCalls - before;
  }
  state.counters["dos_calls"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
  if (fs::file_size(b.c() / "DOC" / "DOC.NTZ") >= records.size()) {
    state.SkipWithError("the data file was not packed");
  }
}
BENCHMARK(BM_PackOf10000Records)->Unit(benchmark::kMillisecond);

}  // namespace

// Opening files through their aliases in a folder of 1,000 long host names.
void BM_OpenThroughAliasIn1000LongNames(benchmark::State& state) {
  Bench b;
  for (int i = 0; i < 1000; ++i) {
    std::ofstream(b.c() / ("a long name number " + std::to_string(i) + ".text")) << i;
  }
  // A folder as a user has it: not changed in the last moments.
  fs::last_write_time(b.c(), fs::last_write_time(b.c()) - std::chrono::hours(1));
  machine::Drive& drive = *b.pc.dos->drive('C');
  std::vector<machine::DirEntry> entries;
  drive.list("", entries);
  size_t next = 0;
  for (auto _ : state) {
    std::shared_ptr<machine::FileData> file;
    if (drive.open(entries[next++ % entries.size()].name, false, file) != 0) {
      state.SkipWithError("an alias did not open");
      break;
    }
  }
}
BENCHMARK(BM_OpenThroughAliasIn1000LongNames)->Unit(benchmark::kMicrosecond);
