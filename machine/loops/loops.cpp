#include "machine/loops/loops.h"

#include "common/text.h"

namespace loops {

namespace {

using platform::Registers;

constexpr char kKeyLoopBanner[] = "KEYLOOP: reading keys in a loop of its own; Esc ends it.\r\n";
constexpr char kDosLoopBanner[] = "DOSLOOP: writing and reading DOSLOOP.TMP";
constexpr char kDiskLoopBanner[] = "DISKLOOP: verifying the tracks of ";
constexpr char kAnyKeyEnds[] = "; any key ends it.\r\n";
constexpr char kFileName[] = "DOSLOOP.TMP";
constexpr char kInvalidParameter[] = "Invalid parameter - ";
constexpr char kNoDiskette[] = "DISKLOOP: no diskette drive ";
constexpr char kLineEnd[] = "\r\n";
static_assert(sizeof kFileName <= sizeof LoopData::fileName);

LoopData& data() {
  return platform::nearRecord<LoopData>(kDataOffset);
}

// An interrupt call with DS = ES = the program's segment, for calls that take a
// buffer of its record at DS:DX.
Registers call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers regs = platform::callRegisters(ax, platform::dataSegment());
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  platform::interrupt(number, regs);
  return regs;
}

// Writes the text to standard output through DOS (function 40h, handle 1, so that a
// redirection catches it), a piece of the record's output buffer at a time.
void write(const char* text, uint16_t length) {
  LoopData& d = data();
  while (length != 0) {
    uint16_t piece = length < sizeof d.output ? length : sizeof d.output;
    for (uint16_t i = 0; i < piece; ++i) d.output[i] = text[i];
    call(0x21, 0x4000, 1, piece, platform::nearOffset(d.output));
    text += piece;
    length = static_cast<uint16_t>(length - piece);
  }
}

void print(const char* text) {
  uint16_t length = 0;
  while (text[length] != 0) ++length;
  write(text, length);
}

// Four hex digits, upper case.
void printHex(uint16_t value) {
  char digits[4];
  for (int i = 0; i < 4; ++i) digits[i] = "0123456789ABCDEF"[(value >> (12 - 4 * i)) & 15];
  write(digits, sizeof digits);
}

void printDecimal(uint32_t value) {
  common::Text digits;
  digits.appendDecimal(value);
  write(digits.chars(), digits.length());
}

bool keyWaiting() {
  return !platform::zeroSet(call(0x16, 0x0100));
}
uint16_t readKey() {
  return call(0x16, 0x0000).ax;
}
// Reads a key if one is there: true when it did.
bool takeKey() {
  if (!keyWaiting()) return false;
  readKey();
  return true;
}

// Waits for the next timer tick by watching the BIOS tick count, as programs pace
// themselves; interrupts come in meanwhile.
void waitTick() {
  uint16_t start = platform::peekWord(0x0040, 0x6C);
  while (platform::peekWord(0x0040, 0x6C) == start) {
  }
}

// The command tail, upper case, without blanks at either end.
void commandTail(char (&into)[128]) {
  uint16_t psp = platform::dataSegment();
  uint8_t length = platform::peekByte(psp, 0x80);
  uint16_t n = 0;
  for (uint16_t i = 0; i < length && n + 1u < sizeof into; ++i) {
    char c = static_cast<char>(platform::peekByte(psp, static_cast<uint16_t>(0x81 + i)));
    if (c == '\r') break;
    if (n == 0 && (c == ' ' || c == '\t')) continue;
    into[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  while (n != 0 && (into[n - 1] == ' ' || into[n - 1] == '\t')) --n;
  into[n] = 0;
}

bool verifyTrack(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors) {
  return !platform::carrySet(call(0x13, static_cast<uint16_t>(0x0400 | sectors), 0,
                                  static_cast<uint16_t>((cylinder << 8) | 1),
                                  static_cast<uint16_t>((head << 8) | drive)));
}

}  // namespace

void keyLoop() {
  bool mouse = platform::peekWord(0, 0x33 * 4) != 0 || platform::peekWord(0, 0x33 * 4 + 2) != 0;
  if (mouse && call(0x33, 0x0000).ax == 0xFFFF) call(0x33, 0x0001);
  print(kKeyLoopBanner);
  for (;;) {
    if (!keyWaiting()) continue;
    uint16_t key = readKey();
    if ((key & 0xFF) == 0x1B) break;
    print("key ");
    printHex(key);
    print("h\r\n");
  }
  if (mouse) call(0x33, 0x0002);
}

// Each round writes the file in one call and reads it back in one, each long enough to
// last some 0.6 ticks on the model, then waits for the next tick: so a tick always
// comes while DOS is busy with the read, and the next one after the round.
void dosLoop() {
  constexpr uint16_t nameAt = kDataOffset + offsetof(LoopData, fileName);
  constexpr uint16_t transferAt = kDataOffset + offsetof(LoopData, transfer);
  for (uint16_t i = 0; i < sizeof kFileName; ++i) data().fileName[i] = kFileName[i];
  print(kDosLoopBanner);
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
    LoopData& d = data();
    for (uint16_t i = 0; i < kTransferBytes; ++i)
      d.transfer[i] = static_cast<uint8_t>(rounds + i * 3);
    Registers written = call(0x21, 0x4000, handle, kTransferBytes, transferAt);
    call(0x21, 0x4200, handle, 0, 0);
    for (uint8_t& byte : d.transfer) byte = 0;
    Registers read = call(0x21, 0x3F00, handle, kTransferBytes, transferAt);
    call(0x21, 0x3E00, handle);
    call(0x21, 0x4100, 0, 0, nameAt);
    intact = !platform::carrySet(written) && written.ax == kTransferBytes &&
             !platform::carrySet(read) && read.ax == kTransferBytes;
    for (uint16_t i = 0; intact && i < kTransferBytes; ++i) {
      intact = d.transfer[i] == static_cast<uint8_t>(rounds + i * 3);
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

void diskLoop() {
  char argument[128];
  commandTail(argument);
  bool named = argument[0] != 0;
  bool valid = !named || ((argument[0] == 'A' || argument[0] == 'B') && argument[1] == ':' &&
                          argument[2] == 0);
  if (!valid) {
    print(kInvalidParameter);
    print(argument);
    print(kLineEnd);
    return;
  }
  uint8_t drive = argument[0] == 'B' ? 1 : 0;
  const char driveName[] = {static_cast<char>('A' + drive), ':', 0};
  call(0x13, 0x0000, 0, 0, drive);
  Registers geometry = call(0x13, 0x0800, 0, 0, drive);
  uint8_t lastCylinder = platform::highByte(geometry.cx);
  uint8_t sectors = geometry.cx & 0x3F;
  if (platform::carrySet(geometry) || sectors == 0) {
    print(kNoDiskette);
    print(driveName);
    print(kLineEnd);
    return;
  }
  print(kDiskLoopBanner);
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

}  // namespace loops
