// The residency operations against a hand-built memory arena and a small DOS of
// the test's own.
#include "residency/residency.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/core/machine.h"
#include "residency/arena_dos.h"

namespace {

using machine::Machine;
using machine::Memory;
using platform::FarPointer;
using platform::Registers;
using testsupport::ArenaDos;

// A text in PC memory (the searching program's data segment), as the programs hold it.
class Fixture : public ::testing::Test {
 protected:
  // The first header lands at 0100h, so the running program's PSP and data segment become 0101h.
  // The block's 100h paragraphs (4 KB) have to cover offset 200h, where text() writes.
  void SetUp() override {
    dataHeader = dos.addBlock(0x0060, 0x100);
    dos.psp = static_cast<uint16_t>(dataHeader + 1);
    pc.setDataSegment(dos.psp);
  }
  // Every call writes to offset 200h, so a later text replaces an earlier one. No terminating zero
  // is copied; the callers pass the length themselves.
  char* text(const char* chars) {
    char* at = static_cast<char*>(platform::nearPointer(0x200));
    std::memcpy(at, chars, std::strlen(chars));
    return at;
  }
  // Lays out a resident copy: a block that owns itself, with the signature written the given
  // distance in bytes past its header. addBlock() picks the header, so the owner can only be
  // patched in afterwards. Right after SetUp() the header is 0201h and the PSP 0202h. The default
  // 200h paragraphs (2000h bytes) hold both distances used, 0C10h and 1790h.
  uint16_t install(const char* versionText, uint16_t distance, uint16_t paragraphs = 0x200) {
    uint16_t header = dos.addBlock(0, paragraphs);
    uint16_t copyPsp = static_cast<uint16_t>(header + 1);
    pc.memory().write16(Memory::linear(header, 1), copyPsp);
    residency::writeSignature(header, distance, versionText,
                              static_cast<uint16_t>(std::strlen(versionText)), copyPsp);
    return header;
  }

