// The machine's command prompt over the whole PC: redirection of its commands and of
// the programs it starts, and what TYPE says of a file it cannot read.
#include "machine/prompt/prompt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "frontend/launcher.h"
#include "machine/core/pc.h"
#include "machine/devices/screen_reader.h"
#include "support/ordinary_user.h"
#include "support/run_zantu.h"
#include "support/screen_text.h"
#include "support/zantu_programs.h"

namespace {

namespace fs = std::filesystem;
using machine::Memory;
using platform::Registers;

constexpr const char* kVersionLine = "\r\nDOS Version 5.00\r\n";

machine::PcOptions options(const fs::path& folder) {
  machine::PcOptions o;
  fs::create_directories(folder / "c");
  fs::create_directories(folder / "d");
  o.folders['C'] = (folder / "c").string();
  o.folders['D'] = (folder / "d").string();
  o.systemFolder = (folder / "z").string();
  o = testsupport::withZantuPrograms(o);
  frontend::writeProgramFiles(o);
  return o;
}

struct PromptFixture {
  explicit PromptFixture(fs::path home = testsupport::makeTempFolder("prompt-test-"))
      : folder(std::move(home)), pc(options(folder)), prompt(*pc.dos) {
    pc.machine.setIdleHandler([] { throw std::runtime_error("a command waited for a key"); });
  }
  ~PromptFixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::string screen() const { return testsupport::screenText(pc.machine.memory()); }
  bool shown(const std::string& text) const { return screen().find(text) != std::string::npos; }
  std::string fileOnD(const std::string& name) const {
    return testsupport::readWholeFile(folder / "d" / name);
  }
  void writeOnD(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder / "d" / name, std::ios::binary) << bytes;
  }
  void clear() { prompt.execute("CLS"); }

  fs::path folder;
  machine::Pc pc;
  machine::Prompt prompt;
};

