// The disk work of the notes on the PC model: packing a data file of 10,000 records,
// and copying 200 files with and without notes. Each reports the DOS calls (INT 21h)
// it made, with the reads, writes and commits among them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "files/copy_move.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "machine/fault.h"
#include "machine/keyboard_bios.h"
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
// counter on INT 21h and a queue of keys given one at a time when the program waits.
struct Bench {
  Bench() : root(makeRoot()), pc(options(root)) {
    prompt = std::make_unique<machine::Prompt>(*pc.dos);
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
    d.screen.normalAttr = 0x17;
    d.screen.inverseAttr = 0x71;
    d.screen.brightAttr = 0x1F;
    zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    zantu::setOutputSegment(0xB800);
    pc.dos->setCurrentDrive('C');
    pc.machine.setIdleHandler([this] {
      // A box drawn empties the keyboard buffer: a key goes in once the screen stood
      // still over many looks, a real wait. A report waiting for any key gets Enter.
      std::string now = screen();
      if (now != lastScreen) {
        lastScreen = now;
        stableLooks = 0;
        return;
      }
      if (++stableLooks < 20) return;
      if (keys.empty() && now.find("Type any key to continue") != std::string::npos)
        keys.push_back(kEnter);
      if (keys.empty()) {
        if (++idleWithoutKey > 100000) throw machine::Fault("waits for a key:\n" + now);
        return;
      }
      idleWithoutKey = 0;
      lastScreen.clear();
      pc.keyboard->store(keys.front());
      keys.pop_front();
    });
    dos = pc.machine.vector(0x21);
    pc.machine.setVector(0x21,
                         pc.machine.installRom("INT 21h counter", [this](platform::Registers& r) {
                           ++dosCalls;
                           uint8_t function = static_cast<uint8_t>(r.ax >> 8);
                           if (function == 0x3F) ++reads;
                           if (function == 0x40) ++writes;
                           if (function == 0x45) ++commits;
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
  std::string screen() {
    std::string text;
    for (uint16_t cell = 0; cell < 2000; ++cell) {
      text += static_cast<char>(pc.machine.memory().read8(
          machine::Memory::linear(0xB800, static_cast<uint16_t>(cell * 2))));
      if (cell % 80 == 79) text += '\n';
    }
    return text;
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

  fs::path root;
  machine::Pc pc;
  std::unique_ptr<machine::Prompt> prompt;
  platform::FarPointer dos{};
  std::deque<uint16_t> keys;
  uint64_t dosCalls = 0, reads = 0, writes = 0, commits = 0;
  int idleWithoutKey = 0, stableLooks = 0;
  std::string lastScreen;
};

struct Counts {
  uint64_t calls, reads, writes, commits;
};

Counts countsOf(const Bench& b) {
  return Counts{b.dosCalls, b.reads, b.writes, b.commits};
}

void report(benchmark::State& state, const Bench& b, const Counts& before) {
  auto per = [](uint64_t n) {
    return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
  };
  state.counters["dos_calls"] = per(b.dosCalls - before.calls);
  state.counters["reads"] = per(b.reads - before.reads);
  state.counters["writes"] = per(b.writes - before.writes);
  state.counters["commits"] = per(b.commits - before.commits);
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
