// Reading, sorting and drawing a directory of 1,600 files, and loading a cached tree of
// 800 entries, on the PC model; each reports the DOS calls (INT 21h) it made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_pc.h"
#include "files/browser.h"
#include "files/listing.h"
#include "tree/tree_model.h"

namespace {

namespace fs = std::filesystem;

using benchsupport::Bench;

void directoryOf1600Files(Bench& b) {
  fs::create_directories(b.root / "c" / "BIG");
  for (int i = 0; i < 1600; ++i) {
    char name[16];
    // 7919 shares no factor with 10000, so the 1,600 names differ and none overwrites another: i =
    // 1 gives F7919.001, i = 2 gives F5838.002. The names come out of order, which leaves the
    // sorts work to do.
    std::snprintf(name, sizeof name, "F%04d.%03d", (i * 7919) % 10000, i % 1000);
    std::ofstream(b.root / "c" / "BIG" / name) << i;
  }
}

// before has to be read after the setup, since the difference is divided by the iterations and
// setup calls would raise the average.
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
  // Taken after the directory is read, so the reading stays out of the count. PauseTiming stops
  // the clock but not dosCalls: calls made by the untimed sort are still counted.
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
    // Each sort starts from the order the other left, so neither meets a list it has just sorted.
    // The reported time is that of both together.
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
    // One iteration is 16 calls, for 800 to 815, so the time is for the whole window and not for
    // one line.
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
  // The cache file is a plain row of 12-byte entries, the size bench_pc.h reserves for each in the
  // tree table.
  cache.append(reinterpret_cast<const char*>(&entry), 12);
  for (int i = 1; i < 800; ++i) {
    char name[9];
    // D and seven digits fill the 8 bytes of the name exactly; the ninth byte holds the
    // terminator, which is not copied.
    std::snprintf(name, sizeof name, "D%07d", i);
    std::memcpy(entry.name, name, 8);
    // Odd i gives level 1 and even i level 2, so D0000002 lies below D0000001. The last two
    // entries, 798 and 799, get flags 0.
    entry.level = static_cast<int16_t>(2 - i % 2);  // directories with one child each
    entry.flags = static_cast<uint16_t>(i < 798 ? 0x0001 | (i % 2 ? 0x4000 : 0) : 0);
    cache.append(reinterpret_cast<const char*>(&entry), 12);
  }
  std::ofstream(b.root / "c" / "TREEINFO.ZTC", std::ios::binary) << cache;
  uint64_t before = b.dosCalls;
  for (auto _ : state) zantu::loadTree();
  report(state, b, before);
  // The drive has no directories of its own, so a tree read from the disk could not reach 800
  // entries.
  if (zantu::treeEntryCount() != 800) state.SkipWithError("the cache was not used");
}
BENCHMARK(BM_LoadCachedTree800)->Unit(benchmark::kMicrosecond);

}  // namespace
