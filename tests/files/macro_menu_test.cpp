// The macro menu against a stand-in for the companion on INT 16h that records each
// call of its interface and passes every other keyboard call to the BIOS.
#include "files/macro_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/input_fixture.h"
#include "support/run_zantu.h"
#include "tree/tree_model.h"

namespace {

using testsupport::kDownWord;
using testsupport::kEnterWord;
using testsupport::kEscWord;

// One call the program made with AX = 3900h: the function, and for a store the
// length and the characters at DS:DX.
struct CompanionCall {
  uint16_t function;
  uint16_t length;
  std::string text;
  bool operator==(const CompanionCall&) const = default;
};

struct MacroMenu : testsupport::InputFixture {
  explicit MacroMenu(bool companionPresent = true) {
    pc.dos->setCurrentDrive('C');
    startProcess();
    platform::setDataSegment(testsupport::kTestDataSegment);
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    machine::Machine& m = pc.machine;
    machine::FarPointer bios = m.vector(0x16);
    m.setVector(0x16, m.installNative(0x5000, 0, "companion stand-in",
                                      [this, &m, bios, companionPresent](platform::Registers& r) {
                                        if (r.ax != 0x3900 || !companionPresent) {
                                          m.callFar(bios, r);
                                          return;
                                        }
                                        CompanionCall call{r.bx, 0, ""};
                                        if (r.bx == 0x3900) r.ax = 0xFFFF;
                                        if (r.bx == 0x0010) {
                                          call.length = r.cx;
                                          for (uint16_t i = 0; i < r.cx; ++i) {
                                            call.text += static_cast<char>(memory().read8(
                                                machine::Memory::linear(r.ds, r.dx + i)));
                                          }
                                        }
                                        calls.push_back(call);
                                      }));
  }
  std::string current() {
    common::Text dir = zantu::currentDirectory(common::Text());
    return std::string(dir.chars(), dir.length());
  }
  std::string screenRow(int row, int col, int count) { return chars(0xB800, row, col, count); }

  std::vector<CompanionCall> calls;
};

const CompanionCall presence{0x3900, 0, ""};
const CompanionCall play{0x0000, 0, ""};
CompanionCall store(const std::string& text) {
  return {0x0010, static_cast<uint16_t>(text.size()), text};
}

TEST(MacroMenu, EachItemStoresAndPlaysWhatItShould) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    const char* path;
    bool leaves;
    const char* pathAfter;
    const char* directoryAfter;
    std::vector<CompanionCall> calls;
  } cases[] = {
      {"play at once",
       {kEnterWord},
       "C:\\UTIL\\PROG.EXE",
       true,
       "C:\\UTIL\\PROG.EXE",
       "C:\\",
       {presence, store("C:\\UTIL\\PROG.EXE"), play}},
      {"store for Alt+0",
       {kDownWord, kEnterWord},
       "C:\\UTIL\\PROG.EXE",
       false,
       "C:\\UTIL\\PROG.EXE",
       "C:\\",
       {presence, store("C:\\UTIL\\PROG.EXE")}},
      {"chdir and launch",
       {kDownWord, kDownWord, kEnterWord},
       "C:\\UTIL\\PROG.EXE",
       true,
       "PROG.EXE",
       "C:\\UTIL",
       {presence, store("PROG.EXE"), play}},
      {"chdir and launch in the root",
       {kDownWord, kDownWord, kEnterWord},
       "C:\\README.",
       true,
       "README.",
       "C:\\",
       {presence, store("README."), play}},
      {"hot letter of item 3",
       {static_cast<uint16_t>('L')},
       "C:\\UTIL\\PROG.EXE",
       true,
       "PROG.EXE",
       "C:\\UTIL",
       {presence, store("PROG.EXE"), play}},
      {"Esc", {kEscWord}, "C:\\UTIL\\PROG.EXE", false, "C:\\UTIL\\PROG.EXE", "C:\\", {presence}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MacroMenu f;
    std::filesystem::create_directories(f.driveC() / "UTIL");
    for (uint16_t word : c.keys) f.keys({word});
    common::Text path(c.path);
    EXPECT_EQ(zantu::macroMenu(path), c.leaves);
    EXPECT_EQ(std::string(path.chars(), path.length()), c.pathAfter);
    EXPECT_EQ(f.current(), c.directoryAfter);
    EXPECT_EQ(f.calls, c.calls);
  }
}

