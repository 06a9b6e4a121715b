/*
 * Drives the DOS file services through INT 21h and checks both sides of each call: the registers
 * and guest memory a program would see, and the host file or disk image behind the drive. The
 * helpers place names, data, find records and FCBs at fixed offsets in the block of the root
 * process, so a result has to be read before the next call reuses its buffer. Handles, current
 * directories, the DTA address and attributes carry over from step to step inside a test, which
 * makes the order of statements matter. Later tests replace a drive or the INT 24h vector to reach
 * failing media and to count directory listings.
 */
#include <gtest/gtest.h>

#include "machine/dos/dos_fixture.h"
#include "machine/drives/fat_drive.h"
#include "machine/drives/image_file.h"
#include "support/joined.h"

namespace dostest {
namespace {

namespace err = machine::dos_error;
namespace attr = machine::attribute;
using machine::Memory;

// Builds the register sets for handle, find and FCB calls on top of the fixture's call and
// callWith. open, write, close and handleCall return the raw registers so a test can expect a
// failure; create, read and seek expect success themselves.
class DosFiles : public DosTest {
 protected:
  // Offsets in the PSP segment, clear of the names at 0x200 and 0x300. A second DTA at kDta +
  // 0x100 is the same place as kFcb, so one test cannot use both.
  static constexpr uint16_t kData = 0x1000, kDta = 0x0800, kFcb = 0x0900;

