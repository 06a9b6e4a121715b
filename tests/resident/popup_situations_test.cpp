// ZANTU popping up over every kind of program the prompt's small programs make: display
// page 1, 43 and 50 lines, graphics modes, Hercules graphics, 40 columns, a program that
// reads the keyboard itself with the mouse pointer shown, one busy in DOS calls and one
// busy in diskette operations; in each swap mode, with NumLock on. The screen and the
// BIOS data area are compared byte for byte before and after.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/launcher.h"
#include "frontend/script.h"
#include "machine/bios/bios_data.h"
#include "machine/core/pc.h"
#include "resident/kernel_layout.h"
#include "resident/swap_kernel.h"
#include "support/run_zantu.h"

namespace {

namespace bios = machine::bios;
using platform::Registers;

struct Area {
  uint16_t segment;
  uint32_t bytes;
  std::string scriptArguments() const {
    return machine::hex(segment) + ":0000 " + std::to_string(bytes);
  }
};

// The machine's state at a tick or a DOS idle call that found a pop-up request: the kernel
// decides there whether to start the session.
struct Decision {
  bool idle;  // the DOS idle call, else a timer tick
  uint8_t inDos, criticalError;
  bool inCharacterFunction;  // DOS's 01h-0Ch, as the kernel marks them
  bool inDiskette;
};

// What the probes below TOLVAK and ZANTU saw during one run.
struct Probes {
  Decision last{};
  std::vector<Decision> sessions;  // the decision that started each session
  bool inDiskette = false;
  // Ticks while a pop-up waited: during a diskette call, and inside DOS (not in one of its
  // character functions).
  int disketteTicksWithRequest = 0, dosTicksWithRequest = 0;
};

struct ProbedRun {
  std::string out;
  Probes probes;
  std::vector<std::string> blocks(const std::string& kind) const {
    return testsupport::screenBlocks(out, kind);
  }
};

// A kernel variable of the installed ZANTU, found through its DOS-idle handler in the
// kernel segment (0 before ZANTU is there).
uint32_t kernelVariable(machine::Pc& pc, size_t offset, bool word) {
  platform::FarPointer idle = pc.machine.vector(0x28);
  if (pc.machine.nativeName(idle) != "program handler") return 0;
  uint32_t at = machine::Memory::linear(
      idle.segment, static_cast<uint16_t>(zantu::kernel_layout::kernelVariables + offset));
  return word ? pc.machine.memory().read16(at) : pc.machine.memory().read8(at);
}

uint32_t popupRequest(machine::Pc& pc) {
  return kernelVariable(pc, offsetof(zantu::KernelVariables, popupRequest), true);
}

// Boots the PC as the launcher does, with the probes hooked first, and runs the script.
ProbedRun runWithProbes(const std::vector<std::string>& arguments, const std::string& script) {
  std::filesystem::path home = testsupport::makeTempFolder();
  std::filesystem::create_directories(home / "c");
  std::vector<std::string> all = {"--drive", "C=" + (home / "c").string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  frontend::LaunchOptions options = frontend::parseLaunchOptions(all);
  for (auto& [letter, floppy] : options.pc.floppies) floppy.image = (home / "a.img").string();
  options.pc.systemFolder = (home / "system").string();
  frontend::writeProgramFiles(options.pc);
  ProbedRun run;
  {
    machine::Pc pc(options.pc);
    Probes& probes = run.probes;
    machine::Machine& m = pc.machine;
    platform::FarPointer video = m.vector(0x10), disk = m.vector(0x13), timer = m.vector(0x08),
                         idle = m.vector(0x28);
    auto decision = [&](bool idleCall) {
      if (popupRequest(pc) == 0) return;
      bool characterFunction =
          kernelVariable(pc, offsetof(zantu::KernelVariables, dosCharIo), false) == 0xFF;
      probes.last = {idleCall, pc.dos->inDos(), pc.dos->criticalError(), characterFunction,
                     probes.inDiskette};
      if (idleCall) return;
      if (probes.inDiskette) ++probes.disketteTicksWithRequest;
      if (!probes.inDiskette && pc.dos->inDos() != 0 && !characterFunction) {
        ++probes.dosTicksWithRequest;
      }
    };
    // The session hides the cursor first.
    m.setVector(0x10, m.installRom("probe INT 10h", [&, video](Registers& r) {
      if (r.ax == 0x0100 && r.cx == 0x2000) probes.sessions.push_back(probes.last);
      m.callFar(video, r);
    }));
    m.setVector(0x28, m.installRom("probe INT 28h", [&, idle](Registers& r) {
      decision(true);
      m.callFar(idle, r);
    }));
    m.setVector(0x13, m.installRom("probe INT 13h", [&, disk](Registers& r) {
      probes.inDiskette = true;
      m.callFar(disk, r);
      probes.inDiskette = false;
    }));
    m.setVector(0x08, m.installRom("probe INT 08h", [&, timer](Registers& r) {
      decision(false);
      m.callFar(timer, r);
    }));
    std::istringstream in(script);
    std::ostringstream out;
    frontend::ScriptRunner runner(pc, in, out);
    runner.attach();
    try {
      frontend::boot(pc, options);
    } catch (const frontend::ScriptFinished&) {
    }
    runner.finish();
    run.out = out.str();
  }
  std::filesystem::remove_all(home);
  return run;
}

std::vector<uint8_t> bytesOf(const std::string& block) {
  std::vector<uint8_t> bytes;
  std::istringstream in(block);
  for (std::string pair; in >> pair;)
    bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

// Bytes of the BIOS data area that move on by themselves: the keyboard ring's pointers and
// keys, the tick count, the diskette motor's bookkeeping; and what a program that keeps
// working changes (the diskette state of DISKLOOP).
bool movesOnItsOwn(size_t offset, bool disketteWork) {
  bool keyboardRing = offset >= 0x1A && offset < 0x3E;
  bool clock = offset >= 0x6C && offset <= 0x70;
  bool motor = offset >= 0x3F && offset <= 0x40;
  bool disketteState =
      offset == 0x3E || offset == 0x41 || offset == 0x8B || (offset >= 0x90 && offset <= 0x95);
  return keyboardRing || clock || motor || (disketteWork && disketteState);
}

struct Situation {
  const char* name;
  std::vector<std::string> options;  // the launcher's, before ZANTU's switches
  std::string setup;                 // script lines that leave a program waiting
  Area video;                        // all the video memory the program uses
  uint8_t mode, rows;                // the BIOS's video mode and rows (0: no EGA BIOS to ask)
  bool shows;                        // the frame appears
  // Ranges of the video memory (from, to) that stay as they were while the window shows.
  std::vector<std::pair<uint32_t, uint32_t>> untouched;
  std::string end;        // script lines that end the program
  std::string finalText;  // what the program says when it ends
  enum Work { kNoWork, kDosWork, kDisketteWork } work = kNoWork;  // while the key waits
};

// The first 25 rows of page 0 are the saved screen; everything after them stays.
const std::vector<std::pair<uint32_t, uint32_t>> kPastPageZero = {{4000, 32768}};

const char kHelpThrice[] = "type HELP\nkey Enter\ntype HELP\nkey Enter\ntype HELP\nkey Enter\n";

// The prompt in text mode of 43 or 50 rows, with the output of HELP three times on it.
Situation tallText(const char* name, std::vector<std::string> options, uint8_t rows) {
  return {name,
          std::move(options),
          "type MODE CON LINES=" + std::to_string(rows) + "\nkey Enter\n" + kHelpThrice,
          {0xB800, 32768},
          0x03,
          rows,
          true,
          kPastPageZero,
          "",
          ""};
}

// KEYLOOP reading keys in a loop of its own at the prompt, then what follows.
Situation keyLoop(const char* name, std::vector<std::string> options, const std::string& then) {
  return {name,
          std::move(options),
          "type KEYLOOP\nkey Enter\n" + then,
          {0xB800, 32768},
          0x03,
          25,
          true,
          kPastPageZero,
          "key Esc\n",
          ""};
}

const std::vector<Situation>& situations() {
  static const std::vector<Situation> all = {
      {"prompt", {}, "", {0xB800, 32768}, 0x03, 25, true, kPastPageZero, "", ""},
      {"page 1",
       {},
       "type PAGE\nkey Enter\n",
       {0xB800, 32768},
       0x03,
       25,
       true,
       {{0, 4096}, {4096 + 4000, 32768}},
       "key Enter\n",
       ""},
      {"page 1 of 43 lines",
       {"--adapter", "ega"},
       "type MODE CON LINES=43\nkey Enter\ntype PAGE\nkey Enter\n",
       {0xB800, 32768},
       0x03,
       43,
       true,
       {{0, 6912}, {6912 + 4000, 32768}},
       "key Enter\n",
       ""},
      tallText("43 lines EGA", {"--adapter", "ega"}, 43),
      tallText("43 lines VGA", {}, 43),
      tallText("50 lines VGA", {}, 50),
      {"40 columns",
       {},
       "type MODE CO40\nkey Enter\n",
       {0xB800, 32768},
       0x01,
       25,
       false,
       {},
       "",
       ""},
      {"CGA 320x200",
       {"--adapter", "cga"},
       "type GRAPH CGA\nkey Enter\n",
       {0xB800, 16384},
       0x04,
       0,
       false,
       {},
       "key Enter\n",
       ""},
      {"VGA 640x480",
       {},
       "type GRAPH VGA\nkey Enter\n",
       {0xA000, 38400},
       0x12,
       30,
       false,
       {},
       "key Enter\n",
       ""},
      {"VGA 320x200",
       {},
       "type GRAPH VGA256\nkey Enter\n",
       {0xA000, 64000},
       0x13,
       25,
       false,
       {},
       "key Enter\n",
       ""},
      {"Hercules graphics",
       {"--adapter", "hercules"},
       "type GRAPH HERC\nkey Enter\n",
       {0xB000, 32768},
       0x07,
       0,
       false,
       {},
       "key Enter\n",
       ""},
      keyLoop("keyboard loop with the mouse", {}, "mouse 30 5\n"),
      keyLoop("keyboard loop on a BIOS that takes interrupts as it checks for a key",
              {"--key-check-interrupts"}, ""),
      {"busy in DOS calls",
       {},
       "type DOSLOOP\nkey Enter\n",
       {0xB800, 32768},
       0x03,
       25,
       true,
       kPastPageZero,
       "key x\n",
       "every one read back intact",
       Situation::kDosWork},
      {"busy with the diskette",
       {"--floppy", "A=IMAGE"},
       "type DISKLOOP\nkey Enter\n",
       {0xB800, 32768},
       0x03,
       25,
       true,
       kPastPageZero,
       "key x\n",
       "0 errors",
       Situation::kDisketteWork},
  };
  return all;
}

struct SwapMode {
  const char* name;
  std::vector<std::string> arguments;  // after the situation's options
};

const SwapMode kSwapModes[] = {
    {"none", {}},
    {"/D", {"/D"}},
    {"/E", {"--ems", "256", "/E"}},
};

std::string scriptFor(const Situation& situation) {
  std::string snapshot =
      "memory " + situation.video.scriptArguments() + "\nmemory 0040:0000 256\npointer\nlights\n";
  std::string script = "key NumLock\n" + situation.setup + snapshot + "key Ctrl+Space\nwait 2\n";
  if (situation.shows) script += "screen\n" + snapshot + "key Esc\n";
  return script + snapshot + situation.end + "screen\n";
}

TEST(ZantuPopupSituations, ScreenAndBiosDataComeBackByteForByte) {
  for (const Situation& situation : situations()) {
    for (const SwapMode& swap : kSwapModes) {
      SCOPED_TRACE(std::string(situation.name) + ", swap mode " + swap.name);
      std::vector<std::string> arguments = situation.options;
      arguments.insert(arguments.end(), swap.arguments.begin(), swap.arguments.end());
      ProbedRun run = runWithProbes(arguments, scriptFor(situation));

      std::vector<std::string> video = run.blocks("memory " + situation.video.scriptArguments());
      std::vector<std::string> biosData = run.blocks("memory 0040:0000 256");
      size_t snapshots = situation.shows ? 3 : 2;
      ASSERT_EQ(video.size(), snapshots) << run.out;
      ASSERT_EQ(biosData.size(), snapshots);
      const std::string& afterVideo = video.back();
      EXPECT_TRUE(afterVideo == video.front()) << "the screen is back byte for byte";
      std::vector<uint8_t> before = bytesOf(biosData.front()), after = bytesOf(biosData.back());
      ASSERT_EQ(before.size(), 256u);
      ASSERT_EQ(after.size(), 256u);
      for (size_t offset = 0; offset < 256; ++offset) {
        if (movesOnItsOwn(offset, situation.work == Situation::kDisketteWork)) continue;
        EXPECT_EQ(after[offset], before[offset]) << "BIOS data at 0040:" << machine::hex(offset, 4);
      }
      EXPECT_EQ(before[bios::kKeyboardFlags] & 0x20, 0x20) << "NumLock on before";
      EXPECT_EQ(before[bios::kVideoMode], situation.mode);
      if (situation.rows != 0) {
        EXPECT_EQ(before[bios::kRowsLessOne] + 1, situation.rows);
      }

      ASSERT_FALSE(run.probes.sessions.empty()) << "no session began";
      for (const Decision& start : run.probes.sessions) {
        EXPECT_EQ(start.criticalError, 0);
        if (start.idle) continue;  // DOS waits for console input: safe whatever InDOS says
        EXPECT_TRUE(start.inDos == 0 || start.inCharacterFunction)
            << "a session began inside a DOS call";
        EXPECT_FALSE(start.inDiskette) << "a session began inside a diskette call";
      }
      if (situation.work == Situation::kDisketteWork) {
        EXPECT_GT(run.probes.disketteTicksWithRequest, 18)
            << "the request waits out more ticks of diskette work than it lives";
      }
      if (situation.work == Situation::kDosWork) {
        EXPECT_GT(run.probes.dosTicksWithRequest, 0) << "the request met no tick inside DOS";
      }

      std::vector<std::string> pointers, lights;
      std::istringstream lines(run.out);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pointer ", 0) == 0) pointers.push_back(line);
        if (line.rfind("lights ", 0) == 0) lights.push_back(line);
      }
      ASSERT_EQ(pointers.size(), snapshots);
      ASSERT_EQ(lights.size(), snapshots);
      EXPECT_EQ(pointers.back(), pointers.front()) << "the mouse pointer is back where it was";
      EXPECT_EQ(lights.back(), "lights num on caps off scroll off");

      std::vector<std::string> screens = run.blocks("screen");
      ASSERT_FALSE(screens.empty());
      if (!situation.finalText.empty()) {
        EXPECT_NE(screens.back().find(situation.finalText), std::string::npos) << screens.back();
      }
      if (!situation.shows) continue;
      EXPECT_NE(screens.front().find("\u2550 ZANTU \u2550"), std::string::npos) << screens.front();
      // Each byte is two hex digits and a blank or line end.
      for (const auto& [from, to] : situation.untouched) {
        EXPECT_TRUE(video[1].substr(from * 3, (to - from) * 3) ==
                    video.front().substr(from * 3, (to - from) * 3))
            << "video memory " << from << " to " << to << " changed while the window showed";
      }
      EXPECT_EQ(bytesOf(biosData[1])[bios::kKeyboardFlags] & 0x20, 0) << "NumLock off meanwhile";
      EXPECT_EQ(lights[1], "lights num off caps off scroll off");
      if (pointers.front().find("shown") != std::string::npos) {
        EXPECT_NE(pointers[1].find("hidden"), std::string::npos) << pointers[1];
      }
    }
  }
}

}  // namespace
