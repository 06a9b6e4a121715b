// The swap kernel on the PC model, in process: a program of the machine's own that
// takes all free memory under a swapping copy, the pop-up decisions of the timer and
// the idle interrupt, the hot key during a BIOS disk call, the software request,
// removal under a later hook, and a transfer that fails in the middle of a swap.
#include "resident/swap_kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/core/pc.h"
#include "machine/devices/keys.h"
#include "machine/devices/screen_reader.h"
#include "machine/prompt/prompt.h"
#include "resident/program_data.h"
#include "support/run_zantu.h"
#include "support/zantu_programs.h"

namespace {

using machine::Memory;
using platform::Registers;

struct KernelPc;
KernelPc* running = nullptr;  // the fixture the test program of the machine reaches

void greedyStart();
const machine::BuiltinProgram kGreedy{"GREEDY.COM", 0x10, greedyStart};

machine::PcOptions kernelPcOptions(const std::filesystem::path& home, uint32_t emsKilobytes) {
  machine::PcOptions options;
  options.systemFolder = (home / "system").string();
  std::filesystem::create_directories(home / "c");
  std::filesystem::create_directories(home / "system");
  options.folders['C'] = (home / "c").string();
  options.emsKilobytes = emsKilobytes;
  options.floppies['A'] = {(home / "a.img").string(), 1440};
  for (const char* name : {"ZANTU.EXE", "TOLVAK.COM", "GREEDY.COM"}) {
    std::ofstream(home / "system" / name, std::ios::binary) << "MZ";
  }
  return testsupport::withZantuPrograms(options);
}

struct KernelPc {
  explicit KernelPc(uint32_t emsKilobytes = 0)
      : home(testsupport::makeTempFolder()), pc(kernelPcOptions(home, emsKilobytes)) {
    running = this;
    pc.dos->setProgramFinder([this](const std::string& name) -> const machine::BuiltinProgram* {
      if (name == "GREEDY.COM") return &kGreedy;
      return machine::findBuiltinProgram(pc.options.programs, name);
    });
    prompt = std::make_unique<machine::Prompt>(*pc.dos);
    pc.machine.setIdleHandler([this] { onIdle(); });
  }
  ~KernelPc() {
    running = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }

  Memory& memory() { return pc.machine.memory(); }

  int exec(const std::string& program, const std::string& tail) {
    uint16_t savedDs = pc.machine.dataSegment();
    int code = pc.dos->exec("Z:\\" + program, tail);
    platform::setDataSegment(savedDs);
    return code;
  }

  // The PSP of the installed copy from the arena, 0 when there is none (not during a
  // session of a swapping copy: its image's arena headers are in memory then).
  uint16_t zantuPsp() const {
    for (const auto& block : pc.dos->arena()) {
      if (block.name == "ZANTU" && block.owner == block.mcb + 1) return block.owner;
    }
    return 0;
  }
  int install(const std::string& tail) {
    int code = exec("ZANTU.EXE", tail);
    copy = zantuPsp();
    return code;
  }
  uint32_t kernelAt(size_t field) const {
    return Memory::linear(static_cast<uint16_t>(copy + 0x10), zantu::kernelVariable(field));
  }
  zantu::KernelVariables kernel() const {
    zantu::KernelVariables k;
    pc.machine.memory().read(kernelAt(0), &k, sizeof k);
    return k;
  }
  void setKernelByte(size_t field, uint8_t value) { memory().write8(kernelAt(field), value); }
  uint32_t sortOrderAt() const {
    return Memory::linear(
        static_cast<uint16_t>(copy + 0x189),
        offsetof(zantu::ProgramData, listing) + offsetof(zantu::ListingState, sortOrder));
  }

  void press(const char* key) {
    auto codes = machine::scanCodesForKey(key);
    if (!codes) throw std::runtime_error(std::string("no key ") + key);
    for (uint8_t code : *codes) pc.machine.pushScanCode(code);
  }
  std::string row(int n) {  // 0-based
    machine::ScreenView view = machine::readScreen(memory());
    std::string text;
    for (int c = 0; c < 80; ++c) text += static_cast<char>(view.cells[n * 80 + c] & 0xFF);
    return text;
  }

