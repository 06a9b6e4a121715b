/*
 * Walks the chain of DOS memory blocks to find, name and free what a program owns, and moves
 * interrupt vectors between the live table and words kept in a resident copy's memory. No state is
 * held here: it lies in the arena, the vector table and the copy itself. Searches, owner lookups
 * and freeing share one pair of stepping functions, which stop at the first header with an unknown
 * type byte. Removal depends on its order: check all hooks, restore them, erase the signature,
 * then free the memory.
 */
#include "residency/residency.h"

namespace residency {

namespace {

using platform::callRegisters;
using platform::FarPointer;
using platform::Registers;

constexpr uint8_t kDos = 0x21;

// Fills in the fields even when it returns false, so a caller may use them only after true.
bool readArenaBlock(uint16_t segment, ArenaBlock& block) {
  block.segment = segment;
  block.type = platform::peekByte(segment, 0);
  block.owner = platform::peekWord(segment, 1);
  block.paragraphs = platform::peekWord(segment, 3);
  return block.type == kArenaMiddle || block.type == kArenaLast;
}

// Its own inverse: 5Ah becomes A5h and a second call makes it 5Ah again. The search relies on this
// to restore the caller's text.
void invertFirstWord(char* text, uint16_t length) {
  if (length > 0) text[0] = static_cast<char>(~text[0]);
  if (length > 1) text[1] = static_cast<char>(~text[1]);
}

// Writing and searching both cut the length here, so they agree on how many characters count.
uint16_t compareLength(uint16_t length) {
  return length < kSignatureChars ? length : kSignatureChars;
}

bool signatureAt(uint16_t segment, uint16_t offset, const char* text, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t byte = platform::peekByte(segment, static_cast<uint16_t>(offset + i));
    if (byte != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

// The first block owned by psp, or false when there is none.
bool findOwnedBlock(uint16_t psp, ArenaBlock& block) {
  if (!firstArenaBlock(block)) return false;
  do {
    if (block.owner == psp) return true;
  } while (nextArenaBlock(block));
  return false;
}

}  // namespace

bool firstArenaBlock(ArenaBlock& block) {
  Registers regs = callRegisters(0x5200);
  platform::interrupt(kDos, regs);
  uint16_t first = platform::peekWord(regs.es, static_cast<uint16_t>(regs.bx - 2));
  return readArenaBlock(first, block);
}

bool nextArenaBlock(ArenaBlock& block) {
  if (block.type != kArenaMiddle) return false;
  // Added in 32 bits so that a damaged size cannot wrap round to low memory. A header at 1000h
  // with 20h paragraphs puts the next one at 1021h.
  uint32_t next = static_cast<uint32_t>(block.segment) + block.paragraphs + 1;
  if (next > 0xFFFF) return false;
  return readArenaBlock(static_cast<uint16_t>(next), block);
}

void writeSignature(uint16_t segment, uint16_t offset, const char* text, uint16_t length,
                    uint16_t dataSegment) {
  uint16_t count = compareLength(length);
  for (uint16_t i = 0; i < kSignatureChars; ++i) {
    uint8_t byte = i < count ? static_cast<uint8_t>(text[i]) : 0;
    // Padding beyond a short text stays zero; only real characters are inverted.
    if (i < 2 && i < count) byte = static_cast<uint8_t>(~byte);
    platform::pokeByte(segment, static_cast<uint16_t>(offset + i), byte);
  }
  platform::pokeWord(segment, static_cast<uint16_t>(offset + kSignatureChars), dataSegment);
}

// The data segment word after the text is left as it was.
void clearSignature(uint16_t segment, uint16_t offset) {
  for (uint16_t i = 0; i < kSignatureChars; ++i) {
    platform::pokeByte(segment, static_cast<uint16_t>(offset + i), 0);
  }
}

uint16_t findResidentCopy(char* text, uint16_t length, uint16_t distance) {
  uint16_t count = compareLength(length);
  // With no characters to compare, the first candidate block would match.
  if (count == 0) return 0;
  // A program's own block starts at its PSP, so this value is compared with the start of each
  // block.
  uint16_t ownBlock = currentPsp();
  // Bytes from the header to the end of the signature block, for the size check.
  uint32_t needed = static_cast<uint32_t>(distance) + sizeof(SignatureBlock);
  uint16_t found = 0;
  invertFirstWord(text, count);
  ArenaBlock block;
  if (firstArenaBlock(block)) {
    do {
      uint16_t start = static_cast<uint16_t>(block.segment + 1);
      bool candidate = block.owner != 0 && start != ownBlock &&
                       (static_cast<uint32_t>(block.paragraphs) + 1) * 16 >= needed;
      if (candidate && signatureAt(block.segment, distance, text, count)) {
        found =
            platform::peekWord(block.segment, static_cast<uint16_t>(distance + kSignatureChars));
        break;
      }
    } while (nextArenaBlock(block));
  }
  // Reached with or without a match, because the loop is left by break and not by return.
  invertFirstWord(text, count);
  return found;
}

uint16_t currentPsp() {
  Registers regs = callRegisters(0x5100);
  platform::interrupt(kDos, regs);
  return regs.bx;
}

void setCurrentPsp(uint16_t psp) {
  Registers regs = callRegisters(0x5000);
  regs.bx = psp;
  platform::interrupt(kDos, regs);
}

// psp must not be 0, the owner value that marks free blocks.
bool freeOwnedBlocks(uint16_t psp) {
  uint16_t previous = currentPsp();
  setCurrentPsp(psp);
  bool freed = true;
  // Start over after each block: DOS may join a freed block with its neighbours.
  ArenaBlock block;
  while (findOwnedBlock(psp, block)) {
    Registers regs = callRegisters(0x4900);
    regs.es = static_cast<uint16_t>(block.segment + 1);
    platform::interrupt(kDos, regs);
    if (platform::carrySet(regs)) {
      freed = false;
      // Another pass would find the same refused block again and never end.
      break;
    }
  }
  setCurrentPsp(previous);
  return freed;
}

FarPointer getVector(uint8_t number) {
  Registers regs = callRegisters(static_cast<uint16_t>(0x3500 | number));
  platform::interrupt(kDos, regs);
  return {regs.bx, regs.es};
}

void setVector(uint8_t number, FarPointer handler) {
  Registers regs = callRegisters(static_cast<uint16_t>(0x2500 | number));
  regs.ds = handler.segment;
  regs.dx = handler.offset;
  platform::disableInterrupts();
  platform::interrupt(kDos, regs);
  // Interrupts are on after this call, even if the caller had them off.
  platform::enableInterrupts();
}

void hookVector(uint8_t number, FarPointer handler, FarPointer& previous) {
  previous = getVector(number);
  setVector(number, handler);
}

bool vectorPointsTo(uint8_t number, FarPointer handler) {
  return platform::samePointer(getVector(number), handler);
}

namespace {
FarPointer savedVector(const ResidentCopy& copy, const HookSlot& slot) {
  return FarPointer{
      platform::peekWord(copy.savedSegment, slot.savedOffset),
      platform::peekWord(copy.savedSegment, static_cast<uint16_t>(slot.savedOffset + 2))};
}
}  // namespace

FarPointer firstHookedOver(const ResidentCopy& copy) {
  for (uint8_t i = 0; i < copy.hookCount; ++i) {
    const HookSlot& slot = copy.hooks[i];
    // A hook that was never set, or is already given back, cannot block removal.
    if (isNoVector(savedVector(copy, slot))) continue;
    FarPointer live = getVector(slot.number);
    if (!platform::samePointer(live, {slot.handlerOffset, copy.handlerSegment})) return live;
  }
  return kNoVector;
}

bool hooksIntact(const ResidentCopy& copy) {
  return isNoVector(firstHookedOver(copy));
}

// The contents of name count only when the result is true; a rejected name may leave some
// characters behind.
bool ownerName(uint16_t segment, char (&name)[9]) {
  name[0] = 0;
  constexpr uint16_t dosOwner = 8;  // blocks DOS keeps for itself
  ArenaBlock block;
  if (!firstArenaBlock(block)) return false;
  do {
    uint32_t end = static_cast<uint32_t>(block.segment) + block.paragraphs;
    // The block at 1000h with 20h paragraphs covers 1001h to 1020h. Here continue goes to the loop
    // condition, so the walk still advances.
    if (segment <= block.segment || segment > end) continue;
    if (block.owner == 0 || block.owner == dosOwner) return false;
    // The name is read from the header before the owner's PSP, so a further block of the same
    // program gives the same name.
    uint16_t header = static_cast<uint16_t>(block.owner - 1);
    uint16_t length = 0;
    for (; length < 8; ++length) {
      uint8_t c = platform::peekByte(header, static_cast<uint16_t>(8 + length));
      if (c == 0) break;
      if (c <= ' ' || c > '~') return false;
      name[length] = static_cast<char>(c);
    }
    name[length] = 0;
    return length > 0;
  } while (nextArenaBlock(block));
  return false;
}

void giveBackHooks(const ResidentCopy& copy) {
  for (uint8_t i = 0; i < copy.hookCount; ++i) {
    const HookSlot& slot = copy.hooks[i];
    FarPointer previous = savedVector(copy, slot);
    if (isNoVector(previous)) continue;
    setVector(slot.number, previous);
    // Marked only after the live vector has changed, so the handler keeps its onward pointer until
    // then. A second call skips the slot.
    platform::pokeWord(copy.savedSegment, slot.savedOffset, kNoVector.offset);
    platform::pokeWord(copy.savedSegment, static_cast<uint16_t>(slot.savedOffset + 2),
                       kNoVector.segment);
  }
}

RemoveResult removeResidentCopy(const ResidentCopy& copy) {
  if (!hooksIntact(copy)) return RemoveResult::hookedOver;
  giveBackHooks(copy);
  clearSignature(copy.signatureSegment, copy.signatureOffset);
  // A refusal here undoes nothing: the vectors are already restored and the signature is gone, so
  // a new search no longer finds this copy.
  return freeOwnedBlocks(copy.psp) ? RemoveResult::removed : RemoveResult::memoryNotFreed;
}

}  // namespace residency
