// TOLVAK installed at the prompt of the whole PC: started by EXEC, resident through
// DOS, reached by a harness that calls INT 16h the way a program at the prompt does,
// and removed with /U. Scenario tests through the launcher's script follow.
#include "companion/companion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "frontend/launcher.h"
#include "machine/core/pc.h"
#include "machine/devices/screen_reader.h"
#include "machine/prompt/prompt.h"
#include "residency/residency.h"
#include "support/run_zantu.h"
#include "support/screen_text.h"
#include "support/zantu_programs.h"

namespace {

using machine::Memory;
using platform::Registers;

constexpr uint16_t kAltZero = 0x8100;
constexpr uint16_t kKeyA = 0x1E61;
// At 78 characters the message fits on one 80-column row, so it can be searched for whole in the
// screen text.
constexpr const char* kHookedOver =
    "TOLVAK cannot be removed: a program loaded after it uses the keyboard service.";

using testsupport::screenText;

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets its own PC with a temporary folder behind its drives. SetUp starts TOLVAK from
// the prompt, and the tests then act as a program at that prompt, calling INT 16h with DS at a
// block of DOS memory.
class CompanionAtPrompt : public ::testing::Test {
 protected:
  static machine::PcOptions options(const std::filesystem::path& folder) {
    machine::PcOptions o;
    std::filesystem::create_directories(folder / "c");
    o.folders['C'] = (folder / "c").string();
    o.systemFolder = (folder / "z").string();
    return o;
  }
  // Adds the ZANTU programs to the options and writes the program files. This has to happen before
  // the PC is constructed, so it is called inside pc's initializer; being static, it needs no
  // finished fixture.
  static machine::PcOptions withProgramFiles(machine::PcOptions o) {
    o = testsupport::withZantuPrograms(o);
    frontend::writeProgramFiles(o);
    return o;
  }
  void SetUp() override {
    pc.machine.setIdleHandler([this] {
      if (++idleCalls > 100) throw std::runtime_error("a read waited with no key typed");
    });
    prompt.execute("TOLVAK");
    // A buffer for the harness's calls, in memory DOS gave the prompt.
    Registers r{};
    // DOS function 48h allocates BX paragraphs: 10h gives 256 bytes, enough for the 200-byte text.
    // On failure carry is set and AX holds an error code, so it must be checked before AX is used
    // as a segment.
    r.ax = 0x4800;
    r.bx = 0x10;
    pc.machine.interrupt(0x21, r);
    ASSERT_FALSE(platform::carrySet(r));
    buffer = r.ax;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  Registers call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
    Registers r{};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    // DX stays 0 from the initialization, so a store call takes its text from the first byte of
    // the buffer.
    r.ds = buffer;
    pc.machine.interrupt(0x16, r);
    return r;
  }
  std::string readText(size_t n) {
    std::string text;
    // Only the character is kept, so a typed key would pass here as well. Tests that care about
    // the source compare the whole of AX.
    for (size_t i = 0; i < n; ++i) text += static_cast<char>(call(0x0000).ax & 0xFF);
    return text;
  }
  uint16_t tolvakPsp() {
    for (const machine::Dos::ArenaBlock& block : pc.dos->arena()) {
      // A block whose owner is the paragraph after its own header holds the PSP itself; this rules
      // out other blocks the program may own. 0 means no resident copy was found.
      if (block.name == "TOLVAK" && block.owner == block.mcb + 1)
        return static_cast<uint16_t>(block.mcb + 1);
    }
    return 0;
  }

