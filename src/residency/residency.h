// Finding, hooking and removing a resident copy of a program. Both resident
// programs use these: each passes its own distances and layouts.
//
// A resident copy is recognised by its signature block: the first 16 characters
// of the program's version text with the first 16-bit word inverted bit by bit,
// followed by the 16-bit segment of the copy's data. The block lies at a fixed
// distance after the copy's memory arena header. Only a copy that went resident
// writes the inverted text, so a plain copy of the text elsewhere never matches.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace residency {

// The exit codes of both programs, for batch files (IF ERRORLEVEL). The entry code of
// each program (platform/realmode) uses the last two before any of this runs.
enum ExitCode : uint8_t {
  exitOk = 0,                     // installed, removed, a session run, the help shown
  exitAlreadyInstalled = 1,       // a copy is installed already: nothing changed
  exitRemovalRefused = 2,         // /U could not remove the installed copy
  exitNotResident = 3,            // /U found nothing to remove
  exitNoMemory = 4,               // too little free memory to start
  exitImageNotWritten = 5,        // the swap image could not be written: not installed
  exitProcessor = 6,              // a processor before the 80386
  exitDosVersion = 7,             // a DOS older than the program needs
  exitProgramFileUnreadable = 8,  // ZANTU.EXE could not read the rest of itself
};

// The signature block as it lies in memory.
constexpr uint16_t kSignatureChars = 16;
struct SignatureBlock {
  char text[kSignatureChars];  // first word inverted
  uint16_t dataSegment;
};
static_assert(sizeof(SignatureBlock) == 18);
static_assert(offsetof(SignatureBlock, dataSegment) == 16);

// A saved vector of this value means: not hooked, or already given back.
constexpr platform::FarPointer kNoVector = {0xFFFF, 0xFFFF};
inline bool isNoVector(platform::FarPointer vector) {
  return platform::samePointer(vector, kNoVector);
}

// One memory arena header: type byte ('M', or 'Z' for the last), the owner's PSP
// (0 = free) and the block's size in paragraphs. The block starts at segment + 1.
struct ArenaBlock {
  uint16_t segment;  // of the header
  uint8_t type;
  uint16_t owner;
  uint16_t paragraphs;
};
constexpr uint8_t kArenaMiddle = 'M';
constexpr uint8_t kArenaLast = 'Z';

// The first header of the arena (the word before ES:BX of DOS function 52h).
// False when the arena is damaged there.
bool firstArenaBlock(ArenaBlock& block);
// Moves to the next header. False after the last block or when the arena is damaged.
bool nextArenaBlock(ArenaBlock& block);

// Writes the signature block at segment:offset: up to 16 characters of the text
// (fewer when it is shorter; the rest of the 16 bytes is zero) with the first word
// inverted, then the data segment.
void writeSignature(uint16_t segment, uint16_t offset, const char* text, uint16_t length,
                    uint16_t dataSegment);
// Clears the 16 text bytes of a signature block, so that the bytes left behind in
// memory a removed copy gave back are never found again.
void clearSignature(uint16_t segment, uint16_t offset);

// The data segment of an installed copy, or 0. Compares the first 16 characters of
// text (fewer when it is shorter) at distance bytes after each arena header; the
// running program's own block and free blocks are skipped, and so is a block too
// small to hold the signature block there. The text's first word is inverted in
// place while searching and restored afterwards.
uint16_t findResidentCopy(char* text, uint16_t length, uint16_t distance);

// DOS's current PSP (function 51h) and making one current (function 50h).
uint16_t currentPsp();
void setCurrentPsp(uint16_t psp);

// Frees every block the arena lists as owned by psp (function 49h), with that PSP
// made current meanwhile; the previous PSP is current again afterwards. False when
// DOS refused to free a block.
bool freeOwnedBlocks(uint16_t psp);

// Hooking. The vector as DOS reports it (function 35h).
platform::FarPointer getVector(uint8_t number);
// Sets a vector through DOS (function 25h) with interrupts disabled around it.
void setVector(uint8_t number, platform::FarPointer handler);
// Saves the previous vector in previous, then installs handler: an interrupt that
// comes as soon as the vector is set (a DOS enables interrupts while it sets one)
// already finds the handler to pass it on to.
void hookVector(uint8_t number, platform::FarPointer handler, platform::FarPointer& previous);
// True when the live vector still points to handler.
bool vectorPointsTo(uint8_t number, platform::FarPointer handler);

// One hooked interrupt of a resident copy: its number, the copy's handler (at
// ResidentCopy::handlerSegment) and where the copy keeps the previous vector (a
// FarPointer at ResidentCopy::savedSegment, kNoVector once given back).
struct HookSlot {
  uint8_t number;
  uint16_t handlerOffset;
  uint16_t savedOffset;
};

// What removal needs to know of an installed copy.
struct ResidentCopy {
  uint16_t psp;  // every block this PSP owns is freed
  uint16_t handlerSegment;
  uint16_t savedSegment;
  uint16_t signatureSegment;  // cleared before the memory is given back
  uint16_t signatureOffset;
  const HookSlot* hooks;  // in the order they are checked and given back
  uint8_t hookCount;
};

enum class RemoveResult : uint8_t {
  removed,         // vectors given back, memory freed
  hookedOver,      // a later program hooked one of the vectors: nothing was changed
  memoryNotFreed,  // vectors given back, but DOS refused to free a block
};

// The first two passes on their own, for a program that has more to give back
// between them and freeing the memory (a swap file, expanded memory).
// True when every vector the copy still holds points to the copy's handler.
bool hooksIntact(const ResidentCopy& copy);
// The live vector of the first hook that no longer points to the copy's handler: the
// handler of a program loaded after the copy. kNoVector when every hook is intact.
platform::FarPointer firstHookedOver(const ResidentCopy& copy);
// The name DOS (4.0 and later) keeps for the program that owns the memory at segment:
// bytes 8 to 15 of the arena header of the owner's PSP, up to the first zero. False
// when the memory is free or DOS's own, or the bytes do not read as a name.
bool ownerName(uint16_t segment, char (&name)[9]);
// Writes every saved vector back into the live table and marks it kNoVector.
void giveBackHooks(const ResidentCopy& copy);

// Three passes: check that every vector still hooked points to the copy's handler
// (else nothing changes), give every one back, then clear the signature and free
// the copy's memory.
RemoveResult removeResidentCopy(const ResidentCopy& copy);

}  // namespace residency
