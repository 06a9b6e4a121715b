// The DOS kernel of the PC model, version 5.00, behind INT 21h (and 20h, 22h–24h,
// 27h, 28h, 2Fh). Its state that programs can see lives in real memory: the
// kernel segment with the list of lists, the InDOS and critical-error bytes and
// the device headers; the memory arena of MCBs from the first MCB up to A000h;
// PSPs with their handle tables, environments and DTAs. The rest (the system
// file table, the searches in progress, open FCB files, current directories)
// is kept here.
//
// Programs are the built-ins of machine/dos/programs.h. EXEC runs one by calling its
// start function; terminate (00h, 4Ch, INT 20h, 31h, INT 27h, an abort from
// INT 24h) throws ProgramEnded out of the program's code, which the EXEC that
// started it catches. The service groups live in dos_memory.cpp,
// dos_process.cpp, dos_files.cpp, dos_chario.cpp and dos_kernel.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/machine.h"
#include "machine/dos/programs.h"
#include "machine/drives/drive.h"

namespace machine {

namespace dos_error {
constexpr uint16_t kArenaDamaged = 7, kBadEnvironment = 10, kInvalidAccess = 12, kSeekError = 25,
                   kFailedOnCritical = 83;
}  // namespace dos_error

// Thrown by the terminate functions; the EXEC that started the program catches it.
// Not derived from std::exception so that nothing but EXEC takes it.
struct ProgramEnded {
  uint8_t code;
  uint8_t type;  // 0 normal, 2 critical-error abort, 3 stay resident
  uint16_t keepParagraphs;
};

// The members of Dos that change while the PC runs (the drives, the current drive,
// directories and process, the system file table, the searches, open FCB files, the
// console's state), kept apart so that a snapshot of the PC can copy them in one.
struct DosState {
  // What a handle on a character device reaches.
  enum class Device : uint8_t {
    kNone,     // a file on a drive
    kConsole,  // CON: the keyboard in, the screen out
    // AUX, PRN, COMn and LPTn: no printer or serial line is attached, and none is
    // waited for: out taken and discarded, nothing in (as DOSBox's printer ports).
    kUnattached,
    kNull,   // NUL: nothing in, out taken and discarded
    kClock,  // CLOCK$: the date and time in its 6-byte record
  };
  struct OpenFile {
    int refs = 0;
    Device device = Device::kNone;
    int drive = 0;
    std::string path;
    std::shared_ptr<FileData> data;
    uint32_t position = 0;
    uint8_t mode = 0;  // 0 read, 1 write, 2 read/write
  };
  struct Search {
    int drive = -1;
    std::string directory;
    // The directory as find first read it, and changes_ then: after a later change an
    // entry is looked at again before find next hands it out.
    std::vector<DirEntry> entries;
    uint64_t readAt = 0;
    bool read = false;
  };
  struct FcbFile {
    bool used = false;
    int drive = 0;
    std::string path;
    std::shared_ptr<FileData> data;
  };
  struct ExecFrame {
    uint16_t child;
  };

  std::array<std::shared_ptr<Drive>, 26> drives_{};
  std::array<std::string, 26> currentDirs_{};
  int currentDrive_ = 2;
  bool anyDrive_ = false;
  uint16_t currentPsp_ = 0;
  FarPointer dta_{0x80, 0};
  uint16_t exitCode_ = 0;
  bool breakFlag_ = false;
  bool verifyFlag_ = false;
  std::vector<ExecFrame> frames_;
  std::vector<OpenFile> sft_;
  std::vector<Search> searches_;
  size_t nextSearch_ = 0;
  uint64_t changes_ = 0;       // counts the calls that may change a directory
  uint16_t version_ = 0x0005;  // AX of function 30h: major in AL, minor in AH
  bool ignored_ = false;       // the last driveCall met a critical error answered "ignore"
  std::vector<FcbFile> fcbFiles_;
  unsigned column_ = 0;            // the console column as DOS counts it
  int pendingScan_ = -1;           // second byte of an extended key for 01h/06h/07h/08h
  std::string consoleInput_;       // what a console handle read has not handed out yet
  FarPointer terminateAddress_{};  // the INT 22h handler EXEC puts into PSPs
};

class Dos : private DosState {
 public:
  using State = DosState;
  const State& state() const { return *this; }
  void restore(const State& saved) { static_cast<State&>(*this) = saved; }

