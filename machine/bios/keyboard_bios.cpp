/*
 * Turns the scan codes of port 60h into key words and hands them to programs through INT 16h. On
 * IRQ 1, onIrq passes each code to processScanCode, which updates the shift flags, has translate
 * look up the key word and puts it in the ring buffer with store. INT 16h works at the other end:
 * peekKey finds the next key in the form the function expects, and removeHead takes it out. Flags,
 * prefix state, buffer pointers and buffer bounds live in the BIOS data area and are read anew
 * each time, so a program that changes them there changes what both sides do.
 */
#include "machine/bios/keyboard_bios.h"

#include <array>

#include "machine/bios/bios_data.h"

namespace machine {

namespace {

using namespace machine::bios;

// Fields of the BIOS data area that only the keyboard uses.
constexpr uint16_t kAltInput = 0x19;     // byte; the number typed with Alt on the keypad
// Read from memory on each store and removeHead, so a program can move the buffer elsewhere in
// segment 0040h.
constexpr uint16_t kBufferStart = 0x80;  // word; offset in 0040h of the buffer
constexpr uint16_t kBufferEnd = 0x82;    // word; offset in 0040h just past the buffer
constexpr uint16_t kStatus3 = 0x96;      // byte; E0h/E1h seen, right Ctrl/Alt, 101-key keyboard
constexpr uint16_t kLightFlags = 0x97;   // byte; bits 0–2 the lights as sent to the keyboard
// Bits of kStatus3. The E0h bit carries the prefix from one interrupt to the next, since each code
// arrives in its own IRQ.
constexpr uint8_t kStatusE1 = 0x01, kStatusE0 = 0x02, kStatusRightCtrl = 0x04,
                  kStatusRightAlt = 0x08, kStatus101Keys = 0x10;

// Low byte F0h marks the keys that only functions 10h/11h report (their character is 00h).
constexpr uint8_t kExtendedOnly = 0xF0;
// Also the scan byte of keypad Enter and /, as in E00Dh; standardForm has to test for it in both
// bytes.
constexpr uint8_t kGrey = 0xE0;  // character byte of the grey keys of a 101-key keyboard

// Key words for each make code: plain, with Shift, with Ctrl, with Alt; 0 = nothing stored.
struct KeyRow {
  // High byte the scan code, low byte the character.
  uint16_t plain, shift, ctrl, alt;
};

// Indexed by make code, 00h to 58h. Rows not set here, such as those of the shift and lock keys,
// stay all zero, so translate yields nothing for them.
constexpr std::array<KeyRow, 0x59> buildTable() {
  std::array<KeyRow, 0x59> t{};
  auto letters = [&t](uint8_t firstScan, const char* row) {
    for (uint8_t i = 0; row[i] != 0; ++i) {
      auto scan = static_cast<uint16_t>((firstScan + i) << 8);
      auto lower = static_cast<uint8_t>(row[i]);
      // Example: "a" is scan 1Eh, character 61h, giving 1E61h plain, 1E41h with Shift, 1E01h with
      // Ctrl and 1E00h with Alt.
      t[firstScan + i] = {static_cast<uint16_t>(scan | lower),
                          static_cast<uint16_t>(scan | (lower - 0x20)),
                          static_cast<uint16_t>(scan | (lower & 0x1F)), scan};
    }
  };
  letters(0x10, "qwertyuiop");
  letters(0x1E, "asdfghjkl");
  letters(0x2C, "zxcvbnm");
  t[0x01] = {0x011B, 0x011B, 0x011B, 0x01F0};
  t[0x02] = {0x0231, 0x0221, 0, 0x7800};
  t[0x03] = {0x0332, 0x0340, 0x0300, 0x7900};
  t[0x04] = {0x0433, 0x0423, 0, 0x7A00};
  t[0x05] = {0x0534, 0x0524, 0, 0x7B00};
  t[0x06] = {0x0635, 0x0625, 0, 0x7C00};
  t[0x07] = {0x0736, 0x075E, 0x071E, 0x7D00};
  t[0x08] = {0x0837, 0x0826, 0, 0x7E00};
  t[0x09] = {0x0938, 0x092A, 0, 0x7F00};
  t[0x0A] = {0x0A39, 0x0A28, 0, 0x8000};
  t[0x0B] = {0x0B30, 0x0B29, 0, 0x8100};
  t[0x0C] = {0x0C2D, 0x0C5F, 0x0C1F, 0x8200};
  t[0x0D] = {0x0D3D, 0x0D2B, 0, 0x8300};
  t[0x0E] = {0x0E08, 0x0E08, 0x0E7F, 0x0EF0};
  t[0x0F] = {0x0F09, 0x0F00, 0x9400, 0xA500};
  t[0x1A] = {0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0};
  t[0x1B] = {0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0};
  t[0x1C] = {0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0};
  t[0x27] = {0x273B, 0x273A, 0, 0x27F0};
  t[0x28] = {0x2827, 0x2822, 0, 0x28F0};
  t[0x29] = {0x2960, 0x297E, 0, 0x29F0};
  t[0x2B] = {0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0};
  t[0x33] = {0x332C, 0x333C, 0, 0x33F0};
  t[0x34] = {0x342E, 0x343E, 0, 0x34F0};
  t[0x35] = {0x352F, 0x353F, 0, 0x35F0};
  t[0x37] = {0x372A, 0x372A, 0x9600, 0x37F0};
  t[0x39] = {0x3920, 0x3920, 0x3920, 0x3920};
  // F1 to F10. For F1 (i = 0) this gives 3B00h, 5400h, 5E00h and 6800h; for F10 (i = 9) 4400h,
  // 5D00h, 6700h and 7100h.
  for (uint16_t i = 0; i < 10; ++i) {
    t[0x3B + i] = {static_cast<uint16_t>((0x3B + i) << 8), static_cast<uint16_t>((0x54 + i) << 8),
                   static_cast<uint16_t>((0x5E + i) << 8), static_cast<uint16_t>((0x68 + i) << 8)};
  }
  // The numeric keypad: cursor keys, or digits with Shift or NumLock.
  t[0x47] = {0x4700, 0x4737, 0x7700, 0};
  t[0x48] = {0x4800, 0x4838, 0x8D00, 0};
  t[0x49] = {0x4900, 0x4939, 0x8400, 0};
  t[0x4A] = {0x4A2D, 0x4A2D, 0x8E00, 0x4AF0};
  t[0x4B] = {0x4B00, 0x4B34, 0x7300, 0};
  // Without NumLock the 5 has no cursor meaning, so its plain word carries F0h and reaches
  // functions 10h/11h alone. The Alt column is 0 for the digit keys because processScanCode
  // collects Alt digits before it gets to translate.
  t[0x4C] = {0x4CF0, 0x4C35, 0x8F00, 0};
  t[0x4D] = {0x4D00, 0x4D36, 0x7400, 0};
  t[0x4E] = {0x4E2B, 0x4E2B, 0x9000, 0x4EF0};
  t[0x4F] = {0x4F00, 0x4F31, 0x7500, 0};
  t[0x50] = {0x5000, 0x5032, 0x9100, 0};
  t[0x51] = {0x5100, 0x5133, 0x7600, 0};
  t[0x52] = {0x5200, 0x5230, 0x9200, 0};
  t[0x53] = {0x5300, 0x532E, 0x9300, 0};
  // F11 and F12. Their scan bytes are all 85h or above, which is the limit where standardForm
  // drops a key.
  t[0x57] = {0x8500, 0x8700, 0x8900, 0x8B00};
  t[0x58] = {0x8600, 0x8800, 0x8A00, 0x8C00};
  return t;
}

constexpr std::array<KeyRow, 0x59> kTable = buildTable();

// The same three ranges that buildTable fills through letters; CapsLock acts on these keys alone.
bool isLetter(uint8_t scan) {
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32);
}

// The keypad keys that NumLock turns into digits, and the digit each one types.
std::optional<uint8_t> keypadDigit(uint8_t scan) {
  switch (scan) {
    case 0x47:
      return 7;
    case 0x48:
      return 8;
    case 0x49:
      return 9;
    case 0x4B:
      return 4;
    case 0x4C:
      return 5;
    case 0x4D:
      return 6;
    case 0x4F:
      return 1;
    case 0x50:
      return 2;
    case 0x51:
      return 3;
    case 0x52:
      return 0;
    default:
      return std::nullopt;
  }
}

// The grey block has no 5, hence the exception for 4Ch. The test is whether keypadDigit has a
// value, not what it is, so Ins (52h, digit 0) counts.
bool isGreyCursorKey(uint8_t scan) {
  return scan == 0x53 || (keypadDigit(scan) && scan != 0x4C);
}

void setBits(uint8_t& byte, uint8_t bits, bool on) {
  byte = static_cast<uint8_t>(on ? (byte | bits) : (byte & ~bits));
}

}  // namespace

