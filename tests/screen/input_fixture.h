// A PC with ZANTU's program record and a queue of keys and mouse events that the
// program receives whenever it looks for input and finds none.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "machine/bios/bios_data.h"
#include "resident/program_fixture.h"
#include "screen/input.h"
#include "screen/screen.h"

namespace testsupport {

// BIOS key words.
constexpr uint16_t kEnterWord = 0x1C0D, kEscWord = 0x011B, kSpaceWord = 0x3920,
                   kBackspaceWord = 0x0E08, kUpWord = 0x4800, kDownWord = 0x5000,
                   kLeftWord = 0x4B00, kRightWord = 0x4D00, kInsWord = 0x5200, kDelWord = 0x5300;

inline uint16_t charWord(char c) {
  return static_cast<uint16_t>(static_cast<uint8_t>(c));
}

struct InputFixture : ProgramFixture {
  explicit InputFixture(bool mouse = false) : ProgramFixture("vga", mouse) {
    zantu::setUpColours(common::Text(""));
    zantu::setOutputSegment(0xB800);
    zantu::setMousePresent(mouse ? 0xFFFF : 0);
    data().session.cursorBottomLine = 15;
    for (uint16_t n = 1; n <= 5; ++n) zantu::setMessageLine(n, "");
    pc.machine.setIdleHandler([this] { supply(); });
  }

  // The program gets these, one each time it waits: a key word, or an action.
  void keys(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) events.push_back([this, w] { pc.keyboard->store(w); });
  }
  void then(std::function<void()> action) { events.push_back(std::move(action)); }
  void type(const std::string& text) {
    for (char c : text) keys({charWord(c)});
  }
  void setShiftFlags(uint8_t flags) {
    machine::bios::setByte(memory(), machine::bios::kKeyboardFlags, flags);
  }

  // Waiting with nothing left to supply is fine for a while (type-ahead being
  // discarded, a wait for the clock); waiting for ever is a test failure.
  void supply() {
    if (events.empty()) {
      if (++idleWithoutInput > 100000) throw machine::Fault("the program waits for input");
      return;
    }
    idleWithoutInput = 0;
    auto next = std::move(events.front());
    events.pop_front();
    next();
  }

  int idleWithoutInput = 0;

  std::deque<std::function<void()>> events;
};

}  // namespace testsupport
