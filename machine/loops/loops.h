// KEYLOOP, DOSLOOP and DISKLOOP: small programs of the PC model's own that keep the
// keyboard, DOS or the diskette BIOS busy, so that a resident program can be popped up
// over each. The same source is built for the model (on its system drive) and as
// KEYLOOP.COM, DOSLOOP.COM and DISKLOOP.COM for DOS, so the same keys give the same
// screens on both. Like the programs they talk to the PC only through the platform
// interface and keep what DOS reads or writes for them in their own memory.
//
//   KEYLOOP            reads the keyboard in a loop of its own (INT 16h polling),
//                      shows the mouse pointer; Esc ends it
//   DOSLOOP            writes, reads back and deletes a file in the current
//                      directory over and over; a key ends it
//   DISKLOOP [A:|B:]   verifies the diskette's tracks over and over, seeking across
//                      it; a key ends it
//
// Memory, offsets from the PSP (DS = the PSP, as DOS starts a program):
//   0000h  PSP
//   0100h  on DOS the .COM's code and constants, then its stack (tests/realmode/loops.ld);
//          on the model nothing, since the code runs natively
//   2000h  LoopData, the program's record; KEYLOOP and DISKLOOP leave out the transfer
//          buffer, which only DOSLOOP uses
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace loops {

constexpr uint16_t kDataOffset = 0x2000;
constexpr uint16_t kTransferBytes = 32768;

struct LoopData {
  char output[64];    // a piece of text on its way to standard output
  char fileName[12];  // DOSLOOP's file, as DOS takes it: ASCIIZ
  uint8_t transfer[kTransferBytes];
};

// Memory each takes, PSP included; on DOS the link asks for kMemoryEnd.
constexpr uint16_t kMemoryEnd = 0xA100;
constexpr uint16_t kParagraphs = (kDataOffset + offsetof(LoopData, transfer) + 15) / 16;
constexpr uint16_t kDosLoopParagraphs = (kDataOffset + sizeof(LoopData) + 15) / 16;
static_assert(kDataOffset + sizeof(LoopData) <= kMemoryEnd);

// Each runs with DS = ES = its PSP, the command tail at PSP:0080h.
void keyLoop();
void dosLoop();
void diskLoop();

}  // namespace loops