  // The kernel's own segment and what lies in it.
  static constexpr uint16_t kSegment = 0x0070;
  static constexpr uint16_t kListOfLists = 0x0026;  // ES:BX of function 52h
  static constexpr uint16_t kBlockDeviceHeader = 0x0100;
  static constexpr uint16_t kConsoleHeader = 0x0120;
  static constexpr uint16_t kCriticalErrorByte = 0x0320;
  static constexpr uint16_t kInDosByte = 0x0321;
  static constexpr uint16_t kScratch = 0x0400;  // exec() builds its call here
  static constexpr uint16_t kFirstMcb = 0x00D0;
  static constexpr uint16_t kSystemParagraphs = 0x0100;  // the kernel's buffers and tables
  static constexpr uint16_t kArenaEnd = 0xA000;
  static constexpr int kHandlesPerProcess = 20;
  static constexpr int kSystemFiles = 40;

  // Owners in the arena besides PSPs.
  static constexpr uint16_t kFreeOwner = 0, kSystemOwner = 0x0008;

  struct ArenaBlock {
    uint16_t mcb;
    char type;  // 'M' or 'Z'
    uint16_t owner;
    uint16_t paragraphs;
    std::string name;  // bytes 8–15 up to the first zero
  };

  explicit Dos(Machine& machine);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  Machine& machine() { return machine_; }

  // How EXEC and the prompt find the built-in program of a file name (default: the
  // model's own utilities; Pc adds the programs of its options).
  using ProgramFinder = std::function<const BuiltinProgram*(const std::string& fileName)>;
  void setProgramFinder(ProgramFinder finder) { findProgram_ = std::move(finder); }
  const BuiltinProgram* findProgram(const std::string& fileName) const {
    return findProgram_(fileName);
  }

  // Drives: letter 'A'..'Z'. The first drive mounted becomes the current one.
  void mount(char letter, std::shared_ptr<Drive> drive);
  Drive* drive(char letter) const;
  char currentDrive() const { return static_cast<char>('A' + currentDrive_); }
  void setCurrentDrive(char letter);
  // The current directory of a drive without drive and leading backslash ("DOC\LETTERS").
  std::string currentDirectory(char letter) const;

  // A program of the machine's own (the command prompt): its environment and a PSP
  // block of paragraphs (PSP included) named name, its own parent; it becomes current.
  uint16_t createRootProcess(const std::string& name, uint16_t paragraphs,
                             const std::vector<std::string>& environment,
                             const std::string& programPath);
  // EXEC of a program file through INT 21h 4B00h (so hooks see it) with the current
  // PSP as parent. Returns the exit code (4Dh: type in the high byte), or −error
  // when EXEC refused.
  int exec(const std::string& path, const std::string& tail);

  // The version function 30h reports (default 5.00). Below 3.0 a critical-error
  // handler cannot answer "fail", as in DOS 2.
  void setVersion(uint8_t major, uint8_t minor);

  uint16_t currentPsp() const { return currentPsp_; }
  uint8_t inDos() const;
  uint8_t criticalError() const;
  FarPointer dta() const { return dta_; }

  // The memory arena as it stands; a damaged chain throws Fault.
  std::vector<ArenaBlock> arena() const;

  // The interrupt handlers, as their vectors call them.
  void service(Registers& regs);  // INT 21h

