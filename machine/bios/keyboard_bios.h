// The keyboard part of the BIOS: the hardware interrupt 09h that turns scan codes from
// port 60h into shift flags and key words in the 16-key buffer of the BIOS data area,
// and the keyboard service INT 16h that programs read keys through. Both are ROM code
// behind the vectors, so a program can hook either one on top and chain to it.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/core/machine.h"

namespace machine {

// The members of KeyboardBios that change while the PC runs (the handlers, the lights and a Pause
// sequence under way), kept apart so that a snapshot of the PC can copy them in one.
struct KeyboardBiosState {
  FarPointer irqHandler_{};
  FarPointer serviceHandler_{};
  int pauseCodesToSkip_ = 0;
  uint8_t lights_ = 0;  // the rest of an E1h sequence (Pause), which stores nothing
};

class KeyboardBios : private KeyboardBiosState {
 public:
  using State = KeyboardBiosState;
  const State& state() const { return *this; }
  void restore(const State& saved) { static_cast<State&>(*this) = saved; }

  // Shift flags at 0040:0017.
  static constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08,
                           kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40, kInsert = 0x80;
  // Keys held at 0040:0018.
  static constexpr uint8_t kLeftCtrlDown = 0x01, kLeftAltDown = 0x02, kScrollDown = 0x10,
                           kNumDown = 0x20, kCapsDown = 0x40, kInsertDown = 0x80;

  // Installs INT 09h, INT 16h and a do-nothing INT 1Bh (Ctrl+Break) and sets up the
  // buffer and flags in the BIOS data area.
  explicit KeyboardBios(Machine& machine);
  KeyboardBios(const KeyboardBios&) = delete;
  KeyboardBios& operator=(const KeyboardBios&) = delete;

  // The keyboard's lights (0040:0097 bits 0–2): what the BIOS last sent to the keyboard.
  static constexpr uint8_t kScrollLight = 0x01, kNumLight = 0x02, kCapsLight = 0x04;

  FarPointer irqHandler() const { return irqHandler_; }
  uint8_t lights() const { return lights_; }
  FarPointer serviceHandler() const { return serviceHandler_; }

  // A BIOS whose key check (INT 16h 01h, 11h) lets pending interrupts in before it
  // looks, as SeaBIOS does: a tick that comes while a program polls is then taken
  // inside the BIOS call rather than between two calls.
  void setKeyCheckTakesInterrupts(bool takes) { keyCheckTakesInterrupts_ = takes; }

  // The buffer in the BIOS data area, as INT 16h sees it.
  bool bufferEmpty() const;
  // Appends a key word; false (and nothing stored) when the buffer is full.
  bool store(uint16_t keyWord);

  // The key word the BIOS stores for a make code with the given shift flags (0040:0017),
  // as the extended functions 10h/11h return it; nullopt for keys that store nothing.
  // extended: the code came after an E0h prefix.
  static std::optional<uint16_t> translate(uint8_t makeCode, bool extended, uint8_t shiftFlags);
  // A stored key word as functions 00h/01h return it; nullopt for the keys only the
  // extended functions report (F11, F12, Ctrl+Up, Alt+Backspace …).
  static std::optional<uint16_t> standardForm(uint16_t keyWord);
  // A stored key word as functions 10h/11h return it.
  static uint16_t extendedForm(uint16_t keyWord);

 private:
  void onIrq(Registers& regs);
  void onService(Registers& regs);
  void processScanCode(uint8_t code);
  void acknowledge();
  // Sends the lock states of 0040:0017 to the lights when they differ, as the BIOS does
  // after each key and at each keyboard service call: a program that changes the flags
  // directly sees the lights follow at the next of either.
  void updateLights();
  void beep();
  // Its STI, then CLI again if interrupts were off: what is pending is taken here.
  void letInterruptsIn();
  // The word at the head as the asked-for function returns it, dropping the words that
  // function hides; nullopt when the buffer holds none it reports.
  std::optional<uint16_t> peekKey(bool extendedFunction);
  uint16_t removeHead();
  void checkPointers(uint16_t head, uint16_t tail, uint16_t start, uint16_t end) const;

  Machine& machine_;
  bool keyCheckTakesInterrupts_ = false;
};

}  // namespace machine
