/*
 * Runs small built-in programs under the emulated DOS and checks what exec gives them and what is
 * left when they end. Tests and programs talk through the global seen: a test sets the switches
 * before exec, and the program records its PSP, command tail and environment there before it
 * terminates. The fixture puts a stub file in the host folder for exec to find, and the program
 * finder maps its name to the C++ function that runs in its place.
 */
#include <gtest/gtest.h>

#include "machine/dos/dos_fixture.h"

namespace dostest {
namespace {

using machine::BuiltinProgram;
using machine::Memory;

// What the test programs saw and what they are to do; reset by each test.
struct Seen {
  uint16_t psp = 0, ds = 0, parent = 0, environment = 0, pspTop = 0;
  std::string tail, environmentText;
  uint8_t exitCode = 0;
  // Paragraphs to stay resident with; zero means an ordinary exit through 4Ch.
  uint16_t keep = 0;
  bool openFile = false;
  bool hook24 = false;
  bool runChild = false;
  int childResult = 0;
};
Seen seen;

Registers dosCall(Registers r) {
  platform::interrupt(0x21, r);
  return r;
}

void recordAndExit() {
  Registers r{};
  r.ax = 0x6200;
  seen.psp = dosCall(r).bx;
  seen.ds = platform::dataSegment();
  seen.parent = platform::peekWord(seen.psp, 0x16);
  seen.environment = platform::peekWord(seen.psp, 0x2C);
  seen.pspTop = platform::peekWord(seen.psp, 0x02);
  uint8_t length = platform::peekByte(seen.psp, 0x80);
  seen.tail.clear();
  // The count at 80h leaves out the closing carriage return, so the loop runs one byte further:
  // for " /X hello" it is 9 and ten bytes are read.
  for (uint8_t i = 0; i <= length; ++i)
    seen.tail += static_cast<char>(platform::peekByte(seen.psp, 0x81 + i));
  seen.environmentText.clear();
  // Copied as raw bytes because the block has zeros inside. The test compares 31 of them: 9 for
  // PATH, 7 for TEST, 1 for the empty string, 2 for the count and 12 for the path.
  for (uint16_t i = 0; i < 64; ++i)
    seen.environmentText += static_cast<char>(platform::peekByte(seen.environment, i));
  // The address is never called; it is there so that the test can see the old vector come back
  // after exit.
  if (seen.hook24) {
    r = Registers{};
    r.ax = 0x2524;
    r.ds = 0x1234;
    r.dx = 0x5678;
    dosCall(r);
  }
  if (seen.openFile) {
    const char name[] = "LEFT.TXT";
    for (uint16_t i = 0; i < sizeof name; ++i) platform::pokeByte(seen.psp, 0xC0 + i, name[i]);
    r = Registers{};
    r.ax = 0x3C00;
    r.ds = seen.psp;
    r.dx = 0xC0;
    r = dosCall(r);
    // The new handle comes back in AX and must move to BX before AX takes the next function
    // number.
    r.bx = r.ax;
    r.ax = 0x4000;
    r.cx = 5;
    r.dx = 0xC0;
    dosCall(r);  // written, never closed
  }
  r = Registers{};
  if (seen.keep != 0) {
    // The exit code goes in AL: code 7 gives 3107h.
    r.ax = static_cast<uint16_t>(0x3100 | seen.exitCode);
    r.dx = seen.keep;
  } else {
    r.ax = static_cast<uint16_t>(0x4C00 | seen.exitCode);
  }
  dosCall(r);
  ADD_FAILURE() << "terminate returned";
}

void returnsAtOnce() {}

// Reads a drive that is not ready, with its own INT 24h handler answering abort.
void abortsOnCriticalError() {
  Registers r{};
  r.ax = 0x6200;
  seen.psp = dosCall(r).bx;
  // AL = 2 is the abort answer, so the open below must end the program instead of returning an
  // error.
  platform::FarPointer handler = platform::installHandler(
      seen.psp, 0x100, [](Registers& regs) { platform::setLowByte(regs.ax, 2); });
  r = Registers{};
  r.ax = 0x2524;
  r.ds = handler.segment;
  r.dx = handler.offset;
  dosCall(r);
  const char name[] = "A:\\X.TXT";
  for (uint16_t i = 0; i < sizeof name; ++i) platform::pokeByte(seen.psp, 0xC0 + i, name[i]);
  r = Registers{};
  r.ax = 0x3D00;
  r.ds = seen.psp;
  r.dx = 0xC0;
  dosCall(r);
  ADD_FAILURE() << "abort returned to the program";
}

// File name, size in paragraphs and start function. 9000h paragraphs are 576 KB, more than the
// test machine has free.
std::vector<BuiltinProgram> programs = {
    {"PROG.COM", 0x0200, recordAndExit},
    {"QUICK.EXE", 0x0100, returnsAtOnce},
    {"HUGE.EXE", 0x9000, returnsAtOnce},
    {"ABORT.COM", 0x0100, abortsOnCriticalError},
};

class DosProcess : public DosTest {
 protected:
  DosProcess() {
    seen = Seen{};
    // The comparison is exact, so "c:prog.com" is found only if exec passes the name on in upper
    // case and without its drive.
    dos.setProgramFinder([](const std::string& name) -> const BuiltinProgram* {
      for (const BuiltinProgram& p : programs) {
        if (name == p.fileName) return &p;
      }
      return nullptr;
    });
    writeHost("PROG.COM", "stub");
    writeHost("QUICK.EXE", "stub");
    writeHost("HUGE.EXE", "stub");
    writeHost("OTHER.COM", "not a built-in");
    writeHost("ABORT.COM", "stub");
  }
  std::vector<Dos::ArenaBlock> arena() { return dos.arena(); }
};

TEST_F(DosProcess, ExecBuildsPspAndEnvironmentAndTerminateFreesEverything) {
  auto before = arena();
  machine::FarPointer vector24 = machine.vector(0x24);
  seen.exitCode = 42;
  seen.hook24 = true;
  seen.openFile = true;
  int result = dos.exec("c:prog.com", " /X hello");
  EXPECT_EQ(result, 42) << "4Dh: normal end (type 0), code 42";
  // This program leaves seen alone, so the checks below still read what PROG.COM recorded.
  EXPECT_EQ(dos.exec("C:\\QUICK.EXE", ""), 0) << "returning from start ends with code 0";

  EXPECT_EQ(seen.ds, seen.psp) << "DS = PSP at start";
  EXPECT_EQ(seen.parent, psp);
  EXPECT_EQ(seen.tail, " /X hello\r");
  EXPECT_EQ(seen.pspTop, seen.psp + 0x200);
  // The parent's strings, the count 0001h, the program's full path.
  EXPECT_EQ(seen.environmentText.substr(0, 31),
            std::string("PATH=Z:\\\0TEST=1\0\0\x01\0C:\\PROG.COM\0", 31));

  auto after = arena();
  ASSERT_EQ(after.size(), before.size()) << "the program's blocks are free again, merged";
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].owner, before[i].owner);
    EXPECT_EQ(after[i].paragraphs, before[i].paragraphs);
  }
  EXPECT_TRUE(platform::samePointer(machine.vector(0x24), vector24)) << "INT 24h given back";
  EXPECT_EQ(readHost("LEFT.TXT"), std::string("LEFT.", 5)) << "its open file was closed";
  EXPECT_EQ(dos.currentPsp(), psp);
}

