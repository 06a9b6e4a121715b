#include "machine/prompt/utilities.h"

#include <cctype>
#include <string>

#include "machine/bios/bios_data.h"
#include "machine/core/machine.h"

namespace machine::utilities {

namespace {

// Offsets in the program's own block.
constexpr uint16_t kTail = 0x80, kText = 0x100;

// The calls a small program makes, through the vectors, with its buffers in its own block.
class Program {
 public:
  Program() : machine_(Machine::current()), psp_(machine_.dataSegment()) {}

  Memory& memory() { return machine_.memory(); }

  Registers call(uint8_t number, Registers regs) {
    machine_.interrupt(number, regs);
    return regs;
  }
  Registers call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers regs{};
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    return call(number, regs);
  }
  // A DOS call with DS:DX at an offset of the program's block.
  Registers dos(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Registers regs{};
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    regs.ds = psp_;
    return call(0x21, regs);
  }

  // Standard output through DOS.
  void print(const std::string& text) {
    for (size_t at = 0; at < text.size(); at += 256) {
      std::string piece = text.substr(at, 256);
      memory().write(Memory::linear(psp_, kText), piece.data(), piece.size());
      dos(0x4000, 1, static_cast<uint16_t>(piece.size()), kText);
    }
  }

  // The command tail, upper case, without blanks at either end.
  std::string tail() {
    uint8_t length = memory().read8(Memory::linear(psp_, kTail));
    std::string text;
    for (uint8_t i = 0; i < length && i < 127; ++i) {
      auto c = static_cast<unsigned char>(memory().read8(Memory::linear(psp_, kTail + 1 + i)));
      if (c == '\r') break;
      text += static_cast<char>(std::toupper(c));
    }
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
  }

  uint16_t readKey() { return call(0x16, 0x0000).ax; }

  uint8_t videoMode() { return platform::lowByte(call(0x10, 0x0F00).ax); }
  bool egaClass() { return platform::lowByte(call(0x10, 0x1200, 0x0010).bx) != 0x10; }
  bool vga() { return platform::lowByte(call(0x10, 0x1A00).ax) == 0x1A; }
  bool setMode(uint8_t mode) {
    call(0x10, mode);
    return videoMode() == mode;
  }

  void out(uint16_t port, uint8_t value) { machine_.out(port, value); }
  uint8_t in(uint16_t port) { return machine_.in(port); }

 private:
  Machine& machine_;
  uint16_t psp_;
};

std::string invalidParameter(const std::string& what) {
  return "Invalid parameter - " + what + "\r\n";
}

std::string notSupported(const std::string& what) {
  return "Function not supported on this computer - " + what + "\r\n";
}

// MODE CON LINES=n: the scan lines the rows need (VGA), a text mode set again, and the
// 8-line font for 43 and 50 rows.
void setLines(Program& program, const std::string& value) {
  bool ega = program.egaClass(), vga = program.vga();
  bool possible = value == "25" || (value == "43" && ega) || (value == "50" && vga);
  if (!possible) {
    program.print(value == "25" || value == "43" || value == "50" ? notSupported("LINES=" + value)
                                                                  : invalidParameter(value));
    return;
  }
  if (vga) program.call(0x10, value == "43" ? 0x1201 : 0x1202, 0x0030);
  uint8_t mode = program.videoMode();
  program.setMode(mode == 2 || mode == 7 ? mode : 3);
  if (value != "25") program.call(0x10, 0x1112);
}

void printStatus(Program& program) {
  Memory& memory = program.memory();
  uint8_t rowsLessOne = bios::byte(memory, bios::kRowsLessOne);
  program.print("\r\nStatus for device CON:\r\n----------------------\r\nColumns=" +
                std::to_string(bios::word(memory, bios::kColumns)) +
                "\r\nLines=" + std::to_string(rowsLessOne == 0 ? 25 : rowsLessOne + 1) + "\r\n");
}

// Hercules graphics through the card's ports, as graphics software switches it on: the
// configuration switch allows graphics, the CRTC gets the 720 × 348 timing and the mode
// register turns graphics and the picture on; and back to text the same way. The BIOS
// knows nothing of it and keeps mode 7.
constexpr uint8_t kHerculesGraphicsCrtc[12] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02,
                                               0x57, 0x57, 0x02, 0x03, 0x00, 0x00};
constexpr uint8_t kHerculesTextCrtc[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06,
                                           0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};