  // Looking for a key finds none: in a session the kernel's pop-up is seen and Esc
  // ends it; outside one time moves on by a tick.
  void onIdle() {
    bool active = kernel().popupActive != 0;
    if (active && !wasActive) {
      ++sessions;
      inDosAtSession = pc.dos->inDos();
      sortOrderSeen.push_back(memory().read16(sortOrderAt()));
      swapInCalls.push_back(swapCalls);
      if (!codeAtInstall.empty()) {
        zantu::KernelVariables k = kernel();
        codeIntact.push_back(
            std::memcmp(memory().at(Memory::linear(k.codeSegment, 0), codeAtInstall.size()),
                        codeAtInstall.data(), codeAtInstall.size()) == 0);
      }
      memory().write16(sortOrderAt(), static_cast<uint16_t>(sessions + 1));
    }
    wasActive = active;
    if (active) {
      if (pc.keyboard->bufferEmpty() && !pc.machine.scanCodesPending()) press("Esc");
      return;
    }
    if (++idleCalls > 5000) throw std::runtime_error("the program waits for ever");
    pc.machine.advanceTicks(1);
  }

  std::filesystem::path home;
  machine::Pc pc;
  std::unique_ptr<machine::Prompt> prompt;
  uint16_t copy = 0;  // the installed copy's PSP
  int sessions = 0;
  bool wasActive = false;
  int idleCalls = 0;
  uint8_t inDosAtSession = 0xFF;
  std::vector<uint16_t> sortOrderSeen;

  // The swap file's reads, writes and seeks, each call and the bytes it moved, once
  // countSwapCalls has put a counter in front of DOS; swapInCalls holds the totals
  // at the start of each session.
  struct SwapCalls {
    uint32_t calls = 0, bytes = 0;
  };
  void countSwapCalls() {
    platform::FarPointer dos = pc.machine.vector(0x21);
    pc.machine.setVector(0x21, pc.machine.installRom("swap counter", [this, dos](Registers& regs) {
      uint8_t function = static_cast<uint8_t>(regs.ax >> 8);
      bool swap = copy != 0 && regs.bx == kernel().swapHandle &&
                  (function == 0x3F || function == 0x40 || function == 0x42);
      pc.machine.callFar(dos, regs);
      if (!swap) return;
      ++swapCalls.calls;
      if (function != 0x42) swapCalls.bytes += regs.ax;
    }));
  }
  SwapCalls swapCalls;
  std::vector<SwapCalls> swapInCalls, swapOutCalls;  // the totals after each
  // The code as the image held it at installation, and whether each session had it.
  std::vector<uint8_t> codeAtInstall;
  std::vector<bool> codeIntact;

