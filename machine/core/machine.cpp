/*
 * Runs native functions behind real memory addresses and drives them from a virtual clock. Each
 * INT passes through boundary(), which spends time, turns elapsed time into timer requests and
 * then delivers what is pending. Delivery looks up the vector in memory, finds the native entry
 * through its trap bytes and calls it with interrupts off. A hardware handler must write 20h to
 * port 20h before it ends, or its line and the lower-priority ones stay blocked.
 */
#include "machine/core/machine.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace machine {

namespace {
constexpr uint16_t kMaxPort = 0x400;
constexpr uint32_t kTimerHz = 1193182;
}  // namespace

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

Machine::Machine() : portIn_(kMaxPort), portOut_(kMaxPort) {
  callCost_ = kCallMicroseconds;
  current_ = this;
  mapCorePorts();
}

Machine::~Machine() {
  // A newer machine may have taken over as the current one, and destroying an older one must not
  // clear that.
  if (current_ == this) current_ = nullptr;
}

void Machine::noCurrentMachine() {
  throw Fault("the programs' code ran with no machine");
}

Machine::Snapshot Machine::snapshot() {
  memory_.markUnchanged();
  memoryUnchangedOf_ = ++snapshots_;
  return {memory_, *this, natives_.size(), snapshots_};
}

void Machine::restore(const Snapshot& snapshot) {
  if (snapshot.nativeCount > natives_.size() || snapshot.number > snapshots_) {
    throw Fault("a snapshot of another machine");
  }
  // If memory was last equal to this very snapshot, only pages written since can differ. Otherwise
  // all of it is copied and this snapshot becomes the new base: with 1 and 2 taken, restoring 1
  // copies everything, and restoring 1 again copies only the changes.
  if (snapshot.number == memoryUnchangedOf_) {
    memory_.restoreChanged(snapshot.memory);
  } else {
    memory_ = snapshot.memory;
    memory_.markUnchanged();
    memoryUnchangedOf_ = snapshot.number;
  }
  static_cast<MachineState&>(*this) = snapshot.state;
  // The trap bytes and the next ROM offset have already gone back with memory and state, so
  // entries installed since must go too; later installs reuse their numbers.
  natives_.resize(snapshot.nativeCount);
}

void Machine::enableInterrupts() {
  interruptsEnabled_ = true;
  deliverInterrupts();
}

