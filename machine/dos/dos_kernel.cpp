// The kernel: its segment with the list of lists, device headers, the InDOS and
// critical-error bytes; the vectors it installs; the INT 21h dispatcher that
// raises InDOS while a function runs; critical errors through INT 24h.
#include <cctype>
#include <ctime>

#include "machine/dos/dos.h"

namespace machine {

namespace {
// Where the kernel's native handlers sit in its segment.
constexpr uint16_t kInt20 = 0x00, kInt21 = 0x04, kInt22 = 0x08, kInt23 = 0x0C, kInt24 = 0x10,
                   kInt27 = 0x14, kInt28 = 0x18, kInt2F = 0x1C, kDeviceStrategy = 0x40,
                   kDeviceInterrupt = 0x44;

// Restores InDOS to what it was when the function started, however the function ends.
class InDosGuard {
 public:
  InDosGuard(Memory& memory, uint32_t at) : memory_(memory), at_(at), saved_(memory.read8(at)) {
    memory_.write8(at_, static_cast<uint8_t>(saved_ + 1));
  }
  ~InDosGuard() { memory_.write8(at_, saved_); }
  InDosGuard(const InDosGuard&) = delete;
  InDosGuard& operator=(const InDosGuard&) = delete;

 private:
  Memory& memory_;
  uint32_t at_;
  uint8_t saved_;
};
}  // namespace

Dos::Dos(Machine& machine) : machine_(machine) {
  sft_.resize(kSystemFiles);
  fcbFiles_.resize(16);
  Memory& memory = machine_.memory();
  memory.fill(linear(kSegment, 0), 0, (kFirstMcb - kSegment) * 16u);
  // List of lists: the word before it is the first MCB.
  uint32_t lists = linear(kSegment, kListOfLists);
  memory.write16(lists - 2, kFirstMcb);
  memory.write16(lists + 0x0C, kConsoleHeader);
  memory.write16(lists + 0x0E, kSegment);
  memory.write16(lists + 0x10, 512);  // largest sector size
  memory.write8(lists + 0x20, 26);    // block devices
  memory.write8(lists + 0x21, 26);    // LASTDRIVE
  // The NUL device heads the device chain inside the list of lists.
  uint32_t nul = lists + 0x22;
  memory.write16(nul, kConsoleHeader);
  memory.write16(nul + 2, kSegment);
  memory.write16(nul + 4, 0x8004);
  memory.write(nul + 10, "NUL     ", 8);
  // The console and the block device header INT 24h names in BP:SI.
  uint32_t con = linear(kSegment, kConsoleHeader);
  memory.write16(con, kBlockDeviceHeader);
  memory.write16(con + 2, kSegment);
  memory.write16(con + 4, 0x8013);
  memory.write16(con + 6, kDeviceStrategy);
  memory.write16(con + 8, kDeviceInterrupt);
  memory.write(con + 10, "CON     ", 8);
  uint32_t block = linear(kSegment, kBlockDeviceHeader);
  memory.write16(block, 0xFFFF);
  memory.write16(block + 2, 0xFFFF);
  memory.write16(block + 4, 0x0842);
  memory.write16(block + 6, kDeviceStrategy);
  memory.write16(block + 8, kDeviceInterrupt);
  memory.write8(block + 10, 26);
  // System file table entries 0, 1, 2: the console, AUX and PRN.
  sft_[0].device = Device::kConsole;
  sft_[1].device = sft_[2].device = Device::kUnattached;
  initArena();
  installVectors();
}

Dos::~Dos() = default;

void Dos::installVectors() {
  auto native = [&](uint16_t offset, const char* name, NativeFunction function) {
    return machine_.installNative(kSegment, offset, name, std::move(function));
  };
  machine_.setVector(0x20, native(kInt20, "DOS INT 20h", [this](Registers&) { terminate(0, 0); }));
  machine_.setVector(0x21, native(kInt21, "DOS INT 21h", [this](Registers& r) { service(r); }));
  terminateAddress_ = native(kInt22, "DOS terminate address", [](Registers&) {
    throw Fault("the terminate address (INT 22h) was called as a routine");
  });
  machine_.setVector(0x22, terminateAddress_);
  // No Ctrl+C checking happens, so the break handler has nothing to do.
  machine_.setVector(0x23, native(kInt23, "DOS INT 23h", [](Registers&) {}));
  // Without a handler of a program's own, a critical error fails the call (DOS 2,
  // which has no "fail", ignores it).
  machine_.setVector(0x24, native(kInt24, "DOS INT 24h", [this](Registers& r) {
                       platform::setLowByte(r.ax, (version_ & 0xFF) >= 3 ? 3 : 0);
                     }));
  machine_.setVector(0x27, native(kInt27, "DOS INT 27h", [this](Registers& r) {
                       terminate(0, 3, static_cast<uint16_t>((r.dx + 15u) / 16u));
                     }));
  machine_.setVector(0x28, native(kInt28, "DOS idle", [](Registers&) {}));
  // The multiplex interrupt: nothing is installed behind it.
  machine_.setVector(0x2F, native(kInt2F, "DOS INT 2Fh", [](Registers&) {}));
  native(kDeviceStrategy, "DOS device strategy", [](Registers&) {});
  native(kDeviceInterrupt, "DOS device interrupt", [](Registers&) {});
}

uint8_t Dos::inDos() const {
  return machine_.memory().read8(linear(kSegment, kInDosByte));
}

uint8_t Dos::criticalError() const {
  return machine_.memory().read8(linear(kSegment, kCriticalErrorByte));
}

void Dos::setInDos(uint8_t value) {
  machine_.memory().write8(linear(kSegment, kInDosByte), value);
}

void Dos::setCriticalError(uint8_t value) {
  machine_.memory().write8(linear(kSegment, kCriticalErrorByte), value);
}

void Dos::mount(char letter, std::shared_ptr<Drive> drive) {
  int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (index < 0 || index >= 26) throw Fault(std::string("no drive letter ") + letter);
  drives_[index] = std::move(drive);
  currentDirs_[index].clear();
  if (!anyDrive_) {
    anyDrive_ = true;
    currentDrive_ = index;
  }
}

Drive* Dos::drive(char letter) const {
  int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (index < 0 || index >= 26) return nullptr;
  return drives_[index].get();
}

void Dos::setCurrentDrive(char letter) {
  int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (index < 0 || index >= 26 || !drives_[index]) {
    throw Fault(std::string("drive ") + letter + ": is not mounted");
  }
  currentDrive_ = index;
}

std::string Dos::currentDirectory(char letter) const {
  int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  return index >= 0 && index < 26 ? currentDirs_[index] : std::string();
}

std::string Dos::readString(uint16_t segment, uint16_t offset, size_t limit) const {
  std::string text;
  for (size_t i = 0; i < limit; ++i) {
    uint8_t c = machine_.memory().read8(linear(segment, static_cast<uint16_t>(offset + i)));
    if (c == 0) break;
    text += static_cast<char>(c);
  }
  return text;
}

void Dos::writeString(uint16_t segment, uint16_t offset, const std::string& text) {
  machine_.memory().write(linear(segment, offset), text.c_str(), text.size() + 1);
}

void Dos::setError(Registers& regs, uint16_t error) {
  regs.ax = error;
  platform::setFlag(regs, platform::carryFlag, true);
}

void Dos::setOk(Registers& regs) {
  platform::setFlag(regs, platform::carryFlag, false);
}

void Dos::unknownFunction(const Registers& regs, const std::string& what) {
  throw Fault("INT 21h AX=" + hex(regs.ax) + "h (" + what +
              ") is not a function this DOS provides");
}

uint8_t Dos::raiseCriticalError(int drive, bool writing, uint16_t error) {
  Registers regs{};
  // Bit 7 clear: a disk error; bit 0: writing; area 3 (data); from DOS 3 on bits 3 to 5
  // say that fail, retry and ignore are allowed.
  uint8_t allowed = (version_ & 0xFF) >= 3 ? 0x38 : 0x00;
  uint8_t ah = static_cast<uint8_t>(allowed | (3 << 1) | (writing ? 1 : 0));
  regs.ax = static_cast<uint16_t>((ah << 8) | drive);
  regs.di = static_cast<uint16_t>(error - dos_error::kWriteProtected);
  regs.bp = kSegment;
  regs.si = kBlockDeviceHeader;
  uint8_t savedInDos = inDos();
  setCriticalError(1);
  setInDos(0);
  machine_.interrupt(0x24, regs);
  setCriticalError(0);
  setInDos(savedInDos);
  return platform::lowByte(regs.ax);
}

std::optional<uint16_t> Dos::answerCriticalError(int drive, bool writing, uint16_t error) {
  uint8_t answer = raiseCriticalError(drive, writing, error);
  bool failKnown = (version_ & 0xFF) >= 3;
  switch (answer) {
    case 0:  // ignore: DOS goes on as if the sector had been moved
      ignored_ = true;
      return 0;
    case 1:
      return std::nullopt;
    case 2:
      terminate(0, 2);
    case 3:
      if (failKnown) return dos_error::kFailedOnCritical;
      [[fallthrough]];
    default:
      throw Fault("the critical-error handler answered " + hex(answer, 2) + "h, which DOS " +
                  std::to_string(version_ & 0xFF) + " does not know");
  }
}

void Dos::setVersion(uint8_t major, uint8_t minor) {
  version_ = static_cast<uint16_t>((minor << 8) | major);
}

void Dos::dateAndTime(Registers& regs) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  switch (platform::highByte(regs.ax)) {
    case 0x2A:
      regs.cx = static_cast<uint16_t>(local.tm_year + 1900);
      regs.dx = static_cast<uint16_t>(((local.tm_mon + 1) << 8) | local.tm_mday);
      platform::setLowByte(regs.ax, static_cast<uint8_t>(local.tm_wday));
      break;
    case 0x2C:
      regs.cx = static_cast<uint16_t>((local.tm_hour << 8) | local.tm_min);
      regs.dx = static_cast<uint16_t>(local.tm_sec << 8);
      break;
    default:  // setting the date or time: the host clock stays as it is
      platform::setLowByte(regs.ax, 0);
      break;
  }
}

