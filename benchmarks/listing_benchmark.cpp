// Reading, sorting and drawing a directory of 1,600 files, and loading a cached tree of
// 800 entries, on the PC model; each reports the DOS calls (INT 21h) it made.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "files/browser.h"
#include "files/listing.h"
#include "machine/pc.h"
#include "machine/prompt.h"
#include "resident/program_data.h"
#include "tree/tree_model.h"

namespace {

namespace fs = std::filesystem;

// A PC with drive C: on a temporary folder, the program record and tables for
// /H (tableSize 800), and a counter on INT 21h.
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

void directoryOf1600Files(Bench& b) {
  fs::create_directories(b.root / "c" / "BIG");
  for (int i = 0; i < 1600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.%03d", (i * 7919) % 10000, i % 1000);
    std::ofstream(b.root / "c" / "BIG" / name) << i;
  }
}

void report(benchmark::State& state, const Bench& b, uint64_t before) {
  state.counters["dos_calls"] = benchmark::Counter(static_cast<double>(b.dosCalls - before),
                                                   benchmark::Counter::kAvgIterations);
}

void BM_ReadDirectory1600(benchmark::State& state) {
  Bench b;
  directoryOf1600Files(b);
  common::Text dir("C:\\BIG\\");
  uint64_t before = b.dosCalls;
  for (auto _ : state) zantu::readDirectory(dir);
  report(state, b, before);
  if (zantu::fileCount() != 1600) state.SkipWithError("not all files were read");
}
BENCHMARK(BM_ReadDirectory1600)->Unit(benchmark::kMillisecond);

void BM_SortByName1600(benchmark::State& state) {
  Bench b;
  directoryOf1600Files(b);
  common::Text dir("C:\\BIG\\");
  zantu::readDirectory(dir);
  uint64_t before = b.dosCalls;
  for (auto _ : state) {
    state.PauseTiming();
    zantu::sortByDate();  // a different order to start from each time
    state.ResumeTiming();
    zantu::sortByName();
  }
  report(state, b, before);
}
BENCHMARK(BM_SortByName1600)->Unit(benchmark::kMillisecond);

void BM_SortByExtensionAndDate1600(benchmark::State& state) {
  Bench b;
  directoryOf1600Files(b);
  zantu::readDirectory(common::Text("C:\\BIG\\"));
  uint64_t before = b.dosCalls;
  for (auto _ : state) {
    zantu::sortByExtension();
    zantu::sortByDate();
  }
  report(state, b, before);
}
BENCHMARK(BM_SortByExtensionAndDate1600)->Unit(benchmark::kMillisecond);

void BM_DrawFileWindow(benchmark::State& state) {
  Bench b;
  directoryOf1600Files(b);
  zantu::readDirectory(common::Text("C:\\BIG\\"));
  zantu::sortByName();
  uint64_t before = b.dosCalls;
  for (auto _ : state) {
    for (int16_t row = 0; row < 16; ++row) {
      zantu::drawFileLine(static_cast<uint16_t>(800 + row), static_cast<int16_t>(8 + row),
                          row == 3);
    }
  }
  report(state, b, before);
}
BENCHMARK(BM_DrawFileWindow)->Unit(benchmark::kMicrosecond);

void BM_LoadCachedTree800(benchmark::State& state) {
  Bench b;
  std::string cache;
  zantu::TreeEntry entry{};
  std::memcpy(entry.name, "C:\\     ", 8);
  cache.append(reinterpret_cast<const char*>(&entry), 12);
  for (int i = 1; i < 800; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "D%07d", i);
    std::memcpy(entry.name, name, 8);
    entry.level = static_cast<int16_t>(2 - i % 2);  // directories with one child each
    entry.flags = static_cast<uint16_t>(i < 798 ? 0x0001 | (i % 2 ? 0x4000 : 0) : 0);
    cache.append(reinterpret_cast<const char*>(&entry), 12);
  }
  std::ofstream(b.root / "c" / "TREEINFO.ZTC", std::ios::binary) << cache;
  uint64_t before = b.dosCalls;
  for (auto _ : state) zantu::loadTree();
  report(state, b, before);
  if (zantu::treeEntryCount() != 800) state.SkipWithError("the cache was not used");
}
BENCHMARK(BM_LoadCachedTree800)->Unit(benchmark::kMicrosecond);

}  // namespace
