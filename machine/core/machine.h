// The core of the PC model: memory, the processor state the programs can see
// (interrupt flag, DS), native code behind addresses, the vector table, ports,
// the interrupt controller, the virtual clock with the timer and the keyboard
// controller. BIOS, DOS and the other devices attach to it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/fault.h"
#include "machine/core/memory.h"
#include "platform/platform.h"

namespace machine {

using platform::FarPointer;
using platform::Registers;

using NativeFunction = std::function<void(Registers&)>;

// One beep of the speaker: its frequency and how long it sounded.
struct Beep {
  uint32_t frequency;
  uint32_t ticks;
};

// The members of Machine that change while the PC runs (processor, clock, interrupt
// controller, keyboard controller, speaker), apart from memory, the native code, the
// ports and the front end's handlers, so that a snapshot can copy them in one.
struct MachineState {
  bool interruptsEnabled_ = true;
  uint16_t dataSegment_ = 0;
  uint16_t nextRomOffset_ = 0x1000;
  uint64_t now_ = 0;
  uint64_t ticksRaised_ = 0;
  // While ticksRaised_ is quietTicks_, no tick is due before now_ reaches quietUntil_.
  uint64_t quietTicks_ = 0, quietUntil_ = 0;
  uint64_t callCost_ = 0;  // Machine::kCallMicroseconds until a front end sets it
  std::array<uint32_t, 8> pending_{};
  uint32_t pendingOutsideKeyboard_ = 0;  // pending_ but line 1's, which scanCodes_ stands for
  uint8_t inService_ = 0;
  uint8_t irqMask_ = 0;
  std::deque<uint8_t> scanCodes_;
  uint8_t keyboardData_ = 0;
  uint8_t port61_ = 0;
  uint16_t channel2Divisor_ = 0;
  bool channel2LowNext_ = true;
  std::optional<uint64_t> beepStart_;
  uint32_t beepFrequency_ = 0;
  std::vector<Beep> beeps_;
  uint32_t callsSincePoll_ = 0;
};

class Machine : private MachineState {
 public:
  // Virtual time in microseconds; one timer tick is 65,536 clocks of the 1.193182 MHz timer.
  static constexpr double kTickMicroseconds = 65536.0 / 1.193182;
  // What each call the running code makes costs in virtual time.
  static constexpr uint64_t kCallMicroseconds = 10;
  // Native code trap: these two bytes, then the 16-bit number of the native entry.
  static constexpr uint8_t kTrap0 = 0x0F, kTrap1 = 0x0B;
  static constexpr uint16_t kRomSegment = 0xF000;

  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the platform's machine side talks to: the one constructed last.
  static Machine& current() {
    if (current_ == nullptr) noCurrentMachine();
    return *current_;
  }

  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }

  // Processor state.
  bool interruptsEnabled() const { return interruptsEnabled_; }
  void disableInterrupts() { interruptsEnabled_ = false; }
  // STI: pending hardware interrupts are taken at once.
  void enableInterrupts();
  uint16_t dataSegment() const { return dataSegment_; }
  void setDataSegment(uint16_t segment) { dataSegment_ = segment; }

  // Native code. installNative writes the trap at segment:offset (which must be memory the
  // owner holds); a call to that address runs the function, with DS set to dataSegment
  // when one is given. The bytes are real memory: overwrite them and the handler is gone.
  FarPointer installNative(uint16_t segment, uint16_t offset, const std::string& name,
                           NativeFunction function,
                           std::optional<uint16_t> dataSegment = std::nullopt);
  // The same in the ROM segment at the next free place.
  FarPointer installRom(const std::string& name, NativeFunction function);
  // The name of the native code at an address, or empty when there is none.
  std::string nativeName(FarPointer address) const;

  FarPointer vector(uint8_t number) const;
  void setVector(uint8_t number, FarPointer handler);

  // INT number from running code: a call boundary, then the vector's handler with IF cleared.
  void interrupt(uint8_t number, Registers& regs);
  // A far call to native code (chaining); what names the caller for the diagnostic.
  void callFar(FarPointer target, Registers& regs, const std::string& what = "far call");

  // Ports. Unmapped ports read FFh and ignore writes, as on a real bus.
  using PortIn = std::function<uint8_t()>;
  using PortOut = std::function<void(uint8_t)>;
  void mapPort(uint16_t port, PortIn in, PortOut out);
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);

  // Time. boundary() is what every call of running code passes through: it costs a little
  // time and takes pending hardware interrupts when IF is set.
  uint64_t now() const { return now_; }
  void boundary();
  void spend(uint64_t microseconds);
  // Spends exactly the time until count more timer ticks are due.
  void advanceTicks(uint32_t count);
  // Takes pending hardware interrupts now if IF is set (a BIOS service that waits calls it).
  void deliverInterrupts();
  // What each call costs from now on (the terminal sets 0: there the clock is real time).
  void setCallCost(uint64_t microseconds) { callCost_ = microseconds; }

  // Interrupt controller (IRQ 0 timer, IRQ 1 keyboard).
  void raiseIrq(int line);
  uint8_t inService() const { return inService_; }

  // Keyboard controller: scan codes wait here until IRQ 1 latches them into port 60h.
  void pushScanCode(uint8_t code) { scanCodes_.push_back(code); }
  bool scanCodesPending() const { return !scanCodes_.empty(); }
  uint8_t keyboardData() const { return keyboardData_; }

  // The front end: called when running code waits for input and none is there.
  void setIdleHandler(std::function<void()> handler) { idleHandler_ = std::move(handler); }
  void idle();
  // The front end: called at every kCallsPerPoll-th call of running code, so that input
  // reaches a program that waits by polling the mouse, the ports, the keyboard flags or
  // the clock rather than asking for a key.
  static constexpr uint32_t kCallsPerPoll = 64;
  void setPollHandler(std::function<void()> handler) { pollHandler_ = std::move(handler); }

  // Speaker: beeps recorded since the last take.
  std::vector<Beep> takeBeeps();
  void setBeepListener(std::function<void(const Beep&)> listener) {
    beepListener_ = std::move(listener);
  }

  // The PC's state that running code can change: memory, MachineState and the native
  // code installed so far. restore() brings them back; the ports (mapped by the
  // devices as they are made) and the front end's handlers stay as they are. Memory
  // comes back by the pages written since the last snapshot taken or restored, or
  // whole when another snapshot came between.
  struct Snapshot {
    Memory memory;
    MachineState state;
    size_t nativeCount = 0;
    uint64_t number = 0;
  };
  Snapshot snapshot();
  void restore(const Snapshot& snapshot);

 private:
  [[gnu::noinline]] void deliverPending();
  struct NativeEntry {
    uint32_t address;
    std::string name;
    NativeFunction function;
    std::optional<uint16_t> dataSegment;
  };

  void mapCorePorts();
  void endOfInterrupt();
  void speakerGate(uint8_t value);
  int nextDeliverableIrq() const;
  const NativeEntry* nativeAt(uint32_t address) const;

  [[noreturn]] static void noCurrentMachine();

  static inline Machine* current_ = nullptr;
  Memory memory_;
  uint64_t snapshots_ = 0;          // taken so far
  uint64_t memoryUnchangedOf_ = 0;  // the snapshot memory was last as
  // Native code is only ever added, so a snapshot keeps how much there was.
  std::vector<NativeEntry> natives_;
  std::vector<PortIn> portIn_;
  std::vector<PortOut> portOut_;
  std::function<void(const Beep&)> beepListener_;
  std::function<void()> idleHandler_;
  std::function<void()> pollHandler_;
};

}  // namespace machine