// The INT 09h and INT 16h handlers capture this, so the object must outlive the machine's use of
// them. INT 1Bh gets a handler that does nothing, so Ctrl+Break has somewhere to go until a
// program sets its own.
KeyboardBios::KeyboardBios(Machine& machine) : machine_(machine) {
  Memory& memory = machine_.memory();
  setByte(memory, kKeyboardFlags, 0);
  setByte(memory, kKeyboardFlags2, 0);
  setByte(memory, kAltInput, 0);
  // Head equal to tail means empty.
  setWord(memory, kKeyboardHead, kKeyboardBuffer);
  setWord(memory, kKeyboardTail, kKeyboardBuffer);
  setWord(memory, kBufferStart, kKeyboardBuffer);
  setWord(memory, kBufferEnd, kKeyboardBufferEnd);
  setByte(memory, kStatus3, kStatus101Keys);
  setByte(memory, kLightFlags, 0);
  irqHandler_ = machine_.installRom("keyboard BIOS INT 09h", [this](Registers& r) { onIrq(r); });
  serviceHandler_ =
      machine_.installRom("keyboard BIOS INT 16h", [this](Registers& r) { onService(r); });
  machine_.setVector(0x09, irqHandler_);
  machine_.setVector(0x16, serviceHandler_);
  machine_.setVector(0x1B, machine_.installRom("BIOS INT 1Bh (Ctrl+Break)", [](Registers&) {}));
}