// What a menu or a message box drew stays on the screen until the browser redraws.
TEST(MacroMenu, ShowsItsThreeItemsInABoxAtRowFifteen) {
  MacroMenu f;
  f.keys({kEscWord});
  common::Text path("C:\\UTIL\\PROG.EXE");
  EXPECT_FALSE(zantu::macroMenu(path));
  EXPECT_EQ(f.screenRow(16, 37, 25), " Play macro  (immediate) ");
  EXPECT_EQ(f.screenRow(17, 37, 25), " Set macro     <Alt - 0> ");
  EXPECT_EQ(f.screenRow(18, 37, 25), " chdir and Launch  (EXE) ");
}

// A long path goes to the companion whole; cutting it to its macro size is the
// companion's business.
TEST(MacroMenu, LongPathIsHandedOverWhole) {
  MacroMenu f;
  std::string longPath = "C:\\";
  for (int i = 0; i < 15; ++i) longPath += "DIRECTRY\\";
  longPath += "PROG.EXE";
  ASSERT_GT(longPath.size(), 127u);
  f.keys({kDownWord, kEnterWord});
  common::Text path(longPath.c_str());
  EXPECT_FALSE(zantu::macroMenu(path));
  EXPECT_EQ(f.calls, (std::vector<CompanionCall>{presence, store(longPath)}));
}

TEST(MacroMenu, WithoutTheCompanionSaysSoAndStoresNothing) {
  MacroMenu f(false);
  std::filesystem::create_directories(f.driveC() / "UTIL");
  f.keys({static_cast<uint16_t>('L')});  // a key that would choose item 3
  common::Text path("C:\\UTIL\\PROG.EXE");
  EXPECT_FALSE(zantu::macroMenu(path));
  std::vector<std::string> box;
  for (int row = 14; row <= 18; ++row) box.push_back(f.screenRow(row, 24, 46));
  ASSERT_EQ(box.size(), 5u);
  EXPECT_EQ(box[1], "TOLVAK is not installed" + std::string(23, ' '));
  EXPECT_EQ(box[2], "Unable to set macro" + std::string(27, ' '));
  EXPECT_EQ(box[4], "Type any key to continue" + std::string(22, ' '));
  EXPECT_TRUE(f.calls.empty());
  EXPECT_EQ(std::string(path.chars(), path.length()), "C:\\UTIL\\PROG.EXE");
  EXPECT_EQ(f.current(), "C:\\");
}

// Typing the bare name where the file is not would start another program or none:
// a directory that cannot be entered is reported and nothing is handed over.
TEST(MacroMenu, ChdirToADirectoryThatHasGoneSaysSoAndTypesNothing) {
  MacroMenu f;
  f.keys({kDownWord, kDownWord, kEnterWord, static_cast<uint16_t>('x')});
  common::Text path("C:\\GONE\\OLD.EXE");
  EXPECT_FALSE(zantu::macroMenu(path));
  EXPECT_EQ(f.calls, std::vector<CompanionCall>{presence});
  EXPECT_EQ(std::string(path.chars(), path.length()), "C:\\GONE\\OLD.EXE");
  EXPECT_EQ(f.current(), "C:\\");
  EXPECT_EQ(f.screenRow(16, 14, 40), "Unable to change to the file's directory");
  EXPECT_EQ(f.screenRow(17, 14, 24), "Type any key to continue");
  EXPECT_FALSE(f.pc.machine.takeBeeps().empty());
}

// ---- At the DOS prompt of the whole PC (TOLVAK, then ZANTU installed), through the
// launcher's script front end.