// Output redirection of the shell's own commands and of a program it starts, with or
// without blanks, before or after the command, made anew or added to.
TEST(PromptRedirection, OutputGoesToTheFileAndNotTheScreen) {
  struct Case {
    const char* before;  // D:\OUT.TXT beforehand, or nullptr
    const char* line;
    std::string file;
  };
  const Case cases[] = {
      {nullptr, "VER > D:\\OUT.TXT", kVersionLine},
      {nullptr, "ver>d:\\out.txt", kVersionLine},
      {nullptr, ">D:\\OUT.TXT VER", kVersionLine},
      {"old text", "VER > D:\\OUT.TXT", kVersionLine},
      {"old\r\n", "VER >> D:\\OUT.TXT", std::string("old\r\n") + kVersionLine},
      {"old\r\n\x1A", "VER >>D:\\OUT.TXT", std::string("old\r\n") + kVersionLine},
      {nullptr, "VER >> D:\\OUT.TXT", kVersionLine},
      {nullptr, "TOLVAK /U > D:\\OUT.TXT", "TOLVAK is not resident.\r\n"},
      {nullptr, "D:\\NOSUCH.EXE > D:\\OUT.TXT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PromptFixture f;
    if (c.before != nullptr) f.writeOnD("OUT.TXT", c.before);
    f.clear();
    f.prompt.execute(c.line);
    EXPECT_EQ(f.fileOnD("OUT.TXT"), c.file);
    EXPECT_FALSE(f.shown("DOS Version")) << f.screen();
    EXPECT_FALSE(f.shown("TOLVAK is not resident.")) << f.screen();
    // The shell's complaint stays on the screen, and the screen is the output again.
    EXPECT_EQ(f.shown("Bad command or file name"), c.file.empty()) << f.screen();
    f.prompt.execute("VER");
    EXPECT_TRUE(f.shown("DOS Version 5.00")) << f.screen();
    EXPECT_EQ(f.fileOnD("OUT.TXT"), c.file);
  }
}

// A program started with "<" reads standard input from the file, and with ">" writes
// standard output to it, through the handles it inherits.
TEST(PromptRedirection, InputComesFromTheFile) {
  PromptFixture f;
  f.writeOnD("IN.TXT", "typed line\r\n");
  machine::Machine& machine = f.pc.machine;
  Registers block{};
  block.ax = 0x4800;
  block.bx = 0x10;
  machine.interrupt(0x21, block);
  ASSERT_FALSE(platform::carrySet(block));
  const uint16_t buffer = block.ax;
  // DIR asks for the current drive first: at that call, read handle 0 and write handle 1.
  const machine::FarPointer dos = machine.vector(0x21);
  std::string read;
  bool probed = false;
  machine.setVector(0x21, machine.installNative(buffer, 0, "probe", [&](Registers& r) {
    if (platform::highByte(r.ax) == 0x19 && !probed) {
      probed = true;
      Registers in{};
      in.ax = 0x3F00;
      in.cx = 64;
      in.ds = buffer;
      in.dx = 0x10;
      machine.callFar(dos, in);
      read.assign(
          reinterpret_cast<const char*>(machine.memory().at(Memory::linear(buffer, 0x10), in.ax)),
          in.ax);
    }
    machine.callFar(dos, r);
  }));
  f.prompt.execute("DIR D:\\ < D:\\IN.TXT > D:\\DIR.TXT");
  machine.setVector(0x21, dos);
  EXPECT_EQ(read, "typed line\r\n");
  EXPECT_NE(f.fileOnD("DIR.TXT").find("Directory of D:\\"), std::string::npos);
}

// A line whose redirection cannot be made runs nothing and says why on the screen;
// the handles are given back, also after many redirected lines.
TEST(PromptRedirection, FailuresRunNothingAndHandlesComeBack) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"VER >", "Syntax error"},
      {"VER < ", "Syntax error"},
      {"VER < D:\\NOSUCH.TXT", "File not found"},
      {"VER > D:\\NODIR\\OUT.TXT", "File creation error"},
      {"VER >> Q:\\OUT.TXT", "File creation error"},
      {"VER < D:\\NOSUCH.TXT > D:\\OUT.TXT", "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PromptFixture f;
    f.clear();
    f.prompt.execute(c.line);
    EXPECT_TRUE(f.shown(c.message)) << f.screen();
    EXPECT_FALSE(f.shown("DOS Version")) << f.screen();
    EXPECT_FALSE(fs::exists(f.folder / "d" / "OUT.TXT"));
  }
  PromptFixture f;
  for (int i = 0; i < 50; ++i) f.prompt.execute("VER >> D:\\OUT.TXT");
  std::string many;
  for (int i = 0; i < 50; ++i) many += kVersionLine;
  EXPECT_EQ(f.fileOnD("OUT.TXT"), many);
  f.clear();
  f.prompt.execute("DIR > PRN");
  EXPECT_FALSE(f.shown("Directory of")) << "the printer port takes it";
  f.prompt.execute("VER");
  EXPECT_TRUE(f.shown("DOS Version 5.00"));
}

// TYPE of a listed file that the host does not let the user read says "Access
// denied" (run as an ordinary user: the superuser reads everything).
TEST(PromptType, UnreadableFileIsAccessDeniedNotMissing) {
  std::optional<std::string> said = testsupport::saidAsOrdinaryUser([]() -> std::string {
    try {
      PromptFixture f;
      fs::path locked = f.folder / "c" / "LOCKED.TXT";
      std::ofstream(locked) << "secret";
      fs::permissions(locked, fs::perms::none);
      f.prompt.execute("DIR");
      f.prompt.execute("TYPE LOCKED.TXT");
      f.prompt.execute("TYPE NOSUCH.TXT");
      return f.screen();
    } catch (const std::exception& e) {
      return e.what();
    }
  });
  if (!said) GTEST_SKIP() << "no ordinary user to run as";
  EXPECT_NE(said->find("LOCKED   TXT"), std::string::npos) << *said;
  EXPECT_NE(said->find("Access denied - LOCKED.TXT"), std::string::npos) << *said;
  EXPECT_NE(said->find("File not found - NOSUCH.TXT"), std::string::npos) << *said;
  EXPECT_EQ(said->find("secret"), std::string::npos) << *said;
}

}  // namespace