  // A failure is recorded but does not stop the test: the value returned is then the error code
  // from AX, not a handle.
  uint16_t create(const std::string& name, uint16_t attributes = 0) {
    Registers r{};
    r.cx = attributes;
    r = callWith(0x3C00, name, r);
    EXPECT_FALSE(failed(r)) << name << " error " << r.ax;
    return r.ax;
  }
  // The mode goes into AL: 0 reads, 1 writes, 2 does both. AX of the result is a handle only when
  // failed() is false.
  Registers open(const std::string& name, uint8_t mode) {
    return callWith(static_cast<uint16_t>(0x3D00 | mode), name);
  }
  // CX and DX change meaning with the function: count and buffer offset for 3Fh and 40h, high and
  // low word of the offset for 42h, time and date for 57h.
  Registers handleCall(uint16_t ax, uint16_t handle, uint16_t cx = 0, uint16_t dx = kData) {
    Registers r{};
    r.ax = ax;
    r.bx = handle;
    r.cx = cx;
    r.ds = psp;
    r.dx = dx;
    return call(r);
  }
  // An empty string gives CX = 0, which DOS takes as a request to set the file length to the
  // current position.
  Registers write(uint16_t handle, const std::string& bytes) {
    put(kData, bytes);
    return handleCall(0x4000, handle, static_cast<uint16_t>(bytes.size()));
  }
  // Returns as many bytes as AX reports, so a short read gives a shorter string and a read at the
  // end an empty one.
  std::string read(uint16_t handle, uint16_t count) {
    Registers r = handleCall(0x3F00, handle, count);
    EXPECT_FALSE(failed(r));
    return get(kData, r.ax);
  }
  // The signed offset travels as two's complement in CX:DX: -4 becomes 0xFFFFFFFC, so CX = 0xFFFF
  // and DX = 0xFFFC. The new position comes back in DX:AX.
  uint32_t seek(uint16_t handle, uint8_t origin, int32_t offset) {
    auto value = static_cast<uint32_t>(offset);
    Registers r = handleCall(static_cast<uint16_t>(0x4200 | origin), handle,
                             static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value));
    EXPECT_FALSE(failed(r));
    return (uint32_t{r.dx} << 16) | r.ax;
  }
  Registers close(uint16_t handle) { return handleCall(0x3E00, handle); }
  // DOS keeps this address until the next 1Ah, so it also decides where later find calls and FCB
  // block transfers look.
  void setDta(uint16_t offset) {
    Registers r{};
    r.ax = 0x1A00;
    r.ds = psp;
    r.dx = offset;
    call(r);
  }
  // Every name find first/next gives for pattern and attribute mask.
  std::string findAll(const std::string& pattern, uint16_t mask) {
    // An earlier step may have moved the DTA, and the names below are read from kDta.
    setDta(kDta);
    Registers r{};
    r.cx = mask;
    std::string names;
    for (r = callWith(0x4E00, pattern, r); !failed(r);) {
      if (!names.empty()) names += ' ';
      // The name field holds up to 8 + 1 + 3 characters and a NUL, 13 bytes; what follows the NUL
      // may be left over from a longer name.
      names += get(kDta + 0x1E, 13).substr(0, get(kDta + 0x1E, 13).find('\0'));
      // Find next gets no pattern or mask: the search continues from the record in the DTA.
      Registers next{};
      next.ax = 0x4F00;
      r = call(next);
    }
    EXPECT_EQ(r.ax,
              names.empty() && pattern.find('*') == std::string::npos && pattern.back() != '\\'
                  ? err::kFileNotFound
                  : err::kNoMoreFiles)
        << pattern;
    return names;
  }
  // The ASSERT leaves only this helper, so the calling test goes on after a failure here.
  void setAttributes(const std::string& name, uint8_t attributes) {
    Registers r{};
    r.cx = attributes;
    r = callWith(0x4301, name, r);
    ASSERT_FALSE(failed(r)) << name;
  }
  // An FCB (extended when attributes is given) for NAME    EXT at kFcb.
  void putFcb(const std::string& name8, const std::string& ext3, int attributes = -1) {
    // 44 bytes hold the 7-byte extended prefix and a 37-byte FCB. The drive byte stays 0, the
    // default drive, and so do the record fields until DOS or the test sets them.
    std::string fcb(44, '\0');
    size_t at = 0;
    if (attributes >= 0) {
      fcb[0] = '\xFF';
      fcb[6] = static_cast<char>(attributes);
      at = 7;
    }
    // Padding with blanks before cutting gives fields of exactly 8 and 3 characters, as FCB names
    // have no dot and no terminator.
    fcb.replace(at + 1, 8, (name8 + std::string(8, ' ')).substr(0, 8));
    fcb.replace(at + 9, 3, (ext3 + std::string(3, ' ')).substr(0, 3));
    put(kFcb, fcb);
  }
  // FCB functions report in AL, 0 for success and 0xFF for failure, rather than through carry. DX
  // points at the start of the block, which is the 0xFF marker when the FCB is extended.
  uint8_t fcbCall(uint8_t function, uint16_t cx = 0) {
    Registers r{};
    r.ax = static_cast<uint16_t>(function << 8);
    r.cx = cx;
    r.ds = psp;
    r.dx = kFcb;
    return platform::lowByte(call(r).ax);
  }
};

// Follows one ten-byte file through a chain of positions, so each expectation depends on where the
// previous call left the pointer.
TEST_F(DosFiles, HandlesReadWriteSeekDuplicateAndCommit) {
  uint16_t h = create("C:NOTES.TXT");
  EXPECT_EQ(write(h, "0123456789").ax, 10);
  EXPECT_EQ(seek(h, 0, 2), 2u);
  EXPECT_EQ(read(h, 3), "234");
  // The read of 3 bytes from offset 2 left the position at 5, and 5 - 4 = 1.
  EXPECT_EQ(seek(h, 1, -4), 1u);
  EXPECT_EQ(read(h, 2), "12");
  EXPECT_EQ(seek(h, 2, -1), 9u);
  EXPECT_EQ(read(h, 100), "9") << "a read past the end gives what there is";
  EXPECT_EQ(read(h, 100), "");
  // The position is 10 here and the offset 0xFFFFFF00 is -256, which would land at -246.
  EXPECT_EQ(error(handleCall(0x4201, h, 0xFFFF, 0xFF00)), err::kSeekError) << "before the start";

  // A write of nothing cuts the file at the position, or extends it up to there.
  seek(h, 0, 4);
  EXPECT_FALSE(failed(write(h, "")));
  Registers dup = handleCall(0x4500, h);
  ASSERT_FALSE(failed(dup));
  EXPECT_NE(dup.ax, h);
  EXPECT_FALSE(failed(close(dup.ax))) << "closing the duplicate commits";
  // Read from the host while h is still open, so the new length must have been written by closing
  // the duplicate.
  EXPECT_EQ(readHost("NOTES.TXT"), "0123");
  EXPECT_EQ(seek(h, 1, 0), 4u) << "the duplicate shared the position; the original stays open";
  // Two past the end of the four-byte file: the empty write fills the gap with two zero bytes.
  seek(h, 0, 6);
  write(h, "");
  EXPECT_EQ(readHost("NOTES.TXT"), std::string("0123\0\0", 6));
  EXPECT_FALSE(failed(close(h)));
  EXPECT_EQ(error(close(h)), err::kInvalidHandle);

  // Access modes: a read-only handle does not write, a write-only one does not read.
  Registers ro = open("NOTES.TXT", 0);
  EXPECT_EQ(error(write(ro.ax, "x")), err::kAccessDenied);
  Registers wo = open("notes.txt", 1);
  EXPECT_EQ(error(handleCall(0x3F00, wo.ax, 1)), err::kAccessDenied);
  EXPECT_EQ(error(open("NOTES.TXT", 3)), err::kInvalidAccess);
}

TEST_F(DosFiles, ErrorsAsDosReturnsThem) {
  writeHost("DIR/INNER.TXT", "x");
  std::filesystem::create_directories(host("EMPTY"));
  writeHost("LOCKED.TXT", "x");
  setAttributes("LOCKED.TXT", attr::kReadOnly);
  struct Case {
    const char* what;
    uint16_t ax;
    std::string path;
    uint16_t expected;
  };
  // AX picks the function: 3Ch create, 3Dh open, 41h delete, 39h, 3Ah and 3Bh make, remove and
  // change directory. A missing last name gives "file not found", a missing directory before it
  // "path not found". Each call is expected to fail, so the cases leave the setup as it was for
  // the next one.
  const Case cases[] = {
      {"open a missing file", 0x3D00, "MISSING.TXT", err::kFileNotFound},
      {"open in a missing directory", 0x3D00, "NODIR\\X.TXT", err::kPathNotFound},
      {"open on a drive that is not there", 0x3D00, "Q:\\X.TXT", err::kInvalidDrive},
      {"a name DOS refuses", 0x3C00, "BAD|NAME.TXT", err::kPathNotFound},
      {"open a read-only file for writing", 0x3D01, "LOCKED.TXT", err::kAccessDenied},
      {"create over a read-only file", 0x3C00, "LOCKED.TXT", err::kAccessDenied},
      {"delete a read-only file", 0x4100, "LOCKED.TXT", err::kAccessDenied},
      {"delete a missing file", 0x4100, "MISSING.TXT", err::kFileNotFound},
      {"make an existing directory", 0x3900, "DIR", err::kAccessDenied},
      {"remove a directory that is not empty", 0x3A00, "DIR", err::kAccessDenied},
      {"change to a missing directory", 0x3B00, "NODIR", err::kPathNotFound},
      {"change to a file", 0x3B00, "LOCKED.TXT", err::kPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error(callWith(c.ax, c.path)), c.expected) << c.what;
  }
  // 19 is the last of the 20 handle slots and not open; 20 lies just beyond the table.
  EXPECT_EQ(error(handleCall(0x3F00, 19)), err::kInvalidHandle);
  EXPECT_EQ(error(handleCall(0x3F00, 20)), err::kInvalidHandle);

  // Removing the current directory, or one above it.
  ASSERT_FALSE(failed(callWith(0x3B00, "\\EMPTY")));
  EXPECT_EQ(error(callWith(0x3A00, "\\EMPTY")), err::kCurrentDirectory);
  // EMPTY can be removed only once it is no longer the current directory.
  ASSERT_FALSE(failed(callWith(0x3B00, "..")));
  EXPECT_FALSE(failed(callWith(0x3A00, "EMPTY")));

  // Rename: not across drives, not onto an existing name; directories by name too.
  Registers r{};
  // 56h takes the new name at ES:DI. It sits at 0x300 because callWith puts the old name at 0x200.
  put(0x300, std::string("D:\\NEW.TXT\0", 11));
  r.es = psp;
  r.di = 0x300;
  EXPECT_EQ(error(callWith(0x5600, "C:\\DIR\\INNER.TXT", r)), err::kNotSameDevice);
  put(0x300, std::string("LOCKED.TXT\0", 11));
  EXPECT_EQ(error(callWith(0x5600, "DIR\\INNER.TXT", r)), err::kAccessDenied);
  put(0x300, std::string("FOLDER\0", 7));
  EXPECT_FALSE(failed(callWith(0x5600, "DIR", r)));
  EXPECT_TRUE(std::filesystem::exists(host("FOLDER/INNER.TXT")));

  // Handles run out: 20 per program, 5 of them the standard ones.
  std::vector<uint16_t> handles;
  // 20 - 5 = 15 opens fit only if no call above left a handle open.
  for (int i = 0; i < 15; ++i) {
    Registers h = open("FOLDER\\INNER.TXT", 0);
    ASSERT_FALSE(failed(h)) << i;
    handles.push_back(h.ax);
  }
  EXPECT_EQ(error(open("FOLDER\\INNER.TXT", 0)), err::kTooManyOpenFiles);
  // A duplicate needs a free slot of its own, so it fails like an open.
  EXPECT_EQ(error(handleCall(0x4500, handles[0])), err::kTooManyOpenFiles);
}

// Resolves the same file by relative, absolute and dotted paths, then shows that each drive has a
// current directory of its own.
TEST_F(DosFiles, PathsRelativeAbsoluteDotsAndCurrentDirectory) {
  writeHost("DOC/LETTERS/A.TXT", "letter");
  ASSERT_FALSE(failed(callWith(0x3B00, "c:\\doc/letters")));
  Registers r{};
  r.ax = 0x4700;
  r.ds = psp;
  r.si = 0x400;
  r = call(r);
  // 47h gives the path without drive or leading backslash, in upper case whatever was typed. The
  // 12 bytes are 11 characters and the NUL.
  EXPECT_EQ(get(0x400, 12), std::string("DOC\\LETTERS\0", 12));
  EXPECT_FALSE(failed(open("A.TXT", 0)));
  EXPECT_FALSE(failed(open("..\\LETTERS\\.\\A.TXT", 0)));
  EXPECT_FALSE(failed(open("..\\..\\..\\..\\DOC\\LETTERS\\A.TXT", 0))) << ".. stops at the root";
  EXPECT_FALSE(failed(open("\\DOC\\LETTERS\\A.TXT", 0)));
  // Another drive keeps its own current directory; the current drive does not change.
  ASSERT_FALSE(failed(callWith(0x3900, "D:\\SUB")));
  ASSERT_FALSE(failed(callWith(0x3B00, "D:SUB")));
  EXPECT_EQ(dos.currentDirectory('D'), "SUB");
  EXPECT_EQ(dos.currentDrive(), 'C');
  r = Registers{};
  r.ax = 0x0E00;
  // 0Eh and 19h count drives from A: = 0, so 3 is D:. Functions 36h and 44h count from 1, where 3
  // is C:.
  r.dx = 3;
  call(r);
  r.ax = 0x1900;
  EXPECT_EQ(platform::lowByte(call(r).ax), 3);
  r.ax = 0x0E00;
  r.dx = 20;  // no such drive: nothing changes
  call(r);
  r.ax = 0x1900;
  EXPECT_EQ(platform::lowByte(call(r).ax), 3);
}

// Hidden, system and directory entries appear only when the mask has their bit, while ordinary
// files appear whatever these bits are.
TEST_F(DosFiles, FindWithAttributeMasks) {
  writeHost("PLAIN.TXT", "1");
  writeHost("HIDDEN.TXT", "22");
  writeHost("SYSTEM.SYS", "333");
  writeHost("SUB/INSIDE.TXT", "4");
  Registers hidden{};
  hidden.cx = attr::kHidden;
  // Called directly rather than through setAttributes, so that a host folder unable to store the
  // attribute skips the test instead of failing it.
  if (failed(callWith(0x4301, "HIDDEN.TXT", hidden))) {
    GTEST_SKIP() << "the temporary folder keeps no extended attributes";
  }
  setAttributes("SYSTEM.SYS", attr::kSystem);
  struct Case {
    const char* pattern;
    uint16_t mask;
    const char* names;
  };
  // 0x37 has the attribute bits except the volume label (0x08); 0x16 is hidden, system and
  // directory. "*" has no extension part, so it matches SUB but not PLAIN.TXT. The names are
  // expected in sorted order.
  const Case cases[] = {
      {"*.*", 0, "PLAIN.TXT"},
      {"*.*", attr::kHidden, "HIDDEN.TXT PLAIN.TXT"},
      {"*.*", attr::kSystem, "PLAIN.TXT SYSTEM.SYS"},
      {"*.*", attr::kDirectory, "PLAIN.TXT SUB"},
      {"*.*", 0x37, "HIDDEN.TXT PLAIN.TXT SUB SYSTEM.SYS"},
      {"*.TXT", 0x16, "HIDDEN.TXT PLAIN.TXT"},
      {"P?AIN.*", 0, "PLAIN.TXT"},
      {"*", attr::kDirectory, "SUB"},
      {"SUB\\*.*", attr::kDirectory, ". .. INSIDE.TXT"},
      {"NOSUCH.TXT", 0x37, ""},
      {"*.XYZ", 0x37, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(findAll(c.pattern, c.mask), c.names) << c.pattern;

  // The find record: attribute, size and name of what was found.
  setDta(kDta);
  Registers r{};
  r.cx = 0;
  ASSERT_FALSE(failed(callWith(0x4E00, "PLAIN.TXT", r)));
  EXPECT_EQ(get(kDta + 0x15, 1)[0], attr::kArchive);
  EXPECT_EQ(machine.memory().read16(Memory::linear(psp, kDta + 0x1A)), 1);
  // A copy of the record goes on from where the search was.
  ASSERT_FALSE(failed(callWith(0x4E00, "*.*", r)));
  // 43 bytes is the whole find record: the name starts at 0x1E (30) and takes 13.
  std::string record = get(kDta, 43);
  put(kDta + 0x100, record);
  setDta(kDta + 0x100);
  Registers next{};
  next.ax = 0x4F00;
  EXPECT_EQ(error(call(next)), err::kNoMoreFiles);
}

TEST_F(DosFiles, VolumeLabelThroughExtendedFcbAndFindWithLabelMask) {
  writeHost("FILE.TXT", "x");
  EXPECT_EQ(findAll("C:\\", attr::kVolumeLabel), "");
  // The label bit in the extended FCB makes function 16h create a volume label instead of a file.
  // The 11 characters are split 8 and 3, which is why find shows a dot in the name.
  putFcb("MYDISKLA", "BEL", attr::kVolumeLabel);
  EXPECT_EQ(fcbCall(0x16), 0);
  EXPECT_EQ(findAll("C:\\", attr::kVolumeLabel), "MYDISKLA.BEL") << "the label alone";
  EXPECT_EQ(findAll("C:\\*.*", attr::kVolumeLabel), "MYDISKLA.BEL");
  EXPECT_EQ(findAll("*.*", 0x37), "FILE.TXT") << "no label without the label mask alone";
  // The FCB from above is still at kFcb, since the searches between write only to the name buffer
  // and the DTA.
  EXPECT_EQ(fcbCall(0x16), 0xFF) << "a second label is refused";
}

TEST_F(DosFiles, FcbRandomBlockWriteAndCountZeroSetsLength) {
  writeHost("DATA.NTZ", std::string(300, 'a'));
  putFcb("DATA", "NTZ", 0);
  ASSERT_EQ(fcbCall(0x0F), 0);
  // Skips the 7-byte extended prefix, so the offsets below are those of a plain FCB: 0x0E record
  // size, 0x10 file size, 0x21 random record.
  uint32_t fcb = Memory::linear(psp, kFcb + 7);
  Memory& memory = machine.memory();
  EXPECT_EQ(memory.read16(fcb + 0x10), 300) << "size";
  EXPECT_EQ(memory.read16(fcb + 0x0E), 128) << "record size";
  // Set after the open, because opening fills in 128. With records of 1 byte, random record 120
  // means byte 120, and the write of no records cuts the file there.
  memory.write16(fcb + 0x0E, 1);
  memory.write16(fcb + 0x21, 120);
  memory.write16(fcb + 0x23, 0);
  EXPECT_EQ(fcbCall(0x28, 0), 0);
  EXPECT_EQ(fcbCall(0x10), 0);
  EXPECT_EQ(readHost("DATA.NTZ"), std::string(120, 'a'));

  // Writing records from the DTA.
  putFcb("DATA", "NTZ", 0);
  ASSERT_EQ(fcbCall(0x0F), 0);
  memory.write16(fcb + 0x0E, 4);
  // Record 1 of 4 bytes starts at byte 4; two records cover bytes 4 to 11 and leave the random
  // record at 1 + 2 = 3.
  memory.write16(fcb + 0x21, 1);
  put(kDta, "WXYZwxyz");
  setDta(kDta);
  EXPECT_EQ(fcbCall(0x28, 2), 0);
  EXPECT_EQ(memory.read16(fcb + 0x21), 3) << "the random record moves on";
  fcbCall(0x10);
  EXPECT_EQ(readHost("DATA.NTZ").substr(0, 14), "aaaaWXYZwxyzaa");
  putFcb("MISSING", "NTZ");
  EXPECT_EQ(fcbCall(0x0F), 0xFF);
}

TEST_F(DosFiles, AttributesDatesSpaceAndRemovable) {
  uint16_t h = create("STAMP.TXT");
  // Packed DOS stamps: the time is hour << 11 | minute << 5, here 12:30, and the date is years
  // since 1980 << 9 | month << 5 | day, here 17 May 1993.
  Registers r = handleCall(0x5701, h, (12 << 11) | (30 << 5), ((13 << 9) | (5 << 5) | 17));
  EXPECT_FALSE(failed(r));
  // Closing and opening again shows that the stamp is kept with the file and not just with the
  // handle, and that closing does not replace it.
  close(h);
  h = open("STAMP.TXT", 0).ax;
  r = handleCall(0x5700, h);
  EXPECT_EQ(r.cx, (12 << 11) | (30 << 5));
  EXPECT_EQ(r.dx, (13 << 9) | (5 << 5) | 17);
  Registers a{};
  a.cx = attr::kDirectory;
  // The directory bit cannot be given to a file; the refused call must leave the attributes as
  // they were.
  EXPECT_EQ(error(callWith(0x4301, "STAMP.TXT", a)), err::kAccessDenied);
  EXPECT_EQ(callWith(0x4300, "STAMP.TXT").cx, attr::kArchive);

  Registers space{};
  space.ax = 0x3600;
  space.dx = 3;  // C:
  space = call(space);
  EXPECT_NE(space.ax, 0xFFFF);
  EXPECT_EQ(space.cx, 512);
  space.ax = 0x3600;
  // Drive 17 counted from A: = 1 is Q:, which is not mounted. 36h reports that by AX = 0xFFFF,
  // 4408h by carry and an error code.
  space.dx = 17;
  EXPECT_EQ(call(space).ax, 0xFFFF);
  Registers removable{};
  removable.ax = 0x4408;
  removable.bx = 3;
  EXPECT_EQ(call(removable).ax, 1) << "a fixed drive";
  removable.ax = 0x4408;
  removable.bx = 17;
  EXPECT_EQ(error(call(removable)), err::kInvalidDrive);
}

// The replaced INT 24h records the registers DOS passes and answers in AL: 1 is retry, 3 is fail.
// Each error raised takes one answer from the queue, so a test must supply as many as it expects
// errors.
TEST_F(DosFiles, CriticalErrorsGoThroughInt24AndHonourTheAnswer) {
  dos.mount('A', std::make_shared<FailingDrive>(false));
  dos.mount('B', std::make_shared<FailingDrive>(true));
  std::vector<Registers> raised;
  std::vector<uint8_t> criticalByte;
  std::deque<uint8_t> answers;
  machine.setVector(0x24, machine.installNative(psp, 0x0F00, "test INT 24h", [&](Registers& r) {
    // Copied before AL is overwritten, since AL carries the drive number on entry.
    raised.push_back(r);
    criticalByte.push_back(dos.criticalError());
    platform::setLowByte(r.ax, answers.front());
    answers.pop_front();
  }));
  answers = {3};
  EXPECT_EQ(error(open("A:\\X.TXT", 0)), err::kFailedOnCritical);
  ASSERT_EQ(raised.size(), 1u);
  // Bit 7 of AH is clear for a disk error and bit 0 is clear for a read.
  EXPECT_EQ(platform::highByte(raised[0].ax) & 0x81, 0) << "a disk error, reading";
  EXPECT_EQ(platform::lowByte(raised[0].ax), 0) << "drive A:";
  EXPECT_EQ(raised[0].di & 0xFF, 2) << "not ready";
  EXPECT_EQ(raised[0].bp, Dos::kSegment);
  // The critical-error byte is set while the handler runs and must be back to 0 once DOS has its
  // answer.
  EXPECT_EQ(criticalByte[0], 1);
  EXPECT_EQ(dos.criticalError(), 0);

  raised.clear();
  answers = {1, 1, 3};
  EXPECT_EQ(error(callWith(0x3900, "B:\\NEW")), machine::dos_error::kFailedOnCritical)
      << "retry twice, then fail";
  ASSERT_EQ(raised.size(), 3u);
  EXPECT_EQ(platform::highByte(raised[2].ax) & 0x01, 1) << "writing";
  EXPECT_EQ(raised[2].di & 0xFF, 0) << "write protected";
  EXPECT_EQ(platform::lowByte(raised[2].ax), 1) << "drive B:";
}

// "Ignore" makes DOS go on as if each transfer had worked: the calls succeed and what
// they wrote never reaches the medium. A sector that cannot be found is critical too,
// and DOS 2 knows no "fail".
TEST_F(DosFiles, IgnoredCriticalErrorsDropTheDataAndBadSectorsAreCritical) {
  std::filesystem::path imagePath = folder / "a.img";
  machine::createBlankImage(imagePath, 360);
  // Taken before the drive is used, so the comparison below shows that not one byte of the image
  // changed.
  std::string blank = testsupport::readWholeFile(imagePath);
  auto image = std::make_shared<machine::ImageFile>(imagePath, true);
  dos.mount('A', std::make_shared<machine::FatDrive>(image, true));
  std::vector<uint8_t> codes;
  // The handler captures this by reference: 0 is ignore, and the value 3 set further down changes
  // the answer without installing a new handler.
  uint8_t answer = 0;
  machine.setVector(0x24, machine.installNative(psp, 0x0F00, "test INT 24h", [&](Registers& r) {
    codes.push_back(platform::lowByte(r.di));
    platform::setLowByte(r.ax, answer);
  }));

  uint16_t handle = create("A:\\NOTE.TXT");
  Registers written = write(handle, "hello");
  EXPECT_FALSE(failed(written));
  EXPECT_EQ(written.ax, 5u) << "every byte taken";
  EXPECT_FALSE(failed(close(handle)));
  EXPECT_FALSE(failed(callWith(0x3900, "A:\\DIR")));
  EXPECT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 0) << "write protected";
  EXPECT_EQ(error(open("A:\\NOTE.TXT", 0)), err::kFileNotFound) << "nothing was written";
  EXPECT_EQ(testsupport::readWholeFile(imagePath), blank);

  // The same calls now reach the image, which gives the bad-sector case a real file to read.
  image->setWriteProtected(false);
  handle = create("A:\\NOTE.TXT");
  write(handle, std::string(600, 'x'));
  close(handle);
  // One boot sector, two FATs of 2 sectors and 7 root directory sectors come first, so the data
  // starts at sector 1 + 4 + 7 = 12. It is marked after the file is written, so that only the read
  // meets it.
  image->addBadSector(1 + 2 * 2 + 7);  // the first data cluster of a 360 KB volume
  codes.clear();
  answer = 3;
  handle = open("A:\\NOTE.TXT", 0).ax;
  EXPECT_EQ(error(handleCall(0x3F00, handle, 100)), err::kFailedOnCritical);
  EXPECT_EQ(codes, std::vector<uint8_t>{8}) << "sector not found";

  dos.setVersion(2, 11);
  Registers version{};
  version.ax = 0x3000;
  // AL holds the major version and AH the minor one: 2.11 is 0x0B02.
  EXPECT_EQ(call(version).ax, 0x0B02);
  // The answer is still 3, but under version 2 the call ends in a Fault instead of returning an
  // error to the program.
  EXPECT_THROW(handleCall(0x3F00, handle, 100), machine::Fault);
}

// A tree walk keeps a search open in the root while it searches every subdirectory:
// the root's search must go on however many directories were searched meanwhile.
TEST_F(DosFiles, OpenSearchSurvivesSearchesInManyOtherDirectories) {
  constexpr int kDirectories = 120;
  for (int i = 0; i < kDirectories; ++i) {
    // D1000 to D1119: names of equal length that fit the 8.3 form unchanged.
    std::filesystem::create_directories(host(testsupport::joined("D", std::to_string(1000 + i))));
  }
  Registers r{};
  r.cx = attr::kDirectory;
  setDta(kDta);
  int found = 0;
  for (Registers result = callWith(0x4E00, "*.*", r); !failed(result);) {
    ++found;
    std::string name = get(kDta + 0x1E, 8);
    // The inner search gets a DTA of its own; in kDta it would overwrite the record from which the
    // root's search continues.
    setDta(kDta + 0x100);
    // c_str() ends the name at its NUL, dropping the rest of the 8 bytes read. The empty directory
    // still gives a match, its "." entry, and the search is left unfinished.
    EXPECT_EQ(error(callWith(0x4E00, name.c_str() + std::string("\\*.*"), r)), 0) << name;
    setDta(kDta);
    Registers next{};
    next.ax = 0x4F00;
    result = call(next);
  }
  // The root has no "." or ".." entries, so the count is exactly the directories made above.
  EXPECT_EQ(found, kDirectories);
}

// DOS cuts what it is given to the 8.3 form: a long name and a pattern with a long
// extension reach the same file.
TEST_F(DosFiles, LongNamesAndPatternsAreCutToEightDotThree) {
  Registers created = callWith(0x3C00, "longfilename.text");
  ASSERT_FALSE(failed(created));
  close(created.ax);
  EXPECT_TRUE(std::filesystem::exists(host("LONGFILE.TEX")));
  EXPECT_EQ(findAll("*.TEX*", 0), "LONGFILE.TEX");
  EXPECT_EQ(findAll("LONGFILEXYZ.*", 0), "LONGFILE.TEX");
}

// "README." is the file README in every call that takes a name.
TEST_F(DosFiles, ATrailingDotNamesTheFileWithoutExtension) {
  writeHost("README", "text");
  writeHost("DOC/INNER", "x");
  Registers opened = open("README.", 0);
  ASSERT_FALSE(failed(opened));
  EXPECT_EQ(read(opened.ax, 10), "text");
  close(opened.ax);
  EXPECT_EQ(findAll("README.", 0), "README");
  setAttributes("README.", attr::kReadOnly);
  EXPECT_EQ(callWith(0x4300, "README.").cx, attr::kReadOnly);
  // The read-only bit must go before the file is deleted at the end, as DOS refuses to delete a
  // read-only file.
  setAttributes("README.", 0);
  EXPECT_FALSE(failed(callWith(0x3B00, "DOC.")));
  EXPECT_FALSE(failed(open("INNER.", 0)));
  EXPECT_FALSE(failed(callWith(0x3B00, "\\")));
  Registers target{};
  put(0x300, std::string("READ.\0", 6));
  target.es = psp;
  target.di = 0x300;
  EXPECT_FALSE(failed(callWith(0x5600, "README.", target)));
  EXPECT_EQ(readHost("READ"), "text");
  EXPECT_FALSE(failed(callWith(0x4100, "READ.")));
  EXPECT_FALSE(std::filesystem::exists(host("READ")));
}

// A directory below the root of up to 63 characters, a full path of up to 79 with
// "C:\"; a longer one is not found, never cut.
TEST_F(DosFiles, PathsUpToTheLimitsOfDosAndPathNotFoundBeyond) {
  // Six names of 8 characters and five separators make 53 characters; "\DIRGGGG.X" adds 10 to
  // reach 63.
  const std::string deep = "DIRAAAAA\\DIRBBBBB\\DIRCCCCC\\DIRDDDDD\\DIREEEEE\\DIRFFFFF";
  writeHost("DIRAAAAA/DIRBBBBB/DIRCCCCC/DIRDDDDD/DIREEEEE/DIRFFFFF/ABCDEF.TXT", "deep");
  ASSERT_FALSE(failed(callWith(0x3B00, "\\" + deep)));
  Registers opened = open("ABCDEF.TXT", 0);
  ASSERT_FALSE(failed(opened));
  EXPECT_EQ(read(opened.ax, 10), "deep");
  close(opened.ax);

  const std::string longest = deep + "\\DIRGGGG.X";  // 63 characters
  ASSERT_FALSE(failed(callWith(0x3900, "DIRGGGG.X")));
  ASSERT_FALSE(failed(callWith(0x3B00, "DIRGGGG.X")));
  EXPECT_EQ(dos.currentDirectory('C'), longest);
  // 63 + 1 + 12 = 76. The name passed is short, so the limit applies to the path it resolves to.
  close(create("ABCDEFGH.TXT"));  // C:\ and 76 more: 79 characters
  EXPECT_TRUE(
      std::filesystem::exists(host("DIRAAAAA/DIRBBBBB/DIRCCCCC/DIRDDDDD/DIREEEEE/DIRFFFFF/"
                                   "DIRGGGG.X/ABCDEFGH.TXT")));
  EXPECT_FALSE(failed(open("\\" + longest + "\\ABCDEFGH.TXT", 0)));
  EXPECT_EQ(error(callWith(0x3900, "X")), err::kPathNotFound) << "a directory of 65";
  // X now exists on the host, so the errors that follow come from the length of the path and not
  // from a missing directory.
  std::filesystem::create_directories(
      host("DIRAAAAA/DIRBBBBB/DIRCCCCC/DIRDDDDD/DIREEEEE/DIRFFFFF/"
           "DIRGGGG.X/X"));
  EXPECT_EQ(error(callWith(0x3B00, "X")), err::kPathNotFound);
  EXPECT_EQ(error(callWith(0x3C00, "X\\A.TXT")), err::kPathNotFound);
  EXPECT_EQ(dos.currentDirectory('C'), longest);
  // 60 times ".\" and the 12 characters of the file name make 132. The path would resolve to an
  // existing file, so it is the text as passed that is too long.
  std::string dots;
  for (int i = 0; i < 60; ++i) dots += ".\\";
  EXPECT_EQ(error(open(dots + "ABCDEFGH.TXT", 0)), err::kPathNotFound) << "over 127 characters";
}

// CON, NUL, PRN, AUX and CLOCK$ are devices in every directory and under every
// extension; opening or creating one never makes a host file.
TEST_F(DosFiles, DeviceNamesReachTheDevicesInEveryDirectory) {
  std::filesystem::create_directories(host("SUB"));
  for (const char* name : {"NUL", "nul.txt", "SUB\\NUL.DAT", "C:\\SUB\\PRN", "AUX.X", "CLOCK$",
                           "CON.TXT", "PRN:", "C:nul:"}) {
    SCOPED_TRACE(name);
    // Opens each name for reading and writing, then creates it. These are 18 opens against 15 free
    // handles, so the close in the loop is needed.
    for (uint16_t ax : {0x3D02, 0x3C00}) {
      Registers opened = callWith(ax, name);
      ASSERT_FALSE(failed(opened));
      Registers info = handleCall(0x4400, opened.ax);
      EXPECT_TRUE(info.dx & 0x80) << "a device";
      EXPECT_EQ(write(opened.ax, "abc").ax, 3);
      EXPECT_FALSE(failed(close(opened.ax)));
    }
  }
  std::vector<std::string> onHost;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder / "c")) {
    onHost.push_back(e.path().filename().string());
  }
  // SUB was made by the test itself; a second entry would mean that a device name had reached the
  // host folder.
  EXPECT_EQ(onHost, std::vector<std::string>{"SUB"});
  EXPECT_EQ(error(open("NOSUCH\\NUL", 0)), err::kPathNotFound) << "the directory must be there";

