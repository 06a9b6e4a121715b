// SCRCAP.COM: the screen capture of the DOSBox tests. Run first, it stays
// resident over INT 09h with a buffer of its own; each press of Scroll Lock
// then copies the BIOS data area and the text page on the screen into the
// buffer, whatever program runs. Run again as "SCRCAP FILE", it writes the
// captures taken so far to FILE (one record each: the 256 bytes at 0040:0000,
// then the 4,000 bytes of the page) and empties the buffer. capture_dump
// turns the file into the screen dumps of the model's scripts.
#include "platform/platform.h"

namespace {

using platform::Registers;

constexpr char signature[] = "SCRCAP screen capture";
constexpr uint8_t hotScanCode = 0x46;  // Scroll Lock, pressed
constexpr uint16_t biosDataBytes = 256;
constexpr uint16_t pageBytes = 4000;
constexpr uint16_t recordBytes = biosDataBytes + pageBytes;
constexpr uint16_t recordParagraphs = (recordBytes + 15) / 16;
constexpr uint16_t maxCaptures = 40;

// The resident copy's state; a second run reads it at the same offset in the
// resident copy's segment.
struct State {
  char signature[sizeof(::signature)];
  platform::FarPointer previous;
  uint16_t buffer;
  uint16_t count;
};
State state;
char fileName[128];

extern "C" char rm_handler_stub0[];
extern "C" char __stack_top[];

void dos(Registers& regs) {
  platform::interrupt(0x21, regs);
}

void print(const char* text) {
  uint16_t length = 0;
  while (text[length] != 0) ++length;
  Registers regs{};
  regs.ax = 0x4000;
  regs.bx = 1;
  regs.cx = length;
  regs.ds = platform::dataSegment();
  regs.dx = platform::nearOffset(text);
  dos(regs);
}

[[noreturn]] void exitWith(uint8_t code) {
  Registers regs{};
  regs.ax = static_cast<uint16_t>(0x4C00 | code);
  dos(regs);
  for (;;) {
  }
}

void capture() {
  if (state.count >= maxCaptures) return;
  uint16_t record = static_cast<uint16_t>(state.buffer + state.count * recordParagraphs);
  platform::copyFarToFar(record, 0, 0x0040, 0, biosDataBytes);
  uint8_t mode = platform::peekByte(0x0040, 0x49);
  uint16_t page = platform::peekWord(0x0040, 0x4E);  // the page's start in video memory
  uint16_t video = mode == 7 ? 0xB000 : 0xB800;
  platform::copyFarToFar(record, biosDataBytes, video, page, pageBytes);
  ++state.count;
}

void onKeyboard(Registers& regs) {
  uint8_t scan = platform::inPort(0x60);
  platform::callFar(state.previous, regs);
  if (scan == hotScanCode) capture();
}

bool sameSignature(const char* a, const char* b) {
  for (uint16_t i = 0; i < sizeof(signature); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

void install() {
  Registers regs{};
  regs.ax = 0x4800;
  regs.bx = static_cast<uint16_t>(maxCaptures * recordParagraphs);
  dos(regs);
  if (platform::carrySet(regs)) {
    print("SCRCAP: not enough memory\r\n");
    exitWith(1);
  }
  state.buffer = regs.ax;
  for (uint16_t i = 0; i < sizeof(signature); ++i) state.signature[i] = signature[i];
  state.previous = platform::readVector(0x09);
  platform::FarPointer entry = platform::installHandler(
      platform::dataSegment(), platform::nearOffset(rm_handler_stub0), onKeyboard);
  platform::disableInterrupts();
  platform::writeVector(0x09, entry);
  platform::enableInterrupts();
  print("SCRCAP installed: Scroll Lock captures the screen\r\n");
  regs = Registers{};
  regs.ax = 0x3100;
  regs.dx = static_cast<uint16_t>(platform::nearOffset(__stack_top) / 16 + 1);
  dos(regs);
}

// Writes the resident copy's captures to the file named on the command line.
void writeCaptures(uint16_t resident) {
  State theirs;
  platform::copyFromFar(&theirs, resident, platform::nearOffset(&state), sizeof theirs);
  uint8_t length = platform::peekByte(platform::dataSegment(), 0x80);
  uint16_t n = 0;
  for (uint16_t i = 0; i < length && n + 1u < sizeof fileName; ++i) {
    char c = static_cast<char>(
        platform::peekByte(platform::dataSegment(), static_cast<uint16_t>(0x81 + i)));
    if (c != ' ' && c != '\r') fileName[n++] = c;
  }
  fileName[n] = 0;
  Registers regs{};
  regs.ax = 0x3C00;
  regs.ds = platform::dataSegment();
  regs.dx = platform::nearOffset(fileName);
  dos(regs);
  if (platform::carrySet(regs)) {
    print("SCRCAP: the file cannot be created\r\n");
    exitWith(1);
  }
  uint16_t handle = regs.ax;
  for (uint16_t i = 0; i < theirs.count; ++i) {
    regs = Registers{};
    regs.ax = 0x4000;
    regs.bx = handle;
    regs.cx = recordBytes;
    regs.ds = static_cast<uint16_t>(theirs.buffer + i * recordParagraphs);
    regs.dx = 0;
    dos(regs);
  }
  regs = Registers{};
  regs.ax = 0x3E00;
  regs.bx = handle;
  dos(regs);
  platform::pokeWord(resident, platform::nearOffset(&state.count), 0);
}

}  // namespace

extern "C" int rm_main() {
  uint16_t resident = platform::readVector(0x09).segment;
  char theirs[sizeof(signature)];
  platform::copyFromFar(theirs, resident, platform::nearOffset(state.signature), sizeof theirs);
  if (!sameSignature(theirs, signature)) {
    install();
    return 1;
  }
  if (platform::peekByte(platform::dataSegment(), 0x80) == 0) {
    print("SCRCAP is installed: SCRCAP FILE writes the captures\r\n");
    return 0;
  }
  writeCaptures(resident);
  return 0;
}
