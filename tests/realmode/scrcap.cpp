// SCRCAP.COM: the screen capture of the DOSBox tests. Run first, it stays
// resident over INT 09h and INT 16h with a buffer of its own. A press of
// Scroll Lock asks for a capture, which is taken when the running program
// next asks the BIOS for a key and none is waiting: the screen as it stands
// once every key typed before has been handled, whatever program runs. A
// capture is the BIOS data area and the text page on the screen. Run again as
// "SCRCAP FILE", it takes a capture still asked for, writes the captures to
// FILE (one record each: the 256 bytes at 0040:0000, then the 4,000 bytes of
// the page) and empties the buffer. capture_dump turns the file into the
// screen dumps of the model's scripts.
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
  platform::FarPointer previousKeyboard;
  platform::FarPointer previousKeyService;
  uint16_t buffer;
  uint16_t count;
  uint16_t pending;
};
State state;
char fileName[128];

extern "C" char rm_handler_stub0[];
extern "C" char rm_handler_stub1[];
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

void capture(State& into) {
  if (into.count >= maxCaptures) return;
  uint16_t record = static_cast<uint16_t>(into.buffer + into.count * recordParagraphs);
  platform::copyFarToFar(record, 0, 0x0040, 0, biosDataBytes);
  uint8_t mode = platform::peekByte(0x0040, 0x49);
  uint16_t page = platform::peekWord(0x0040, 0x4E);  // the page's start in video memory
  uint16_t video = mode == 7 ? 0xB000 : 0xB800;
  platform::copyFarToFar(record, biosDataBytes, video, page, pageBytes);
  ++into.count;
}

void onKeyboard(Registers& regs) {
  uint8_t scan = platform::inPort(0x60);
  platform::callFar(state.previousKeyboard, regs);
  if (scan == hotScanCode) state.pending = 1;
}

// Functions 00h, 01h, 10h and 11h with the BIOS keyboard buffer empty.
void onKeyService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  bool reads = function == 0x00 || function == 0x01 || function == 0x10 || function == 0x11;
  if (state.pending && reads &&
      platform::peekWord(0x0040, 0x1A) == platform::peekWord(0x0040, 0x1C)) {
    state.pending = 0;
    capture(state);
  }
  platform::callFar(state.previousKeyService, regs);
}

void hook(uint8_t number, char* stub, platform::Handler handler, platform::FarPointer& previous) {
  previous = platform::readVector(number);
  platform::FarPointer entry =
      platform::installHandler(platform::dataSegment(), platform::nearOffset(stub), handler);
  platform::disableInterrupts();
  platform::writeVector(number, entry);
  platform::enableInterrupts();
}

bool sameSignature(const char* a, const char* b) {
  for (uint16_t i = 0; i < sizeof(signature); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

void install() {
  // A .COM owns all free memory: keep what stays resident, then take the buffer.
  uint16_t keep = static_cast<uint16_t>(platform::nearOffset(__stack_top) / 16 + 1);
  Registers regs{};
  regs.ax = 0x4A00;
  regs.bx = keep;
  regs.es = platform::dataSegment();
  dos(regs);
  regs = Registers{};
  regs.ax = 0x4800;
  regs.bx = static_cast<uint16_t>(maxCaptures * recordParagraphs);
  dos(regs);
  if (platform::carrySet(regs)) {
    print("SCRCAP: not enough memory\r\n");
    exitWith(1);
  }
  state.buffer = regs.ax;
  for (uint16_t i = 0; i < sizeof(signature); ++i) state.signature[i] = signature[i];
  hook(0x09, rm_handler_stub0, onKeyboard, state.previousKeyboard);
  hook(0x16, rm_handler_stub1, onKeyService, state.previousKeyService);
  print("SCRCAP installed: Scroll Lock captures the screen\r\n");
  regs = Registers{};
  regs.ax = 0x3100;
  regs.dx = keep;
  dos(regs);
}

// Writes the resident copy's captures to the file named on the command line.
void writeCaptures(uint16_t resident) {
  State theirs;
  platform::copyFromFar(&theirs, resident, platform::nearOffset(&state), sizeof theirs);
  // A capture asked for after the last key read: the screen is as it stays now.
  if (theirs.pending) capture(theirs);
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
  platform::pokeWord(resident, platform::nearOffset(&state.pending), 0);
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
