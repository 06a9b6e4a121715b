// The BIOS data area at 0040:0000: the offsets of the fields the BIOS services,
// the devices and the programs share, and small accessors for them.
#pragma once

#include <cstdint>

#include "machine/core/memory.h"

namespace machine::bios {

constexpr uint16_t kSegment = 0x0040;
constexpr uint32_t kBase = 0x400;  // linear address of 0040:0000

// Offsets within segment 0040h.
constexpr uint16_t kEquipment = 0x10;       // word; bits 4–5: initial video mode
constexpr uint16_t kKeyboardFlags = 0x17;   // byte; shift, Ctrl, Alt and lock states
constexpr uint16_t kKeyboardFlags2 = 0x18;  // byte; keys held down
constexpr uint16_t kKeyboardHead = 0x1A;    // word; offset in 0040h of the next key
constexpr uint16_t kKeyboardTail = 0x1C;    // word; offset in 0040h of the next free slot
constexpr uint16_t kKeyboardBuffer = 0x1E;  // 16 words, 1Eh–3Dh
constexpr uint16_t kKeyboardBufferEnd = 0x3E;
constexpr uint16_t kVideoMode = 0x49;        // byte
constexpr uint16_t kColumns = 0x4A;          // word
constexpr uint16_t kPageSize = 0x4C;         // word; bytes of one display page
constexpr uint16_t kPageStart = 0x4E;        // word; offset of the active page in video memory
constexpr uint16_t kCursorPosition = 0x50;   // 8 words, one per page: row high, column low
constexpr uint16_t kCursorShape = 0x60;      // word: start line high, end line low
constexpr uint16_t kActivePage = 0x62;       // byte
constexpr uint16_t kCrtcBase = 0x63;         // word; 3D4h colour, 3B4h monochrome
constexpr uint16_t kModeControl = 0x65;      // byte; last value written to the mode register
constexpr uint16_t kPalette = 0x66;          // byte; last value written to the colour register
constexpr uint16_t kTickCount = 0x6C;        // double word
constexpr uint16_t kMidnight = 0x70;         // byte; non-zero once the count passed midnight
constexpr uint16_t kRowsLessOne = 0x84;      // byte; EGA and VGA only, else 0
constexpr uint16_t kCharacterHeight = 0x85;  // word; EGA and VGA only, else 0

// Equipment word bits 4–5.
constexpr uint16_t kEquipmentVideoMask = 0x30;
constexpr uint16_t kEquipmentColour80 = 0x20;
constexpr uint16_t kEquipmentMono = 0x30;

constexpr uint32_t address(uint16_t offset) {
  return kBase + offset;
}

inline uint8_t byte(const Memory& memory, uint16_t offset) {
  return memory.read8(address(offset));
}
inline uint16_t word(const Memory& memory, uint16_t offset) {
  return memory.read16(address(offset));
}
inline void setByte(Memory& memory, uint16_t offset, uint8_t value) {
  memory.write8(address(offset), value);
}
inline void setWord(Memory& memory, uint16_t offset, uint16_t value) {
  memory.write16(address(offset), value);
}

}  // namespace machine::bios