// Depends on its arguments and the table alone. Alt wins over Ctrl and Ctrl over Shift; an empty
// result means the key stores nothing.
std::optional<uint16_t> KeyboardBios::translate(uint8_t scan, bool extended, uint8_t flags) {
  bool alt = (flags & kAlt) != 0;
  bool ctrl = (flags & kCtrl) != 0;
  bool shift = (flags & (kLeftShift | kRightShift)) != 0;
  if (extended) {
    if (isGreyCursorKey(scan)) {
      // Grey Up (48h) becomes 9800h with Alt, 8DE0h with Ctrl and 48E0h otherwise.
      if (alt) return static_cast<uint16_t>((scan + 0x50) << 8);
      if (ctrl) return static_cast<uint16_t>((kTable[scan].ctrl & 0xFF00) | kGrey);
      return static_cast<uint16_t>((scan << 8) | kGrey);  // Shift does not change them
    }
    if (scan == 0x1C) return alt ? 0xA600 : ctrl ? 0xE00A : 0xE00D;  // keypad Enter
    if (scan == 0x35) return alt ? 0xA400 : ctrl ? 0x9500 : 0xE02F;  // keypad /
    return std::nullopt;  // Print Screen and the other grey keys store nothing
  }
  // Keeps codes 59h to 7Fh from reading past the end of the table.
  if (scan >= kTable.size()) return std::nullopt;
  const KeyRow& row = kTable[scan];
  uint16_t word;
  if (alt) {
    word = row.alt;
  } else if (ctrl) {
    word = row.ctrl;
  } else {
    bool shifted = shift;
    // Toggling, not setting: Shift with CapsLock on types a small letter again. NumLock does the
    // same for the keypad digits and the decimal point, so scan 47h gives 4737h with NumLock and
    // 4700h with NumLock and Shift.
    if (isLetter(scan) && (flags & kCapsLock)) shifted = !shifted;
    if (keypadDigit(scan) || scan == 0x53) {
      if (flags & kNumLock) shifted = !shifted;
    }
    word = shifted ? row.shift : row.plain;
  }
  if (word == 0) return std::nullopt;
  return word;
}