  Registers nul = open("SUB\\NUL", 0);
  EXPECT_EQ(read(nul.ax, 100), "") << "a read of NUL ends at once";
  close(nul.ax);
  Registers clock = open("CLOCK$", 0);
  // The test uses the day count in bytes 0 and 1, low byte first, and the hour in byte 3.
  std::string record = read(clock.ax, 6);
  ASSERT_EQ(record.size(), 6u);
  EXPECT_GT(static_cast<uint8_t>(record[0]) | (static_cast<uint8_t>(record[1]) << 8), 16000)
      << "days since 1980";
  EXPECT_LT(static_cast<uint8_t>(record[3]), 24) << "hours";
  close(clock.ax);
  // The writes to CON.TXT in the loop above also went to the screen.
  screen.clear();
  Registers con = open("CON", 1);
  write(con.ax, "shown");
  close(con.ax);
  EXPECT_EQ(screen, "shown");
}

// Nothing is attached to the printer and serial ports: what is written to them, by
// name or through the standard handles 3 (AUX) and 4 (PRN), is taken whole and shown
// nowhere, and a read ends at once.
TEST_F(DosFiles, PortsTakeWritesAndShowNothing) {
  for (const char* name : {"PRN", "AUX", "COM1", "COM4", "LPT1", "LPT3.TXT"}) {
    SCOPED_TRACE(name);
    Registers opened = open(name, 2);
    ASSERT_FALSE(failed(opened));
    EXPECT_EQ(write(opened.ax, "printed").ax, 7);
    EXPECT_EQ(read(opened.ax, 100), "");
    close(opened.ax);
  }
  // These handles come with the process and are not opened here.
  for (uint16_t handle : {3, 4}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(write(handle, "printed").ax, 7);
  }
  EXPECT_EQ(screen, "");
}