void herculesMode(Program& program, bool graphics) {
  program.out(0x3BF, graphics ? 1 : 0);
  program.out(0x3B8, graphics ? 0x02 : 0x20);  // picture off while the CRTC changes
  const uint8_t* values = graphics ? kHerculesGraphicsCrtc : kHerculesTextCrtc;
  for (uint8_t index = 0; index < 12; ++index) {
    program.out(0x3B4, index);
    program.out(0x3B5, values[index]);
  }
  program.out(0x3B8, graphics ? 0x0A : 0x28);
}

struct GraphicsMode {
  const char* name;
  uint8_t mode;  // 0 for Hercules graphics
  uint32_t base;
  uint32_t bytes;
};

constexpr GraphicsMode kGraphicsModes[] = {
    {"CGA", 0x04, 0xB8000, 16384},
    {"VGA", 0x12, 0xA0000, 38400},
    {"VGA256", 0x13, 0xA0000, 64000},
    {"HERC", 0, 0xB0000, 32768},
};

bool herculesPresent(Program& program) {
  // The vertical-retrace bit of the status port moves only on a Hercules card.
  if (bios::word(program.memory(), bios::kCrtcBase) != 0x3B4) return false;
  uint8_t first = program.in(0x3BA) & 0x80;
  for (int i = 0; i < 32768; ++i) {
    if ((program.in(0x3BA) & 0x80) != first) return true;
  }
  return false;
}

}  // namespace

void mode() {
  Program program;
  std::string argument = program.tail();
  if (argument.empty()) return printStatus(program);
  if (argument.rfind("CON", 0) == 0) {
    std::string rest = argument.substr(3);
    if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
    size_t first = rest.find_first_not_of(" \t");
    rest = first == std::string::npos ? std::string() : rest.substr(first);
    if (rest.empty()) return printStatus(program);
    if (rest.rfind("LINES=", 0) != 0) return program.print(invalidParameter(rest));
    return setLines(program, rest.substr(6));
  }
  const std::pair<const char*, uint8_t> modes[] = {
      {"BW40", 0}, {"CO40", 1}, {"40", 1}, {"BW80", 2}, {"CO80", 3}, {"80", 3}, {"MONO", 7},
  };
  for (const auto& [name, number] : modes) {
    if (argument == name) {
      if (!program.setMode(number)) program.print(notSupported(argument));
      return;
    }
  }
  program.print(invalidParameter(argument));
}

void graph() {
  Program program;
  std::string argument = program.tail();
  const GraphicsMode* chosen = nullptr;
  for (const GraphicsMode& candidate : kGraphicsModes) {
    if (argument == candidate.name) chosen = &candidate;
  }
  if (chosen == nullptr) {
    program.print("Usage: GRAPH CGA|VGA|VGA256|HERC\r\n");
    return;
  }
  uint8_t textMode = program.videoMode();
  bool hercules = chosen->mode == 0;
  if (hercules ? !herculesPresent(program) : !program.setMode(chosen->mode)) {
    program.print(notSupported(argument));
    return;
  }
  Memory& memory = program.memory();
  if (hercules) herculesMode(program, true);
  // Diagonal stripes, so that any change to the picture shows.
  for (uint32_t at = 0; at < chosen->bytes; ++at) {
    memory.write8(chosen->base + at, static_cast<uint8_t>((at * 7 + at / 80) & 0xFF));
  }
  program.readKey();
  if (hercules) herculesMode(program, false);
  program.setMode(textMode);
}

void page() {
  Program program;
  Memory& memory = program.memory();
  uint8_t mode = program.videoMode();
  uint16_t pageSize = bios::word(memory, bios::kPageSize);
  if ((mode != 2 && mode != 3) || uint32_t{pageSize} * 2 > 0x4000) {
    program.print(notSupported("PAGE"));
    return;
  }
  uint32_t pageOne = 0xB8000 + pageSize;
  uint8_t rowsLessOne = bios::byte(memory, bios::kRowsLessOne);
  uint16_t rows = rowsLessOne == 0 ? 25 : rowsLessOne + 1;
  for (uint16_t row = 0; row < rows; ++row) {
    std::string text = "Display page 1, row " + std::to_string(row + 1) + "; any key goes back.";
    for (uint16_t column = 0; column < 80; ++column) {
      char c = column < text.size() ? text[column] : static_cast<char>('a' + (row + column) % 26);
      memory.write16(pageOne + (row * 80u + column) * 2,
                     static_cast<uint16_t>(((0x10 + row % 7) << 8) | static_cast<uint8_t>(c)));
    }
  }
  program.call(0x10, 0x0200, 0x0100, 0, 0x0A28);  // cursor on page 1: row 11, column 41
  program.call(0x10, 0x0501);
  program.readKey();
  program.call(0x10, 0x0500);
}

}  // namespace machine::utilities