 private:
  struct Path {
    int drive = 0;
    std::string path;       // components below the root joined by '\', "" for the root
    std::string directory;  // the part before the last component
    std::string name;       // the last component ("" for the root)
  };
  // Kernel (dos_kernel.cpp).
  void installVectors();
  void dispatch(Registers& regs);
  void setError(Registers& regs, uint16_t error);
  void setOk(Registers& regs);
  [[noreturn]] void unknownFunction(const Registers& regs, const std::string& what);
  // Runs call; a critical error goes to INT 24h and the handler's answer decides, as
  // in DOS 3.3: retry calls again, fail gives error 83, abort ends the program, and
  // ignore answers 0 as if the call had worked, with ignored_ set so that the caller
  // hands back what a lost transfer leaves (a count, a file that drops its data).
  // A template, so that the many small calls passed in cost no std::function each.
  template <typename Call>
  uint16_t driveCall(int drive, bool writing, Call&& call) {
    ignored_ = false;
    for (;;) {
      uint16_t error = call();
      if (!dos_error::isCritical(error)) return error;
      if (std::optional<uint16_t> result = answerCriticalError(drive, writing, error)) {
        return *result;
      }
    }
  }
  // What the handler's answer to a critical error makes of the call; none: call again.
  std::optional<uint16_t> answerCriticalError(int drive, bool writing, uint16_t error);
  uint8_t raiseCriticalError(int drive, bool writing, uint16_t error);
  void setInDos(uint8_t value);
  void setCriticalError(uint8_t value);
  uint32_t linear(uint16_t segment, uint16_t offset) const {
    return Memory::linear(segment, offset);
  }
  std::string readString(uint16_t segment, uint16_t offset, size_t limit = 128) const;
  void writeString(uint16_t segment, uint16_t offset, const std::string& text);
  void dateAndTime(Registers& regs);

  // Memory arena (dos_memory.cpp).
  void initArena();
  uint16_t allocate(uint16_t paragraphs, uint16_t owner, uint16_t& segment, uint16_t& largest);
  uint16_t freeBlock(uint16_t segment);
  uint16_t resizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
  bool findMcb(uint16_t mcb, bool& damaged) const;
  void mergeFreeAfter(uint16_t mcb);
  void coalesce();
  void freeOwnedBy(uint16_t owner);
  void setMcbName(uint16_t mcb, const std::string& name);
  void memoryService(Registers& regs);

  // Processes (dos_process.cpp).
  uint16_t buildEnvironment(const std::string& strings, const std::string& programPath,
                            uint16_t owner, uint16_t& segment, uint16_t& largest);
  void buildPsp(uint16_t psp, uint16_t paragraphs, uint16_t parent, uint16_t environment);
  std::string environmentStrings(uint16_t segment, uint16_t& error) const;
  void execService(Registers& regs);
  [[noreturn]] void terminate(uint8_t code, uint8_t type, uint16_t keepParagraphs = 0);
  void endProcess(uint16_t psp, const ProgramEnded& ended);
  void processService(Registers& regs);

  // Files (dos_files.cpp).
  uint16_t resolve(const std::string& text, Path& out, bool wildcardName = false) const;
  uint16_t resolveAt(uint16_t segment, uint16_t offset, Path& out, bool wildcardName = false) const;
  uint16_t jftEntry(uint16_t handle, uint8_t*& slot);
  uint16_t fileOf(uint16_t handle, OpenFile*& file);
  uint16_t newHandle(int sftIndex, uint16_t& handle);
  int freeSystemFile() const;
  void releaseSystemFile(int index);
  uint16_t closeHandle(uint16_t handle);
  uint16_t openFile(const Path& path, uint8_t mode, bool create, uint8_t attributes,
                    uint16_t& handle);
  static Device deviceNamed(const std::string& name);
  uint16_t openDevice(const Path& path, Device device, uint16_t& handle);
  uint16_t deviceRead(const OpenFile& file, uint32_t buffer, uint16_t length);
  static uint16_t deviceInformation(const OpenFile& file);
  void fileService(Registers& regs);
  void handleService(Registers& regs);
  void directoryService(Registers& regs);
  void findService(Registers& regs);
  uint16_t findExact(uint32_t dta, const Path& path, uint8_t attributes);
  uint16_t findNext(uint32_t dta, bool first);
  void fcbService(Registers& regs);
  void ioctlService(Registers& regs);
  void closeAllHandles(uint16_t psp);
  void inheritHandles(uint16_t parent, uint16_t child);

  // Character I/O (dos_chario.cpp).
  void charService(Registers& regs);
  // A key from INT 16h: wait (calling INT 28h) or only look. Returns the BIOS key word.
  bool readKey(bool wait, uint16_t& key);
  uint8_t readChar(bool wait, bool& got);
  void writeChar(uint8_t ch);
  void readLine(uint32_t buffer);
  uint16_t consoleRead(uint32_t buffer, uint16_t length);
  void consoleWrite(uint32_t buffer, uint16_t length);

  Machine& machine_;
  ProgramFinder findProgram_ = [](const std::string& fileName) {
    return findBuiltinProgram(utilityPrograms(), fileName);
  };
};

}  // namespace machine