// The form functions 00h/01h report; an empty result tells peekKey to drop the key. The order of
// the tests matters. E0h as scan byte comes first, or the limit of 85h would reject keypad Enter.
// Scan 0 comes before the character tests, or characters 240 (00F0h) and 224 (00E0h) typed with
// Alt would be lost or cleared.
std::optional<uint16_t> KeyboardBios::standardForm(uint16_t keyWord) {
  uint8_t character = keyWord & 0xFF, scan = keyWord >> 8;
  if (scan == kGrey) {  // keypad Enter and /: reported as the main keyboard's keys
    // E00Dh becomes 1C0Dh, E00Ah becomes 1C0Ah and E02Fh becomes 352Fh.
    return static_cast<uint16_t>(((character == 0x0D || character == 0x0A) ? 0x1C00 : 0x3500) |
                                 character);
  }
  if (scan == 0) return keyWord;  // a character typed with Alt on the keypad, or stored by 05h
  if (character == kExtendedOnly || scan >= 0x85) return std::nullopt;
  if (character == kGrey) return static_cast<uint16_t>(keyWord & 0xFF00);
  return keyWord;
}

// The form functions 10h/11h report: the F0h mark is removed, so 01F0h becomes 0100h, while E0h
// characters stay. With scan byte 0, F0h is a real character and is kept.
uint16_t KeyboardBios::extendedForm(uint16_t keyWord) {
  if ((keyWord & 0xFF) == kExtendedOnly && (keyWord >> 8) != 0) {
    return static_cast<uint16_t>(keyWord & 0xFF00);
  }
  return keyWord;
}

// Programs can write these words, so they are checked before each use. Evenness matters as much as
// range: the pointers move by 2 and wrap on equality with end, which an odd distance would step
// over.
void KeyboardBios::checkPointers(uint16_t head, uint16_t tail, uint16_t start, uint16_t end) const {
  bool sane = start < end && (start % 2) == 0 && (end % 2) == 0 && head >= start && head < end &&
              tail >= start && tail < end && (head - start) % 2 == 0 && (tail - start) % 2 == 0;
  if (!sane) {
    throw Fault("keyboard buffer pointers are broken: head " + hex(head) + "h, tail " + hex(tail) +
                "h, buffer " + hex(start) + "h-" + hex(end) + "h in segment 0040h");
  }
}

bool KeyboardBios::bufferEmpty() const {
  const Memory& memory = machine_.memory();
  return word(memory, kKeyboardHead) == word(memory, kKeyboardTail);
}

// Returns false, with nothing changed, when the buffer is full. One slot always stays free,
// because a tail that caught up with the head would look empty: 16 words hold 15 keys.
bool KeyboardBios::store(uint16_t keyWord) {
  Memory& memory = machine_.memory();
  uint16_t head = word(memory, kKeyboardHead), tail = word(memory, kKeyboardTail);
  uint16_t start = word(memory, kBufferStart), end = word(memory, kBufferEnd);
  checkPointers(head, tail, start, end);
  auto next = static_cast<uint16_t>(tail + 2);
  if (next == end) next = start;
  if (next == head) return false;
  setWord(memory, tail, keyWord);
  setWord(memory, kKeyboardTail, next);
  return true;
}

