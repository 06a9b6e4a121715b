// `zantu notes search -r` over 10,000 notes in 1,000 directories of a host folder (ten
// noted files each), against the floor: one read of each data file through the same
// drive of the PC model.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_pc.h"
#include "frontend/notes_command.h"
#include "machine/core/pc.h"
#include "machine/drives/drive.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDirectories = 1000, kFilesEach = 10;

// The folder, made once for every benchmark of this file.
struct NotesTree {
  NotesTree() : home(benchsupport::Bench::makeRoot()) {
    options.systemFolder = (home / "system").string();
    options.folders['C'] = (home / "c").string();
    for (int d = 0; d < kDirectories; ++d) {
      char dir[16];
      std::snprintf(dir, sizeof dir, "D%04d", d);
      fs::path folder = home / "c" / dir;
      fs::create_directories(folder);
      std::string data;
      for (int f = 0; f < kFilesEach; ++f) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%04d", f);
        std::ofstream(folder / (std::string(name) + ".TXT")) << "x";
        char text[64];
        std::snprintf(text, sizeof text, "note %d of directory %d%s", f, d,
                      d == 500 && f == 5 ? " with the needle" : "");
        data +=
            std::string(name).append(8 - std::string(name).size(), ' ') + "TXT\r\n" + text + "\r\n";
      }
      std::ofstream(folder / (std::string(dir) + ".NTZ"), std::ios::binary) << data;
    }
  }
  ~NotesTree() { fs::remove_all(home); }
  fs::path home;
  machine::PcOptions options;
};

NotesTree& tree() {
  static NotesTree t;
  return t;
}

void BM_NotesSearchRecursive(benchmark::State& state) {
  NotesTree& t = tree();
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out, err;
    int code =
        frontend::runNotesCommand(t.options, {"search", "needle", "C:\\", "-r"}, in, out, err);
    if (code != 0 || out.str().find("FILE0005.TXT") == std::string::npos) {
      state.SkipWithError(("search failed: " + err.str()).c_str());
      break;
    }
  }
  state.counters["notes"] = kDirectories * kFilesEach;
}
BENCHMARK(BM_NotesSearchRecursive)->Unit(benchmark::kMillisecond);

// The floor: a PC is built and every data file is opened and read once, whole.
void BM_ReadEveryDataFileOnce(benchmark::State& state) {
  NotesTree& t = tree();
  for (auto _ : state) {
    machine::Pc pc(t.options);
    machine::Drive* drive = pc.dos->drive('C');
    std::vector<char> buffer(4096);
    uint64_t bytes = 0;
    for (int d = 0; d < kDirectories; ++d) {
      char path[32];
      std::snprintf(path, sizeof path, "D%04d\\D%04d.NTZ", d, d);
      std::shared_ptr<machine::FileData> file;
      if (drive->open(path, false, file) != 0) {
        state.SkipWithError("a data file cannot be opened");
        return;
      }
      uint32_t done = 0;
      file->read(0, buffer.data(), static_cast<uint32_t>(buffer.size()), done);
      bytes += done;
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadEveryDataFileOnce)->Unit(benchmark::kMillisecond);

}  // namespace