TEST_F(DosProcess, StayResidentKeepsParagraphsAndEnvironment) {
  seen.keep = 0x40;
  seen.exitCode = 7;
  // The high byte is the way the program ended and the low byte its exit code.
  EXPECT_EQ(dos.exec("C:\\PROG.COM", ""), 0x0307) << "type 3: resident";
  std::vector<Dos::ArenaBlock> blocks = arena();
  int owned = 0;
  for (const auto& block : blocks) {
    if (block.owner != seen.psp) continue;
    ++owned;
    // A block starts one paragraph after its header, so this picks out the program block; the
    // other one must be the environment.
    if (block.mcb + 1 == seen.psp) {
      EXPECT_EQ(block.paragraphs, 0x40);
      EXPECT_EQ(block.name, "PROG");
    } else {
      EXPECT_EQ(block.mcb + 1, seen.environment);
    }
  }
  EXPECT_EQ(owned, 2);
  EXPECT_EQ(dos.currentPsp(), psp);
}

TEST_F(DosProcess, AbortFromCriticalErrorEndsTheProgram) {
  dos.mount('A', std::make_shared<FailingDrive>(false));
  machine::FarPointer vector24 = machine.vector(0x24);
  auto before = arena();
  EXPECT_EQ(dos.exec("C:\\ABORT.COM", ""), 0x0200) << "type 2: ended by a critical error";
  EXPECT_EQ(arena().size(), before.size());
  EXPECT_TRUE(platform::samePointer(machine.vector(0x24), vector24));
  // The abort leaves from the middle of an open call, so both flags have to be cleared on the way
  // out.
  EXPECT_EQ(dos.criticalError(), 0);
  EXPECT_EQ(dos.inDos(), 0);
}

TEST_F(DosProcess, ExecRefusals) {
  // Refusals are DOS error codes made negative, which keeps them apart from end codes: 2 file, 3
  // path, 15 drive, 8 memory.
  EXPECT_EQ(dos.exec("C:\\MISSING.COM", ""), -2) << "no such file";
  EXPECT_EQ(dos.exec("C:\\OTHER.COM", ""), -2) << "a file that is not a built-in";
  EXPECT_EQ(dos.exec("C:\\NODIR\\PROG.COM", ""), -3);
  EXPECT_EQ(dos.exec("Q:\\PROG.COM", ""), -15);
  auto before = arena();
  EXPECT_EQ(dos.exec("C:\\HUGE.EXE", ""), -8) << "more than is free";
  EXPECT_EQ(arena().size(), before.size()) << "the environment it took is given back";
}

// The process set up by the fixture was not started by exec, so there is no caller to go back to.
TEST_F(DosProcess, TerminateWithoutExecFaults) {
  Registers r{};
  r.ax = 0x4C00;
  EXPECT_THROW(call(r), machine::Fault);
}

}  // namespace
}  // namespace dostest
