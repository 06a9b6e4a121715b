// TOLVAK's keyboard-service handler and programming interface, on the real keyboard
// BIOS with keys put straight into its buffer and a small DOS of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "companion/companion.h"
#include "machine/bios/keyboard_bios.h"
#include "residency/arena_dos.h"

namespace {

using machine::Memory;
using platform::Registers;
using testsupport::ArenaDos;

// Key words as INT 16h returns them: scan code in the high byte, character in the low one. 1E61h
// is scan code 1Eh with 'a'; 8100h carries no character.
constexpr uint16_t kAltZero = 0x8100;
constexpr uint16_t kKeyA = 0x1E61;

// Each test begins with one resident TOLVAK, its PSP in tolvak, and a calling program set as the
// current process. Tests put keys into the BIOS buffer and fetch them through INT 16h, so they see
// what a program would get with the handler in between.
class CompanionHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // A poll of an empty buffer is fine; a read that keeps waiting is a fault of the test.
    pc.setIdleHandler([this] {
      // The count is not reset between reads: the 101st idle call of a whole test throws, which
      // turns an endless wait into a failure.
      if (++idleCalls > 100) throw std::runtime_error("a read waited with no key typed");
    });
    dos.addBlock(0x0060, 0x100);  // the prompt
    tolvak = startCopy("");
    EXPECT_EQ(dos.output, "TOLVAK (version 1.0)\r\n");
    EXPECT_EQ(dos.kept, companion::kResidentParagraphs);
    dos.output.clear();
    caller = dos.addBlock(0x0060, 0x100);  // a program that calls the interface
    // A program's PSP begins one paragraph after its block's header, hence the + 1 here and in
    // call() and store().
    dos.psp = static_cast<uint16_t>(caller + 1);
  }

  // Starts TOLVAK.COM in a new block with the given command tail; returns its PSP.
  uint16_t startCopy(const std::string& tail) {
    uint16_t header = dos.addBlock(0, companion::kResidentParagraphs - 1);
    uint16_t psp = static_cast<uint16_t>(header + 1);
    // Offset 1 of a DOS block header is the owner. The block is added with owner 0 because its PSP
    // is known only once the header's segment is.
    pc.memory().write16(Memory::linear(header, 1), psp);
    // The length byte at 80h leaves out the closing carriage return: "/U" gives a length of 2, but
    // three bytes are written at 81h.
    pc.memory().write8(Memory::linear(psp, 0x80), static_cast<uint8_t>(tail.size()));
    pc.memory().write(Memory::linear(psp, 0x81), (tail + "\r").data(), tail.size() + 1);
    uint16_t previous = dos.psp;
    dos.psp = psp;
    pc.setDataSegment(psp);
    companion::start();
    dos.psp = previous;
    return psp;
  }

  // DS:DX points at offset 100h of the caller's segment on each call, the address where store()
  // puts the macro text.
  Registers call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
    Registers r{};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.ds = static_cast<uint16_t>(caller + 1);
    r.dx = 0x100;
    pc.interrupt(0x16, r);
    return r;
  }
  uint16_t read(uint16_t function = 0x0000) { return call(function).ax; }
  std::string readText(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      uint16_t key = read();
      // Macro characters arrive with scan code 0. A typed key such as 1E61h would fail here, so
      // this also checks where the character came from.
      EXPECT_EQ(key >> 8, 0) << "key " << i;
      text += static_cast<char>(key & 0xFF);
    }
    return text;
  }
  // The length is passed apart from the text, so a test can claim a length that does not match the
  // bytes written.
  Registers store(const std::string& text, uint16_t length) {
    pc.memory().write(Memory::linear(static_cast<uint16_t>(caller + 1), 0x100), text.data(),
                      text.size());
    return call(companion::kApiFunction, companion::kApiStore, length);
  }
  const companion::TolvakData& data() const {
    return *reinterpret_cast<const companion::TolvakData*>(
        pc.memory().at(Memory::linear(tolvak, companion::kDataOffset), 1));
  }

  // pc must stay declared before keyboard and dos, which are constructed with it.
  machine::Machine pc;
  machine::KeyboardBios keyboard{pc};
  ArenaDos dos{pc};
  uint16_t tolvak = 0, caller = 0;
  int idleCalls = 0;
};

TEST_F(CompanionHandler, AltZeroTypesVersionTextThenBufferedKeys) {
  keyboard.store(kAltZero);
  keyboard.store(kKeyA);
  EXPECT_EQ(readText(20), "TOLVAK (version 1.0)");
  EXPECT_EQ(read(), kKeyA);
  // After the 20th character the playing flag is off and the position, counted from 1, is back at
  // the start.
  EXPECT_EQ(data().macroPlaying, 0);
  EXPECT_EQ(data().macroPos, 1);
}

TEST_F(CompanionHandler, PollingSeesSameCharacterUntilRead) {
  keyboard.store(kAltZero);
  EXPECT_EQ(read(0x1000), 'T');  // the extended read plays too
  // A poll reports the character with the zero flag clear and does not advance, whether asked by
  // the plain or the extended function.
  for (uint16_t poll : {0x0100, 0x1100, 0x0100}) {
    Registers r = call(poll);
    EXPECT_EQ(r.ax, 'O');
    EXPECT_FALSE(platform::zeroSet(r));
  }
  EXPECT_EQ(read(), 'O');
  EXPECT_EQ(call(0x0100).ax, 'L');
}

