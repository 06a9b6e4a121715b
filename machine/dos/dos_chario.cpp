// Character I/O: the console functions 01h–0Ch and the console handles. Keys
// come from INT 16h through the vector table, so every hook on it sees them;
// while a function waits for a key it calls the idle interrupt 28h (through its
// vector) with InDOS still set, as DOS does. Output goes through the BIOS
// teletype (INT 10h, AH = 0Eh); tabs become spaces up to the next multiple of 8
// of the column DOS counts itself.
#include <algorithm>

#include "machine/dos/dos.h"

namespace machine {

namespace {
constexpr uint8_t kBackspace = 0x08, kTab = 0x09, kLineFeed = 0x0A, kReturn = 0x0D, kEscape = 0x1B,
                  kBell = 0x07;
constexpr uint32_t kActivePage = 0x462;

// The control characters a typed line takes, shown as ^ and a letter (^Z, which ends
// console input, among them); not Tab, nor those DOS keeps for itself (^C break, ^N
// and ^P printer echo, ^S pause).
bool takenIntoLine(uint8_t ch) {
  return ch != kTab && ch != 0x03 && ch != 0x0E && ch != 0x10 && ch != 0x13;
}
}  // namespace

bool Dos::readKey(bool wait, uint16_t& key) {
  for (;;) {
    Registers regs{};
    regs.ax = 0x0100;
    machine_.interrupt(0x16, regs);
    if (!platform::zeroSet(regs)) {
      regs = Registers{};
      regs.ax = 0x0000;
      machine_.interrupt(0x16, regs);
      key = regs.ax;
      return true;
    }
    if (!wait) return false;
    Registers idle{};
    machine_.interrupt(0x28, idle);
    // Look once more: the idle handler or a hardware interrupt may have brought a key.
    regs = Registers{};
    regs.ax = 0x0100;
    machine_.interrupt(0x16, regs);
    if (platform::zeroSet(regs)) machine_.idle();
  }
}

// One character as 01h/07h/08h deliver it: an extended key gives 0, then its scan code.
uint8_t Dos::readChar(bool wait, bool& got) {
  got = true;
  if (pendingScan_ >= 0) {
    auto scan = static_cast<uint8_t>(pendingScan_);
    pendingScan_ = -1;
    return scan;
  }
  uint16_t key = 0;
  if (!readKey(wait, key)) {
    got = false;
    return 0;
  }
  uint8_t ch = platform::lowByte(key);
  if (ch == 0 || ch == 0xE0) {
    if (ch == 0xE0 && platform::highByte(key) == 0) return ch;
    pendingScan_ = platform::highByte(key);
    return 0;
  }
  return ch;
}

void Dos::writeChar(uint8_t ch) {
  uint8_t page = machine_.memory().read8(kActivePage);
  auto teletype = [&](uint8_t c) {
    Registers regs{};
    regs.ax = static_cast<uint16_t>(0x0E00 | c);
    regs.bx = static_cast<uint16_t>((page << 8) | 0x07);
    machine_.interrupt(0x10, regs);
    // DOS keeps its own idea of the column, for tabs.
    if (c == kReturn) {
      column_ = 0;
    } else if (c == kBackspace) {
      if (column_ > 0) --column_;
    } else if (c >= 0x20) {
      ++column_;
    }
  };
  if (ch != kTab) return teletype(ch);
  do {
    teletype(' ');
  } while (column_ % 8 != 0);
}

// Function 0Ah: the buffer holds its size, then DOS puts the count and the characters
// with CR at the end. Backspace erases, Esc clears the line, a full line beeps.
void Dos::readLine(uint32_t buffer) {
  Memory& memory = machine_.memory();
  uint8_t size = memory.read8(buffer);
  if (size == 0) return;
  std::string line;
  for (;;) {
    bool got = false;
    uint8_t ch = readChar(true, got);
    if (ch == 0) {  // an extended key: its scan code is not part of the line
      readChar(true, got);
      continue;
    }
    if (ch == kReturn) break;
    // The cells a character of the line takes on the screen are erased.
    auto erase = [this](uint8_t typed) {
      for (int cell = typed < 0x20 ? 2 : 1; cell > 0; --cell) {
        writeChar(kBackspace);
        writeChar(' ');
        writeChar(kBackspace);
      }
    };
    if (ch == kBackspace) {
      if (!line.empty()) {
        erase(static_cast<uint8_t>(line.back()));
        line.pop_back();
      }
    } else if (ch == kEscape) {
      for (char typed : line) erase(static_cast<uint8_t>(typed));
      line.clear();
    } else if (ch < 0x20 && !takenIntoLine(ch)) {
      // Not part of the line.
    } else if (line.size() + 1 < size) {
      line += static_cast<char>(ch);
      if (ch < 0x20) {
        writeChar('^');
        writeChar(static_cast<uint8_t>(ch + 0x40));
      } else {
        writeChar(ch);
      }
    } else {
      writeChar(kBell);
    }
  }
  writeChar(kReturn);
  memory.write8(buffer + 1, static_cast<uint8_t>(line.size()));
  memory.write(buffer + 2, line.data(), line.size());
  memory.write8(buffer + 2 + static_cast<uint32_t>(line.size()), kReturn);
}

// Reading a console handle: a whole line is read and handed out with CR LF.
uint16_t Dos::consoleRead(uint32_t buffer, uint16_t length) {
  if (consoleInput_.empty()) {
    uint8_t area[2 + 128] = {128};
    uint32_t scratch = linear(kSegment, kScratch + 0x100);
    machine_.memory().write(scratch, area, sizeof area);
    readLine(scratch);
    uint8_t count = machine_.memory().read8(scratch + 1);
    consoleInput_.assign(reinterpret_cast<const char*>(machine_.memory().at(scratch + 2, count)),
                         count);
    consoleInput_ += "\r\n";
    writeChar(kLineFeed);
  }
  auto n = static_cast<uint16_t>(std::min<size_t>(length, consoleInput_.size()));
  machine_.memory().write(buffer, consoleInput_.data(), n);
  consoleInput_.erase(0, n);
  return n;
}

void Dos::consoleWrite(uint32_t buffer, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i) writeChar(machine_.memory().read8(buffer + i));
}