namespace scenario {

namespace fs = std::filesystem;

struct Prompt {
  Prompt() : home(testsupport::makeTempFolder()), c(home / "c") {
    fs::create_directories(c / "UTIL");
    std::ofstream(c / "UTIL" / "PROG.EXE", std::ios::binary) << "MZ";
  }
  ~Prompt() {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  std::vector<std::string> run(const std::string& script) {
    result = testsupport::runZantu({"--drive", "C=" + c.string()}, script, home);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return testsupport::screenBlocks(result.out);
  }
  fs::path home, c;
  testsupport::ZantuRun result;
};

// The last row of a screen that is not blank, without its trailing blanks.
std::string lastLine(const std::string& screen) {
  std::istringstream rows(screen);
  std::string row, last;
  while (std::getline(rows, row)) {
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty()) last = row;
  }
  return last;
}

bool popupShown(const std::string& screen) {
  return screen.find("\u2550 ZANTU \u2550") != std::string::npos;
}

// Pops up, opens C:\UTIL from the tree and presses Enter on PROG.EXE.
constexpr const char* openMenuOnProg = "key Ctrl+Space\ntype U\nkey Enter\nkey Enter\n";

TEST(MacroMenuScenario, PlayAtOnceLeavesThePathOnThePromptLine) {
  Prompt p;
  std::vector<std::string> screens = p.run(std::string(openMenuOnProg) + "key Enter\nscreen\n");
  ASSERT_EQ(screens.size(), 1u) << p.result.out << p.result.err;
  EXPECT_FALSE(popupShown(screens[0])) << screens[0];
  EXPECT_EQ(lastLine(screens[0]), "C:\\>C:\\UTIL\\PROG.EXE") << screens[0];
}

TEST(MacroMenuScenario, StoredPathIsTypedByAltZeroAtThePrompt) {
  Prompt p;
  std::vector<std::string> screens =
      p.run(std::string(openMenuOnProg) +
            "key Down\nkey Enter\nscreen\nkey Esc\nkey Esc\nscreen\nkey Alt+0\nscreen\n");
  ASSERT_EQ(screens.size(), 3u) << p.result.out << p.result.err;
  // The file panel stays after the macro has been stored.
  EXPECT_TRUE(popupShown(screens[0])) << screens[0];
  EXPECT_NE(screens[0].find("PROG      EXE"), std::string::npos) << screens[0];
  EXPECT_EQ(lastLine(screens[1]), "C:\\>") << screens[1];
  EXPECT_EQ(lastLine(screens[2]), "C:\\>C:\\UTIL\\PROG.EXE") << screens[2];
}

// Alt+0 inside ZANTU: TOLVAK types the macro while Alt is still held, and the note
// editor gets all of it; nothing is left over for the prompt.
TEST(MacroMenuScenario, AltZeroInTheNoteEditorTypesTheWholeMacro) {
  Prompt p;
  std::vector<std::string> screens =
      p.run(std::string(openMenuOnProg) +
            "key Down\nkey Enter\nkey Ins\nkey Alt+0\nscreen\nkey Esc\nkey Esc\nkey Esc\nscreen\n");
  ASSERT_EQ(screens.size(), 2u) << p.result.out << p.result.err;
  EXPECT_NE(screens[0].find("\u2551 C:\\UTIL\\PROG.EXE "), std::string::npos) << screens[0];
  EXPECT_EQ(lastLine(screens[1]), "C:\\>") << screens[1];
  EXPECT_EQ(testsupport::readWholeFile(p.c / "UTIL" / "UTIL.NTZ"),
            "PROG    EXE\r\nC:\\UTIL\\PROG.EXE\r\n");
}

// The prompt on the line was drawn before the pop-up; the one after Enter shows the
// directory now current.
TEST(MacroMenuScenario, ChdirAndLaunchTypesTheBareNameInTheFilesDirectory) {
  Prompt p;
  std::vector<std::string> screens =
      p.run(std::string(openMenuOnProg) + "type L\nscreen\nkey Enter\nscreen\n");
  ASSERT_EQ(screens.size(), 2u) << p.result.out << p.result.err;
  EXPECT_FALSE(popupShown(screens[0])) << screens[0];
  EXPECT_EQ(lastLine(screens[0]), "C:\\>PROG.EXE") << screens[0];
  EXPECT_EQ(lastLine(screens[1]), "C:\\UTIL>") << screens[1];
}

// ZANTU keeps the keyboard service it found at installation for its sessions, so a
// TOLVAK installed after it is never asked: the menu says TOLVAK is missing and the
// file panel stays; TOLVAK itself still holds its first macro.
TEST(MacroMenuScenario, TolvakInstalledAfterZantuIsNotReached) {
  Prompt p;
  std::vector<std::string> screens = p.run(
      "type ZANTU /U\nkey Enter\ntype TOLVAK /U\nkey Enter\n"
      "type ZANTU\nkey Enter\ntype TOLVAK\nkey Enter\ntype CLS\nkey Enter\n" +
      std::string(openMenuOnProg) +
      "screen\ntype L\nscreen\nkey Esc\nkey Esc\nkey Alt+0\nscreen\n");
  ASSERT_EQ(screens.size(), 3u) << p.result.out << p.result.err;
  EXPECT_NE(screens[0].find("TOLVAK is not installed"), std::string::npos) << screens[0];
  EXPECT_NE(screens[0].find("Unable to set macro"), std::string::npos) << screens[0];
  EXPECT_NE(screens[0].find("Type any key to continue"), std::string::npos) << screens[0];
  EXPECT_TRUE(popupShown(screens[1])) << screens[1];
  EXPECT_NE(screens[1].find("PROG      EXE"), std::string::npos) << screens[1];
  EXPECT_EQ(screens[1].find("TOLVAK is not installed"), std::string::npos) << screens[1];
  EXPECT_EQ(lastLine(screens[2]), "C:\\>TOLVAK (version 1.0)") << screens[2];
}

}  // namespace scenario

}  // namespace
