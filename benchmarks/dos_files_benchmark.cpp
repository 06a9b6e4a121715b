// The host time of whole file commands on the PC model's host-folder drive: a copy
// of 200 tagged files into a directory chosen in the tree, and a pack of a notes data
// file of 10,000 records, each with the DOS calls (INT 21h) it made; and the opening
// of a file through its alias among 1,000 long host names.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_pc.h"
#include "files/copy_move.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "machine/core/pc.h"
#include "notes/data_file_commands.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "screen/input.h"
#include "tree/tree_model.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEnter = benchsupport::Bench::kEnterKey, kDown = 0x5000;

// The plain-start PC, listing hidden files too.
struct Bench : benchsupport::PlainStartBench {
  Bench() { zantu::program().listing.listHidden = -1; }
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
    b.list("C:\\");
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
  uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(b.c() / "DOC" / "DOC.NTZ", std::ios::binary | std::ios::trunc) << records;
    b.list("C:\\DOC\\");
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