// Callers make sure of a key with peekKey first; an empty buffer is a Fault. The word comes back
// as stored, not in the form a function reports.
uint16_t KeyboardBios::removeHead() {
  Memory& memory = machine_.memory();
  uint16_t head = word(memory, kKeyboardHead), tail = word(memory, kKeyboardTail);
  uint16_t start = word(memory, kBufferStart), end = word(memory, kBufferEnd);
  checkPointers(head, tail, start, end);
  if (head == tail) throw Fault("keyboard BIOS took a key from an empty buffer");
  uint16_t keyWord = word(memory, head);
  auto next = static_cast<uint16_t>(head + 2);
  if (next == end) next = start;
  setWord(memory, kKeyboardHead, next);
  return keyWord;
}

// Leaves the key it returns at the head, so a removeHead right after it takes that same key. With
// the old functions it does remove keys in front of it that they cannot report.
std::optional<uint16_t> KeyboardBios::peekKey(bool extendedFunction) {
  while (!bufferEmpty()) {
    uint16_t stored = word(machine_.memory(), word(machine_.memory(), kKeyboardHead));
    if (extendedFunction) return extendedForm(stored);
    if (std::optional<uint16_t> standard = standardForm(stored)) return standard;
    removeHead();  // a key the old functions do not know: dropped, as the BIOS does
  }
  return std::nullopt;
}

// Pulses bit 7 of port 61h to tell the keyboard its code was taken, then puts the port back as it
// was.
void KeyboardBios::acknowledge() {
  uint8_t control = machine_.in(0x61);
  machine_.out(0x61, static_cast<uint8_t>(control | 0x80));
  machine_.out(0x61, control);
}

void KeyboardBios::beep() {
  // About 900 Hz for one tick, as a full buffer sounds on a real PC.
  constexpr uint16_t kDivisor = 1326;
  uint8_t control = machine_.in(0x61);
  // Timer channel 2, low byte then high byte, square wave: 1,193,182 Hz / 1326 is about 900 Hz.
  // Bits 0 and 1 of port 61h then connect it to the speaker until the old value is restored.
  machine_.out(0x43, 0xB6);
  machine_.out(0x42, kDivisor & 0xFF);
  machine_.out(0x42, kDivisor >> 8);
  machine_.out(0x61, static_cast<uint8_t>(control | 0x03));
  machine_.spend(static_cast<uint64_t>(Machine::kTickMicroseconds));
  machine_.out(0x61, control);
}

// Runs on each keyboard interrupt and each INT 16h call, so lock bits that a program writes into
// the flags byte take effect here too. Flags 60h (Num and Caps) give lights 6.
void KeyboardBios::updateLights() {
  Memory& memory = machine_.memory();
  // Scroll, Num and Caps Lock are bits 4, 5 and 6 of the flags and 0, 1 and 2 of the lights.
  auto wanted = static_cast<uint8_t>((byte(memory, kKeyboardFlags) >> 4) & 7);
  uint8_t recorded = byte(memory, kLightFlags);
  if ((recorded & 7) == wanted && lights_ == wanted) return;
  lights_ = wanted;
  setByte(memory, kLightFlags, static_cast<uint8_t>((recorded & ~7) | wanted));
}

void KeyboardBios::onIrq(Registers&) {
  processScanCode(machine_.in(0x60));
  updateLights();
  acknowledge();
  // End of interrupt; without it the interrupt controller would hold back further keyboard
  // interrupts.
  machine_.out(0x20, 0x20);
}

