// The fields of the BIOS data area (segment 0040h) that the programs read.
#pragma once

#include <stdint.h>

namespace platform::bios_area {

constexpr uint16_t segment = 0x0040;
constexpr uint16_t equipment = 0x10;        // byte: bits 4-5 the initial video mode
constexpr uint16_t keyboardFlags = 0x17;    // byte: shift keys and toggles
constexpr uint16_t videoMode = 0x49;        // byte
constexpr uint16_t pageStart = 0x4E;        // word: offset of the active page
constexpr uint16_t activePage = 0x62;       // byte
constexpr uint16_t crtcBase = 0x63;         // word: 3B4h or 3D4h
constexpr uint16_t tickCount = 0x6C;        // double word
constexpr uint16_t rowsLessOne = 0x84;      // byte, set by EGA and VGA BIOSes
constexpr uint16_t characterHeight = 0x85;  // word, set by EGA and VGA BIOSes

}  // namespace platform::bios_area
