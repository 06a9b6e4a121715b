// TOLVAK: a tiny resident program that holds one keystroke macro of up to 127
// characters and types it into whatever program reads the keyboard next. It hooks
// the BIOS keyboard service (INT 16h): Alt+0 plays the macro, and programs store
// and play macros through INT 16h with AX = 3900h.
//
// TOLVAK.COM occupies 13Eh paragraphs from its PSP; DS = CS = the PSP. Layout
// (offsets from the PSP):
//   0000h  PSP
//   0100h  code; the keyboard-service handler at kHandlerOffset
//   0C00h  signature block (0B00h bytes into the code, 0C10h after the arena header)
//   0C20h  TolvakData, the program's whole state
//   0E00h  stack area up to the end of the 13Eh paragraphs
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace companion {

constexpr char kVersionText[] = "TOLVAK (version 1.0)";
constexpr uint16_t kVersionLength = sizeof(kVersionText) - 1;

constexpr uint16_t kResidentParagraphs = 0x13E;  // 5,088 bytes with the PSP
constexpr uint16_t kCodeOffset = 0x0100;
constexpr uint16_t kHandlerOffset = kCodeOffset + 0x10;
constexpr uint16_t kSignatureOffset = kCodeOffset + 0x0B00;
constexpr uint16_t kSignatureDistance = kSignatureOffset + 0x10;  // from the arena header
constexpr uint16_t kDataOffset = 0x0C20;
constexpr uint16_t kStackOffset = 0x0E00;
constexpr uint16_t kStackTop = kResidentParagraphs * 16;

constexpr uint16_t kMaxMacroLength = 127;

// Programming interface: INT 16h with AX = kApiFunction, BX = one of these.
constexpr uint16_t kApiFunction = 0x3900;
constexpr uint16_t kApiPresence = 0x3900;  // answers AX = kApiPresent
constexpr uint16_t kApiStore = 0x0010;     // CX = length, DS:DX = the characters
constexpr uint16_t kApiPlay = 0x0000;
constexpr uint16_t kApiPresent = 0xFFFF;

constexpr uint16_t kPlayKey = 0x8100;  // Alt+0 on the top row

// The record of the INT 16h hook. The caller's registers as they came in, the
// caller's stack while the handler runs on TOLVAK's own, the busy flag, the
// previous vector, the handler's address and the interrupt number.
struct KeyboardHook {
  uint16_t ax, bx, cx, dx, bp, si, di, flags, ds, es;
  uint16_t ss, sp;
  uint16_t busy;
  platform::FarPointer previous;
  platform::FarPointer handler;
  uint16_t interruptNumber;
};
static_assert(sizeof(KeyboardHook) == 36);
static_assert(offsetof(KeyboardHook, busy) == 24);
static_assert(offsetof(KeyboardHook, previous) == 26);
static_assert(offsetof(KeyboardHook, interruptNumber) == 34);

struct TolvakData {
  KeyboardHook keyboardHook;
  uint16_t macroPos;      // 1-based position of the next character to type
  uint16_t macroPlaying;  // non-zero while the macro is being typed
  uint16_t resident;      // non-zero once the program stays resident
  uint8_t macroLength;    // 1..127
  char macroText[kMaxMacroLength];
  char output[64];  // a start-up message on its way to standard output
};
static_assert(offsetof(TolvakData, macroPos) == 36);
static_assert(offsetof(TolvakData, macroLength) == 42);
static_assert(offsetof(TolvakData, macroText) == 43);
static_assert(sizeof(TolvakData) == 234);
static_assert(kDataOffset + sizeof(TolvakData) <= kStackOffset);
static_assert(kSignatureOffset + 18 <= kDataOffset);

// The program's start: DS = ES = its PSP, the command tail at PSP:0080h.
void start();

}  // namespace companion