  // What the test program found.
  std::vector<uint16_t> requestAnswers;
  std::vector<bool> memoryIntact, vectorsIntact;
  uint32_t greedyBytes = 0;
  uint16_t greedySegment = 0;
};

uint8_t pattern(uint32_t i) {
  return static_cast<uint8_t>((i * 7 + (i >> 9) + 3) & 0xFF);
}

// Takes all free memory, fills it with a pattern, hooks a vector of its own, and asks
// for two pop-ups through INT AAh while it polls the keyboard, checking after each that
// its memory and the vector table are exactly as before.
void greedyStart() {
  KernelPc& f = *running;
  Memory& memory = f.memory();
  Registers regs{};
  regs.ax = 0x4800;
  regs.bx = 0xFFFF;
  platform::interrupt(0x21, regs);
  uint16_t paragraphs = regs.bx;
  regs = Registers{};
  regs.ax = 0x4800;
  regs.bx = paragraphs;
  platform::interrupt(0x21, regs);
  if (platform::carrySet(regs)) throw std::runtime_error("no memory for the test program");
  f.greedySegment = regs.ax;
  f.greedyBytes = paragraphs * 16u;
  uint32_t base = Memory::linear(f.greedySegment, 0);
  for (uint32_t i = 0; i < f.greedyBytes; ++i) memory.write8(base + i, pattern(i));
  f.pc.machine.setVector(0x61, {0x5678, 0x1234});
  std::vector<uint8_t> vectors(1024);
  memory.read(0, vectors.data(), 1024);
  std::vector<uint8_t> before(memory.at(base, f.greedyBytes),
                              memory.at(base, f.greedyBytes) + f.greedyBytes);

  for (int session = 1; session <= 2; ++session) {
    regs = Registers{};
    regs.ax = 0x0000;
    regs.cx = 18;
    platform::interrupt(0xAA, regs);
    f.requestAnswers.push_back(regs.dx);
    while (f.sessions < session || f.kernel().popupActive != 0) {
      regs = Registers{};
      regs.ax = 0x0100;
      platform::interrupt(0x16, regs);
    }
    f.memoryIntact.push_back(
        std::memcmp(memory.at(base, f.greedyBytes), before.data(), f.greedyBytes) == 0);
    f.vectorsIntact.push_back(std::memcmp(memory.at(0, 1024), vectors.data(), 1024) == 0);
    f.swapOutCalls.push_back(f.swapCalls);
  }
  f.pc.machine.setVector(0x61, {0, 0});
}

// A program that grew into the memory given up at installation gets it back intact
// after each session, and its vectors too; ZANTU's own settings survive from one
// pop-up to the next although its memory was overwritten meanwhile.
TEST(ZantuSwapKernel, ProgramOverTheImageGetsMemoryAndVectorsBack) {
  for (const char* mode : {"/D", "/E"}) {
    SCOPED_TRACE(mode);
    KernelPc f(256);
    ASSERT_EQ(f.install(std::string(" ") + mode), 0x300);
    uint16_t psp = f.zantuPsp();
    ASSERT_NE(psp, 0);
    zantu::KernelVariables k = f.kernel();
    EXPECT_EQ(k.swapMode, mode[1] == 'D' ? zantu::swapModeDisk : zantu::swapModeEms);
    EXPECT_EQ(k.blockTable[0].segment, psp + 0x189);
    EXPECT_EQ(k.blockTable[0].paragraphs, 0x1000 - 0x189);

    ASSERT_EQ(f.exec("GREEDY.COM", ""), 0);
    // The test program's memory reaches over the image of the copy to its end and beyond.
    EXPECT_LT(f.greedySegment, psp + 0x1000);
    EXPECT_GT(f.greedySegment + f.greedyBytes / 16, psp + 0x1000u);
    EXPECT_EQ(f.sessions, 2);
    EXPECT_EQ(f.requestAnswers, (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
    EXPECT_EQ(f.memoryIntact, (std::vector<bool>{true, true}));
    EXPECT_EQ(f.vectorsIntact, (std::vector<bool>{true, true}));
    ASSERT_EQ(f.sortOrderSeen.size(), 2u);
    EXPECT_EQ(f.sortOrderSeen[1], 2) << "the value set in the first session";
    EXPECT_EQ(f.inDosAtSession, 0);
  }
}

// With /D on a fixed drive and on a diskette, each pop-up moves the whole image in and
// the memory under it out; the pop-down brings that memory back and writes back all
// but the code, which the session saw as installed.
TEST(ZantuSwapKernel, PopDownWritesNoCodeBack) {
  for (const char* tail : {" /D", " /D(A:\\)"}) {
    SCOPED_TRACE(tail);
    KernelPc f;
    f.countSwapCalls();
    ASSERT_EQ(f.install(tail), 0x300);
    zantu::KernelVariables k = f.kernel();
    ASSERT_GT(k.codeParagraphs, 0);
    uint32_t codeBytes = k.codeParagraphs * 16u;
    uint32_t codeInImage = (k.codeSegment - k.blockTable[0].segment) * 16u;
    bool onFixedDrive = std::string(tail) == " /D";  // ZANTU.SWP is a host file there
    if (onFixedDrive) {
      std::string store = testsupport::readWholeFile(f.home / "system" / "ZANTU.SWP");
      f.codeAtInstall.assign(store.begin() + zantu::swapImageAt + codeInImage,
                             store.begin() + zantu::swapImageAt + codeInImage + codeBytes);
      EXPECT_EQ(store.size(), k.imageBytes + codeBytes + 1) << "the code's copy after the image";
    }
    f.swapCalls = {};
    ASSERT_EQ(f.exec("GREEDY.COM", ""), 0);
    ASSERT_EQ(f.sessions, 2);
    EXPECT_EQ(f.memoryIntact, (std::vector<bool>{true, true}));
    EXPECT_EQ(f.sortOrderSeen[1], 2) << "the data the first session wrote";
    if (onFixedDrive) {
      EXPECT_EQ(f.codeIntact, (std::vector<bool>{true, true}));
    }
    uint32_t image = k.imageBytes - zantu::swapImageAt;
    for (size_t i = 0; i < 2; ++i) {
      KernelPc::SwapCalls before = i == 0 ? KernelPc::SwapCalls{} : f.swapOutCalls[i - 1];
      EXPECT_EQ(f.swapInCalls[i].bytes - before.bytes, zantu::vectorTableBytes + 2 * image);
      EXPECT_EQ(f.swapOutCalls[i].bytes - f.swapInCalls[i].bytes,
                zantu::vectorTableBytes + 2 * image - codeBytes);
    }
  }
}

struct Safety {
  const char* name;
  size_t field;  // a kernel byte set to value, or SIZE_MAX for none
  uint8_t value;
  bool inDos, criticalError;
  bool lapses;  // else the request is kept over the unsafe ticks
};

// The timer's pop-up decision: InDOS outside a character function and the critical
// error byte count the request down to nothing in 18 ticks; a BIOS call in progress
// keeps it; InDOS inside a character function does not stop the pop-up.
TEST(ZantuSwapKernel, TimerPopsUpOnlyWhenSafeAndRequestsLapse) {
  const Safety cases[] = {
      {"InDOS", SIZE_MAX, 0, true, false, true},
      {"critical error", SIZE_MAX, 0, false, true, true},
      {"BIOS busy", offsetof(zantu::KernelVariables, biosBusy), 1, false, false, false},
  };
  for (const Safety& c : cases) {
    SCOPED_TRACE(c.name);
    KernelPc f;
    ASSERT_EQ(f.install(""), 0x300);
    Memory& memory = f.memory();
    uint32_t inDos = Memory::linear(machine::Dos::kSegment, machine::Dos::kInDosByte);
    uint32_t critical = Memory::linear(machine::Dos::kSegment, machine::Dos::kCriticalErrorByte);
    if (c.field != SIZE_MAX) f.setKernelByte(c.field, c.value);
    memory.write8(inDos, c.inDos ? 1 : 0);
    memory.write8(critical, c.criticalError ? 1 : 0);
    f.press("Ctrl+Space");
    f.pc.machine.deliverInterrupts();
    ASSERT_EQ(f.kernel().popupRequest, 18);
    EXPECT_TRUE(f.pc.keyboard->bufferEmpty()) << "the hot key never reaches the BIOS";
    f.pc.machine.advanceTicks(17);
    f.pc.machine.deliverInterrupts();
    EXPECT_EQ(f.kernel().popupRequest, c.lapses ? 1 : 18);
    f.pc.machine.advanceTicks(13);
    f.pc.machine.deliverInterrupts();
    EXPECT_EQ(f.kernel().popupRequest, c.lapses ? 0 : 18);
    // Safe again: a lapsed request is gone, a kept one pops up at the next tick.
    if (c.field != SIZE_MAX) f.setKernelByte(c.field, 0);
    memory.write8(inDos, 0);
    memory.write8(critical, 0);
    f.pc.machine.advanceTicks(2);
    f.pc.machine.deliverInterrupts();
    EXPECT_EQ(f.sessions, c.lapses ? 0 : 1);
    EXPECT_EQ(f.kernel().popupRequest, 0);
  }
  {
    SCOPED_TRACE("inside a character function");
    KernelPc f;
    ASSERT_EQ(f.install(""), 0x300);
    f.memory().write8(Memory::linear(machine::Dos::kSegment, machine::Dos::kInDosByte), 1);
    f.setKernelByte(offsetof(zantu::KernelVariables, dosCharIo), 0xFF);
    f.press("Ctrl+Space");
    f.pc.machine.deliverInterrupts();
    f.pc.machine.advanceTicks(1);
    f.pc.machine.deliverInterrupts();
    EXPECT_EQ(f.sessions, 1);
    EXPECT_EQ(f.inDosAtSession, 1);
  }
}

// While DOS waits for console input it calls the idle interrupt with InDOS set: that
// pops up where the timer would not; a critical error blocks it.
TEST(ZantuSwapKernel, IdleInterruptPopsUpWhileInDosIsSet) {
  for (bool criticalError : {false, true}) {
    SCOPED_TRACE(criticalError ? "critical error" : "InDOS only");
    KernelPc f;
    ASSERT_EQ(f.install(" /D"), 0x300);
    Memory& memory = f.memory();
    memory.write8(Memory::linear(machine::Dos::kSegment, machine::Dos::kInDosByte), 1);
    memory.write8(Memory::linear(machine::Dos::kSegment, machine::Dos::kCriticalErrorByte),
                  criticalError ? 1 : 0);
    f.press("Ctrl+Space");
    f.pc.machine.deliverInterrupts();
    ASSERT_EQ(f.kernel().popupRequest, 18);
    Registers regs{};
    platform::interrupt(0x28, regs);
    EXPECT_EQ(f.sessions, criticalError ? 0 : 1);
    EXPECT_EQ(f.kernel().popupRequest, criticalError ? 18 : 0);
  }
}

// Ctrl+Space while a BIOS disk call runs: the request is taken but waits, without
// counting down, until the call has ended; then the next tick pops up.
TEST(ZantuSwapKernel, HotKeyDuringADiskCallPopsUpAfterIt) {
  KernelPc f;
  ASSERT_EQ(f.install(""), 0x300);
  uint32_t ticks = Memory::linear(0x40, 0x6C);
  // The first access after the diskette went in reports the change.
  Registers reset{};
  reset.ax = 0x0201;
  reset.cx = 0x0001;
  reset.es = 0x7000;
  platform::interrupt(0x13, reset);
  uint16_t startTicks = f.memory().read16(ticks);
  platform::disableInterrupts();
  f.press("Ctrl+Space");
  Registers regs{};
  regs.ax = 0x0201;  // read one sector
  regs.cx = 0x4F01;  // cylinder 79: a long seek
  regs.dx = 0x0000;
  regs.es = 0x7000;
  regs.bx = 0;
  platform::interrupt(0x13, regs);
  EXPECT_FALSE(platform::carrySet(regs)) << std::hex << regs.ax;
  EXPECT_GT(f.memory().read16(ticks), startTicks + 2) << "ticks passed during the call";
  EXPECT_EQ(f.kernel().popupRequest, 18);
  EXPECT_EQ(f.sessions, 0);
  platform::enableInterrupts();
  f.pc.machine.advanceTicks(1);
  f.pc.machine.deliverInterrupts();
  EXPECT_EQ(f.sessions, 1);
}

// INT AAh of a swapping copy: AX = 0 sets a request when none is pending and says so in
// DX; other AX values go on to the previous handler, here none.
TEST(ZantuSwapKernel, SoftwareRequest) {
  KernelPc f;
  ASSERT_EQ(f.install(" /D"), 0x300);
  f.pc.machine.disableInterrupts();
  Registers regs{};
  regs.cx = 5;
  platform::interrupt(0xAA, regs);
  EXPECT_EQ(regs.dx, 0xFFFF);
  EXPECT_EQ(f.kernel().popupRequest, 5);
  regs = Registers{};
  regs.cx = 9;
  regs.dx = 0x1234;
  platform::interrupt(0xAA, regs);
  EXPECT_EQ(regs.dx, 0);
  EXPECT_EQ(f.kernel().popupRequest, 5);
  regs = Registers{};
  regs.ax = 0x0100;
  regs.dx = 0x1234;
  platform::interrupt(0xAA, regs);
  EXPECT_EQ(regs.dx, 0x1234);
  f.pc.machine.enableInterrupts();

  // Mode none hooks no INT AAh.
  KernelPc none;
  ASSERT_EQ(none.install(""), 0x300);
  EXPECT_EQ(none.pc.machine.vector(0xAA).segment, 0);
}

// /U under TOLVAK installed after ZANTU: refused, nothing changed, the copy still pops
// up; once TOLVAK is gone /U removes it.
// Each outcome of both programs' start-up has its own exit code, for IF ERRORLEVEL:
// 0 worked (the help, an installation: 0x300 is DOS's "stayed resident" with code 0,
// a removal), 1 already installed, 3 nothing to remove.
TEST(ZantuSwapKernel, ExitCodesTellEachOutcome) {
  KernelPc f;
  struct Step {
    const char* program;
    const char* tail;
    int code;
    const char* lastLine;  // the line the program printed last
  } steps[] = {
      {"ZANTU.EXE", " /? /D", 0,
       "Install TOLVAK before ZANTU, and remove ZANTU (ZANTU /U) before TOLVAK."},
      {"ZANTU.EXE", " /U", 3, "ZANTU is not resident."},
      {"TOLVAK.COM", " /?", 0, "ZANTU (ZANTU /U) before TOLVAK."},
      {"TOLVAK.COM", " /U", 3, "TOLVAK is not resident."},
      {"TOLVAK.COM", "", 0x300, "TOLVAK (version 1.0)"},
      {"TOLVAK.COM", "", 1, "TOLVAK is already installed."},
      {"ZANTU.EXE", " /D", 0x300, "Type <Ctrl-Space> to activate."},
      {"ZANTU.EXE", " /E", 1, "ZANTU is already installed. Ignored attempt to reinstall"},
      {"ZANTU.EXE", " /U", 0, "ZANTU is already installed. Ignored attempt to reinstall"},
      {"TOLVAK.COM", " /U", 0, "ZANTU is already installed. Ignored attempt to reinstall"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.program) + step.tail);
    EXPECT_EQ(f.exec(step.program, step.tail), step.code);
    std::string last = f.row(machine::readScreen(f.memory()).cursorRow - 1);
    EXPECT_EQ(last.substr(0, last.find_last_not_of(' ') + 1), step.lastLine);
  }
  EXPECT_EQ(f.zantuPsp(), 0);
}

// A DOS that enables interrupts while it runs (FreeDOS does) lets a timer tick or a
// key in as soon as it has set a vector: the new hook must already know the handler
// to pass it on to, in the middle of the installation.
TEST(ZantuSwapKernel, InterruptsAsTheHooksGoInReachTheHandlersBefore) {
  for (const char* mode : {"", " /D"}) {
    SCOPED_TRACE(mode);
    KernelPc f;
    platform::FarPointer dos = f.pc.machine.vector(0x21);
    f.pc.machine.setVector(
        0x21, f.pc.machine.installRom("DOS letting interrupts in", [&](Registers& regs) {
          uint16_t function = regs.ax;
          f.pc.machine.callFar(dos, regs);
          if (function == 0x2508) f.pc.machine.raiseIrq(0);
          if (function == 0x2509) f.press("a");
        }));
    ASSERT_EQ(f.install(mode), 0x300);
    EXPECT_FALSE(f.pc.keyboard->bufferEmpty());
    EXPECT_EQ(f.sessions, 0);
  }
}

TEST(ZantuSwapKernel, RemovalUnderALaterHookIsRefused) {
  KernelPc f;
  ASSERT_EQ(f.install(" /D"), 0x300);
  uint16_t psp = f.zantuPsp();
  ASSERT_EQ(f.exec("TOLVAK.COM", ""), 0x300);
  std::vector<uint8_t> vectors(f.memory().at(0, 1024), f.memory().at(0, 1024) + 1024);
  ASSERT_EQ(f.exec("ZANTU.EXE", " /U"), 2);
  uint16_t row = machine::readScreen(f.memory()).cursorRow;
  EXPECT_EQ(f.row(row - 2).substr(0, 34), "Deinstallation failed, reboot now!");
  EXPECT_EQ(f.row(row - 1).substr(0, 66),
            "First remove TOLVAK, loaded after ZANTU, then type ZANTU /U again.");
  EXPECT_EQ(f.zantuPsp(), psp);
  EXPECT_EQ(std::memcmp(f.memory().at(0, 1024), vectors.data(), 1024), 0);
  f.press("Ctrl+Space");
  f.pc.machine.deliverInterrupts();
  f.pc.machine.advanceTicks(1);
  f.pc.machine.deliverInterrupts();
  EXPECT_EQ(f.sessions, 1);

  ASSERT_EQ(f.exec("TOLVAK.COM", " /U"), 0);
  ASSERT_EQ(f.exec("ZANTU.EXE", " /U"), 0);
  EXPECT_EQ(f.zantuPsp(), 0);
  EXPECT_EQ(f.pc.machine.vector(0xAA).segment, 0);
  EXPECT_FALSE(std::filesystem::exists(f.home / "system" / "ZANTU.SWP"));
}

// Writing the image fails (an EMS manager that cannot map pages): the program ends
// with exit code 5, and before that every vector is given back, the pages are
// released and nothing of the program stays in memory.
TEST(ZantuSwapKernel, ImageThatCannotBeWrittenEndsWithCode5AndUnhooks) {
  KernelPc f(256);
  uint16_t totalPages = f.pc.ems->freePages();
  platform::FarPointer manager = f.pc.machine.vector(0x67);
  platform::FarPointer failing = f.pc.machine.installNative(
      machine::EmsManager::kDriverSegment, 0x20, "EMS that cannot map", [&](Registers& regs) {
        if ((regs.ax >> 8) == 0x44) {
          regs.ax = 0x8A00;
          return;
        }
        f.pc.machine.callFar(manager, regs);
      });
  f.pc.machine.setVector(0x67, failing);
  std::vector<uint8_t> vectors(f.memory().at(0, 1024), f.memory().at(0, 1024) + 1024);
  EXPECT_EQ(f.install(" /E"), 5);
  EXPECT_EQ(f.copy, 0);
  EXPECT_EQ(std::memcmp(f.memory().at(0, 1024), vectors.data(), 1024), 0);
  EXPECT_EQ(f.pc.ems->freePages(), totalPages);
  EXPECT_EQ(f.row(machine::readScreen(f.memory()).cursorRow - 1).substr(0, 34),
            "The swap image could not be writte");
}

// Expanded memory that disappears under the copy: the swap-in cannot map it, the kernel
// shows why on the first screen row and stops the processor.
TEST(ZantuSwapKernel, FailedTransferStopsWithAMessage) {
  KernelPc f(256);
  ASSERT_EQ(f.install(" /E"), 0x300);
  Registers regs{};
  regs.ax = 0x4500;
  regs.dx = f.kernel().swapHandle;
  platform::interrupt(0x67, regs);
  ASSERT_EQ(regs.ax >> 8, 0);
  f.press("Ctrl+Space");
  f.pc.machine.deliverInterrupts();
  f.pc.machine.advanceTicks(1);
  EXPECT_THROW(f.pc.machine.deliverInterrupts(), machine::Fault);
  EXPECT_EQ(f.row(0).substr(0, 40), " ZANTU: swapping failed, memory is no lo");
  machine::ScreenView view = machine::readScreen(f.memory());
  EXPECT_EQ(view.cells[1], 0x4F00 | 'Z') << "white on red";
  EXPECT_EQ(view.cells[79], 0x4F20) << "the rest of the row is blank";
}

}  // namespace
