// The disk work of the notes on the PC model: packing a data file of 10,000 records,
// and copying 200 files with and without notes. Each reports the DOS calls (INT 21h)
// it made, with the reads, writes and commits among them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_pc.h"
#include "files/copy_move.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "notes/data_file_commands.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "screen/input.h"
#include "tree/tree_model.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEnter = benchsupport::Bench::kEnterKey, kDown = 0x5000;

// The plain-start PC, with the reads, writes and commits among its DOS calls.
struct Bench : benchsupport::PlainStartBench {
  uint64_t reads() const { return dosFunctions[0x3F]; }
  uint64_t writes() const { return dosFunctions[0x40]; }
  uint64_t commits() const { return dosFunctions[0x45]; }
};

struct Counts {
  uint64_t calls, reads, writes, commits;
};

Counts countsOf(const Bench& b) {
  return Counts{b.dosCalls, b.reads(), b.writes(), b.commits()};
}

void report(benchmark::State& state, const Bench& b, const Counts& before) {
  auto per = [](uint64_t n) {
    return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
  };
  state.counters["dos_calls"] = per(b.dosCalls - before.calls);
  state.counters["reads"] = per(b.reads() - before.reads);
  state.counters["writes"] = per(b.writes() - before.writes);
  state.counters["commits"] = per(b.commits() - before.commits);
}

std::string wholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string record(const std::string& key, const std::string& text) {
  return key + "\r\n" + text + "\r\n";
}

// 10,000 records: 8,400 for the 100 listed files, each noted 84 times (all but the
// last of each superseded and marked as garbage by the index), and 1,600 for files
// that are not listed, which the pack keeps.
std::string tenThousandRecords(Bench& b) {
  std::string bytes;
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 100; ++i) {
      char key[12];
      if (round < 84) {
        std::snprintf(key, sizeof key, "FILE%04dTXT", i);
      } else {
        std::snprintf(key, sizeof key, "GONE%04dTXT", i + 100 * round);
      }
      bytes += record(key, "note " + std::to_string(round) + " of file " + std::to_string(i));
    }
  }
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d.TXT", i);
    std::ofstream(b.c() / "DOC" / name) << i;
  }
  return bytes;
}

// "remove Garbage notes" over 10,000 records; reports the size of one read pass and
// one write pass in 4,096-byte windows beside the calls.
void BM_PackGarbageOf10000Records(benchmark::State& state) {
  Bench b;
  fs::create_directories(b.c() / "DOC");
  std::string bytes = tenThousandRecords(b);
  std::ofstream(b.c() / "DOC" / "DOC.NTZ", std::ios::binary) << bytes;
  b.list("C:\\DOC\\");
  std::string marked = wholeFile(b.c() / "DOC" / "DOC.NTZ");
  Counts before = countsOf(b);
  uint64_t packedBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(b.c() / "DOC" / "DOC.NTZ", std::ios::binary) << marked;
    b.keys.push_back('g');
    state.ResumeTiming();
    zantu::packDataFile();
    state.PauseTiming();
    packedBytes = fs::file_size(b.c() / "DOC" / "DOC.NTZ");
    state.ResumeTiming();
  }
  report(state, b, before);
  state.counters["one_pass_calls"] =
      static_cast<double>((marked.size() + 4095) / 4096 + (packedBytes + 4095) / 4096);
  if (packedBytes == 0 || packedBytes >= marked.size()) state.SkipWithError("nothing was packed");
}
BENCHMARK(BM_PackGarbageOf10000Records)->Unit(benchmark::kMillisecond);

// Copy of the 200 tagged files of C:\SRC\ into C:\DST\, with a note each (range 1) or
// without any (range 0).
void BM_Copy200Files(benchmark::State& state) {
  Bench b;
  const bool noted = state.range(0) != 0;
  fs::create_directories(b.c() / "DST");
  fs::create_directories(b.c() / "SRC");
  std::string notes;
  for (int i = 0; i < 200; ++i) {
    char name[16], key[12];
    std::snprintf(name, sizeof name, "F%04d.DAT", i);
    std::snprintf(key, sizeof key, "F%04d   DAT", i);
    std::ofstream(b.c() / "SRC" / name) << std::string(100, 'd');
    notes += record(key, "the note of file " + std::to_string(i));
  }
  if (noted) std::ofstream(b.c() / "SRC" / "SRC.NTZ", std::ios::binary) << notes;
  zantu::loadTree();
  b.list("C:\\SRC\\");
  Counts before = countsOf(b);
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& e : fs::directory_iterator(b.c() / "DST")) fs::remove(e.path());
    for (uint16_t n = 1; n <= zantu::fileCount(); ++n) {
      zantu::FileEntry entry = zantu::fileEntry(n);
      if (entry.ext[0] == 'D') zantu::setTag(n, zantu::tagMark);
    }
    // The tree: C:\, DST, SRC. DST is the target.
    b.keys = {kDown, kEnter};
    state.ResumeTiming();
    zantu::copyMoveCommand(zantu::commandCopy);
  }
  report(state, b, before);
  size_t copied = 0;
  for (const auto& e : fs::directory_iterator(b.c() / "DST"))
    copied += e.path().extension() == ".DAT";
  if (copied != 200) state.SkipWithError("not every file was copied");
  if (noted && !fs::exists(b.c() / "DST" / "DST.NTZ")) state.SkipWithError("no note was carried");
}
BENCHMARK(BM_Copy200Files)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
