// The small programs over which the DOSBox tests pop ZANTU up, one .COM each,
// chosen by LOOP_PROGRAM at compile time: KEYLOOP, DOSLOOP and DISKLOOP behave
// and print as the PC model's programs of those names, so that the same keys
// give the same screens on both; MEMFILL fills the free memory with a pattern,
// waits for keys in the BIOS until Esc and then counts the bytes that changed.
#include "platform/platform.h"
#include "tests/realmode/dos_output.h"

extern "C" char __memory_paragraphs[];

namespace loops {

using dos_output::print;
using dos_output::printDecimal;
using platform::Registers;

Registers call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers regs{};
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  regs.ds = platform::dataSegment();
  regs.es = platform::dataSegment();
  platform::interrupt(number, regs);
  return regs;
}

bool keyWaiting() {
  return !platform::zeroSet(call(0x16, 0x0100));
}
uint16_t readKey() {
  return call(0x16, 0x0000).ax;
}
bool takeKey() {
  if (!keyWaiting()) return false;
  readKey();
  return true;
}

// Waits for the next timer tick by watching the BIOS tick count.
void waitTick() {
  uint16_t start = platform::peekWord(0x0040, 0x6C);
  while (platform::peekWord(0x0040, 0x6C) == start) {
  }
}

constexpr const char* kAnyKeyEnds = "; any key ends it.\r\n";

void keyLoop() {
  bool mouse = platform::peekWord(0, 0x33 * 4) != 0 || platform::peekWord(0, 0x33 * 4 + 2) != 0;
  if (mouse && call(0x33, 0x0000).ax == 0xFFFF) call(0x33, 0x0001);
  print("KEYLOOP: reading keys in a loop of its own; Esc ends it.\r\n");
  for (;;) {
    if (!keyWaiting()) continue;
    uint16_t key = readKey();
    if ((key & 0xFF) == 0x1B) break;
    print("key ");
    dos_output::printHex(key);
    print("h\r\n");
  }
  if (mouse) call(0x33, 0x0002);
}

constexpr uint16_t kDosLoopBytes = 32768;
uint8_t dosLoopData[kDosLoopBytes];

// Each round writes the file in one call, reads it back in one and checks it, then
// waits for the next tick.
void dosLoop() {
  static constexpr char name[] = "DOSLOOP.TMP";
  uint16_t nameAt = platform::nearOffset(name);
  uint16_t dataAt = platform::nearOffset(dosLoopData);
  print("DOSLOOP: writing and reading DOSLOOP.TMP");
  print(kAnyKeyEnds);
  uint32_t rounds = 0;
  bool created = true, intact = true;
  while (!takeKey()) {
    Registers file = call(0x21, 0x3C00, 0, 0, nameAt);
    if (platform::carrySet(file)) {
      created = false;
      break;
    }
    uint16_t handle = file.ax;
    for (uint16_t i = 0; i < kDosLoopBytes; ++i)
      dosLoopData[i] = static_cast<uint8_t>(rounds + i * 3);
    Registers written = call(0x21, 0x4000, handle, kDosLoopBytes, dataAt);
    call(0x21, 0x4200, handle, 0, 0);
    for (uint8_t& byte : dosLoopData) byte = 0;
    Registers read = call(0x21, 0x3F00, handle, kDosLoopBytes, dataAt);
    call(0x21, 0x3E00, handle);
    call(0x21, 0x4100, 0, 0, nameAt);
    intact = !platform::carrySet(written) && written.ax == kDosLoopBytes &&
             !platform::carrySet(read) && read.ax == kDosLoopBytes;
    for (uint16_t i = 0; intact && i < kDosLoopBytes; ++i) {
      intact = dosLoopData[i] == static_cast<uint8_t>(rounds + i * 3);
    }
    ++rounds;
    if (!intact) break;
    waitTick();
  }
  print("DOSLOOP: ");
  printDecimal(rounds);
  print(" rounds, ");
  if (!created) {
    print("cannot create it\r\n");
  } else if (!intact) {
    print("round ");
    printDecimal(rounds);
    print(" read back wrong\r\n");
  } else {
    print("every one read back intact\r\n");
  }
}