// A host folder drive that counts the listings DOS asks of it.
class CountingDrive : public machine::HostFolderDrive {
 public:
  using HostFolderDrive::HostFolderDrive;
  // Only the count is added; the result and the entries are those of the host folder.
  uint16_t list(const std::string& directory, std::vector<machine::DirEntry>& entries) override {
    ++listings;
    return HostFolderDrive::list(directory, entries);
  }
  int listings = 0;
};

// Find first of one name looks that name up alone; a search with wildcards lists its
// directory once, however many files are written meanwhile, and passes over an entry
// deleted since.
TEST_F(DosFiles, FindListsADirectoryOncePerSearchAndNeverForOneName) {
  // Takes the place of the fixture's C: on the same folder, so writeHost still reaches its files.
  auto counting = std::make_shared<CountingDrive>(folder / "c");
  dos.mount('C', counting);
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) writeHost(name, name);
  setDta(kDta);
  Registers r{};
  EXPECT_FALSE(failed(callWith(0x4E00, "B.TXT", r)));
  EXPECT_EQ(get(kDta + 0x1E, 6), std::string("B.TXT\0", 6));
  EXPECT_EQ(error(callWith(0x4E00, "NONE.TXT", r)), err::kFileNotFound);
  EXPECT_EQ(counting->listings, 0);

  ASSERT_FALSE(failed(callWith(0x4E00, "*.TXT", r)));
  // The first match, A.TXT, is already in the DTA; the loop adds the first letter of each later
  // one.
  std::string names = get(kDta + 0x1E, 1);
  // Deleted after the directory was listed, so the search still holds C.TXT and has to notice that
  // it is gone.
  EXPECT_FALSE(failed(callWith(0x4100, "C.TXT")));
  // Three steps for two remaining files: B.TXT, then D.TXT past the deleted one, then a failure
  // that adds nothing. The files written between go to D:, whose listings are not counted.
  for (int i = 0; i < 3; ++i) {
    uint16_t h = create("D:\\OUT" + std::to_string(i) + ".TXT");
    write(h, "x");
    close(h);
    setDta(kDta);
    Registers next{};
    next.ax = 0x4F00;
    if (!failed(call(next))) names += get(kDta + 0x1E, 1);
  }
  EXPECT_EQ(names, "ABD");
  EXPECT_EQ(counting->listings, 1);
}

}  // namespace
}  // namespace dostest