  // The order of these members matters: pc is built from folder, and prompt from pc's DOS.
  std::filesystem::path folder = testsupport::makeTempFolder("tolvak-test-");
  machine::Pc pc{withProgramFiles(options(folder))};
  machine::Prompt prompt{*pc.dos};
  uint16_t buffer = 0;
  int idleCalls = 0;
};

TEST_F(CompanionAtPrompt, StaysResidentWholeAndFindable) {
  EXPECT_NE(count(screenText(pc.machine.memory()), "TOLVAK (version 1.0)"), 0u);
  uint16_t psp = tolvakPsp();
  ASSERT_NE(psp, 0);
  for (const machine::Dos::ArenaBlock& block : pc.dos->arena()) {
    if (block.mcb + 1 == psp) {
      EXPECT_EQ(block.paragraphs, companion::kResidentParagraphs);
    }
  }
  // The INT 16h vector still leads into TOLVAK's own segment, so no other program has hooked over
  // it.
  EXPECT_EQ(pc.machine.vector(0x16).segment, psp);
  prompt.execute("MEM");
  std::string screen = screenText(pc.machine.memory());
  // 5,088 bytes are 318 paragraphs of 16.
  EXPECT_TRUE(std::regex_search(screen, std::regex("TOLVAK +5,088 +program"))) << screen;
  char text[] = "TOLVAK (version 1.0)";
  pc.machine.setDataSegment(buffer);
  // The length of 20 leaves out the array's closing zero.
  EXPECT_EQ(residency::findResidentCopy(text, 20, companion::kSignatureDistance), psp);
}

TEST_F(CompanionAtPrompt, StoreOf200KeepsFirst127AndTypedKeysFollow) {
  std::string text;
  // The characters run from '!' to 'z' and repeat after 90, so all of them are printable.
  for (int i = 0; i < 200; ++i) text += static_cast<char>('!' + i % 90);
  pc.machine.memory().write(Memory::linear(buffer, 0), text.data(), text.size());
  EXPECT_EQ(call(0x3900, 0x3900).ax, 0xFFFF);
  // BX 0010h stores CX bytes and BX 0000h plays them. Of the 200 offered, 127 are kept: 60 are
  // read before the keys are typed and 67 after.
  EXPECT_EQ(call(0x3900, 0x0010, 200).ax, 0x3900);
  EXPECT_EQ(call(0x3900, 0x0000).ax, 0x3900);
  EXPECT_EQ(readText(60), text.substr(0, 60));
  pc.keyboard->store(kAltZero);  // typed while the macro plays
  pc.keyboard->store(kKeyA);
  Registers poll = call(0x0100);
  // Comparing all of AX also checks that the scan code is 0, as it is for macro characters.
  EXPECT_EQ(poll.ax, static_cast<uint8_t>(text[60]));  // the macro still comes first
  EXPECT_EQ(readText(67), text.substr(60, 67));
  // Then the keys in the order typed: Alt+0 plays the macro again, then the A.
  EXPECT_EQ(readText(127), text.substr(0, 127));
  EXPECT_EQ(call(0x0000).ax, kKeyA);
}

TEST_F(CompanionAtPrompt, PollingProgramSeesSameCharacterUntilItReads) {
  pc.keyboard->store(kAltZero);
  std::string seen;
  for (int i = 0; i < 20; ++i) {
    for (int look = 0; look < 3; ++look) {
      Registers r = call(0x0100);
      ASSERT_FALSE(platform::zeroSet(r));
      seen += static_cast<char>(r.ax & 0xFF);
    }
    // The first read takes Alt+0 and already returns 'T'. The polls of the next round therefore
    // see 'O', and no poll ever sees 'T', which is why the first three characters are compared
    // separately.
    call(0x0000);
  }
  std::string expected;
  for (char c : std::string("TOLVAK (version 1.0)")) expected += std::string(3, c);
  EXPECT_EQ(seen.substr(3), expected.substr(3));
  EXPECT_EQ(seen.substr(0, 3), std::string(3, '\0'));  // Alt+0 waits as 8100h until read
}

TEST_F(CompanionAtPrompt, UnloadUnderAnotherHookLeavesItWorking) {
  platform::FarPointer below = pc.machine.vector(0x16);
  pc.machine.setVector(0x16, pc.machine.installRom("later resident hook", [&](Registers& r) {
    pc.machine.callFar(below, r);
  }));
  // exec returns the exit code: 2 when removal is refused, 0 when it succeeds.
  EXPECT_EQ(pc.dos->exec("Z:\\TOLVAK.COM", " /U"), 2);
  EXPECT_EQ(count(screenText(pc.machine.memory()), kHookedOver), 1u);
  EXPECT_NE(tolvakPsp(), 0);
  EXPECT_EQ(call(0x3900, 0x3900).ax, 0xFFFF);
  pc.keyboard->store(kAltZero);
  EXPECT_EQ(readText(6), "TOLVAK");
  // With the later hook gone, /U removes it and its memory is free again.
  pc.machine.setVector(0x16, below);
  EXPECT_EQ(pc.dos->exec("Z:\\TOLVAK.COM", " /U"), 0);
  EXPECT_EQ(tolvakPsp(), 0);
  EXPECT_EQ(call(0x3900, 0x3900).ax, 0x3900);
  std::string screen = screenText(pc.machine.memory());
  EXPECT_EQ(count(screen, "TOLVAK is not resident."), 0u) << screen;
  // The one match is the refusal printed earlier and still on the screen; the second /U added
  // none.
  EXPECT_EQ(count(screen, kHookedOver), 1u) << screen;
  prompt.execute("tolvak /u");
  EXPECT_EQ(count(screenText(pc.machine.memory()), "TOLVAK is not resident."), 1u);
}

// Through the launcher: the prompt as a user sees it.
TEST(CompanionScenario, AltZeroTypesVersionAndUnloadTwice) {
  // Esc drops the macro text from the command line before the next command is typed. ZANTU is
  // unloaded first because it sits above TOLVAK on the keyboard service. The first "tolvak /u"
  // then removes the copy silently, so only the second one reports that nothing is resident.
  testsupport::ZantuRun run = testsupport::runZantu({}, R"(key Alt+0
screen
key Esc
type zantu /u
key Enter
type tolvak /u
key Enter
type tolvak /u
key Enter
type tolvak
key Enter
screen
)");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 2u) << run.out;
  EXPECT_NE(screens[0].find(">TOLVAK (version 1.0)"), std::string::npos) << screens[0];
  EXPECT_EQ(count(screens[1], "TOLVAK is not resident."), 1u) << screens[1];
  EXPECT_NE(screens[1].find(">tolvak\nTOLVAK (version 1.0)\n"), std::string::npos)
      << screens[1];  // installed again
  std::filesystem::remove_all(run.home);
}

// ZANTU, installed after TOLVAK, hooks the keyboard service over it: /U says so and
// TOLVAK goes on typing its macro.
TEST(CompanionScenario, UnloadUnderZantuSaysWhyAndKeepsWorking) {
  testsupport::ZantuRun run =
      testsupport::runZantu({}, "type tolvak /u\nkey Enter\nkey Alt+0\nscreen\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 1u) << run.out;
  EXPECT_NE(screens[0].find(">tolvak /u\n" + std::string(kHookedOver) + "\n"), std::string::npos)
      << screens[0];
  // The macro text on the prompt line below the refusal shows that the copy still answers Alt+0
  // through ZANTU's hook.
  EXPECT_NE(screens[0].find(">TOLVAK (version 1.0)"), std::string::npos) << screens[0];
  std::filesystem::remove_all(run.home);
}

TEST(CompanionScenario, KeysTypedAfterAltZeroFollowTheMacro) {
  testsupport::ZantuRun run = testsupport::runZantu({}, R"(key Alt+0
type x
screen
)");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 1u) << run.out;
  // No Enter is sent, so the macro and the x after it stand together on the prompt line.
  EXPECT_NE(screens[0].find(">TOLVAK (version 1.0)x"), std::string::npos) << screens[0];
  std::filesystem::remove_all(run.home);
}

}  // namespace
