// The memory arena: a chain of memory control blocks in real memory from the
// first MCB up to A000h. Each MCB is one paragraph: the type byte "M" (another
// block follows) or "Z" (the last one), the owner's PSP at byte 1 (0 = free),
// the size in paragraphs at byte 3 and, as DOS 4 and later keep it, the owner's
// name at bytes 8–15. Allocation is first fit; adjacent free blocks are merged
// as the chain is walked and whenever a block is freed.
#include <algorithm>

#include "machine/dos/dos.h"

namespace machine {

namespace {
constexpr uint8_t kMiddle = 'M', kLast = 'Z';

// A view, not a copy: each accessor goes to machine memory, so an Mcb made before mergeFreeAfter
// runs on its segment sees the merged size and type afterwards.
struct Mcb {
  Memory& memory;
  uint16_t segment;
  uint32_t at() const { return Memory::linear(segment, 0); }
  uint8_t type() const { return memory.read8(at()); }
  uint16_t owner() const { return memory.read16(at() + 1); }
  uint16_t size() const { return memory.read16(at() + 3); }
  uint16_t next() const { return static_cast<uint16_t>(segment + 1 + size()); }
  // Leaves bytes 5 to 15 alone; callers clear them separately so that no stale name survives.
  void set(uint8_t type, uint16_t owner, uint16_t size) {
    memory.write8(at(), type);
    memory.write16(at() + 1, owner);
    memory.write16(at() + 3, size);
  }
  void setType(uint8_t type) { memory.write8(at(), type); }
  void setOwner(uint16_t owner) { memory.write16(at() + 1, owner); }
  void setSize(uint16_t size) { memory.write16(at() + 3, size); }
  // A last block must end exactly at kArenaEnd and a middle one below it, where the next header
  // still fits. The end is computed in 32 bits: segment 9000h with size FFFFh gives 19000h and is
  // rejected instead of wrapping. Each step from a valid block therefore moves upward, which
  // guarantees that the walks end.
  bool valid() const {
    uint8_t t = type();
    if (t != kMiddle && t != kLast) return false;
    uint32_t end = segment + 1u + size();
    return t == kLast ? end == Dos::kArenaEnd : end < Dos::kArenaEnd;
  }
};
}  // namespace

void Dos::initArena() {
  Memory& memory = machine_.memory();
  Mcb system{memory, kFirstMcb};
  system.set(kMiddle, kSystemOwner, kSystemParagraphs);
  memory.fill(system.at() + 5, 0, 11);
  memory.write(system.at() + 8, "SD", 2);
  Mcb rest{memory, system.next()};
  // One paragraph goes to the header, so this block ends exactly at kArenaEnd as valid() demands.
  rest.set(kLast, kFreeOwner, static_cast<uint16_t>(kArenaEnd - rest.segment - 1));
  memory.fill(rest.at() + 5, 0, 11);
}

std::vector<Dos::ArenaBlock> Dos::arena() const {
  std::vector<ArenaBlock> blocks;
  Memory& memory = const_cast<Memory&>(machine_.memory());
  for (uint16_t segment = kFirstMcb;;) {
    Mcb mcb{memory, segment};
    if (!mcb.valid()) throw Fault("the memory arena is damaged at " + hex(segment));
    ArenaBlock block{segment, static_cast<char>(mcb.type()), mcb.owner(), mcb.size(), {}};
    // An eight-character name fills the field and has no terminating zero.
    for (int i = 0; i < 8; ++i) {
      char c = static_cast<char>(memory.read8(mcb.at() + 8 + i));
      if (c == 0) break;
      block.name += c;
    }
    blocks.push_back(block);
    if (mcb.type() == kLast) return blocks;
    segment = mcb.next();
  }
}

// Does not check that the block itself is free, which lets resizeBlock use it to grow an owned
// one. A damaged neighbour just stops the merging.
void Dos::mergeFreeAfter(uint16_t segment) {
  Memory& memory = machine_.memory();
  Mcb mcb{memory, segment};
  while (mcb.type() == kMiddle) {
    Mcb next{memory, mcb.next()};
    if (!next.valid() || next.owner() != kFreeOwner) return;
    // The absorbed header becomes usable space: 10h and 20h paragraphs merge into 31h.
    mcb.setSize(static_cast<uint16_t>(mcb.size() + 1 + next.size()));
    mcb.setType(next.type());
  }
}

uint16_t Dos::allocate(uint16_t paragraphs, uint16_t owner, uint16_t& segment, uint16_t& largest) {
  Memory& memory = machine_.memory();
  largest = 0;
  for (uint16_t at = kFirstMcb;;) {
    Mcb mcb{memory, at};
    if (!mcb.valid()) return dos_error::kArenaDamaged;
    if (mcb.owner() == kFreeOwner) {
      // Merging must come before the size test, or a request could fail although adjacent free
      // blocks together would hold it.
      mergeFreeAfter(at);
      if (mcb.size() >= paragraphs) {
        if (mcb.size() > paragraphs) {
          Mcb rest{memory, static_cast<uint16_t>(at + 1 + paragraphs)};
          // Taking 40h from a free 100h leaves BFh, one paragraph going to the new header. This
          // has to precede mcb.set, which overwrites the type and size read here.
          rest.set(mcb.type(), kFreeOwner, static_cast<uint16_t>(mcb.size() - paragraphs - 1));
          memory.fill(rest.at() + 5, 0, 11);
          mcb.set(kMiddle, owner, paragraphs);
        } else {
          mcb.setOwner(owner);
        }
        memory.fill(mcb.at() + 5, 0, 11);
        segment = static_cast<uint16_t>(at + 1);
        return 0;
      }
      // Reaches the caller as BX when the walk finds no fit; a request for FFFFh thus serves to
      // ask for the largest free block.
      largest = std::max(largest, mcb.size());
    }
    if (mcb.type() == kLast) return dos_error::kInsufficientMemory;
    at = mcb.next();
  }
}

// Walks from the first MCB, so a segment that merely contains MCB-like bytes is not accepted.
// Damage is noticed only if it lies before the block sought.
bool Dos::findMcb(uint16_t segment, bool& damaged) const {
  Memory& memory = const_cast<Memory&>(machine_.memory());
  damaged = false;
  for (uint16_t at = kFirstMcb;;) {
    Mcb mcb{memory, at};
    if (!mcb.valid()) {
      damaged = true;
      return false;
    }
    if (at == segment) return true;
    if (mcb.type() == kLast || at > segment) return false;
    at = mcb.next();
  }
}

uint16_t Dos::freeBlock(uint16_t segment) {
  bool damaged = false;
  uint16_t mcbSegment = static_cast<uint16_t>(segment - 1);
  if (!findMcb(mcbSegment, damaged)) {
    return damaged ? dos_error::kArenaDamaged : dos_error::kInvalidBlock;
  }
  Mcb mcb{machine_.memory(), mcbSegment};
  // A block that is already free is not the caller's to free.
  if (mcb.owner() == kFreeOwner) return dos_error::kInvalidBlock;
  mcb.setOwner(kFreeOwner);
  // Headers link forward only, so a free block just below this one can be joined only by walking
  // from the start.
  coalesce();
  return 0;
}

// Merges every run of free blocks, so that the arena shows free memory as one block.
void Dos::coalesce() {
  Memory& memory = machine_.memory();
  for (uint16_t at = kFirstMcb;;) {
    Mcb mcb{memory, at};
    if (!mcb.valid()) return;
    if (mcb.owner() == kFreeOwner) mergeFreeAfter(at);
    if (mcb.type() == kLast) return;
    at = mcb.next();
  }
}

// Resizes in place and never moves the block. Growing takes in the free space behind it, then the
// code shared with shrinking gives back the surplus.
uint16_t Dos::resizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  bool damaged = false;
  uint16_t at = static_cast<uint16_t>(segment - 1);
  if (!findMcb(at, damaged)) return damaged ? dos_error::kArenaDamaged : dos_error::kInvalidBlock;
  Memory& memory = machine_.memory();
  Mcb mcb{memory, at};
  if (mcb.owner() == kFreeOwner) return dos_error::kInvalidBlock;
  if (paragraphs > mcb.size()) {
    // Take in the free blocks that follow, then see whether they are enough.
    uint16_t owner = mcb.owner();
    mcb.setOwner(kFreeOwner);
    mergeFreeAfter(at);
    mcb.setOwner(owner);
    if (mcb.size() < paragraphs) {
      // The block keeps what it has absorbed, so after this failure it already has the size
      // reported in largest.
      largest = mcb.size();
      return dos_error::kInsufficientMemory;
    }
  }
  if (paragraphs < mcb.size()) {
    Mcb rest{memory, static_cast<uint16_t>(at + 1 + paragraphs)};
    // Growing 20h to 40h with a free 30h behind it first makes 51h, then returns 10h here.
    rest.set(mcb.type(), kFreeOwner, static_cast<uint16_t>(mcb.size() - paragraphs - 1));
    memory.fill(rest.at() + 5, 0, 11);
    mcb.setType(kMiddle);
    mcb.setSize(paragraphs);
    // After a shrink, the tail may border on another free block.
    mergeFreeAfter(rest.segment);
  }
  return 0;
}

