/*
 * Exercises the DOS memory calls 48h, 49h and 4Ah through their registers, and the chain of memory
 * control blocks behind them. The fixture's helpers fill a register set and pass it to call(), so
 * a test sees what a program would: a segment or an error in AX, a size in BX. Expected sizes are
 * counted down from the largest free block at the start, with one extra paragraph for the header
 * of a block.
 */
#include <gtest/gtest.h>

#include "machine/dos/dos_fixture.h"

namespace dostest {
namespace {

using machine::Memory;

class DosMemory : public DosTest {
 protected:
  Registers allocate(uint16_t paragraphs) {
    Registers r{};
    r.ax = 0x4800;
    r.bx = paragraphs;
    return call(r);
  }
  Registers release(uint16_t segment) {
    Registers r{};
    r.ax = 0x4900;
    r.es = segment;
    return call(r);
  }
  Registers resize(uint16_t segment, uint16_t paragraphs) {
    Registers r{};
    r.ax = 0x4A00;
    r.es = segment;
    r.bx = paragraphs;
    return call(r);
  }
  // No block below A000h can have FFFFh paragraphs, so the request must fail, and the failure
  // reports the largest free size in BX without allocating.
  uint16_t largestFree() {
    Registers r = allocate(0xFFFF);
    EXPECT_EQ(error(r), machine::dos_error::kInsufficientMemory);
    return r.bx;
  }
};

// Walking the arena as programs do: the first MCB is the word before ES:BX of 52h, each
// header names its owner and size, and the chain ends with "Z" exactly at A000h.
TEST_F(DosMemory, ArenaWalkFromListOfLists) {
  Registers r{};
  r.ax = 0x5200;
  r = call(r);
  Memory& memory = machine.memory();
  uint16_t segment = memory.read16(Memory::linear(r.es, static_cast<uint16_t>(r.bx - 2)));
  std::vector<std::pair<uint16_t, uint16_t>> owners;  // owner, size
  for (;;) {
    uint8_t type = memory.read8(Memory::linear(segment, 0));
    ASSERT_TRUE(type == 'M' || type == 'Z') << machine::hex(segment);
    uint16_t size = memory.read16(Memory::linear(segment, 3));
    owners.emplace_back(memory.read16(Memory::linear(segment, 1)), size);
    if (type == 'Z') {
      // The sum is an int, so a size that runs past FFFFh cannot wrap round and pass.
      EXPECT_EQ(segment + 1 + size, 0xA000);
      break;
    }
    segment = static_cast<uint16_t>(segment + 1 + size);
  }
  ASSERT_EQ(owners.size(), 4u);
  EXPECT_EQ(owners[0].first, Dos::kSystemOwner);
  EXPECT_EQ(owners[1].first, psp) << "the environment belongs to the process";
  EXPECT_EQ(owners[2], std::make_pair(psp, kParagraphs));
  EXPECT_EQ(owners[3].first, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                            memory.at(Memory::linear(static_cast<uint16_t>(psp - 1), 8), 4)),
                        4),
            "TEST");
}

TEST_F(DosMemory, AllocateFreeResizeFirstFitWithDosErrors) {
  uint16_t before = largestFree();
  Registers a = allocate(0x100), b = allocate(0x200);
  ASSERT_FALSE(failed(a));
  ASSERT_FALSE(failed(b));
  EXPECT_EQ(b.ax, a.ax + 0x101) << "blocks follow each other";
  // Two blocks and their headers: 100h + 1 + 200h + 1 = 302h.
  EXPECT_EQ(largestFree(), before - 0x302);

  ASSERT_FALSE(failed(release(a.ax)));
  Registers c = allocate(0x80);
  EXPECT_EQ(c.ax, a.ax) << "first fit takes the freed block";
  EXPECT_EQ(release(a.ax + 0x10).ax, machine::dos_error::kInvalidBlock) << "not a block";
  ASSERT_FALSE(failed(release(c.ax)));
  EXPECT_EQ(error(release(c.ax)), machine::dos_error::kInvalidBlock) << "already free";

  // Growing takes the free space after the block; too much reports how far it can grow.
  Registers grow = resize(b.ax, 0x300);
  EXPECT_FALSE(failed(grow));
  Registers tooMuch = resize(b.ax, 0xFFFF);
  EXPECT_EQ(error(tooMuch), machine::dos_error::kInsufficientMemory);
  // b can reach the end of the arena, so just a's 100h paragraphs and header are lost.
  EXPECT_EQ(tooMuch.bx, before - 0x101);
  EXPECT_FALSE(failed(resize(b.ax, 0x10)));
  // b now takes 10h paragraphs and a header; the 101h below it are the hole a left.
  EXPECT_EQ(largestFree(), before - 0x101 - 0x11) << "shrinking gives the rest back, merged";
  EXPECT_EQ(allocate(0xFFFF).bx, largestFree());
}

TEST_F(DosMemory, DamagedArenaAnswersSeven) {
  Registers a = allocate(0x100);
  // The header is the paragraph below the block, and its first byte must be M or Z.
  machine.memory().write8(Memory::linear(static_cast<uint16_t>(a.ax - 1), 0), 'X');
  EXPECT_EQ(error(allocate(0x2000)), machine::dos_error::kArenaDamaged);
  EXPECT_EQ(error(release(a.ax)), machine::dos_error::kArenaDamaged);
  EXPECT_THROW(dos.arena(), machine::Fault);
}

}  // namespace
}  // namespace dostest