void KeyboardBios::processScanCode(uint8_t code) {
  Memory& memory = machine_.memory();
  uint8_t status3 = byte(memory, kStatus3);
  // Pause sends E1 1D 45 E1 9D C5. The two codes after each E1h are swallowed here, or they would
  // count as Ctrl and NumLock.
  if (pauseCodesToSkip_ > 0) {
    --pauseCodesToSkip_;
    setByte(memory, kStatus3, static_cast<uint8_t>(status3 & ~kStatusE1));
    return;
  }
  if (code == 0xE0) {
    setByte(memory, kStatus3, static_cast<uint8_t>(status3 | kStatusE0));
    return;
  }
  if (code == 0xE1) {
    pauseCodesToSkip_ = 2;
    setByte(memory, kStatus3, static_cast<uint8_t>(status3 | kStatusE1));
    return;
  }
  bool extended = (status3 & kStatusE0) != 0;
  // Cleared in the local copy alone, so every path below must call save, or the prefix would stick
  // to the next key.
  setBits(status3, kStatusE0, false);
  bool make = (code & 0x80) == 0;
  uint8_t scan = code & 0x7F;
  uint8_t flags = byte(memory, kKeyboardFlags);
  uint8_t flags2 = byte(memory, kKeyboardFlags2);
  auto save = [&] {
    setByte(memory, kKeyboardFlags, flags);
    setByte(memory, kKeyboardFlags2, flags2);
    setByte(memory, kStatus3, status3);
  };

  switch (scan) {
    case 0x2A:
    case 0x36:
      // After E0h these are the shift codes a 101-key keyboard adds around its grey keys.
      if (!extended) setBits(flags, scan == 0x2A ? kLeftShift : kRightShift, make);
      save();
      return;
    case 0x1D:
      if (extended) {
        setBits(status3, kStatusRightCtrl, make);
      } else {
        setBits(flags2, kLeftCtrlDown, make);
      }
      // Left and right are tracked apart so that letting go of one while the other is held keeps
      // Ctrl on. Alt works the same way below.
      setBits(flags, kCtrl, (status3 & kStatusRightCtrl) || (flags2 & kLeftCtrlDown));
      save();
      return;
    case 0x38: {
      if (extended) {
        setBits(status3, kStatusRightAlt, make);
      } else {
        setBits(flags2, kLeftAltDown, make);
      }
      bool altHeld = (status3 & kStatusRightAlt) || (flags2 & kLeftAltDown);
      setBits(flags, kAlt, altHeld);
      save();
      if (!altHeld) {
        // Alt released: a number typed on the keypad meanwhile becomes that character.
        uint8_t typed = byte(memory, kAltInput);
        setByte(memory, kAltInput, 0);
        if (typed != 0 && !store(typed)) beep();
      }
      return;
    }
    case 0x3A:
    case 0x45:
    case 0x46: {
      if (scan == 0x46 && make && (flags & kCtrl)) {  // Ctrl+Break
        // Saved before INT 1Bh so that its handler sees current flags. The buffer is emptied first
        // and the word 0000h stored afterwards, which also ends a wait in function 00h.
        save();
        setWord(memory, kKeyboardHead, word(memory, kBufferStart));
        setWord(memory, kKeyboardTail, word(memory, kBufferStart));
        Registers regs{};
        machine_.interrupt(0x1B, regs);
        store(0x0000);
        return;
      }
      uint8_t lock = scan == 0x3A ? kCapsLock : scan == 0x45 ? kNumLock : kScrollLock;
      uint8_t down = scan == 0x3A ? kCapsDown : scan == 0x45 ? kNumDown : kScrollDown;
      if (make && !(flags2 & down)) flags ^= lock;  // typematic repeats do not toggle again
      setBits(flags2, down, make);
      save();
      return;
    }
    default:
      break;
  }

  if (!make) {
    // Lets the next press of Ins toggle insert mode again.
    if (scan == 0x52) setBits(flags2, kInsertDown, false);
    save();
    return;
  }

  bool alt = (flags & kAlt) != 0, ctrl = (flags & kCtrl) != 0;
  // Digits build up a decimal number in one byte: 6 then 5 gives 65. It wraps at 256, so 2, 5, 6
  // ends at 0, and releasing Alt then stores nothing.
  if (!extended && alt && !ctrl && keypadDigit(scan)) {
    setByte(memory, kAltInput,
            static_cast<uint8_t>(byte(memory, kAltInput) * 10 + *keypadDigit(scan)));
    save();
    return;
  }
  std::optional<uint16_t> keyWord = translate(scan, extended, flags);
  // Matches 5200h and 52E0h. The digit 0 (5230h) and Ins with Ctrl or Alt have other words and do
  // not toggle.
  bool insertKey =
      keyWord && (*keyWord >> 8) == 0x52 && ((*keyWord & 0xFF) == 0 || (*keyWord & 0xFF) == kGrey);
  // The down bit keeps typematic repeats from toggling again, though they still store their key.
  if (insertKey && !(flags2 & kInsertDown)) {
    flags ^= kInsert;  // Ins toggles insert mode; the keypad 0 typing a digit does not
    setBits(flags2, kInsertDown, true);
  }
  save();
  if (keyWord && !store(*keyWord)) beep();
}

