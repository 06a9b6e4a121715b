// What the front end's poll handler costs each call of running code: a loop of BIOS data
// area reads (as a program polling the tick count makes them), without a handler and with
// one that looks at the real clock as the terminal's does; reports the handler's calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "machine/core/pc.h"
#include "platform/platform.h"

namespace {

void BM_PolledCalls(benchmark::State& state) {
  machine::PcOptions options;
  options.folders.emplace('C', std::string("."));
  machine::Pc pc(options);
  bool withHandler = state.range(0) != 0;
  uint64_t polls = 0;
  auto lastLook = std::chrono::steady_clock::now();
  if (withHandler) {
    pc.machine.setPollHandler([&] {
      ++polls;
      auto now = std::chrono::steady_clock::now();
      if (now - lastLook >= std::chrono::milliseconds(2)) lastLook = now;
    });
  }
  uint64_t calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(platform::peekWord(0x40, 0x6C));
    calls += 1000;
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["polls"] = static_cast<double>(polls);
  state.SetItemsProcessed(static_cast<int64_t>(calls));
}
BENCHMARK(BM_PolledCalls)->Arg(0)->Arg(1);

}  // namespace
