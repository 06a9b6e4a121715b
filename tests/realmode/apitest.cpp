// APITEST.COM: a DOS client of TOLVAK's programming interface, run in DOSBox
// after TOLVAK has been installed. It calls the interface, reads what TOLVAK
// types through INT 16h (keys are put into the BIOS buffer with function 05h,
// as if typed), measures the memory the installed copy holds, and writes one
// line per check to standard output; the host test compares the lines.
#include "companion/companion.h"
#include "platform/platform.h"
#include "residency/residency.h"
#include "resident/swap_kernel.h"
#include "tests/realmode/dos_output.h"

namespace {

using platform::Registers;

char line[256];
uint16_t lineLength;
char chars[256];

void put(char c) {
  if (lineLength < sizeof line) line[lineLength++] = c;
}
void put(const char* text) {
  while (*text) put(*text++);
}
void putDecimal(uint16_t value) {
  char digits[5];
  uint16_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0);
  while (count > 0) put(digits[--count]);
}
void putHex(uint16_t value, int digits = 4) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    put("0123456789ABCDEF"[(value >> shift) & 15]);
}
void endLine() {
  put('\r');
  put('\n');
  dos_output::write(line, lineLength);
  lineLength = 0;
}

Registers keyboard(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
  Registers regs{};
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.ds = platform::dataSegment();
  regs.dx = platform::nearOffset(chars);
  platform::interrupt(0x16, regs);
  return regs;
}

// Function 01h or 11h: the waiting key word, or "none".
void putWaiting(uint16_t function) {
  Registers regs = keyboard(function);
  if (platform::zeroSet(regs)) {
    put("none");
  } else {
    putHex(regs.ax);
  }
}

// Reads count keys with function 00h; prints their characters.
void putRead(uint16_t count, uint16_t function = 0x0000) {
  for (uint16_t i = 0; i < count; ++i) {
    Registers regs = keyboard(function);
    char c = static_cast<char>(platform::lowByte(regs.ax));
    if (platform::highByte(regs.ax) != 0 || c < ' ') {
      put('<');
      putHex(regs.ax);
      put('>');
    } else {
      put(c);
    }
  }
}

void store(uint16_t length) {
  Registers regs = keyboard(companion::kApiFunction, companion::kApiStore, length);
  put(" ax=");
  putHex(regs.ax);
}

void play() {
  keyboard(companion::kApiFunction, companion::kApiPlay);
}

void checkInterface() {
  Registers regs = keyboard(companion::kApiFunction, companion::kApiPresence);
  put("presence ax=");
  putHex(regs.ax);
  endLine();
  regs = keyboard(companion::kApiFunction, 0x1234);
  put("other function ax=");
  putHex(regs.ax);
  endLine();
  regs = keyboard(0x3901, companion::kApiPresence);
  put("ax 3901 passes on ax=");
  putHex(regs.ax);
  endLine();
}

// Alt+0 before any macro was stored; a key typed while the macro plays and a
// program that only polls.
void checkPlayKey() {
  put("nothing waiting: ");
  putWaiting(0x0100);
  endLine();
  keyboard(0x0500, 0, companion::kPlayKey);  // Alt+0, as if typed
  put("alt+0 types: ");
  putRead(1);
  keyboard(0x0500, 0, 0x2D78);  // 'x' typed while the macro plays
  put(" | polls ");
  putWaiting(0x0100);
  put(' ');
  putWaiting(0x0100);
  put(" | ");
  putRead(companion::kVersionLength - 1);
  endLine();
  put("then the typed key: ");
  putWaiting(0x0100);
  put(' ');
  putRead(1);
  put(" then ");
  putWaiting(0x0100);
  endLine();
}

void checkStore() {
  for (uint16_t i = 0; i < 200; ++i) chars[i] = static_cast<char>('A' + i % 26);
  put("store 200");
  store(200);
  play();
  put(" plays ");
  putRead(companion::kMaxMacroLength);
  put(" then ");
  putWaiting(0x0100);
  endLine();

  chars[0] = '#';
  put("store 0");
  store(0);
  play();
  put(" plays ");
  putRead(1);
  put(" then ");
  putWaiting(0x0100);
  endLine();

  chars[0] = 'd';
  chars[1] = 'i';
  chars[2] = 'r';
  chars[3] = '\r';
  put("store 4");
  store(4);
  play();
  put(" extended ");
  putWaiting(0x1100);
  put(' ');
  putRead(4, 0x1000);
  put(" then ");
  putWaiting(0x1100);
  endLine();
}

// The memory the installed copy holds: every block its PSP owns.
void checkMemory() {
  char text[companion::kVersionLength];
  for (uint16_t i = 0; i < companion::kVersionLength; ++i) text[i] = companion::kVersionText[i];
  uint16_t copy =
      residency::findResidentCopy(text, companion::kVersionLength, companion::kSignatureDistance);
  put("installed copy found: ");
  put(copy != 0 ? "yes" : "no");
  endLine();
  residency::ArenaBlock block;
  if (copy == 0 || !residency::firstArenaBlock(block)) return;
  do {
    if (block.owner != copy) continue;
    bool program = block.segment + 1 == copy;
    put(program ? "program block paragraphs " : "environment block paragraphs ");
    putHex(block.paragraphs);
    endLine();
  } while (residency::nextArenaBlock(block));
}