// Opens interrupts for a moment and leaves the flag as the caller had it.
void KeyboardBios::letInterruptsIn() {
  bool was = machine_.interruptsEnabled();
  machine_.enableInterrupts();
  if (!was) machine_.disableInterrupts();
}

void KeyboardBios::onService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  Memory& memory = machine_.memory();
  updateLights();
  switch (function) {
    case 0x00:
    case 0x10: {
      bool extendedFunction = function == 0x10;
      // Waiting: interrupts are let in so that keys (and ticks) arrive meanwhile.
      struct RestoreInterrupts {
        Machine& machine;
        bool was;
        // Being a destructor, this also runs when a Fault from peekKey leaves the loop.
        ~RestoreInterrupts() {
          if (!was) machine.disableInterrupts();
        }
      } restore{machine_, machine_.interruptsEnabled()};
      std::optional<uint16_t> keyWord;
      while (!(keyWord = peekKey(extendedFunction))) {
        machine_.enableInterrupts();
        // A key may have come in as interrupts were enabled; without this second look the loop
        // would idle with a key already waiting.
        if ((keyWord = peekKey(extendedFunction))) break;
        machine_.idle();
        machine_.boundary();
      }
      // AX gets the form peekKey worked out, not the raw word that removeHead returns.
      removeHead();
      regs.ax = *keyWord;
      return;
    }
    case 0x01:
    case 0x11: {
      // The key stays in the buffer for a later 00h/10h. When there is none, AX is left alone and
      // the zero flag is set, even if a key arrives during the idle below; the next call finds
      // that one.
      std::optional<uint16_t> keyWord = peekKey(function == 0x11);
      if (!keyWord) {
        // Nothing yet: the front end may supply the next key, which comes through IRQ 1.
        machine_.idle();
        // The time that passed is the BIOS's, so what it brought is taken in here.
        if (keyCheckTakesInterrupts_) letInterruptsIn();
        platform::setFlag(regs, platform::zeroFlag, true);
        return;
      }
      regs.ax = *keyWord;
      platform::setFlag(regs, platform::zeroFlag, false);
      return;
    }
    case 0x02:
      platform::setLowByte(regs.ax, byte(memory, kKeyboardFlags));
      return;
    case 0x05:
      // CX goes in untranslated; AL = 1 reports a full buffer.
      platform::setLowByte(regs.ax, store(regs.cx) ? 0 : 1);
      return;
    case 0x12: {
      // AH gathers bits from both status bytes. Bit 2 of the second flags byte moves to bit 7,
      // because bit 2 of AH stands for right Ctrl.
      uint8_t flags2 = byte(memory, kKeyboardFlags2), status3 = byte(memory, kStatus3);
      uint8_t high = static_cast<uint8_t>(
          (flags2 & (kLeftCtrlDown | kLeftAltDown)) | ((status3 & kStatusRightCtrl) ? 0x04 : 0) |
          ((status3 & kStatusRightAlt) ? 0x08 : 0) |
          (flags2 & (kScrollDown | kNumDown | kCapsDown)) | ((flags2 & 0x04) ? 0x80 : 0));
      regs.ax = static_cast<uint16_t>((high << 8) | byte(memory, kKeyboardFlags));
      return;
    }
    default:
      return;  // functions this BIOS does not have leave the registers as they are
  }
}

}  // namespace machine
