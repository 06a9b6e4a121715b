// SCRCAP.COM: the screen capture of the DOSBox tests. "SCRCAP FILE" creates
// FILE and stays resident over INT 09h and INT 16h. A press of Scroll Lock
// asks for a capture, which is taken when the running program waits for a key
// and none is waiting (the screen as it stands once every key typed before has
// been handled), and appended to FILE at once when DOS is
// free (InDOS clear), so that the test can wait for it; requests that come
// before it is taken get the same screen, one record each. A capture is one
// record: the 256 bytes of the BIOS data area, then the 4,000 bytes of the
// text page on the screen. Run again, "SCRCAP" takes a capture still asked
// for. capture_dump turns the file into the screen dumps of the model's scripts.
#include "platform/platform.h"
#include "tests/realmode/dos_output.h"

namespace {

using dos_output::print;
using platform::Registers;

constexpr char signature[] = "SCRCAP screen capture";
constexpr uint8_t hotScanCode = 0x46;  // Scroll Lock, pressed
constexpr uint16_t biosDataBytes = 256;
constexpr uint16_t pageBytes = 4000;
constexpr uint16_t recordBytes = biosDataBytes + pageBytes;
// A program that waits for a key asks again and again, for longer than a timer
// tick; one that empties the buffer while it draws, or looks for Esc while it
// works, asks once or for a moment.
constexpr uint16_t idleReads = 20;

// The resident copy's state; a second run reads it at the same offset in the
// resident copy's segment.
struct State {
  char signature[sizeof(::signature)];
  platform::FarPointer previousKeyboard;
  platform::FarPointer previousKeyService;
  platform::FarPointer inDos;
  uint16_t pending;
  uint16_t emptyReads;      // reads in a row that found no key waiting
  uint16_t firstEmptyTick;  // the low word of the tick count at the first of them
  char fileName[128];
};
State state;
uint8_t record[recordBytes];

extern "C" char rm_handler_stub0[];
extern "C" char rm_handler_stub1[];
extern "C" char __stack_top[];

void dos(Registers& regs) {
  platform::interrupt(0x21, regs);
}

// Opens (or with create, creates) the file; the handle, or 0 when DOS refused.
uint16_t openFile(const char* name, bool create) {
  Registers regs{};
  regs.ax = create ? 0x3C00 : 0x3D01;
  regs.ds = platform::dataSegment();
  regs.dx = platform::nearOffset(name);
  dos(regs);
  return platform::carrySet(regs) ? 0 : regs.ax;
}

void closeFile(uint16_t handle) {
  Registers regs{};
  regs.ax = 0x3E00;
  regs.bx = handle;
  dos(regs);
}

// Copies the screen into the record and appends it to the file, count times.
void capture(const char* fileName, uint16_t count) {
  platform::copyFromFar(record, 0x0040, 0, biosDataBytes);
  uint8_t mode = platform::peekByte(0x0040, 0x49);
  uint16_t page = platform::peekWord(0x0040, 0x4E);  // the page's start in video memory
  platform::copyFromFar(record + biosDataBytes, mode == 7 ? 0xB000 : 0xB800, page, pageBytes);
  uint16_t handle = openFile(fileName, false);
  if (handle == 0) return;
  Registers regs{};
  regs.ax = 0x4202;
  regs.bx = handle;
  dos(regs);
  for (uint16_t i = 0; i < count; ++i) {
    regs = Registers{};
    regs.ax = 0x4000;
    regs.bx = handle;
    regs.cx = recordBytes;
    regs.ds = platform::dataSegment();
    regs.dx = platform::nearOffset(record);
    dos(regs);
  }
  closeFile(handle);
}

PLATFORM_CALL void onKeyboard(Registers& regs) {
  uint8_t scan = platform::inPort(0x60);
  platform::callFar(state.previousKeyboard, regs);
  if (scan == hotScanCode) ++state.pending;
}

// Functions 00h, 01h, 10h and 11h: a capture asked for is taken once the program has
// asked idleReads times in a row and into the next timer tick, found no key, and DOS
// is free.
PLATFORM_CALL void onKeyService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  bool reads = function == 0x00 || function == 0x01 || function == 0x10 || function == 0x11;
  bool empty = platform::peekWord(0x0040, 0x1A) == platform::peekWord(0x0040, 0x1C);
  bool dosFree = platform::peekByte(state.inDos.segment, state.inDos.offset) == 0;
  if (!reads) {
    platform::callFar(state.previousKeyService, regs);
    return;
  }
  uint16_t tick = platform::peekWord(0x0040, 0x6C);
  if (!empty) {
    state.emptyReads = 0;
  } else if (state.emptyReads++ == 0) {
    state.firstEmptyTick = tick;
  }
  bool idle = state.emptyReads >= idleReads && tick != state.firstEmptyTick;
  if (state.pending != 0 && idle && dosFree) {
    platform::disableInterrupts();  // a request coming now is not lost
    uint16_t count = state.pending;
    state.pending = 0;
    platform::enableInterrupts();
    capture(state.fileName, count);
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

// The command tail without blanks.
void commandWord(char* into, uint16_t size) {
  uint8_t length = platform::peekByte(platform::dataSegment(), 0x80);
  uint16_t n = 0;
  for (uint16_t i = 0; i < length && n + 1u < size; ++i) {
    char c = static_cast<char>(
        platform::peekByte(platform::dataSegment(), static_cast<uint16_t>(0x81 + i)));
    if (c != ' ' && c != '\r') into[n++] = c;
  }
  into[n] = 0;
}

int install() {
  commandWord(state.fileName, sizeof state.fileName);
  uint16_t handle = state.fileName[0] == 0 ? 0 : openFile(state.fileName, true);
  if (handle == 0) {
    print("usage: SCRCAP FILE (a file that can be created)\r\n");
    return 1;
  }
  closeFile(handle);
  for (uint16_t i = 0; i < sizeof(signature); ++i) state.signature[i] = signature[i];
  Registers regs{};
  regs.ax = 0x3400;
  dos(regs);
  state.inDos = {regs.bx, regs.es};
  hook(0x09, rm_handler_stub0, onKeyboard, state.previousKeyboard);
  hook(0x16, rm_handler_stub1, onKeyService, state.previousKeyService);
  print("SCRCAP installed: Scroll Lock captures the screen\r\n");
  regs = Registers{};
  regs.ax = 0x3100;
  regs.dx = static_cast<uint16_t>(platform::nearOffset(__stack_top) / 16 + 1);
  dos(regs);
  return 1;
}

}  // namespace

extern "C" int rm_main() {
  uint16_t resident = platform::readVector(0x09).segment;  // TOLVAK comes over INT 16h
  State theirs;
  platform::copyFromFar(&theirs, resident, platform::nearOffset(&state), sizeof theirs);
  for (uint16_t i = 0; i < sizeof(signature); ++i) {
    if (theirs.signature[i] != signature[i]) return install();
  }
  if (theirs.pending != 0) {
    platform::pokeWord(resident, platform::nearOffset(&state.pending), 0);
    capture(theirs.fileName, theirs.pending);
  }
  return 0;
}