// The command tail's first word, upper case.
void tailWord(char* into, uint16_t size) {
  uint16_t psp = platform::dataSegment();
  uint8_t length = platform::peekByte(psp, 0x80);
  uint16_t n = 0;
  for (uint16_t i = 0; i < length && n + 1u < size; ++i) {
    char c = static_cast<char>(platform::peekByte(psp, static_cast<uint16_t>(0x81 + i)));
    if (c == '\r') break;
    if (c == ' ' || c == '\t') {
      if (n != 0) break;
      continue;
    }
    into[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  into[n] = 0;
}

bool verifyTrack(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors) {
  return !platform::carrySet(call(0x13, static_cast<uint16_t>(0x0400 | sectors), 0,
                                  static_cast<uint16_t>((cylinder << 8) | 1),
                                  static_cast<uint16_t>((head << 8) | drive)));
}

void diskLoop() {
  char argument[16];
  tailWord(argument, sizeof argument);
  bool named = argument[0] != 0;
  bool valid = !named || ((argument[0] == 'A' || argument[0] == 'B') && argument[1] == ':' &&
                          argument[2] == 0);
  if (!valid) {
    print("Invalid parameter - ");
    print(argument);
    print("\r\n");
    return;
  }
  uint8_t drive = argument[0] == 'B' ? 1 : 0;
  char driveName[] = {static_cast<char>('A' + drive), ':', 0};
  call(0x13, 0x0000, 0, 0, drive);
  Registers geometry = call(0x13, 0x0800, 0, 0, drive);
  uint8_t lastCylinder = platform::highByte(geometry.cx);
  uint8_t sectors = geometry.cx & 0x3F;
  if (platform::carrySet(geometry) || sectors == 0) {
    print("DISKLOOP: no diskette drive ");
    print(driveName);
    print("\r\n");
    return;
  }
  print("DISKLOOP: verifying the tracks of ");
  print(driveName);
  print(kAnyKeyEnds);
  uint32_t tracks = 0, errors = 0;
  uint32_t cylinders = lastCylinder + 1u;
  for (uint32_t round = 0; !takeKey(); ++round) {
    // A track at either end of the diskette and one in the middle, back to back.
    for (uint32_t step = 0; step < 3; ++step) {
      uint8_t cylinder = static_cast<uint8_t>(step == 0   ? round % cylinders
                                              : step == 1 ? lastCylinder - round % cylinders
                                                          : cylinders / 2);
      uint8_t head = static_cast<uint8_t>((round + step) & 1);
      ++tracks;
      if (verifyTrack(drive, cylinder, head, sectors)) continue;
      // Once more after a reset, as DOS retries: a changed diskette reports so once.
      call(0x13, 0x0000, 0, 0, drive);
      if (!verifyTrack(drive, cylinder, head, sectors)) ++errors;
    }
    waitTick();
  }
  print("DISKLOOP: ");
  printDecimal(tracks);
  print(" tracks verified, ");
  printDecimal(errors);
  print(" errors\r\n");
}

// The pattern byte at a linear address: neighbouring bytes, paragraphs and
// 64 KB blocks all differ, so that a block put back at a wrong place shows.
uint8_t patternByte(uint32_t linear) {
  return static_cast<uint8_t>(linear * 0x9D ^ linear >> 8 ^ linear >> 15);
}

constexpr uint16_t kChunkParagraphs = 32;
constexpr uint16_t kLeftFreeParagraphs = 0x100;  // 4 KB for DOS

// Fills (or checks) the block's paragraphs chunk by chunk; the bytes that differed.
uint32_t pattern(uint16_t segment, uint16_t paragraphs, bool fill) {
  uint8_t chunk[kChunkParagraphs * 16];
  uint32_t changed = 0;
  for (uint32_t done = 0; done < paragraphs; done += kChunkParagraphs) {
    uint16_t at = static_cast<uint16_t>(segment + done);
    uint32_t count = paragraphs - done < kChunkParagraphs ? paragraphs - done : kChunkParagraphs;
    uint16_t bytes = static_cast<uint16_t>(count * 16);
    if (!fill) platform::copyFromFar(chunk, at, 0, bytes);
    for (uint16_t i = 0; i < bytes; ++i) {
      uint8_t expected = patternByte(uint32_t{at} * 16 + i);
      if (fill) {
        chunk[i] = expected;
      } else if (chunk[i] != expected) {
        ++changed;
      }
    }
    if (fill) platform::copyToFar(at, 0, chunk, bytes);
  }
  return changed;
}

void memFill() {
  call(0x21, 0x4A00, platform::nearOffset(__memory_paragraphs));
  uint16_t largest = call(0x21, 0x4800, 0xFFFF).bx;
  Registers block = call(0x21, 0x4800, static_cast<uint16_t>(largest - kLeftFreeParagraphs));
  if (largest <= kLeftFreeParagraphs || platform::carrySet(block)) {
    print("MEMFILL: no memory to fill\r\n");
    return;
  }
  uint16_t paragraphs = static_cast<uint16_t>(largest - kLeftFreeParagraphs);
  uint32_t bytes = uint32_t{paragraphs} * 16;
  pattern(block.ax, paragraphs, true);
  print("MEMFILL: ");
  printDecimal(bytes);
  print(" bytes filled with a pattern; Esc checks them.\r\n");
  while ((readKey() & 0xFF) != 0x1B) {
  }
  uint32_t changed = pattern(block.ax, paragraphs, false);
  print("MEMFILL: ");
  printDecimal(bytes);
  print(" bytes checked, ");
  printDecimal(changed);
  print(" changed\r\n");
}

}  // namespace loops

extern "C" int rm_main() {
  loops::LOOP_PROGRAM();
  return 0;
}