FarPointer Machine::installNative(uint16_t segment, uint16_t offset, const std::string& name,
                                  NativeFunction function, std::optional<uint16_t> dataSegment) {
  uint32_t address = Memory::linear(segment, offset);
  if (natives_.size() >= 0xFFFF) throw Fault("too many native handlers");
  uint16_t id = static_cast<uint16_t>(natives_.size());
  natives_.push_back({address, name, std::move(function), dataSegment});
  // The entry number goes in low byte first, as nativeAt() reads it: entry 0102h gives 0Fh 0Bh 02h
  // 01h.
  const uint8_t trap[4] = {kTrap0, kTrap1, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
  memory_.write(address, trap, sizeof trap);
  return {offset, segment};
}

FarPointer Machine::installRom(const std::string& name, NativeFunction function) {
  FarPointer at = installNative(kRomSegment, nextRomOffset_, name, std::move(function));
  // A trap takes four bytes, so the first two ROM handlers sit at F000:1000 and F000:1004.
  nextRomOffset_ = static_cast<uint16_t>(nextRomOffset_ + 4);
  return at;
}

const Machine::NativeEntry* Machine::nativeAt(uint32_t address) const {
  if (address + 4 > Memory::kSize) return nullptr;
  const uint8_t* code = memory_.at(address, 4);
  if (code[0] != kTrap0 || code[1] != kTrap1) return nullptr;
  uint16_t id = static_cast<uint16_t>(code[2] | (code[3] << 8));
  // The entry must also have been installed at this address, so trap bytes copied elsewhere in
  // memory do not count as a handler.
  if (id >= natives_.size() || natives_[id].address != address) return nullptr;
  return &natives_[id];
}

std::string Machine::nativeName(FarPointer address) const {
  const NativeEntry* entry = nativeAt(Memory::linear(address.segment, address.offset));
  return entry ? entry->name : std::string();
}

FarPointer Machine::vector(uint8_t number) const {
  // A vector is four bytes, offset first: INT 09h has its offset at 24h and its segment at 26h.
  uint32_t at = number * 4u;
  return {memory_.read16(at), memory_.read16(at + 2)};
}

void Machine::setVector(uint8_t number, FarPointer handler) {
  uint32_t at = number * 4u;
  memory_.write16(at, handler.offset);
  memory_.write16(at + 2, handler.segment);
}

namespace {

// "INT 21h" and the like for messages, made once: an INT comes with every DOS and BIOS call.
const std::string& interruptName(uint8_t number) {
  static const std::array<std::string, 256> names = [] {
    std::array<std::string, 256> made;
    for (size_t i = 0; i < made.size(); ++i)
      made[i] = "INT " + hex(static_cast<uint32_t>(i), 2) + "h";
    return made;
  }();
  return names[number];
}

}  // namespace

void Machine::interrupt(uint8_t number, Registers& regs) {
  // This comes before IF is cleared, so hardware interrupts already pending run ahead of the
  // handler if the caller allows them.
  boundary();
  bool wasEnabled = interruptsEnabled_;
  interruptsEnabled_ = false;
  callFar(vector(number), regs, interruptName(number));
  // The caller's IF comes back in both the machine and the returned flags, whatever the handler
  // did to it.
  interruptsEnabled_ = wasEnabled;
  platform::setFlag(regs, platform::interruptFlag, wasEnabled);
}

void Machine::callFar(FarPointer target, Registers& regs, const std::string& what) {
  const NativeEntry* entry = nativeAt(Memory::linear(target.segment, target.offset));
  if (entry == nullptr) {
    throw Fault(what + " goes to " + hex(target.segment) + ":" + hex(target.offset) +
                ", where no handler is");
  }
  uint16_t savedDs = dataSegment_;
  if (entry->dataSegment) dataSegment_ = *entry->dataSegment;
  NativeFunction function = entry->function;  // the table may grow while it runs
  function(regs);
  dataSegment_ = savedDs;
}

void Machine::mapPort(uint16_t port, PortIn in, PortOut out) {
  if (port >= kMaxPort) throw Fault("port " + hex(port) + "h is outside the I/O space");
  portIn_[port] = std::move(in);
  portOut_[port] = std::move(out);
}

uint8_t Machine::in(uint16_t port) {
  if (port < kMaxPort && portIn_[port]) return portIn_[port]();
  return 0xFF;
}

void Machine::out(uint16_t port, uint8_t value) {
  if (port < kMaxPort && portOut_[port]) portOut_[port](value);
}

void Machine::mapCorePorts() {
  mapPort(
      0x20, [] { return uint8_t{0}; },
      [this](uint8_t v) {
        if (v == 0x20) endOfInterrupt();
      });
  // Clearing a mask bit delivers nothing by itself; a request held back waits for the next
  // delivery check.
  mapPort(
      0x21, [this] { return irqMask_; }, [this](uint8_t v) { irqMask_ = v; });
  mapPort(
      0x60, [this] { return keyboardData_; }, nullptr);
  mapPort(
      0x61, [this] { return port61_; }, [this](uint8_t v) { speakerGate(v); });
  mapPort(0x43, nullptr, [this](uint8_t v) {
    // Selecting channel 2 restarts the byte order, so the next write to port 42h is the low byte.
    // For example B6h here, then A9h and 04h there, give divisor 04A9h (1193), about 1000 Hz.
    if ((v & 0xC0) == 0x80) channel2LowNext_ = true;
  });
  mapPort(0x42, nullptr, [this](uint8_t v) {
    if (channel2LowNext_) {
      channel2Divisor_ = static_cast<uint16_t>((channel2Divisor_ & 0xFF00) | v);
    } else {
      channel2Divisor_ = static_cast<uint16_t>((channel2Divisor_ & 0x00FF) | (v << 8));
    }
    channel2LowNext_ = !channel2LowNext_;
  });
}

void Machine::endOfInterrupt() {
  for (int line = 0; line < 8; ++line) {
    if (inService_ & (1 << line)) {
      inService_ = static_cast<uint8_t>(inService_ & ~(1 << line));
      return;
    }
  }
}

void Machine::speakerGate(uint8_t value) {
  bool wasOn = (port61_ & 3) == 3;
  bool isOn = (value & 3) == 3;
  port61_ = value;
  // A beep lasts while bits 0 and 1 are both set. Its frequency is fixed at the start, so later
  // divisor changes do not alter it, and its length is rounded to whole ticks: 20,000 microseconds
  // is recorded as 0.
  if (!wasOn && isOn) {
    beepStart_ = now_;
    uint32_t divisor = channel2Divisor_ == 0 ? 65536u : channel2Divisor_;
    beepFrequency_ = kTimerHz / divisor;
  } else if (wasOn && !isOn && beepStart_) {
    double ticks = static_cast<double>(now_ - *beepStart_) / kTickMicroseconds;
    Beep beep{beepFrequency_, static_cast<uint32_t>(std::lround(ticks))};
    beeps_.push_back(beep);
    if (beepListener_) beepListener_(beep);
    beepStart_.reset();
  }
}

std::vector<Beep> Machine::takeBeeps() {
  std::vector<Beep> taken;
  taken.swap(beeps_);
  return taken;
}

void Machine::boundary() {
  spend(callCost_);
  deliverInterrupts();
  if (pollHandler_ && ++callsSincePoll_ >= kCallsPerPoll) {
    // Reset before the call, so that calls the handler itself makes start a new count instead of
    // polling again at once.
    callsSincePoll_ = 0;
    pollHandler_();
  }
}

void Machine::spend(uint64_t microseconds) {
  now_ += microseconds;
  // Every call spends time: the division waits until a tick may be due.
  if (ticksRaised_ == quietTicks_ && now_ < quietUntil_) return;
  // Computed from the total time, so rounding errors do not add up. At 54,930 microseconds one
  // tick is due, as a tick is about 54,925.4.
  auto due = static_cast<uint64_t>(static_cast<double>(now_) / kTickMicroseconds);
  while (ticksRaised_ < due) {
    ++ticksRaised_;
    raiseIrq(0);
  }
  quietTicks_ = ticksRaised_;
  // A microsecond short of the next tick, which rounding cannot bring forward.
  quietUntil_ =
      static_cast<uint64_t>(static_cast<double>(ticksRaised_ + 1) * kTickMicroseconds) - 1;
}

void Machine::advanceTicks(uint32_t count) {
  uint64_t target = ticksRaised_ + count;
  auto at = static_cast<uint64_t>(std::ceil(static_cast<double>(target) * kTickMicroseconds));
  if (at > now_) spend(at - now_);
  // Rounding in spend() may leave it a tick short of the target; this raises the rest.
  while (ticksRaised_ < target) {
    ++ticksRaised_;
    raiseIrq(0);
  }
}

void Machine::raiseIrq(int line) {
  ++pending_[line];
  if (line != 1) ++pendingOutsideKeyboard_;
}

int Machine::nextDeliverableIrq() const {
  for (int line = 0; line < 8; ++line) {
    if (inService_ & (1 << line)) return -1;  // that line and every lower one must wait
    bool pending = line == 1 ? !scanCodes_.empty() : pending_[line] > 0;
    if (pending && !(irqMask_ & (1 << line))) return line;
  }
  return -1;
}

void Machine::deliverInterrupts() {
  // Every call passes here; mostly nothing is pending, and the check alone keeps the
  // common path free of the delivery's stack frame.
  if (pendingOutsideKeyboard_ == 0 && scanCodes_.empty()) return;
  deliverPending();
}

void Machine::deliverPending() {
  while (interruptsEnabled_) {
    int line = nextDeliverableIrq();
    if (line < 0) return;
    if (line != 1) {
      --pending_[line];
      --pendingOutsideKeyboard_;
    }
    if (line == 1) {
      // One scan code is latched per interrupt, before the handler runs, and stays readable at
      // port 60h until the next one replaces it.
      keyboardData_ = scanCodes_.front();
      scanCodes_.pop_front();
    }
    // Must be set before the call, because the handler's end-of-interrupt clears it.
    inService_ = static_cast<uint8_t>(inService_ | (1 << line));
    Registers regs{};
    regs.flags = platform::interruptFlag;
    interruptsEnabled_ = false;
    callFar(vector(static_cast<uint8_t>(8 + line)), regs, "IRQ " + std::to_string(line));
    // The loop runs only with interrupts on, so this gives the interrupted code its own state back
    // and lets the next pending line in.
    interruptsEnabled_ = true;
  }
}

void Machine::idle() {
  if (!idleHandler_) throw Fault("the running program waits for input and none can come");
  idleHandler_();
}

}  // namespace machine
