/*
 * Checks the emulated keyboard path from end to end: key names or characters become scan codes,
 * the codes are queued and delivered as interrupts, the BIOS turns them into shift flags and
 * buffered key words, and interrupt 16h reads those back. Most tests drive this through one
 * fixture that owns the machine and the BIOS objects attached to it. The hook tests put a native
 * handler in front of a BIOS vector and chain to the saved one. Flags and buffered keys outlive a
 * key press, so the table loops that press keys build a new fixture for every case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/bios/bios_data.h"
#include "machine/bios/keyboard_bios.h"
#include "machine/bios/timer_bios.h"
#include "machine/core/machine.h"
#include "machine/devices/keys.h"

namespace {

using machine::KeyboardBios;
using machine::Machine;
using platform::FarPointer;
using platform::Registers;

// A machine with the keyboard and timer BIOS; keys go in as scan codes through IRQ 1.
struct Keyboard {
  // Must stay the first member: the two below are constructed from it, and members are destroyed
  // in reverse order, so the machine outlives both.
  Machine machine;
  KeyboardBios bios{machine};
  machine::TimerBios timer{machine};

  // Queues the whole sequence before delivering, so one call can raise several keyboard interrupts
  // in a row. To look at a key that is still held, a test leaves out its release code.
  void press(const std::vector<uint8_t>& codes) {
    for (uint8_t code : codes) machine.pushScanCode(code);
    machine.deliverInterrupts();
  }
  void press(const std::string& name) {
    auto codes = machine::scanCodesForKey(name);
    // A failed ASSERT returns from this helper only, so the calling test runs on, but the empty
    // optional is not dereferenced below.
    ASSERT_TRUE(codes) << name;
    press(*codes);
  }
  Registers call(uint16_t ax, uint16_t cx = 0) {
    // Registers other than AX and CX go in as zero; the service's results come back in the
    // returned copy.
    Registers regs{};
    regs.ax = ax;
    regs.cx = cx;
    machine.interrupt(0x16, regs);
    return regs;
  }
  uint8_t flags() { return machine::bios::byte(machine.memory(), machine::bios::kKeyboardFlags); }
};

TEST(KeyboardBios, KeyWordsOfNamedKeys) {
  // Words as functions 10h and 00h return them; 0 where 00h hides the key.
  struct Case {
    const char* name;
    uint16_t extended, standard;
  };
  // High byte is the scan code, low byte the character. Grey keys show the difference between the
  // functions: for Up, 10h returns 0x48E0 while 00h turns the E0 marker into 0 and returns 0x4800.
  const Case cases[] = {
      {"a", 0x1E61, 0x1E61},
      {"Shift+A", 0x1E41, 0x1E41},
      {"Ctrl+A", 0x1E01, 0x1E01},
      {"Ctrl+Z", 0x2C1A, 0x2C1A},
      {"Alt+X", 0x2D00, 0x2D00},
      {"Alt+0", 0x8100, 0x8100},
      {"Alt+1", 0x7800, 0x7800},
      {"F1", 0x3B00, 0x3B00},
      {"Shift+F1", 0x5400, 0x5400},
      {"Ctrl+F1", 0x5E00, 0x5E00},
      {"Alt+F10", 0x7100, 0x7100},
      {"Up", 0x48E0, 0x4800},
      {"Down", 0x50E0, 0x5000},
      {"Left", 0x4BE0, 0x4B00},
      {"Right", 0x4DE0, 0x4D00},
      {"PgUp", 0x49E0, 0x4900},
      {"PgDn", 0x51E0, 0x5100},
      {"Home", 0x47E0, 0x4700},
      {"End", 0x4FE0, 0x4F00},
      {"Ins", 0x52E0, 0x5200},
      {"Del", 0x53E0, 0x5300},
      {"Shift+Up", 0x48E0, 0x4800},
      {"Ctrl+PgUp", 0x84E0, 0x8400},
      {"Ctrl+Up", 0x8DE0, 0},
      {"Alt+Up", 0x9800, 0},
      {"F11", 0x8500, 0},
      {"Alt+Backspace", 0x0E00, 0},
      {"Space", 0x3920, 0x3920},
      {"Ctrl+Space", 0x3920, 0x3920},
      {"Shift+Space", 0x3920, 0x3920},
      {"Ctrl+Alt+Space", 0x3920, 0x3920},
      {"Shift+Ctrl+Space", 0x3920, 0x3920},
      {"Enter", 0x1C0D, 0x1C0D},
      {"Esc", 0x011B, 0x011B},
      {"Tab", 0x0F09, 0x0F09},
      {"Shift+Tab", 0x0F00, 0x0F00},
      {"Backspace", 0x0E08, 0x0E08},
      {"Shift+1", 0x0221, 0x0221},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two keyboards, because a read removes the key and each function has to meet it as the first
    // one in the buffer.
    Keyboard extended, standard;
    extended.press(c.name);
    EXPECT_EQ(extended.call(0x1000).ax, c.extended);
    standard.press(c.name);
    standard.press("b");  // what 00h reads after dropping a key it hides
    // For a hidden key such as F11 (standard is 0), 00h skips it and returns the "b" typed after
    // it, 0x3062. For a visible key the "b" just stays in the buffer.
    EXPECT_EQ(standard.call(0x0000).ax, c.standard ? c.standard : 0x3062);
    // The low four bits are the Shift, Ctrl and Alt states; the lock and insert toggles above them
    // are masked out.
    EXPECT_EQ(standard.flags() & 0x0F, 0) << "modifiers released";
  }
}

TEST(KeyboardBios, KeyWordsOfRawSequences) {
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;
    uint16_t extended, standard;
  };
  // A release code is the press code plus 0x80, and an E0 prefix marks the grey twin of a keypad
  // key. In the Alt case the digits 6 and 5 build 6 * 10 + 5 = 65, which arrives as character 0x41
  // with scan code 0 once Alt is released by 0xB8.
  const Case cases[] = {
      {"CapsLock a", {0x3A, 0xBA, 0x1E, 0x9E}, 0x1E41, 0x1E41},
      {"CapsLock Shift+a", {0x3A, 0xBA, 0x2A, 0x1E, 0x9E, 0xAA}, 0x1E61, 0x1E61},
      {"NumLock keypad 7", {0x45, 0xC5, 0x47, 0xC7}, 0x4737, 0x4737},
      {"keypad 7 is Home", {0x47, 0xC7}, 0x4700, 0x4700},
      {"Alt keypad 6 5", {0x38, 0x4D, 0xCD, 0x4C, 0xCC, 0xB8}, 0x0041, 0x0041},
      {"keypad Enter", {0xE0, 0x1C, 0xE0, 0x9C}, 0xE00D, 0x1C0D},
      {"keypad /", {0xE0, 0x35, 0xE0, 0xB5}, 0xE02F, 0x352F},
      {"right Ctrl c", {0xE0, 0x1D, 0x2E, 0xAE, 0xE0, 0x9D}, 0x2E03, 0x2E03},
      {"fake shifts of a grey key",
       {0xE0, 0x2A, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0xAA},
       0x47E0,
       0x4700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard extended, standard;
    extended.press(c.codes);
    EXPECT_EQ(extended.call(0x1000).ax, c.extended);
    standard.press(c.codes);
    EXPECT_EQ(standard.call(0x0000).ax, c.standard);
  }
}

TEST(KeyboardBios, ShiftFlagsFollowPressAndRelease) {
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;
    uint8_t flags;     // 0040:0017
    uint8_t extended;  // AH of function 12h
  };
  // Sequences may stop while a key is down, which is how held states are tested. With both Ctrl
  // keys pressed and the left released by 0x9D, the common Ctrl flag has to stay set and AH keeps
  // only the right Ctrl bit, 0x04. A second 0x3A with no 0xBA between is auto-repeat, not a new
  // press.
  const Case cases[] = {
      {"left Shift down", {0x2A}, KeyboardBios::kLeftShift, 0},
      {"right Shift down", {0x36}, KeyboardBios::kRightShift, 0},
      {"Shift released", {0x2A, 0x36, 0xAA, 0xB6}, 0, 0},
      {"left Ctrl down", {0x1D}, KeyboardBios::kCtrl, 0x01},
      {"right Ctrl down", {0xE0, 0x1D}, KeyboardBios::kCtrl, 0x04},
      {"one Ctrl of two released", {0x1D, 0xE0, 0x1D, 0x9D}, KeyboardBios::kCtrl, 0x04},
      {"Ctrl released", {0x1D, 0x9D}, 0, 0},
      {"Alt down", {0x38}, KeyboardBios::kAlt, 0x02},
      {"Alt released", {0x38, 0xB8}, 0, 0},
      {"Ctrl and Alt down", {0x1D, 0x38}, KeyboardBios::kCtrl | KeyboardBios::kAlt, 0x03},
      {"CapsLock held", {0x3A}, KeyboardBios::kCapsLock, 0x40},
      {"CapsLock repeat does not toggle back", {0x3A, 0x3A, 0xBA}, KeyboardBios::kCapsLock, 0},
      {"CapsLock twice", {0x3A, 0xBA, 0x3A, 0xBA}, 0, 0},
      {"NumLock", {0x45, 0xC5}, KeyboardBios::kNumLock, 0},
      {"ScrollLock", {0x46, 0xC6}, KeyboardBios::kScrollLock, 0},
      {"Ins toggles insert", {0xE0, 0x52, 0xE0, 0xD2}, KeyboardBios::kInsert, 0},
      {"Ins twice", {0xE0, 0x52, 0xE0, 0xD2, 0x52, 0xD2}, 0, 0},
      {"keypad 0 typing a digit", {0x45, 0xC5, 0x52, 0xD2}, KeyboardBios::kNumLock, 0},
      {"fake shift of a grey key", {0xE0, 0x2A}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard keyboard;
    keyboard.press(c.codes);
    EXPECT_EQ(keyboard.flags(), c.flags);
    // The same flags are read three ways: from the BIOS data area, in AL of function 02h, and in
    // AL of 12h, whose AH adds the left and right detail.
    EXPECT_EQ(keyboard.call(0x0200).ax & 0xFF, c.flags);
    EXPECT_EQ(keyboard.call(0x1200).ax, (c.extended << 8) | c.flags);
  }
}

// The lock keys by name: each press toggles its flag and its light; a program that
// clears a flag directly sees the light follow at its next keyboard service call.
TEST(KeyboardBios, LockKeysToggleFlagsAndLights) {
  struct Case {
    const char* key;
    uint8_t flag, light;
  } cases[] = {
      {"NumLock", KeyboardBios::kNumLock, KeyboardBios::kNumLight},
      {"capslock", KeyboardBios::kCapsLock, KeyboardBios::kCapsLight},
      {"ScrollLock", KeyboardBios::kScrollLock, KeyboardBios::kScrollLight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Keyboard keyboard;
    keyboard.press(c.key);
    EXPECT_EQ(keyboard.flags(), c.flag);
    EXPECT_EQ(keyboard.bios.lights(), c.light);
    // The low three bits of the byte at offset 0x97 mirror the state of the lights.
    EXPECT_EQ(machine::bios::byte(keyboard.machine.memory(), 0x97) & 7, c.light);
    EXPECT_TRUE(keyboard.bios.bufferEmpty());
    machine::bios::setByte(keyboard.machine.memory(), machine::bios::kKeyboardFlags, 0);
    // Writing the flag byte alone changes no light; the 02h call below is what brings the lights
    // back in line with the flags.
    EXPECT_EQ(keyboard.bios.lights(), c.light);
    keyboard.call(0x0200);
    EXPECT_EQ(keyboard.bios.lights(), 0);
    // The flag is clear here, so the first press sets it and the second clears it again.
    keyboard.press(c.key);
    keyboard.press(c.key);
    EXPECT_EQ(keyboard.flags(), 0);
    EXPECT_EQ(keyboard.bios.lights(), 0);
  }
}

TEST(KeyboardBios, HookOnInt09ConsumesCtrlSpaceOnly) {
  Keyboard keyboard;
  Machine& pc = keyboard.machine;
  int consumed = 0;
  // Saved before the vector is replaced, since the hook needs the old handler to pass keys on.
  FarPointer previous = pc.vector(0x09);
  pc.setVector(0x09, pc.installNative(0x5000, 0, "hot key hook", [&](Registers& regs) {
    // 0x39 is the press of Space only. Its release, 0xB9, does not match and goes on to the
    // previous handler.
    if (pc.in(0x60) == 0x39) {
      Registers shift{};
      shift.ax = 0x0200;
      pc.interrupt(0x16, shift);
      // Comparing all four modifier bits for equality, rather than testing the Ctrl bit, is what
      // lets Shift+Ctrl+Space and Ctrl+Alt+Space through.
      if ((shift.ax & 0x0F) == KeyboardBios::kCtrl) {
        // A hook that swallows a key must do the handler's closing work itself: pulse bit 7 of
        // port 0x61 to acknowledge the keyboard, then send end-of-interrupt to port 0x20.
        uint8_t control = pc.in(0x61);
        pc.out(0x61, control | 0x80);
        pc.out(0x61, control);
        pc.out(0x20, 0x20);
        ++consumed;
        return;
      }
    }
    pc.callFar(previous, regs);
  }));

  keyboard.press("Ctrl+Space");
  EXPECT_EQ(consumed, 1);
  EXPECT_TRUE(keyboard.bios.bufferEmpty());
  EXPECT_EQ(keyboard.flags(), 0) << "the Ctrl release still reaches the BIOS";
  keyboard.press("Shift+Ctrl+Space");
  keyboard.press("Ctrl+Alt+Space");
  keyboard.press("a");  // the hook's end-of-interrupt lets later keys in
  EXPECT_EQ(consumed, 1);
  // Two Space words, one for each combination the hook passed on, and then the "a".
  EXPECT_EQ(keyboard.call(0x0000).ax, 0x3920);
  EXPECT_EQ(keyboard.call(0x0000).ax, 0x3920);
  EXPECT_EQ(keyboard.call(0x0000).ax, 0x1E61);
  EXPECT_TRUE(keyboard.bios.bufferEmpty());
}

TEST(KeyboardBios, HookOnInt16ChainsToTheBios) {
  // A macro player on top: Alt+0 read through it becomes the characters of its text.
  Keyboard keyboard;
  Machine& pc = keyboard.machine;
  FarPointer bios = pc.vector(0x16);
  std::string macro = "hi";
  size_t playing = 0;
  pc.setVector(0x16, pc.installNative(0x6000, 0, "macro hook", [&](Registers& regs) {
    // The mask ignores bit 4 of AH, so reads by 00h and by 10h both get past this test. Other
    // functions go to the BIOS, except 0x3900, which the hook answers itself.
    if ((regs.ax & 0xEF00) != 0 || regs.ax == 0x3900) {
      if (regs.ax == 0x3900) {
        regs.ax = 0xFFFF;
        return;
      }
      pc.callFar(bios, regs);
      return;
    }
    // Zero means no macro is running, so a real key is fetched and returned unless it is Alt+0.
    // While a macro runs the BIOS is not asked, and waiting keys keep their place.
    if (playing == 0) {
      pc.callFar(bios, regs);
      if (regs.ax != 0x8100) return;
    }
    // For "hi", the read that meets Alt+0 returns "h" and leaves the index at 1; the next returns
    // "i" and resets it to 0, so the read after that gets "y" from the BIOS.
    regs.ax = static_cast<uint16_t>(macro[playing++]);
    if (playing == macro.size()) playing = 0;
  }));

  keyboard.press("x");
  keyboard.press("Alt+0");
  keyboard.press("y");
  std::string typed;
  for (int i = 0; i < 4; ++i) typed += static_cast<char>(keyboard.call(0x0000).ax & 0xFF);
  EXPECT_EQ(typed, "xhiy");
  EXPECT_EQ(keyboard.call(0x3900).ax, 0xFFFF);
  keyboard.press("Shift-down");
  EXPECT_EQ(keyboard.call(0x0200).ax & 0xFF, KeyboardBios::kLeftShift) << "passed on";
}

TEST(KeyboardBios, WaitingReadLetsKeysInThroughIdle) {
  Keyboard keyboard;
  Machine& pc = keyboard.machine;
  int idles = 0;
  pc.setIdleHandler([&] {
    // The first idle call brings nothing, which proves that the read keeps waiting. The second
    // only queues the codes; the key still has to arrive by interrupt.
    if (++idles == 2) {
      std::vector<uint8_t> codes = *machine::scanCodesForKey("q");
      for (uint8_t code : codes) pc.pushScanCode(code);
    }
  });
  pc.disableInterrupts();  // the caller's IF: the waiting BIOS enables interrupts itself
  EXPECT_EQ(keyboard.call(0x0000).ax, 0x1071);
  EXPECT_EQ(idles, 2);
  EXPECT_FALSE(pc.interruptsEnabled());

  // Function 01h on an empty buffer asks the front end once and says "no key" this time;
  // the key comes through IRQ 1 at the next call.
  pc.enableInterrupts();
  // Set to 1 so that the next idle call counts as the second and queues "q" again.
  idles = 1;
  Registers regs = keyboard.call(0x0100);
  EXPECT_TRUE(platform::zeroSet(regs));
  EXPECT_EQ(idles, 2);
  regs = keyboard.call(0x0100);
  EXPECT_FALSE(platform::zeroSet(regs));
  EXPECT_EQ(regs.ax, 0x1071);
  // Function 01h only peeks, so the key it reported is still there for 00h to remove.
  EXPECT_EQ(keyboard.call(0x0000).ax, 0x1071);
}

TEST(KeyboardBios, FullBufferBeepsAndKeepsTheKeysItHas) {
  Keyboard keyboard;
  const std::string letters = "abcdefghijklmnop";  // 16 keys; the ring holds 15
  // The sixteenth letter finds the ring full: it is dropped with a single beep, and the stored
  // keys are not overwritten.
  for (char c : letters) keyboard.press(*machine::scanCodesForChar(c));
  std::vector<machine::Beep> beeps = keyboard.machine.takeBeeps();
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_GT(beeps[0].frequency, 0u);
  EXPECT_EQ(keyboard.call(0x0500, 0x2D78).ax & 0xFF, 1) << "05h reports the full buffer";
  std::string read;
  while (!keyboard.bios.bufferEmpty()) read += static_cast<char>(keyboard.call(0x0000).ax);
  EXPECT_EQ(read, letters.substr(0, 15));
  // With the ring drained, 05h accepts the word from CX and reports 0 in AL; the next read returns
  // that word unchanged.
  EXPECT_EQ(keyboard.call(0x0500, 0x2D78).ax & 0xFF, 0);
  EXPECT_EQ(keyboard.call(0x1000).ax, 0x2D78);
}

TEST(KeyboardBios, BrokenBufferPointersFault) {
  Keyboard keyboard;
  // This tail lies outside the key ring, so storing the next key has to raise a fault instead of
  // writing there.
  machine::bios::setWord(keyboard.machine.memory(), machine::bios::kKeyboardTail, 0x1234);
  EXPECT_THROW(keyboard.press("a"), machine::Fault);
}

TEST(Keys, SequencesWrapModifiersAroundTheKey) {
  struct Case {
    const char* name;
    std::vector<uint8_t> codes;
  };
  // Modifiers go down in the order written and come up in reverse: Shift+Ctrl+Space is 2A 1D, then
  // 39 B9, then 9D AA. Names ignore case, and "-down" or "-up" gives one half of a key stroke.
  const Case cases[] = {
      {"Enter", {0x1C, 0x9C}},
      {"ctrl+space", {0x1D, 0x39, 0xB9, 0x9D}},
      {"Shift+Ctrl+Space", {0x2A, 0x1D, 0x39, 0xB9, 0x9D, 0xAA}},
      {"Ctrl+Alt+Space", {0x1D, 0x38, 0x39, 0xB9, 0xB8, 0x9D}},
      {"Alt+0", {0x38, 0x0B, 0x8B, 0xB8}},
      {"Up", {0xE0, 0x48, 0xE0, 0xC8}},
      {"Shift+Del", {0x2A, 0xE0, 0x53, 0xE0, 0xD3, 0xAA}},
      {"F10", {0x44, 0xC4}},
      {"Alt", {0x38, 0xB8}},
      {"Alt-down", {0x38}},
      {"Alt-up", {0xB8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(machine::scanCodesForKey(c.name), c.codes) << c.name;
  }
  // Rejected in turn: an empty name, an unknown modifier, a repeated one, a missing key, an
  // unknown key, a shifted character used as a key, and an unknown suffix.
  for (const char* bad :
       {"", "Hyper+A", "Ctrl+Ctrl+A", "Ctrl+", "F13", "Shift+!", "Alt-sideways"}) {
    EXPECT_FALSE(machine::scanCodesForKey(bad)) << bad;
  }
  EXPECT_EQ(machine::scanCodesForChar('?'), (std::vector<uint8_t>{0x2A, 0x35, 0xB5, 0xAA}));
  EXPECT_EQ(machine::scanCodesForChar(' '), (std::vector<uint8_t>{0x39, 0xB9}));
  // Tab exists as a key name but not as a character here, and codes beyond ASCII have no sequence
  // either.
  EXPECT_FALSE(machine::scanCodesForChar('\t'));
  EXPECT_FALSE(machine::scanCodesForChar('\x82'));
}

TEST(Keys, EveryPrintableCharacterTypesItself) {
  for (int c = 0x20; c < 0x7F; ++c) {
    Keyboard keyboard;
    auto codes = machine::scanCodesForChar(static_cast<char>(c));
    ASSERT_TRUE(codes) << c;
    keyboard.press(*codes);
    EXPECT_EQ(keyboard.call(0x0000).ax & 0xFF, c);
    // Characters that need Shift must release it again, or the flag would remain set.
    EXPECT_EQ(keyboard.flags(), 0);
  }
}

}  // namespace