  // pc has to stay declared before dos, whose constructor already writes to pc's memory and sets
  // its INT 21h vector.
  Machine pc;
  ArenaDos dos{pc};
  uint16_t dataHeader = 0;
};

using Residency = Fixture;

// Of the 20 characters the block keeps 16, two inverted and 14 plain, followed by the PSP as a
// word with its low byte first: 18 bytes in all.
TEST_F(Residency, SignatureBlockHoldsInvertedTextAndDataSegment) {
  uint16_t header = install("TOLVAK (version 1.0)", 0x0C10);
  uint8_t block[18];
  pc.memory().read(Memory::linear(header, 0x0C10), block, sizeof block);
  EXPECT_EQ(block[0], static_cast<uint8_t>(~'T'));
  EXPECT_EQ(block[1], static_cast<uint8_t>(~'O'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 2, 14), "LVAK (version ");
  EXPECT_EQ(block[16] | (block[17] << 8), header + 1);
}

// Both copies carry the same 19 characters, so the distance alone tells them apart. 0C00h, one
// paragraph short of the first signature, must find nothing.
TEST_F(Residency, FindsCopyAtEachProgramsDistanceAndRestoresText) {
  dos.addBlock(0x0999, 0x400);  // someone else's block, no signature
  uint16_t tolvak = install("ZANTU (version 1.0)", 0x0C10);
  uint16_t zantu = install("ZANTU (version 1.0)", 0x1790);
  char* search = text("ZANTU (version 1.0)");
  EXPECT_EQ(residency::findResidentCopy(search, 19, 0x0C10), tolvak + 1);
  EXPECT_EQ(residency::findResidentCopy(search, 19, 0x1790), zantu + 1);
  EXPECT_EQ(residency::findResidentCopy(search, 19, 0x0C00), 0);
  // The search text lies in the caller's memory, and three searches, two with a hit and one
  // without, must leave it as it was.
  EXPECT_EQ(std::string(search, 19), "ZANTU (version 1.0)");
}

// Each decoy fails on a point of its own. They stay in the arena when the genuine copy is added
// last, so the second search also has to get past them.
TEST_F(Residency, PlainTextOwnBlockFreeBlockAndSmallBlockNeverMatch) {
  // The running program holds the inverted signature itself: skipped.
  residency::writeSignature(dataHeader, 0x0C10, "TOLVAK (version 1.0)", 20, dos.psp);
  // A copy of the plain text in another program's block.
  uint16_t plain = dos.addBlock(0x0888, 0x200);
  // These 16 characters lie exactly where a signature would, but the first two are not inverted.
  pc.memory().write(Memory::linear(plain, 0x0C10), "TOLVAK (version 1", 16);
  // A signature left behind in a block that is free now.
  uint16_t freed = install("TOLVAK (version 1.0)", 0x0C10);
  // Owner 0 marks the block as free, while the signature bytes stay in it.
  pc.memory().write16(Memory::linear(freed, 1), 0);
  // A signature whose block ends before the signature block does.
  install("TOLVAK (version 1.0)", 0x0C10, 0x00C0);
  // The small block's C0h paragraphs begin one paragraph past its header and so end 0C10h bytes
  // from it, just where the signature starts.
  EXPECT_EQ(residency::findResidentCopy(text("TOLVAK (version 1.0)"), 20, 0x0C10), 0);

  uint16_t real = install("TOLVAK (version 1.0)", 0x0C10);
  EXPECT_EQ(residency::findResidentCopy(text("TOLVAK (version 1.0)"), 20, 0x0C10), real + 1);
}

// A text shorter than the 16 characters of a signature is compared over its own length. TOX
// differs in the third character alone, so that one must be compared too.
TEST_F(Residency, ShortTextComparesOnlyItsCharacters) {
  uint16_t header = install("TOL", 0x0C10);
  EXPECT_EQ(residency::findResidentCopy(text("TOL"), 3, 0x0C10), header + 1);
  EXPECT_EQ(residency::findResidentCopy(text("TOX"), 3, 0x0C10), 0);
}

TEST_F(Residency, DamagedArenaEndsTheSearch) {
  uint16_t header = dos.addBlock(0x0777, 0x10);
  pc.memory().write8(Memory::linear(header, 0), 'M');
  // The next header would be at header + 11h: one paragraph of header and 10h of data. The type
  // 'M' promises a block there, and the search must stop at the wrong type byte instead of walking
  // on.
  pc.memory().write8(Memory::linear(header + 0x11, 0), '?');  // no header after it
  EXPECT_EQ(residency::findResidentCopy(text("TOLVAK (version 1.0)"), 20, 0x0C10), 0);
}

// The copy's blocks lie on both sides of a stranger's block, so the walk must go by owner and
// cover the whole arena.
TEST_F(Residency, FreesEveryOwnedBlockWithThatPspCurrent) {
  uint16_t environment = dos.addBlock(0, 0x10);
  uint16_t main = install("TOLVAK (version 1.0)", 0x0C10);
  uint16_t copyPsp = static_cast<uint16_t>(main + 1);
  pc.memory().write16(Memory::linear(environment, 1), copyPsp);
  uint16_t other = dos.addBlock(0x0999, 0x10);
  uint16_t table = dos.addBlock(copyPsp, 0x20);
  uint16_t caller = dos.psp;

  EXPECT_TRUE(residency::freeOwnedBlocks(copyPsp));
  for (uint16_t header : {environment, main, table}) EXPECT_EQ(dos.owner(header), 0);
  EXPECT_EQ(dos.owner(other), 0x0999);
  // Three frees, each made with the copy's PSP current; the caller's PSP has to be back
  // afterwards.
  EXPECT_EQ(dos.pspDuringFree, (std::vector<uint16_t>{copyPsp, copyPsp, copyPsp}));
  EXPECT_EQ(dos.psp, caller);
}

TEST_F(Residency, RefusedFreeReportsFailureAndRestoresPsp) {
  uint16_t main = install("TOLVAK (version 1.0)", 0x0C10);
  // ArenaDos compares this with ES of function 49h, which is the block's segment, one past its
  // header.
  dos.refuseFree = static_cast<uint16_t>(main + 1);
  uint16_t caller = dos.psp;
  EXPECT_FALSE(residency::freeOwnedBlocks(static_cast<uint16_t>(main + 1)));
  EXPECT_EQ(dos.psp, caller);
}

// A copy with two hooks: handlers at copy:0100h and copy:0104h, saved vectors at 0200h and 0204h.
class RemoveFixture : public Fixture {
 protected:
  // The BIOS handlers go into the vectors before the hooks do, so that hookVector() hands them
  // back as the previous ones. These are then stored inside the copy, where the removal looks for
  // them.
  void SetUp() override {
    Fixture::SetUp();
    header = install("TOLVAK (version 1.0)", 0x0C10);
    copy = static_cast<uint16_t>(header + 1);
    bios16 = pc.installRom("bios 16", [](Registers&) {});
    bios09 = pc.installRom("bios 09", [](Registers&) {});
    pc.setVector(0x16, bios16);
    pc.setVector(0x09, bios09);
    FarPointer h16 = pc.installNative(copy, 0x100, "copy 16", [](Registers&) {});
    FarPointer h09 = pc.installNative(copy, 0x104, "copy 09", [](Registers&) {});
    FarPointer previous16;
    FarPointer previous09;
    residency::hookVector(0x16, h16, previous16);
    residency::hookVector(0x09, h09, previous09);
    savedAt(0x200, previous16);
    savedAt(0x204, previous09);
  }
  // Offset first, then segment, the order of an entry in the interrupt vector table.
  void savedAt(uint16_t offset, FarPointer v) {
    pc.memory().write16(Memory::linear(copy, offset), v.offset);
    pc.memory().write16(Memory::linear(copy, offset + 2), v.segment);
  }
  // The first three members get the same segment, so these tests cannot tell them apart. The 2
  // must match the number of slots.
  residency::ResidentCopy description() const {
    return {copy, copy, copy, header, 0x0C10, slots, 2};
  }
  // Each slot holds the interrupt, the handler's offset and the offset of its saved vector. INT
  // 09h comes first, which HookOnTopChangesNothing relies on.
  static constexpr residency::HookSlot slots[2] = {{0x09, 0x104, 0x204}, {0x16, 0x100, 0x200}};

