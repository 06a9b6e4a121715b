// Keys for ZANTU's code under a fuzz run: the run's own keys one at a time whenever
// the program looks for a key and finds none, then Esc and Enter by turns. A program
// still looking after that many more keys would hang a user: a fault.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <deque>
#include <string>

#include "files/table_fixture.h"
#include "machine/core/fault.h"

namespace fuzzsupport {

// BIOS key words: Esc, Enter, the cursor keys, Home, End, PgUp, PgDn, Space, Tab, letters.
constexpr std::array<uint16_t, 16> kKeyWords = {0x011B, 0x1C0D, 0x4800, 0x5000, 0x4B00, 0x4D00,
                                                0x4700, 0x4F00, 0x4900, 0x5100, 0x3920, 0x0F09,
                                                0x1579, 0x316E, 0x2267, 0x1E61};
constexpr int kKeysAfterTheRun = 400;

// Takes up to count keys from the input and gives them to the fixture's program.
inline void feedKeys(testsupport::TableFixture& fixture, FuzzedDataProvider& input, int count) {
  auto keys = std::make_shared<std::deque<uint16_t>>();
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    keys->push_back(kKeyWords[input.ConsumeIntegralInRange<size_t>(0, kKeyWords.size() - 1)]);
  }
  auto extra = std::make_shared<int>(0);
  fixture.onIdle = [&fixture, keys, extra] {
    uint16_t word;
    if (!keys->empty()) {
      word = keys->front();
      keys->pop_front();
    } else {
      if (++*extra > kKeysAfterTheRun) throw machine::Fault("the program never stops asking");
      word = *extra % 2 ? kKeyWords[0] : kKeyWords[1];
    }
    fixture.pc.keyboard->store(word);
  };
}

}  // namespace fuzzsupport