void Dos::service(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  // These few run without marking DOS busy, as in DOS itself.
  if (function == 0x33 || function == 0x50 || function == 0x51 || function == 0x62) {
    if (function == 0x33) {
      uint8_t sub = platform::lowByte(regs.ax);
      if (sub == 0) platform::setLowByte(regs.dx, breakFlag_ ? 1 : 0);
      if (sub == 1) breakFlag_ = platform::lowByte(regs.dx) != 0;
      if (sub == 5) platform::setLowByte(regs.dx, 3);
      if (sub == 6) {
        regs.bx = 0x0005;
        regs.dx = 0;
      }
      return;
    }
    return processService(regs);
  }
  InDosGuard busy(machine_.memory(), linear(kSegment, kInDosByte));
  // DOS runs its functions with interrupts enabled, and its own work takes time: a tick or
  // a key that comes meanwhile finds InDOS set. Handle data moves at about a megabyte a
  // second, as from a fixed disk.
  machine_.enableInterrupts();
  dispatch(regs);
  if ((function == 0x3F || function == 0x40) && !platform::carrySet(regs)) {
    machine_.spend(regs.ax);
  }
  machine_.boundary();
}

void Dos::dispatch(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  switch (function) {  // the calls that can change what a directory lists
    case 0x10:
    case 0x16:
    case 0x28:
    case 0x39:
    case 0x3A:
    case 0x3C:
    case 0x3E:
    case 0x40:
    case 0x41:
    case 0x43:
    case 0x56:
    case 0x57:
      ++changes_;
      break;
    default:
      break;
  }
  switch (function) {
    case 0x00:
    case 0x31:
    case 0x4C:
    case 0x4D:
      return processService(regs);
    case 0x01:
    case 0x02:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
      return charService(regs);
    case 0x0D:  // disk reset: everything is written through already
      return;
    case 0x0E:
    case 0x19:
    case 0x36:
    case 0x39:
    case 0x3A:
    case 0x3B:
    case 0x47:
      return directoryService(regs);
    case 0x0F:
    case 0x10:
    case 0x16:
    case 0x28:
      return fcbService(regs);
    case 0x1A:
      dta_ = {regs.dx, regs.ds};
      return;
    case 0x2F:
      regs.es = dta_.segment;
      regs.bx = dta_.offset;
      return;
    case 0x25:
      machine_.setVector(platform::lowByte(regs.ax), {regs.dx, regs.ds});
      return;
    case 0x35: {
      FarPointer v = machine_.vector(platform::lowByte(regs.ax));
      regs.es = v.segment;
      regs.bx = v.offset;
      return;
    }
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
      return dateAndTime(regs);
    case 0x2E:
      verifyFlag_ = platform::lowByte(regs.ax) != 0;
      return;
    case 0x54:
      platform::setLowByte(regs.ax, verifyFlag_ ? 1 : 0);
      return;
    case 0x30:
      regs.ax = version_;
      regs.bx = 0;
      regs.cx = 0;
      return;
    case 0x34:
      regs.es = kSegment;
      regs.bx = kInDosByte;
      return;
    case 0x52:
      regs.es = kSegment;
      regs.bx = kListOfLists;
      return;
    case 0x3C:
    case 0x3D:
    case 0x41:
    case 0x43:
    case 0x56:
      return fileService(regs);
    case 0x3E:
    case 0x3F:
    case 0x40:
    case 0x42:
    case 0x45:
    case 0x46:
    case 0x57:
      return handleService(regs);
    case 0x44:
      return ioctlService(regs);
    case 0x48:
    case 0x49:
    case 0x4A:
      return memoryService(regs);
    case 0x4B:
      return execService(regs);
    case 0x4E:
    case 0x4F:
      return findService(regs);
    default:
      unknownFunction(regs, "unknown");
  }
}

}  // namespace machine