  uint16_t header = 0, copy = 0;
  FarPointer bios16{}, bios09{};
};

using ResidencyRemove = RemoveFixture;

TEST_F(ResidencyRemove, GivesBackVectorsClearsSignatureAndFreesMemory) {
  EXPECT_EQ(residency::removeResidentCopy(description()), residency::RemoveResult::removed);
  EXPECT_TRUE(platform::samePointer(pc.vector(0x16), bios16));
  EXPECT_TRUE(platform::samePointer(pc.vector(0x09), bios09));
  // FFFFh in the saved vector's offset marks the hook as already given back.
  EXPECT_EQ(pc.memory().read16(Memory::linear(copy, 0x200)), 0xFFFF);
  EXPECT_EQ(dos.owner(header), 0);
  EXPECT_EQ(residency::findResidentCopy(text("TOLVAK (version 1.0)"), 20, 0x0C10), 0);
}

TEST_F(ResidencyRemove, HookOnTopChangesNothing) {
  FarPointer later = pc.installRom("later hook", [](Registers&) {});
  pc.setVector(0x16, later);
  EXPECT_EQ(residency::removeResidentCopy(description()), residency::RemoveResult::hookedOver);
  EXPECT_TRUE(platform::samePointer(pc.vector(0x16), later));
  // The slot of INT 09h comes before the blocked INT 16h, so an unchanged INT 09h shows that all
  // hooks are checked before the first one is given back.
  EXPECT_FALSE(platform::samePointer(pc.vector(0x09), bios09));  // not given back either
  EXPECT_EQ(dos.owner(header), copy);
  EXPECT_EQ(residency::findResidentCopy(text("TOLVAK (version 1.0)"), 20, 0x0C10), copy);
}

// A saved vector of kNoVector takes its slot out of both the check and the restoring. The later
// hook on INT 16h therefore neither blocks the removal nor gets overwritten.
TEST_F(ResidencyRemove, VectorAlreadyGivenBackCountsAsRemoved) {
  residency::setVector(0x16, bios16);
  savedAt(0x200, residency::kNoVector);
  FarPointer later = pc.installRom("later hook", [](Registers&) {});
  pc.setVector(0x16, later);  // no longer this copy's business
  EXPECT_EQ(residency::removeResidentCopy(description()), residency::RemoveResult::removed);
  EXPECT_TRUE(platform::samePointer(pc.vector(0x16), later));
  EXPECT_TRUE(platform::samePointer(pc.vector(0x09), bios09));
}

// The vectors are given back before the memory is freed, so a refused free still leaves INT 16h
// with the BIOS.
TEST_F(ResidencyRemove, RefusedFreeAfterGivingBack) {
  dos.refuseFree = copy;
  EXPECT_EQ(residency::removeResidentCopy(description()), residency::RemoveResult::memoryNotFreed);
  EXPECT_TRUE(platform::samePointer(pc.vector(0x16), bios16));
}

}  // namespace
