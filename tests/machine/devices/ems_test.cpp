/*
 * Tests the expanded memory manager as a program sees it, through INT 67h with the function in AH
 * and the status returned there. Pages are allocated to a handle, mapped into one of four windows
 * of the page frame, and then read and written as ordinary memory. The tests check that bytes
 * follow their logical page from window to window, that misuse yields the right status code, and
 * that a saved mapping comes back intact.
 */
#include "machine/devices/ems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/core/machine.h"

namespace {

using machine::EmsManager;
using machine::Machine;
using machine::Memory;
using platform::Registers;

struct Ems {
  // Declared before ems, since members are built in this order and the manager's constructor takes
  // the machine.
  Machine machine;
  EmsManager ems;
  explicit Ems(uint32_t kilobytes) : ems(machine, kilobytes) {}

  Registers call(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0) {
    Registers regs{};
    regs.ax = static_cast<uint16_t>((function << 8) | al);
    regs.bx = bx;
    regs.dx = dx;
    machine.interrupt(0x67, regs);
    return regs;
  }
  uint8_t status(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0) {
    return platform::highByte(call(function, al, bx, dx).ax);
  }
  // Only for requests that should succeed: a failure is recorded, but the test goes on with
  // whatever DX held.
  uint16_t allocate(uint16_t pages) {
    Registers regs = call(0x43, 0, pages);
    EXPECT_EQ(platform::highByte(regs.ax), 0);
    return regs.dx;
  }
  uint8_t map(uint16_t handle, uint16_t logical, uint8_t physical) {
    return status(0x44, physical, logical, handle);
  }
  // Linear address of a byte in a window: window 1, offset 7 lies 16384 + 7 bytes past the start
  // of the frame.
  uint32_t frame(int physical, uint16_t offset = 0) const {
    return Memory::linear(EmsManager::kFrameSegment, 0) + physical * EmsManager::kPageBytes +
           offset;
  }
  Memory& memory() { return machine.memory(); }
};

TEST(Ems, DeviceNameAtTheVectorsSegment) {
  Ems pc(1024);
  platform::FarPointer vector = pc.machine.vector(0x67);
  // Nine zeroed bytes for an eight-byte name, so the string compare finds a terminator.
  char name[9] = {};
  pc.memory().read(Memory::linear(vector.segment, 0x0A), name, 8);
  EXPECT_STREQ(name, "EMMXXXX0");
  EXPECT_EQ(pc.status(0x40), 0);
  Registers regs = pc.call(0x41);
  EXPECT_EQ(regs.bx, EmsManager::kFrameSegment);
  EXPECT_EQ(platform::lowByte(pc.call(0x46).ax), 0x40);
  regs = pc.call(0x42);
  EXPECT_EQ(regs.bx, 64);
  EXPECT_EQ(regs.dx, 64);
  EXPECT_EQ(pc.status(0x5A), 0x84);
}

TEST(Ems, AllocationStatusCodes) {
  Ems pc(256);  // 16 pages
  EXPECT_EQ(pc.status(0x43, 0, 0), 0x89);
  EXPECT_EQ(pc.status(0x43, 0, 17), 0x87);
  uint16_t first = pc.allocate(10);
  EXPECT_NE(first, 0) << "handle 0 belongs to the system";
  // Six pages are left of 16, so 7 gets 88h (too few free), whereas 17 above exceeded the total
  // and got 87h.
  EXPECT_EQ(pc.status(0x43, 0, 7), 0x88);
  uint16_t second = pc.allocate(6);
  EXPECT_NE(second, first);
  EXPECT_EQ(pc.call(0x42).bx, 0);
  EXPECT_EQ(pc.call(0x4C, 0, 0, second).bx, 6);
  EXPECT_EQ(pc.status(0x45, 0, 0, first), 0);
  EXPECT_EQ(pc.status(0x45, 0, 0, first), 0x83) << "released twice";
  EXPECT_EQ(pc.call(0x42).bx, 10);
  EXPECT_EQ(pc.map(first, 0, 0), 0x83);
  // The handle owns logical pages 0 to 5, so 6 is the first bad one; likewise 4 is the first bad
  // window after 0 to 3.
  EXPECT_EQ(pc.map(second, 6, 0), 0x8A);
  EXPECT_EQ(pc.map(second, 0, 4), 0x8B);
}

TEST(Ems, PagesKeepTheirBytesThroughTheFrame) {
  Ems pc(1024);
  uint16_t handle = pc.allocate(3);
  for (uint16_t page = 0; page < 3; ++page) {
    ASSERT_EQ(pc.map(handle, page, 0), 0);
    // Each round reuses window 0, so the next map call has to store this page's bytes before it
    // shows another page.
    pc.memory().fill(pc.frame(0), static_cast<uint8_t>(0xA0 + page), EmsManager::kPageBytes);
  }
  // Each page comes back with its own bytes, in any physical page.
  EXPECT_EQ(pc.map(handle, 1, 3), 0);
  EXPECT_EQ(pc.memory().read8(pc.frame(3, 16383)), 0xA1);
  EXPECT_EQ(pc.map(handle, 0, 0), 0);
  EXPECT_EQ(pc.memory().read8(pc.frame(0, 100)), 0xA0);
  // A page mapped in a second window carries what the first one wrote.
  pc.memory().write8(pc.frame(0, 5), 0x11);
  EXPECT_EQ(pc.map(handle, 0, 2), 0);
  EXPECT_EQ(pc.memory().read8(pc.frame(2, 5)), 0x11);
  // Unmapping writes the frame back too.
  pc.memory().write8(pc.frame(3, 7), 0x77);
  // Logical page FFFFh unmaps the window; page 1 then turns up in window 1 with the 77h just
  // written.
  EXPECT_EQ(pc.map(handle, 0xFFFF, 3), 0);
  EXPECT_EQ(pc.map(handle, 1, 1), 0);
  EXPECT_EQ(pc.memory().read8(pc.frame(1, 7)), 0x77);
}

TEST(Ems, SaveAndRestoreTheMappingContext) {
  Ems pc(1024);
  uint16_t theirs = pc.allocate(2);
  uint16_t ours = pc.allocate(1);
  ASSERT_EQ(pc.map(theirs, 1, 0), 0);
  pc.memory().fill(pc.frame(0), 0x5A, EmsManager::kPageBytes);
  EXPECT_EQ(pc.status(0x48, 0, 0, ours), 0x8E) << "nothing saved yet";
  EXPECT_EQ(pc.status(0x47, 0, 0, ours), 0);
  EXPECT_EQ(pc.status(0x47, 0, 0, ours), 0x8D);
  EXPECT_EQ(pc.status(0x47, 0, 0, 99), 0x83);
  // Use the frame for our own page, then give the interrupted program its mapping back.
  ASSERT_EQ(pc.map(ours, 0, 0), 0);
  pc.memory().fill(pc.frame(0), 0xC3, EmsManager::kPageBytes);
  // The refused release must leave the handle and its saved context usable, as the restore that
  // follows shows.
  EXPECT_EQ(pc.status(0x45, 0, 0, ours), 0x86) << "a context is saved for it";
  EXPECT_EQ(pc.status(0x48, 0, 0, ours), 0);
  EXPECT_EQ(pc.memory().read8(pc.frame(0, 1000)), 0x5A);
  EXPECT_EQ(pc.status(0x48, 0, 0, ours), 0x8E) << "restoring uses the saved context up";
  ASSERT_EQ(pc.map(ours, 0, 1), 0);
  EXPECT_EQ(pc.memory().read8(pc.frame(1, 1000)), 0xC3);
  EXPECT_EQ(pc.status(0x45, 0, 0, ours), 0);
  EXPECT_EQ(pc.status(0x45, 0, 0, theirs), 0);
  // 1024 KB in 16 KB pages is 64, so both releases gave everything back.
  EXPECT_EQ(pc.call(0x42).bx, 64);
}

}  // namespace