// The memory arena, a line a block as MEM /C would list it: the header's segment,
// its type, the owner's PSP, the size in paragraphs and, for a program's own block,
// the name DOS keeps in the header.
void putArena() {
  residency::ArenaBlock block;
  if (!residency::firstArenaBlock(block)) return;
  do {
    put("arena ");
    putHex(block.segment);
    put(' ');
    put(static_cast<char>(block.type));
    put(" owner ");
    putHex(block.owner);
    put(" paragraphs ");
    putHex(block.paragraphs);
    if (block.owner == block.segment + 1) {
      put(' ');
      for (uint16_t i = 0; i < 8; ++i) {
        char c = static_cast<char>(platform::peekByte(block.segment, 8 + i));
        if (c < ' ' || c > '~') break;
        put(c);
      }
    }
    endLine();
  } while (residency::nextArenaBlock(block));
}

// The conventional memory a program could have: the paragraphs of every free
// block below A000h and of the blocks this client holds while it runs.
void putFreeMemory() {
  uint16_t self = residency::currentPsp();
  uint32_t free = 0;
  residency::ArenaBlock block;
  if (residency::firstArenaBlock(block)) {
    do {
      if (block.segment >= 0xA000) break;
      if (block.owner == 0 || block.owner == self) free += block.paragraphs;
    } while (residency::nextArenaBlock(block));
  }
  put("free paragraphs ");
  putHex(static_cast<uint16_t>(free));
  endLine();
}

// The vectors resident ZANTU hooks, one a line ("08 F000:FEA5"), so that a test
// can compare them before ZANTU is installed and after it is removed.
void putHookedVectors() {
  for (uint8_t number : zantu::hookedVector) {
    platform::FarPointer vector = residency::getVector(number);
    putHex(number, 2);
    put(' ');
    putHex(vector.segment);
    put(':');
    putHex(vector.offset);
    endLine();
  }
}

// How many bytes of resident ZANTU's kernel stack no pop-up has reached: the
// program file fills the stack with a pattern (zantu.ld), and the stack grows
// down from the kernel's code to its bottom, the first pattern byte after the
// kernel variables. What is still pattern from there up was never used.
constexpr uint8_t kernelStackPattern = 0x5A;

void putKernelStackUnused() {
  namespace layout = zantu::kernel_layout;
  char text[residency::kSignatureChars];
  const char* version = "ZANTU (version 1.0)";
  for (uint16_t i = 0; i < residency::kSignatureChars; ++i) text[i] = version[i];
  uint16_t data = residency::findResidentCopy(text, residency::kSignatureChars,
                                              layout::signatureFromArenaHeader);
  if (data == 0) {
    put("ZANTU is not installed");
    endLine();
    return;
  }
  uint16_t kernel = static_cast<uint16_t>(data - layout::dataParagraph + layout::kernelParagraph);
  uint16_t at = layout::kernelVariables + sizeof(zantu::KernelVariables);
  uint16_t top = layout::realModeKernelCode;
  while (at < top && platform::peekByte(kernel, at) != kernelStackPattern) ++at;
  uint16_t bottom = at;
  while (at < top && platform::peekByte(kernel, at) == kernelStackPattern) ++at;
  put("kernel stack of ");
  putDecimal(static_cast<uint16_t>(top - bottom));
  put(" bytes, never used ");
  putDecimal(static_cast<uint16_t>(at - bottom));
  endLine();
}

// APITEST /H stays resident with an INT 16h hook of its own over TOLVAK's, a
// pass-through, so that TOLVAK /U finds its vector hooked over. The hook chains
// through the saved vector.
platform::FarPointer previousKeyboard;

PLATFORM_CALL void passThrough(Registers& regs) {
  platform::callFar(previousKeyboard, regs);
}

extern "C" char rm_handler_stub0[];
extern "C" char __memory_paragraphs[];

void hookOverAndStay() {
  uint16_t self = platform::dataSegment();
  previousKeyboard = residency::getVector(0x16);
  platform::FarPointer handler =
      platform::installHandler(self, platform::nearOffset(rm_handler_stub0), passThrough);
  residency::setVector(0x16, handler);
  put("hooked over");
  endLine();
  Registers regs{};
  regs.ax = 0x3100;
  regs.dx = platform::nearOffset(__memory_paragraphs);
  platform::interrupt(0x21, regs);
}