void Dos::charService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  bool got = false;
  switch (function) {
    case 0x01: {
      uint8_t ch = readChar(true, got);
      if (ch != 0) writeChar(ch);
      platform::setLowByte(regs.ax, ch);
      return;
    }
    case 0x02:
      writeChar(platform::lowByte(regs.dx));
      return;
    case 0x06:
      if (platform::lowByte(regs.dx) != 0xFF) {
        writeChar(platform::lowByte(regs.dx));
        return;
      }
      {
        uint8_t ch = readChar(false, got);
        platform::setLowByte(regs.ax, got ? ch : 0);
        platform::setFlag(regs, platform::zeroFlag, !got);
      }
      return;
    case 0x07:
    case 0x08:
      platform::setLowByte(regs.ax, readChar(true, got));
      return;
    case 0x09: {
      for (uint16_t i = 0;; ++i) {
        if (i == 0xFFFF) throw Fault("a string for INT 21h 09h has no '$'");
        uint8_t ch = machine_.memory().read8(linear(regs.ds, static_cast<uint16_t>(regs.dx + i)));
        if (ch == '$') break;
        writeChar(ch);
      }
      platform::setLowByte(regs.ax, '$');
      return;
    }
    case 0x0A:
      readLine(linear(regs.ds, regs.dx));
      return;
    case 0x0B: {
      bool ready = pendingScan_ >= 0;
      if (!ready) {
        Registers look{};
        look.ax = 0x0100;
        machine_.interrupt(0x16, look);
        ready = !platform::zeroSet(look);
      }
      platform::setLowByte(regs.ax, ready ? 0xFF : 0x00);
      return;
    }
    case 0x0C: {
      pendingScan_ = -1;
      uint16_t key = 0;
      while (readKey(false, key)) {
      }
      uint8_t then = platform::lowByte(regs.ax);
      if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
        regs.ax = static_cast<uint16_t>((then << 8) | platform::lowByte(regs.ax));
        charService(regs);
        platform::setHighByte(regs.ax, 0x0C);
      }
      return;
    }
    default:
      unknownFunction(regs, "character");
  }
}

}  // namespace machine