void Dos::freeOwnedBy(uint16_t owner) {
  Memory& memory = machine_.memory();
  for (uint16_t at = kFirstMcb;;) {
    Mcb mcb{memory, at};
    if (!mcb.valid()) throw Fault("the memory arena is damaged at " + hex(at));
    if (mcb.owner() == owner) mcb.setOwner(kFreeOwner);
    if (mcb.type() == kLast) break;
    at = mcb.next();
  }
  // One pass after the walk is enough, however many blocks were released.
  coalesce();
}

// Takes the segment of the MCB itself, not of the memory behind it. Short names are padded with
// zeros, long ones cut to eight bytes.
void Dos::setMcbName(uint16_t mcb, const std::string& name) {
  uint8_t field[8] = {};
  for (size_t i = 0; i < name.size() && i < 8; ++i) field[i] = static_cast<uint8_t>(name[i]);
  machine_.memory().write(Memory::linear(mcb, 8), field, 8);
}

void Dos::memoryService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  uint16_t largest = 0;
  uint16_t error = 0;
  if (function == 0x48) {
    uint16_t segment = 0;
    error = allocate(regs.bx, currentPsp_, segment, largest);
    if (error == 0) regs.ax = segment;
  } else if (function == 0x49) {
    error = freeBlock(regs.es);
  } else {
    error = resizeBlock(regs.es, regs.bx, largest);
  }
  if (error != 0) {
    // BX changes only for this error; after any other the caller's value stays.
    if (error == dos_error::kInsufficientMemory) regs.bx = largest;
    setError(regs, error);
  } else {
    setOk(regs);
  }
}

}  // namespace machine