// The number written after the letter in the command tail, 0 when there is none.
uint16_t tailNumber(char letter) {
  uint8_t length = platform::peekByte(platform::dataSegment(), 0x80);
  uint16_t value = 0;
  bool found = false;
  for (uint16_t i = 0; i < length; ++i) {
    char c = static_cast<char>(platform::peekByte(platform::dataSegment(), 0x81 + i));
    if (c == letter || c == letter + ('a' - 'A')) {
      found = true;
    } else if (found && c >= '0' && c <= '9') {
      value = static_cast<uint16_t>(value * 10 + (c - '0'));
    } else if (found) {
      break;
    }
  }
  return value;
}

// APITEST /Ln stays resident with as much of its block that n KB of conventional
// memory stay free, for the start-up of a program that has little memory.
void leaveLittleMemory(uint16_t kilobytes) {
  uint32_t target = static_cast<uint32_t>(kilobytes) * 64;
  uint16_t self = residency::currentPsp();
  uint32_t otherFree = 0;
  uint16_t ownParagraphs = 0;
  residency::ArenaBlock block;
  if (residency::firstArenaBlock(block)) {
    do {
      if (block.segment >= 0xA000) break;
      if (block.owner == 0) otherFree += block.paragraphs;
      if (static_cast<uint16_t>(block.segment + 1) == self) ownParagraphs = block.paragraphs;
    } while (residency::nextArenaBlock(block));
  }
  // The rest of the block becomes a free block of its own, behind one arena header.
  uint32_t give = target + 1 - otherFree;
  uint32_t minimum = platform::nearOffset(__memory_paragraphs);
  if (otherFree >= target || ownParagraphs < give + minimum) {
    put("cannot leave that much free");
    endLine();
    return;
  }
  Registers regs{};
  regs.ax = 0x3100;
  regs.dx = static_cast<uint16_t>(ownParagraphs - give);
  platform::interrupt(0x21, regs);
}

// A handler that chains to the one before it gives the caller back the status
// flags it came with: the timer's user hook (an IRET) under a spare vector.
platform::FarPointer previousTick;

PLATFORM_CALL void chainToTick(Registers& regs) {
  platform::callFar(previousTick, regs);
}

void checkChainedFlags() {
  constexpr uint8_t spareVector = 0x60;
  constexpr uint16_t statusFlags = 0x08D5;
  previousTick = residency::getVector(0x1C);
  platform::FarPointer saved = residency::getVector(spareVector);
  residency::setVector(
      spareVector, platform::installHandler(platform::dataSegment(),
                                            platform::nearOffset(rm_handler_stub0), chainToTick));
  put("chained handler keeps the flags:");
  const uint16_t cases[] = {statusFlags, 0};
  for (uint16_t flags : cases) {
    Registers regs{};
    regs.flags = flags;
    platform::interrupt(spareVector, regs);
    put(' ');
    putHex(regs.flags & statusFlags);
  }
  endLine();
  residency::setVector(spareVector, saved);
}

bool tailHas(char letter) {
  uint8_t length = platform::peekByte(platform::dataSegment(), 0x80);
  for (uint16_t i = 0; i < length; ++i) {
    char c = static_cast<char>(platform::peekByte(platform::dataSegment(), 0x81 + i));
    if (c == letter || c == letter + ('a' - 'A')) return true;
  }
  return false;
}

}  // namespace

// APITEST /F only prints the free memory, /M the memory arena, /V the vectors ZANTU hooks,
// /K what ZANTU's kernel stack never used, /H hooks over TOLVAK and
// stays resident, /Ln stays resident leaving n KB free, /P only asks whether TOLVAK answers,
// /T leaves a macro and Alt+0 for the prompt; APITEST runs every check.
extern "C" int rm_main() {
  if (tailHas('L')) {
    leaveLittleMemory(tailNumber('L'));
    return 0;
  }
  if (tailHas('F')) {
    putFreeMemory();
    return 0;
  }
  if (tailHas('V')) {
    putHookedVectors();
    return 0;
  }
  if (tailHas('K')) {
    putKernelStackUnused();
    return 0;
  }
  if (tailHas('M')) {
    putArena();
    return 0;
  }
  if (tailHas('H')) hookOverAndStay();
  if (tailHas('T')) {
    // A command line for the prompt, stored as the macro, and Alt+0 in the BIOS
    // buffer: the next shell that reads the keyboard gets the macro typed.
    const char command[] = "ECHO typed by TOLVAK>TYPED.TXT\rEXIT\r";
    uint16_t length = sizeof command - 1;
    for (uint16_t i = 0; i < length; ++i) chars[i] = command[i];
    keyboard(companion::kApiFunction, companion::kApiStore, length);
    keyboard(0x0500, 0, companion::kPlayKey);
    return 0;
  }
  if (tailHas('P')) {
    Registers regs = keyboard(companion::kApiFunction, companion::kApiPresence);
    put("presence ax=");
    putHex(regs.ax);
    endLine();
    return 0;
  }
  checkInterface();
  checkPlayKey();
  checkStore();
  checkMemory();
  checkChainedFlags();
  return 0;
}
