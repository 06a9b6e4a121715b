/*
 * Checks the emulated PC's diskettes from the lowest layer to the highest. The first tests call
 * INT 13h on a bare machine and compare its status codes, parameters and formatted tracks; next,
 * DisketteDevice is driven over the same BIOS. The later tests build a whole PC, lay down a file
 * system through INT 13h, write files through INT 21h and let the host's fsck.fat and mtools judge
 * the image file. Calls go through the machine's interrupt vectors, so a test can hook a vector
 * and watch them. A freshly inserted diskette leaves the change line active, which is why several
 * tests read once before they measure anything.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frontend/launcher.h"
#include "machine/bios/bios_data.h"
#include "machine/bios/diskette_bios.h"
#include "machine/bios/timer_bios.h"
#include "machine/core/machine.h"
#include "machine/core/pc.h"
#include "machine/drives/image_file.h"
#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;
using machine::DisketteBios;
using machine::DisketteDevice;
using machine::DisketteSize;
using machine::Machine;
using machine::Memory;
using platform::Registers;

constexpr uint16_t kData = 0x3000;   // transfer buffers of the tests
constexpr uint16_t kTable = 0x2000;  // a formatter's own parameter table

// A folder of its own for each test (unique, so that parallel runs never share one),
// removed afterwards.
class TempFolder {
 public:
  TempFolder() : path_(testsupport::makeTempFolder("disks-")) {}
  // Removes the folder with all images in it. The tests declare their TempFolder before the
  // machine that uses it, so the machine is destroyed first. A copy of this object would delete
  // the folder under the original, so it is handed on by reference.
  ~TempFolder() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Creates or overwrites an image of exactly the size's byte count, each byte set to fill, so it
// carries no boot sector or BPB. It returns the path so that the call can stand directly inside
// insert().
std::string blankImage(const std::string& path, DisketteSize size, uint8_t fill = 0) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> bytes(machine::geometryOf(size).bytes(), static_cast<char>(fill));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A machine with just the timer and diskette BIOS, without DOS. The machine must stay the first
// member: the other two are constructed with a reference to it.
struct Pc {
  Machine machine;
  machine::TimerBios timer{machine};
  DisketteBios bios{machine};

  // Packs function and al into AX, so function 02h with al 1 becomes 0201h, and calls through
  // vector 13h, where a test's hook sees it too. CX holds the cylinder in CH and the sector in CL,
  // DX the head in DH and the drive in DL: CX 0501h with DX 0100h is cylinder 5, sector 1, head 1
  // of drive 0. ES:BX is the transfer buffer; registers not named here start at zero.
  Registers int13(uint8_t function, uint8_t al, uint16_t cx, uint16_t dx, uint16_t bx = 0,
                  uint16_t es = kData) {
    Registers regs{};
    regs.ax = static_cast<uint16_t>((function << 8) | al);
    regs.cx = cx;
    regs.dx = dx;
    regs.bx = bx;
    regs.es = es;
    machine.interrupt(0x13, regs);
    return regs;
  }
  // The status of a call: AH when carry is set, else 0.
  uint8_t status(const Registers& regs) const {
    return platform::carrySet(regs) ? platform::highByte(regs.ax) : 0;
  }
  // For calls where only success or failure matters. Functions that return data in AH, such as
  // 15h, need int13() and the registers themselves.
  uint8_t call(uint8_t function, uint8_t al, uint16_t cx, uint16_t dx, uint16_t bx = 0) {
    return status(int13(function, al, cx, dx, bx));
  }
  // Reads away the change line that an inserted diskette leaves active.
  void settle(int drive) { call(0x02, 1, 0x0001, static_cast<uint16_t>(drive)); }
  // The BIOS keeps the last status in its data area as well; programs may read it there instead of
  // taking AH.
  uint8_t biosStatusByte() const {
    return machine::bios::byte(machine.memory(), DisketteBios::kBiosStatus);
  }
};

TEST(Diskette, StatusCodesForEachFault) {
  TempFolder folder;
  struct Case {
    const char* what;
    // Runs after the diskette is inserted and settled; null when the case needs no special state.
    std::function<void(Pc&)> setUp;
    // The count goes into AL: sectors for a transfer or format, but the disk type for function
    // 17h.
    uint8_t function, count;
    uint16_t cx, dx;
    uint8_t status;
  };
  // The drive takes 80 cylinders, 2 heads and 18 sectors. CX 0013h asks for sector 19, and CX
  // 0012h with a count of 2 starts at sector 18 and runs into 19, so both get 04h; CX 5001h asks
  // for cylinder 80, one past the last. A bad track belongs to one head: cylinder 5 fails with DH
  // 1 and works with DH 0. Drive 1 is absent but a valid number, so it times out with 80h, while
  // drive 2 is refused as a bad parameter with 01h.
  const std::vector<Case> cases = {
      {"read", nullptr, 0x02, 1, 0x0001, 0x0000, 0x00},
      {"read of an absent drive", nullptr, 0x02, 1, 0x0001, 0x0001, 0x80},
      {"read of an empty drive", [](Pc& pc) { pc.bios.eject(0); }, 0x02, 1, 0x0001, 0x0000, 0x80},
      {"format of an empty drive", [](Pc& pc) { pc.bios.eject(0); }, 0x05, 18, 0x0000, 0x0000,
       0x80},
      {"media type of an empty drive", [](Pc& pc) { pc.bios.eject(0); }, 0x18, 0, 0x4F12, 0x0000,
       0x80},
      {"write, protected", [](Pc& pc) { pc.bios.setWriteProtected(0, true); }, 0x03, 1, 0x0001,
       0x0000, 0x03},
      {"format, protected", [](Pc& pc) { pc.bios.setWriteProtected(0, true); }, 0x05, 18, 0x0000,
       0x0000, 0x03},
      {"read, protected", [](Pc& pc) { pc.bios.setWriteProtected(0, true); }, 0x02, 1, 0x0001,
       0x0000, 0x00},
      {"verify of a bad track", [](Pc& pc) { pc.bios.addBadTrack(0, 5, 1); }, 0x04, 18, 0x0501,
       0x0100, 0x02},
      {"read of a bad track", [](Pc& pc) { pc.bios.addBadTrack(0, 5, 1); }, 0x02, 1, 0x0501, 0x0100,
       0x02},
      {"format of a bad track", [](Pc& pc) { pc.bios.addBadTrack(0, 5, 1); }, 0x05, 18, 0x0500,
       0x0100, 0x04},
      {"the other head of a bad track", [](Pc& pc) { pc.bios.addBadTrack(0, 5, 1); }, 0x04, 18,
       0x0501, 0x0000, 0x00},
      {"sector past the track", nullptr, 0x02, 1, 0x0013, 0x0000, 0x04},
      {"run past the track", nullptr, 0x02, 2, 0x0012, 0x0000, 0x04},
      {"cylinder past the diskette", nullptr, 0x02, 1, 0x5001, 0x0000, 0x04},
      {"no sectors", nullptr, 0x02, 0, 0x0001, 0x0000, 0x01},
      {"drive 2", nullptr, 0x02, 1, 0x0001, 0x0002, 0x01},
      {"unknown function", nullptr, 0x33, 0, 0, 0x0000, 0x01},
      {"fixed disk read", nullptr, 0x02, 1, 0x0001, 0x0080, 0x01},
      {"media 1.2 MB in a 1.44 MB drive", nullptr, 0x18, 0, 0x4F0F, 0x0000, 0x0C},
      {"media 720 KB in a 1.44 MB drive", nullptr, 0x18, 0, 0x4F09, 0x0000, 0x00},
      {"format type 1.2 MB in a 1.44 MB drive", nullptr, 0x17, 3, 0, 0x0000, 0x0C},
      {"format type 9", nullptr, 0x17, 9, 0, 0x0000, 0x01},
      {"change line of an absent drive", nullptr, 0x16, 0, 0, 0x0001, 0x80},
      {"change line after a read", nullptr, 0x16, 0, 0, 0x0000, 0x00},
      {"change line after a change", [](Pc& pc) { pc.bios.eject(0); }, 0x16, 0, 0, 0x0000, 0x06},
  };
  // One image serves all cases. Each write or format in the table is expected to fail, so no case
  // changes the contents for the next; a case that succeeds in writing would need an image of its
  // own.
  std::string image = blankImage(folder.file("a.img"), DisketteSize::k1440);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Pc pc;
    pc.bios.installDrive(0, DisketteSize::k1440);
    pc.bios.insert(0, image);
    // Without this read the first transfer of a case would answer 06h instead of the status under
    // test.
    pc.settle(0);
    // Comes after settle, so that a diskette ejected here leaves the change line active for the
    // case to find.
    if (test.setUp) test.setUp(pc);
    Registers regs = pc.int13(test.function, test.count, test.cx, test.dx);
    EXPECT_EQ(pc.status(regs), test.status);
    EXPECT_EQ(pc.biosStatusByte(), test.status);
    // Function 01h returns the status of the previous call. AH is compared directly, whatever the
    // carry flag says.
    Registers last = pc.int13(0x01, 0, 0, test.dx);
    EXPECT_EQ(platform::highByte(last.ax), test.status) << "function 01h";
  }
}

TEST(Diskette, ChangeLineFailsTheFirstTransferOnce) {
  TempFolder folder;
  Pc pc;
  pc.bios.installDrive(0, DisketteSize::k1440);
  pc.bios.installDrive(1, DisketteSize::k360);
  pc.bios.insert(0, blankImage(folder.file("a.img"), DisketteSize::k1440));
  pc.bios.insert(1, blankImage(folder.file("b.img"), DisketteSize::k360));
  EXPECT_EQ(pc.call(0x16, 0, 0, 0), 0x06);
  EXPECT_EQ(pc.call(0x16, 0, 0, 0), 0x06) << "asking does not reset the line";
  // The failing transfer is what clears the line: the same read then works, and 16h reports no
  // change.
  EXPECT_EQ(pc.call(0x02, 1, 0x0001, 0), 0x06);
  EXPECT_EQ(pc.call(0x02, 1, 0x0001, 0), 0x00);
  EXPECT_EQ(pc.call(0x16, 0, 0, 0), 0x00);
  // A 360 KB drive has no change line: every transfer works, and 16h always says "changed".
  EXPECT_EQ(pc.call(0x02, 1, 0x0001, 1), 0x00);
  EXPECT_EQ(pc.call(0x16, 0, 0, 1), 0x06);
}

TEST(Diskette, DriveParametersAndTypes) {
  struct Case {
    DisketteSize size;
    uint8_t type;
    // What 08h returns: the last cylinder in CH and the sectors per track in CL, so 4F12h means
    // cylinders 0 to 79 with 18 sectors.
    uint16_t cx;
    // AH of function 15h: 1 is a drive without a change line, 2 a drive with one.
    uint8_t diskType;
    std::vector<uint16_t> mediaTaken, mediaRefused;  // function 18h CX values
  };
  const std::vector<Case> cases = {
      {DisketteSize::k360, 1, 0x2709, 1, {0x2709}, {0x4F09, 0x4F0F, 0x4F12}},
      {DisketteSize::k1200, 2, 0x4F0F, 2, {0x4F0F, 0x2709}, {0x4F09, 0x4F12}},
      {DisketteSize::k720, 3, 0x4F09, 2, {0x4F09}, {0x2709, 0x4F0F, 0x4F12}},
      {DisketteSize::k1440, 4, 0x4F12, 2, {0x4F12, 0x4F09}, {0x2709, 0x4F0F, 0x4F24}},
  };
  TempFolder folder;
  for (const Case& test : cases) {
    SCOPED_TRACE(static_cast<int>(test.size));
    Pc pc;
    pc.bios.installDrive(0, test.size);
    pc.bios.insert(0, blankImage(folder.file("x.img"), test.size));
    Registers regs = pc.int13(0x08, 0, 0, 0);
    EXPECT_EQ(pc.status(regs), 0);
    EXPECT_EQ(regs.bx, test.type);
    EXPECT_EQ(regs.cx, test.cx);
    EXPECT_EQ(regs.dx, 0x0101);  // head 1, one drive
    EXPECT_EQ(regs.es, Machine::kRomSegment);
    // Byte 4 of the parameter table at ES:DI is the sectors per track. It must agree with the low
    // six bits of CX: 4F12h gives 12h, which is 18.
    uint8_t tableSectors = pc.machine.memory().read8(Memory::linear(regs.es, regs.di) + 4);
    EXPECT_EQ(tableSectors, test.cx & 0x3F);
    EXPECT_EQ(platform::highByte(pc.int13(0x15, 0, 0, 0).ax), test.diskType);
    for (uint16_t cx : test.mediaTaken) {
      regs = pc.int13(0x18, 0, cx, 0);
      uint8_t sectors = pc.machine.memory().read8(Memory::linear(regs.es, regs.di) + 4);
      // The diskette was inserted without settle, so a drive with a change line may answer 06h to
      // a media type it accepts. ES:DI is checked only when the call returned 0.
      EXPECT_TRUE(pc.status(regs) == 0 || pc.status(regs) == 0x06) << std::hex << cx;
      if (pc.status(regs) == 0) {
        EXPECT_EQ(sectors, cx & 0x3F);
      }
    }
    for (uint16_t cx : test.mediaRefused)
      EXPECT_EQ(pc.call(0x18, 0, cx, 0), 0x0C) << std::hex << cx;
  }
  // An absent drive answers 08h with no geometry and 15h with "no drive"; a fixed disk
  // answers 15h with type 3 and its sector count.
  Pc pc;
  pc.bios.installDrive(0, DisketteSize::k720);
  pc.bios.setFixedDiskSectors(0x12345);
  // Asks about drive 1 while only drive 0 is installed. The call succeeds, DL still counts the one
  // drive, and the geometry registers are zero.
  Registers regs = pc.int13(0x08, 0, 0, 1);
  EXPECT_EQ(pc.status(regs), 0);
  EXPECT_EQ(regs.cx, 0);
  EXPECT_EQ(regs.bx, 0);
  EXPECT_EQ(regs.dx, 1);
  EXPECT_EQ(platform::highByte(pc.int13(0x15, 0, 0, 1).ax), 0);
  regs = pc.int13(0x15, 0, 0, 0x80);
  // AH carries the drive type here, so only the carry flag tells success from failure.
  EXPECT_FALSE(platform::carrySet(regs));
  EXPECT_EQ(platform::highByte(regs.ax), 3);
  // CX:DX is the 32-bit sector count: 12345h splits into 0001h and 2345h.
  EXPECT_EQ(regs.cx, 0x0001);
  EXPECT_EQ(regs.dx, 0x2345);
  // The equipment word counts the installed drives.
  uint16_t equipment = machine::bios::word(pc.machine.memory(), machine::bios::kEquipment);
  // Bit 0 says that there are diskette drives and bits 6 and 7 hold their number less one. One
  // drive gives 01h, two give 41h.
  EXPECT_EQ(equipment & 0xC1, 0x01);
  pc.bios.installDrive(1, DisketteSize::k360);
  equipment = machine::bios::word(pc.machine.memory(), machine::bios::kEquipment);
  EXPECT_EQ(equipment & 0xC1, 0x41);
}

TEST(Diskette, RefusesImagesThatAreNoDiskette) {
  TempFolder folder;
  Pc pc;
  pc.bios.installDrive(0, DisketteSize::k360);
  EXPECT_THROW(pc.bios.insert(0, folder.file("missing.img")), std::runtime_error);
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // insert() looks at it.
  std::ofstream(folder.file("odd.img")) << "not a diskette";
  EXPECT_THROW(pc.bios.insert(0, folder.file("odd.img")), std::runtime_error);
  // A valid diskette image, but one too large for a 360 KB drive.
  EXPECT_THROW(pc.bios.insert(0, blankImage(folder.file("hd.img"), DisketteSize::k1440)),
               std::runtime_error);
  // A refused insert must leave the drive empty, not half loaded.
  EXPECT_FALSE(pc.bios.hasDiskette(0));
}

// Address fields for one track at kData:1000h.
void addressFields(Pc& pc, uint8_t cylinder, uint8_t head, uint8_t sectors) {
  for (uint8_t s = 1; s <= sectors; ++s) {
    // Cylinder, head, sector and size code; code 2 means 128 << 2 = 512 bytes.
    const uint8_t field[4] = {cylinder, head, s, 2};
    // Four bytes for each sector, counted from 1: the field of sector 18 lies at 1000h + 4 * 17 =
    // 1044h.
    pc.machine.memory().write(Memory::linear(kData, 0x1000 + 4 * (s - 1)), field, 4);
  }
}

// Points vector 1Eh at a copy of the ROM table with other sectors per track and gap.
void ownTable(Pc& pc, uint8_t sectors, uint8_t gap) {
  std::array<uint8_t, 11> table;
  // Follows the vector instead of a fixed address. From a test's second call on, that is the copy
  // at kTable itself, where only the two bytes below change.
  platform::FarPointer rom = pc.machine.vector(0x1E);
  pc.machine.memory().read(Memory::linear(rom.segment, rom.offset), table.data(), 11);
  table[4] = sectors;
  table[7] = gap;
  pc.machine.memory().write(Memory::linear(kTable, 0), table.data(), 11);
  // Offset first, then segment.
  pc.machine.setVector(0x1E, {0, kTable});
}

TEST(Diskette, FormatLaysDownWhatTheParameterTableAsks) {
  TempFolder folder;
  // Filled with 55h so that formatted sectors, which get F6h, can be told from untouched ones at
  // the end.
  std::string image = blankImage(folder.file("a.img"), DisketteSize::k1440, 0x55);
  Pc pc;
  pc.bios.installDrive(0, DisketteSize::k1440);
  pc.bios.insert(0, image);
  pc.settle(0);
  addressFields(pc, 3, 0, 18);
  // A table that still says 9 sectors: only 9 are laid down, the verify of 18 fails at 10.
  ownTable(pc, 9, 0x6C);
  EXPECT_EQ(pc.call(0x05, 18, 0x0300, 0x0000, 0x1000), 0);
  Registers regs = pc.int13(0x04, 18, 0x0301, 0x0000);
  EXPECT_EQ(pc.status(regs), 0x04);
  // AL counts the sectors verified before the error: 1 to 9 were found, 10 was not.
  EXPECT_EQ(platform::lowByte(regs.ax), 9);
  // The table the formatter points 1Eh at is read at each call: now 18 sectors.
  ownTable(pc, 18, 0x6C);
  EXPECT_EQ(pc.call(0x05, 18, 0x0300, 0x0000, 0x1000), 0);
  EXPECT_EQ(pc.call(0x04, 18, 0x0301, 0x0000), 0);
  // CX 0312h is sector 18 of cylinder 3, the last on the track. It lands at kData:0000, below the
  // address fields at 1000h, which the later formats still need.
  EXPECT_EQ(pc.call(0x02, 1, 0x0312, 0x0000), 0);
  EXPECT_EQ(pc.machine.memory().read8(Memory::linear(kData, 511)), 0xF6) << "fill byte";
  // A gap too long for the track leaves room for fewer sectors.
  ownTable(pc, 18, 0xFF);
  EXPECT_EQ(pc.call(0x05, 18, 0x0300, 0x0000, 0x1000), 0);
  EXPECT_EQ(pc.call(0x04, 18, 0x0301, 0x0000), 0x04);
  // Address fields name the cylinder: a track formatted with the wrong one is not found.
  ownTable(pc, 18, 0x6C);
  // Seeks to cylinder 4, while the address fields in memory still say cylinder 3.
  EXPECT_EQ(pc.call(0x05, 18, 0x0400, 0x0000, 0x1000), 0);
  EXPECT_EQ(pc.call(0x04, 1, 0x0401, 0x0000), 0x04);
  // The formatted track is in the image file; the others are as they were.
  std::ifstream in(image, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 1474560u);
  // Cylinder 3, head 0 starts at 3 * 2 * 18 * 512 = 55296. The byte before it is the last of
  // cylinder 2, head 1, and must still be the 55h of the blank image.
  EXPECT_EQ(bytes[3 * 2 * 18 * 512], 0xF6);
  EXPECT_EQ(bytes[3 * 2 * 18 * 512 - 1], 0x55);
}

TEST(Diskette, FormatAt720KbTurnsA144ImageInto720) {
  TempFolder folder;
  std::string image = blankImage(folder.file("a.img"), DisketteSize::k1440);
  Pc pc;
  pc.bios.installDrive(0, DisketteSize::k1440);
  pc.bios.insert(0, image);
  pc.settle(0);
  // CX 4F09h selects 80 cylinders of 9 sectors. This has to come before the format, which then
  // works at that density.
  EXPECT_EQ(pc.call(0x18, 0, 0x4F09, 0x0000), 0);
  ownTable(pc, 9, 0x50);
  addressFields(pc, 0, 0, 9);
  EXPECT_EQ(pc.call(0x05, 9, 0x0000, 0x0000, 0x1000), 0);
  // 80 * 2 * 9 * 512 = 737280: the file shrinks as soon as the first track is formatted.
  EXPECT_EQ(fs::file_size(image), 737280u);
  EXPECT_EQ(pc.bios.mediaSize(0), DisketteSize::k720);
  EXPECT_EQ(pc.call(0x04, 9, 0x0001, 0x0000), 0);
  EXPECT_EQ(pc.call(0x04, 1, 0x0001, 0x0100), 0x02) << "the other tracks are not formatted yet";
  // A double-density track holds 8 sectors with the 1.44 MB gap, not 18.
  ownTable(pc, 18, 0x6C);
  addressFields(pc, 0, 1, 18);
  EXPECT_EQ(pc.call(0x05, 18, 0x0000, 0x0100, 0x1000), 0);
  EXPECT_EQ(pc.call(0x04, 8, 0x0001, 0x0100), 0);
  // Sector 9 is the first that did not fit.
  EXPECT_EQ(pc.call(0x04, 1, 0x0009, 0x0100), 0x04);
}

TEST(Diskette, TimerTicksArriveDuringADiskCall) {
  TempFolder folder;
  Pc pc;
  pc.bios.installDrive(0, DisketteSize::k1440);
  pc.bios.insert(0, blankImage(folder.file("a.img"), DisketteSize::k1440));
  pc.settle(0);
  // A resident program's hooks: INT 13h marks itself busy, INT 08h sees the mark.
  int busy = 0, ticksWhileBusy = 0, ticks = 0;
  platform::FarPointer oldTimer = pc.machine.vector(0x08);
  // The hook goes on to the handler it replaced, so the normal tick work still happens. It is
  // installed after settle, so the counts begin with the call under test.
  pc.machine.setVector(0x08, pc.machine.installNative(0x5000, 0, "hook 08", [&](Registers& r) {
    ++ticks;
    if (busy) ++ticksWhileBusy;
    pc.machine.callFar(oldTimer, r);
  }));
  platform::FarPointer oldDisk = pc.machine.vector(0x13);
  pc.machine.setVector(0x13, pc.machine.installNative(0x5000, 0x10, "hook 13", [&](Registers& r) {
    ++busy;
    pc.machine.callFar(oldDisk, r);
    --busy;
  }));
  uint64_t before = pc.machine.now();
  // Cylinder 79, head 1, 18 sectors; settle left the drive at cylinder 0, so the head crosses the
  // whole diskette.
  EXPECT_EQ(pc.call(0x02, 18, 0x4F01, 0x0100), 0);  // a long seek and a whole track
  EXPECT_GT(pc.machine.now() - before, 300'000u);
  EXPECT_GT(ticksWhileBusy, 3);
  // No tick may fall outside the call: the machine's time passes within INT 13h here.
  EXPECT_EQ(ticksWhileBusy, ticks);
}

TEST(DisketteDevice, MapsStatusToDosErrorsAndSeesChanges) {
  TempFolder folder;
  Pc pc;
  pc.bios.installDrive(0, DisketteSize::k1440);
  pc.bios.installDrive(1, DisketteSize::k720);
  std::string image = blankImage(folder.file("a.img"), DisketteSize::k1440);
  pc.bios.insert(0, image);
  int calls = 0;
  platform::FarPointer old = pc.machine.vector(0x13);
  // Counts the device's BIOS calls and passes them on, which proves that a resident program
  // hooking INT 13h would see them too.
  pc.machine.setVector(0x13, pc.machine.installNative(0x5000, 0, "hook 13", [&](Registers& r) {
    ++calls;
    pc.machine.callFar(old, r);
  }));
  DisketteDevice a(pc.machine, 0, &pc.bios);
  DisketteDevice b(pc.machine, 1, &pc.bios);
  std::array<uint8_t, 512> sector{};
  sector[0] = 0xAB;
  EXPECT_EQ(a.sectorCount(), 2880u) << "no BPB: found by probing the first track";
  // Sector 2879 is the last of 80 * 2 * 18: cylinder 79, head 1, sector 18. There was no settle,
  // so the device has to cope with the fresh diskette's change line itself.
  EXPECT_EQ(a.writeSector(2879, sector.data()), 0);
  EXPECT_GT(calls, 0) << "transfers go through the vector";
  {
    std::ifstream in(image, std::ios::binary);
    // The scope closes the stream again. The byte has to be in the host's file at once, not only
    // in the emulated drive.
    in.seekg(2879 * 512);
    EXPECT_EQ(in.get(), 0xAB);
  }
  EXPECT_EQ(b.readSector(0, sector.data()), machine::dos_error::kNotReady);
  pc.bios.setWriteProtected(0, true);
  EXPECT_EQ(a.writeSector(0, sector.data()), machine::dos_error::kWriteProtected);
  EXPECT_EQ(a.readSector(2879, sector.data()), 0);
  // Cylinder 79, head 1 holds sectors 2862 to 2879, so the read that just worked now fails.
  pc.bios.addBadTrack(0, 79, 1);
  EXPECT_EQ(a.readSector(2879, sector.data()), machine::dos_error::kSectorNotFound);
  EXPECT_FALSE(a.mediaChanged());
  // A new diskette, and a format through INT 13h, both count as a change.
  pc.bios.insert(0, blankImage(folder.file("a2.img"), DisketteSize::k720));
  EXPECT_TRUE(a.mediaChanged());
  // Asking acknowledges the change: the second question answers no until something changes again.
  EXPECT_FALSE(a.mediaChanged());
  // 80 * 2 * 9 sectors; the count kept from the 1.44 MB diskette must not survive the change.
  EXPECT_EQ(a.sectorCount(), 1440u);
  addressFields(pc, 0, 0, 9);
  // Protection was switched on above, and a protected format would answer 03h.
  pc.bios.setWriteProtected(0, false);
  EXPECT_EQ(pc.call(0x05, 9, 0x0000, 0x0000, 0x1000), 0);
  EXPECT_TRUE(a.mediaChanged());
  // Without the BIOS at hand the device asks the change line (16h).
  DisketteDevice plain(pc.machine, 0);
  pc.bios.eject(0);
  pc.bios.insert(0, image);
  EXPECT_TRUE(plain.mediaChanged());
  EXPECT_FALSE(plain.mediaChanged());
}

// A whole PC with a 360 KB drive A:, for what DOS makes of diskettes.
struct DosPc {
  // Segments for file names and for data. They lie 64 KB apart, so a full buffer never touches a
  // name.
  static constexpr uint16_t kNames = 0x4000, kBuffer = 0x5000;
  TempFolder& folder;
  machine::Pc pc;
  explicit DosPc(TempFolder& f, machine::PcOptions options) : folder(f), pc(options) {
    pc.machine.setIdleHandler([] {});
    // The tests call INT 21h without loading a program; this process is the one that the calls are
    // made for.
    pc.dos->createRootProcess("TEST", 0x100, {}, "Z:\\TEST.COM");
  }
  // Separate from the constructor so that a test can change the options before the PC is built.
  static machine::PcOptions options(TempFolder& f) {
    machine::PcOptions o;
    o.mouse = false;
    o.systemFolder = f.file("system");
    o.floppies['A'] = {f.file("a.img"), 360};
    return o;
  }
  std::string image() const { return folder.file("a.img"); }
  // DS:DX points to the name when there is one and to the data buffer otherwise, so a call on a
  // handle, such as 40h, needs no further setup. The name is copied with its terminating zero.
  Registers int21(uint16_t ax, uint16_t bx, uint16_t cx, const std::string& name = "") {
    pc.machine.memory().write(Memory::linear(kNames, 0), name.c_str(), name.size() + 1);
    Registers regs{};
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.ds = name.empty() ? kBuffer : kNames;
    regs.dx = 0;
    pc.machine.interrupt(0x21, regs);
    return regs;
  }
  // Creates a file and writes length bytes of fill in pieces; the bytes DOS wrote.
  uint32_t writeFile(const std::string& name, uint32_t length, uint8_t fill) {
    Registers regs = int21(0x3C00, 0, 0, name);
    EXPECT_FALSE(platform::carrySet(regs)) << name << " error " << regs.ax;
    uint16_t handle = regs.ax;
    // Filled once: the pieces all have the same contents and F000h bytes is the largest of them.
    pc.machine.memory().fill(Memory::linear(kBuffer, 0), fill, 0xF000);
    uint32_t written = 0;
    while (length > 0) {
      // The length has to fit CX. 400 KB goes out as six pieces of 61440 bytes and one of 40960.
      uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(length, 0xF000));
      regs = int21(0x4000, handle, piece);
      EXPECT_FALSE(platform::carrySet(regs)) << "write error " << regs.ax;
      written += regs.ax;
      // A full disk is no error to DOS: carry stays clear and AX is smaller than the count asked
      // for.
      if (regs.ax < piece) break;
      length -= piece;
    }
    // Closing brings the size in the directory entry up to date, which the host's tools read
    // afterwards.
    EXPECT_FALSE(platform::carrySet(int21(0x3E00, handle, 0)));
    return written;
  }
};

std::string run(const std::string& command, int& exitCode) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char chunk[256];
  while (pipe != nullptr && fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  // This is the wait status from pclose, not the bare exit code: a command that exits with 1 gives
  // 256 on Linux. Callers therefore only compare it with 0; -1 means that no pipe could be opened.
  exitCode = pipe != nullptr ? pclose(pipe) : -1;
  return output;
}

void expectCleanFileSystem(const std::string& image) {
  int code = 0;
  // With -n the check only reports and leaves the image as it is.
  std::string report = run("fsck.fat -n " + image, code);
  EXPECT_EQ(code, 0) << report;
}

std::string listing(const std::string& image, const std::string& directory = "::/") {
  int code = 0;
  std::string text = run("MTOOLS_SKIP_CHECK=1 mdir -i " + image + " " + directory, code);
  EXPECT_EQ(code, 0) << text;
  return text;
}

// What a formatter does through INT 13h: every track laid down with its own parameter
// table at vector 1Eh, then boot sector, both FATs and the root directory written.
void formatThroughBios(machine::Pc& pc) {
  Memory& memory = pc.machine.memory();
  // Like Pc::int13 for a whole PC, but AX comes ready made and the result is the status alone.
  auto int13 = [&](uint16_t ax, uint16_t cx, uint16_t dx, uint16_t bx = 0) {
    Registers regs{};
    regs.ax = ax;
    regs.cx = cx;
    regs.dx = dx;
    regs.es = kData;
    regs.bx = bx;
    pc.machine.interrupt(0x13, regs);
    return platform::carrySet(regs) ? platform::highByte(regs.ax) : 0;
  };
  platform::FarPointer saved = pc.machine.vector(0x1E);
  std::array<uint8_t, 11> table;
  memory.read(Memory::linear(saved.segment, saved.offset), table.data(), 11);
  table[4] = 9;
  table[7] = 0x50;
  memory.write(Memory::linear(kTable, 0), table.data(), 11);
  pc.machine.setVector(0x1E, {0, kTable});
  int13(0x0000, 0, 0);
  // CX 2709h selects 40 cylinders of 9 sectors.
  ASSERT_EQ(int13(0x1800, 0x2709, 0), 0);
  for (uint8_t cylinder = 0; cylinder < 40; ++cylinder) {
    for (uint8_t head = 0; head < 2; ++head) {
      for (uint8_t s = 1; s <= 9; ++s) {
        const uint8_t field[4] = {cylinder, head, s, 2};
        memory.write(Memory::linear(kData, 0x2000 + 4 * (s - 1)), field, 4);
      }
      uint16_t cx = static_cast<uint16_t>(cylinder << 8);
      uint16_t dx = static_cast<uint16_t>(head << 8);
      uint8_t result = int13(0x0509, cx, dx, 0x2000);
      // A change line still active would fail the first call with 06h; one repeat is enough, as
      // that call clears it.
      if (result == 0x06) result = int13(0x0509, cx, dx, 0x2000);
      ASSERT_EQ(result, 0);
      // Sets the sector to 1 for the verify: cylinder 5 gives 0501h, where the format took 0500h.
      ASSERT_EQ(int13(0x0409, cx | 1, dx), 0);
    }
  }
  // Later disk calls must find the table that was there before, not the formatter's copy.
  pc.machine.setVector(0x1E, saved);
  // Boot sector with the BPB, FATs (2 × 2 sectors), root directory (7 sectors).
  std::vector<uint8_t> start(12 * 512, 0);
  const uint8_t bpb[] = {0xEB, 0x3C, 0x90, 'T', 'E', 'S', 'T', 'D',  'I', 'S',
                         'K',  0x00, 0x02, 2,   1,   0,   2,   0x70, 0,   0xD0,
                         0x02, 0xFD, 2,    0,   9,   0,   2,   0};
  std::copy(std::begin(bpb), std::end(bpb), start.begin());
  // The extended BPB: signature 29h, serial number, label and file system type.
  const char extended[] = "\x29\x78\x56\x34\x12NO NAME    FAT12   ";
  // One byte less than sizeof, to leave out the string's terminating zero.
  std::copy(extended, extended + sizeof extended - 1, start.begin() + 0x26);
  start[510] = 0x55;
  start[511] = 0xAA;
  for (int copy = 0; copy < 2; ++copy) {
    // The first FAT starts at sector 1, the second two sectors on, at sector 3. Each begins with
    // the media byte and two filler bytes, which take up the two reserved FAT12 entries.
    start[512 * (1 + 2 * copy)] = 0xFD;
    start[512 * (1 + 2 * copy) + 1] = 0xFF;
    start[512 * (1 + 2 * copy) + 2] = 0xFF;
  }
  memory.write(Memory::linear(kData, 0), start.data(), start.size());
  // A transfer cannot run past its track, so the 12 sectors go out as 9 on head 0 and the
  // remaining 3 on head 1, taken from offset 9 * 512.
  ASSERT_EQ(int13(0x0309, 0x0001, 0x0000, 0), 0);
  ASSERT_EQ(int13(0x0303, 0x0001, 0x0100, 9 * 512), 0);
}

TEST(DisketteDos, FormattedThroughBiosThenFilesThroughDos) {
  TempFolder folder;
  DosPc dos(folder, DosPc::options(folder));
  // The PC made a blank formatted image for the missing file.
  EXPECT_EQ(fs::file_size(dos.image()), 368640u);
  formatThroughBios(dos.pc);
  expectCleanFileSystem(dos.image());
  EXPECT_EQ(dos.writeFile("A:\\README.TXT", 3000, 'r'), 3000u);
  EXPECT_FALSE(platform::carrySet(dos.int21(0x3900, 0, 0, "A:\\DOCS")));
  EXPECT_EQ(dos.writeFile("A:\\DOCS\\NOTE.TXT", 700, 'n'), 700u);
  expectCleanFileSystem(dos.image());
  std::string root = listing(dos.image());
  EXPECT_NE(root.find("README   TXT      3000"), std::string::npos) << root;
  EXPECT_NE(root.find("DOCS         <DIR>"), std::string::npos) << root;
  std::string docs = listing(dos.image(), "::/DOCS");
  EXPECT_NE(docs.find("NOTE     TXT       700"), std::string::npos) << docs;

  // A copy larger than the free space writes what fits and says so; nothing else suffers.
  uint32_t written = dos.writeFile("A:\\BIG.BIN", 400 * 1024, 'b');
  EXPECT_LT(written, 400u * 1024);
  // Of 720 sectors 12 are used by the system areas, which leaves 354 KB; the small files and the
  // folder take a few of them.
  EXPECT_GT(written, 340u * 1024);
  expectCleanFileSystem(dos.image());
  root = listing(dos.image());
  // Four blanks fit because mdir aligns the sizes to the right and this one has six digits,
  // between 348160 and 409600.
  EXPECT_NE(root.find("BIG      BIN    " + std::to_string(written)), std::string::npos) << root;
  int code = 0;
  std::string text = run("MTOOLS_SKIP_CHECK=1 mtype -i " + dos.image() + " ::/README.TXT", code);
  EXPECT_EQ(text, std::string(3000, 'r'));
}

TEST(DisketteDos, DriveWithoutDisketteAndProtectedDisketteReachDos) {
  TempFolder folder;
  machine::PcOptions options = DosPc::options(folder);
  // An empty image name installs the drive without a diskette.
  options.floppies['B'] = {"", 1440};
  options.writeProtected.insert('A');
  DosPc dos(folder, options);
  int criticalErrors = 0;
  platform::FarPointer old = dos.pc.machine.vector(0x24);
  // Counts the critical errors and leaves the answer to the handler already there. Each failing
  // call must raise exactly one.
  dos.pc.machine.setVector(0x24,
                           dos.pc.machine.installNative(0x6000, 0, "count 24", [&](Registers& r) {
                             ++criticalErrors;
                             dos.pc.machine.callFar(old, r);
                           }));
  Registers regs = dos.int21(0x3C00, 0, 0, "B:\\X.TXT");
  EXPECT_TRUE(platform::carrySet(regs));
  EXPECT_EQ(criticalErrors, 1) << "not ready";
  regs = dos.int21(0x3C00, 0, 0, "A:\\X.TXT");
  EXPECT_TRUE(platform::carrySet(regs));
  EXPECT_EQ(criticalErrors, 2) << "write protected";
  // The refused create must not have left a trace in the image.
  expectCleanFileSystem(dos.image());
}

TEST(DisketteDos, EmsOnlyWhenAsked) {
  TempFolder folder;
  machine::PcOptions options = DosPc::options(folder);
  {
    machine::Pc pc(options);
    EXPECT_EQ(pc.ems, nullptr);
    platform::FarPointer vector = pc.machine.vector(0x67);
    char name[8];
    // A driver's name stands at offset 0Ah of the segment in vector 67h, which is where programs
    // look for the EMS driver. Eight characters without a terminator, hence the explicit length.
    pc.machine.memory().read(Memory::linear(vector.segment, 0x0A), name, 8);
    EXPECT_NE(std::string(name, 8), "EMMXXXX0");
  }
  options.emsKilobytes = 512;
  machine::Pc pc(options);
  ASSERT_NE(pc.ems, nullptr);
  // EMS pages are 16 KB: 512 / 16 = 32.
  EXPECT_EQ(pc.ems->totalPages(), 32);
}

TEST(DisketteOptions, LauncherOptionsForDisksAndEms) {
  TempFolder folder;
  std::string fixed = folder.file("hd.img");
  // The file must exist before parsing: a --drive image that is missing is refused, as the list of
  // bad arguments shows.
  machine::createBlankImage(fixed, 1440);
  // Covers both spellings, the value as its own word and after an equals sign, and a lower-case
  // drive letter that ends up as A.
  frontend::LaunchOptions options = frontend::parseLaunchOptions(
      {"--floppy", "A=" + folder.file("a.img") + ",720", "--floppy=B=", "--write-protect", "a",
       "--bad-track", "A=12,1", "--drive", "C=" + fixed, "--ems", "1024", "/N"});
  EXPECT_EQ(options.pc.floppies['A'].image, folder.file("a.img"));
  EXPECT_EQ(options.pc.floppies['A'].driveKilobytes, 720u);
  EXPECT_EQ(options.pc.floppies['B'].image, "");
  EXPECT_EQ(options.pc.writeProtected, std::set<char>{'A'});
  ASSERT_EQ(options.pc.badTracks.size(), 1u);
  EXPECT_EQ(options.pc.badTracks[0].cylinder, 12);
  EXPECT_EQ(options.pc.badTracks[0].head, 1);
  EXPECT_EQ(options.pc.images['C'], fixed);
  EXPECT_EQ(options.pc.folders.count('C'), 0u) << "the image is C:, not the current folder";
  EXPECT_EQ(options.pc.emsKilobytes, 1024u);
  // Some of these are wrong only by themselves: a bad track at A=1,0 and write protection for B
  // name drives that no --floppy option has set up. Others are out of range, such as cylinder 90
  // or a drive of 800 KB.
  const std::vector<std::vector<std::string>> bad = {
      {"--floppy", "C=x.img"},      {"--floppy", "A=x.img,800"}, {"--bad-track", "A=12"},
      {"--bad-track", "A=90,0"},    {"--bad-track", "A=1,0"},    {"--write-protect", "B"},
      {"--drive", "C=missing.img"}, {"--ems", "lots"},
  };
  for (const auto& arguments : bad) {
    EXPECT_THROW(frontend::parseLaunchOptions(arguments), frontend::UsageError) << arguments[1];
  }
  // A fixed-drive image is C:, the current drive, and function 15h reports its size.
  options.pc.systemFolder = folder.file("system");
  options.pc.mouse = false;
  machine::Pc pc(options.pc);
  EXPECT_EQ(pc.dos->currentDrive(), 'C');
  Registers regs{};
  regs.ax = 0x1500;
  regs.dx = 0x0080;
  pc.machine.interrupt(0x13, regs);
  EXPECT_EQ(platform::highByte(regs.ax), 3);
  // 1440 KB in sectors of 512 bytes.
  EXPECT_EQ(regs.dx, 2880);
  EXPECT_EQ(fs::file_size(folder.file("a.img")), 737280u) << "a new blank 720 KB diskette";
}

}  // namespace