TEST_F(CompanionHandler, AltZeroDuringPlaybackGivesNextCharacter) {
  keyboard.store(kAltZero);
  EXPECT_EQ(read(), 'T');
  keyboard.store(kAltZero);
  keyboard.store(kKeyA);
  EXPECT_EQ(readText(19), "OLVAK (version 1.0)");
  // The Alt+0 typed meanwhile was the next key in the buffer: it starts the macro again.
  EXPECT_EQ(readText(20), "TOLVAK (version 1.0)");
  EXPECT_EQ(read(), kKeyA);
}

TEST_F(CompanionHandler, IdlePollAndOtherFunctionsReachTheBios) {
  Registers r = call(0x0100);
  EXPECT_TRUE(platform::zeroSet(r));
  keyboard.store(kKeyA);
  EXPECT_EQ(call(0x0100).ax, kKeyA);
  EXPECT_EQ(read(), kKeyA);
  // 40h:17h is the BIOS shift-state byte, which function 02h returns in AL; bit 3 (08h) means Alt
  // is down.
  pc.memory().write8(Memory::linear(0x40, 0x17), 0x08);
  EXPECT_EQ(call(0x0200).ax & 0xFF, 0x08);
  // 2900h and 39xxh other than 3900h are not the interface: the BIOS leaves AX alone.
  EXPECT_EQ(call(0x2900, companion::kApiPresence).ax, 0x2900);
  EXPECT_EQ(call(0x3901, companion::kApiPresence).ax, 0x3901);
}

TEST_F(CompanionHandler, InterfacePresenceStoreAndPlay) {
  EXPECT_EQ(call(0x3900, companion::kApiPresence).ax, companion::kApiPresent);
  // An unknown BX leaves AX as passed. Store and play return 3900h too, so AX does not tell that a
  // text was cut.
  EXPECT_EQ(call(0x3900, 0x1234).ax, 0x3900);
  std::string long200;
  for (int i = 0; i < 200; ++i) long200 += static_cast<char>('A' + i % 26);
  EXPECT_EQ(store(long200, 200).ax, 0x3900);
  EXPECT_EQ(data().macroLength, 127);
  EXPECT_EQ(data().macroPlaying, 0);
  EXPECT_EQ(call(0x3900, companion::kApiPlay).ax, 0x3900);
  keyboard.store(kKeyA);
  EXPECT_EQ(readText(127), long200.substr(0, 127));
  EXPECT_EQ(read(), kKeyA);
}

TEST_F(CompanionHandler, StoredLengthIsForcedIntoRange) {
  // The length counts as signed: FFFFh (-1) and 8000h are below the minimum and become 1, while
  // 7FFFh is cut to 127.
  struct Case {
    uint16_t length;
    uint8_t kept;
  } cases[] = {{0, 1}, {0xFFFF, 1}, {0x8000, 1}, {1, 1}, {127, 127}, {128, 127}, {0x7FFF, 127}};
  std::string text(127, 'x');
  // The odd first character shows that playing begins at position 1.
  text[0] = 'q';
  for (const Case& c : cases) {
    store(text, c.length);
    EXPECT_EQ(data().macroLength, c.kept) << c.length;
  }
  call(0x3900, companion::kApiPlay);
  EXPECT_EQ(readText(127), text);
}

TEST_F(CompanionHandler, ShorterMacroStoredDuringPlaybackStopsTyping) {
  keyboard.store(kAltZero);
  EXPECT_EQ(readText(5), "TOLVA");
  store("ab", 2);  // position 6 lies past the new text
  Registers r = call(0x0100);
  EXPECT_TRUE(platform::zeroSet(r));  // nothing out of range is offered
  keyboard.store(kKeyA);
  // Getting the typed key proves playback has ended; the next Alt+0 then begins at 'a', not at the
  // old position.
  EXPECT_EQ(read(), kKeyA);
  keyboard.store(kAltZero);
  EXPECT_EQ(readText(2), "ab");
}

TEST_F(CompanionHandler, PlayRestartsAMacroBeingTyped) {
  keyboard.store(kAltZero);
  EXPECT_EQ(readText(3), "TOL");
  // Three reads leave the position at 4. Play sets it back, so 20 characters follow and not the
  // remaining 17.
  call(0x3900, companion::kApiPlay);
  EXPECT_EQ(readText(20), "TOLVAK (version 1.0)");
}

TEST_F(CompanionHandler, SecondStartRefusesAndUnloadRemovesOnce) {
  startCopy("");
  EXPECT_EQ(dos.output, "TOLVAK is already installed.\r\n");
  dos.output.clear();
  // Leading blanks and a lower-case switch are accepted; a successful removal prints nothing and
  // leaves the block with owner 0.
  startCopy("  /u");
  EXPECT_EQ(dos.output, "");
  EXPECT_EQ(call(0x3900, companion::kApiPresence).ax, 0x3900);  // the BIOS alone answers
  EXPECT_EQ(dos.owner(static_cast<uint16_t>(tolvak - 1)), 0);
  startCopy("/U");
  EXPECT_EQ(dos.output, "TOLVAK is not resident.\r\n");
}

TEST_F(CompanionHandler, UnloadUnderAnotherHookLeavesCopyWorking) {
  platform::FarPointer below = pc.vector(0x16);
  // The later hook keeps TOLVAK's address and calls on to it, so freeing the block would leave
  // that address pointing into released memory.
  pc.setVector(0x16, pc.installRom("later hook", [&](Registers& r) { pc.callFar(below, r); }));
  startCopy("/U");
  EXPECT_EQ(dos.output,
            "TOLVAK cannot be removed: a program loaded after it uses the keyboard service.\r\n");
  EXPECT_EQ(dos.exitCode, 2);
  EXPECT_EQ(call(0x3900, companion::kApiPresence).ax, companion::kApiPresent);
  keyboard.store(kAltZero);
  EXPECT_EQ(read(), 'T');
}

}  // namespace
