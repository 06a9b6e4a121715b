// Finding the entry of the current directory in trees of 100, 400 and 799 directories
// (a full table with the root under /H). The current directory is the last directory
// of the tree, and a name shared by one directory in every group of 19: the worst
// place for a search that works out paths. Each reports the platform calls one search
// makes (far-memory reads and DOS calls: each costs the model one microsecond here,
// with the timer's interrupts held off so that only the search's own calls count).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_pc.h"
#include "platform/platform.h"
#include "tree/tree_model.h"

namespace {

using benchsupport::Bench;

constexpr int subdirectoriesPerGroup = 18;

zantu::TreeEntry entryNamed(const char* name, int16_t level) {
  zantu::TreeEntry entry{};
  std::memset(entry.name, ' ', 8);
  std::memcpy(entry.name, name, std::strlen(name));
  entry.level = level;
  return entry;
}

// The table: the root, then groups T1 (S1 ... S18), T2 (S1 ... S18) ... with count
// directories in all. Only the last S directory is made on the drive and made
// current. Its entry number is the result.
uint16_t storeGroups(Bench& b, int count) {
  zantu::storeTreeEntry(1, entryNamed("C:\\", 0));
  uint16_t index = 1, current = 1;
  std::string currentGroup, currentName;
  char group[9] = "", name[9];
  for (int made = 0, s = subdirectoriesPerGroup; made < count; ++made) {
    if (s == subdirectoriesPerGroup) {
      std::snprintf(group, sizeof group, "T%d", index / (subdirectoriesPerGroup + 1) + 1);
      zantu::storeTreeEntry(++index, entryNamed(group, 1));
      s = 0;
      continue;
    }
    std::snprintf(name, sizeof name, "S%d", ++s);
    zantu::storeTreeEntry(++index, entryNamed(name, 2));
    current = index;
    currentGroup = group;
    currentName = name;
  }
  zantu::program().tree.entryCount = index;
  benchsupport::fs::create_directories(b.root / "c" / currentGroup / currentName);
  std::string command = "CD \\";
  b.prompt->execute(command.append(currentGroup).append("\\").append(currentName));
  return current;
}

void BM_FindCurrentInTree(benchmark::State& state) {
  Bench b;
  uint16_t expected = storeGroups(b, static_cast<int>(state.range(0)));
  b.pc.machine.setCallCost(1);
  platform::disableInterrupts();
  uint64_t before = b.pc.machine.now();
  int16_t found = zantu::findCurrentInTree();
  state.counters["platform_calls"] = static_cast<double>(b.pc.machine.now() - before);
  for (auto _ : state) benchmark::DoNotOptimize(zantu::findCurrentInTree());
  if (found != expected) state.SkipWithError("the current directory was not found");
}
BENCHMARK(BM_FindCurrentInTree)->Arg(100)->Arg(400)->Arg(799)->Unit(benchmark::kMicrosecond);

}  // namespace
