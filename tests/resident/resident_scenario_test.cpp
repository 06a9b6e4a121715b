// ZANTU resident at the prompt of the whole PC, driven through the launcher and a
// script: installing in the three swap modes, MEM, the swap file, the hot key at the
// prompt, the refusal of a second copy, /N beside an installed copy, and /U.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_zantu.h"

namespace {

using testsupport::runZantu;
using testsupport::screenBlocks;

std::vector<std::string> rowsOf(const std::string& block) {
  std::vector<std::string> rows;
  std::istringstream in(block);
  std::string row;
  while (std::getline(in, row)) rows.push_back(row);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The MEM rows that name ZANTU.
std::vector<std::string> zantuRows(const std::string& screen) {
  std::vector<std::string> found;
  for (const std::string& row : rowsOf(screen)) {
    if (row.find(" ZANTU ") != std::string::npos) found.push_back(row);
  }
  return found;
}

uint32_t rowBytes(const std::string& row) {  // "  03C6   ZANTU      65,536  program"
  std::istringstream in(row);
  std::string segment, owner, size;
  in >> segment >> owner >> size;
  std::string digits;
  for (char c : size) {
    if (c != ',') digits += c;
  }
  return static_cast<uint32_t>(std::stoul(digits));
}

bool framed(const std::string& screen) {
  return screen.find("\u2550 ZANTU \u2550") != std::string::npos;
}

const char kInstallScript[] =
    "type MEM\nkey Enter\nscreen\n"
    "key Ctrl+Space\nscreen\nkey Esc\nscreen\n"
    "type ZANTU\nkey Enter\nscreen\n"
    "beeps\n";

// Installed with /D, /E and neither: MEM, ZANTU.SWP, a pop-up at the prompt and back,
// and a second start refused. The swap file holds exactly the image that mode none
// keeps resident: T = 500h + the program's block above the kernel + every other block
// with its arena header; its size is T, the copy of the code and one byte, and its
// header is its own path.
TEST(ZantuResidentScenario, InstallsInEachSwapMode) {
  auto none = runZantu({}, kInstallScript);
  ASSERT_EQ(none.exitCode, 0) << none.err;
  auto noneScreens = screenBlocks(none.out);
  ASSERT_EQ(noneScreens.size(), 4u) << none.out << none.err;
  std::vector<std::string> whole = zantuRows(noneScreens[0]);
  ASSERT_GE(whole.size(), 4u) << noneScreens[0];  // environment, program, the tables
  uint32_t image = 0x500;
  for (const std::string& row : whole) {
    bool own = row.find("program") != std::string::npos;
    if (own) {
      EXPECT_EQ(rowBytes(row), 65536u) << row;
    }
    image += own ? rowBytes(row) - 6288 : rowBytes(row) + 16;
  }
  std::filesystem::remove_all(none.home);

  struct Case {
    std::vector<std::string> arguments;
    bool swapFile;
  } cases[] = {
      {{"/D"}, true},
      {{"--ems", "256", "/E"}, false},
      {{"--ems", "256", "/d", "/e"}, true},  // /D wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    auto run = runZantu(c.arguments, kInstallScript);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto screens = screenBlocks(run.out);
    ASSERT_EQ(screens.size(), 4u) << run.out << run.err;
    std::vector<std::string> resident = zantuRows(screens[0]);
    ASSERT_EQ(resident.size(), 1u) << screens[0];
    EXPECT_EQ(rowBytes(resident[0]), 6288u);
    EXPECT_NE(resident[0].find("program"), std::string::npos);

    EXPECT_TRUE(framed(screens[1])) << screens[1];
    EXPECT_FALSE(framed(screens[2]));
    EXPECT_EQ(screens[2], screens[0]) << "the prompt's screen is back";
    EXPECT_NE(screens[3].find("ZANTU is already installed. Ignored attempt to reinstall"),
              std::string::npos)
        << screens[3];
    EXPECT_EQ(run.out.find("beep "), std::string::npos) << "a swap store was prepared";

    std::filesystem::path swap = run.home / "state" / "zantu" / "ZANTU.SWP";
    ASSERT_EQ(std::filesystem::exists(swap), c.swapFile);
    if (c.swapFile) {
      // After the image, the copy of the code: on this machine the part of the data
      // segment from 8000h to D000h, which stands for it.
      EXPECT_EQ(std::filesystem::file_size(swap), image + 0x5000 + 1);
      std::string contents = testsupport::readWholeFile(swap);
      EXPECT_EQ(std::string(contents.c_str()), "Z:\\ZANTU.SWP");
    }
    std::filesystem::remove_all(run.home);
  }
}

// No EMS manager, or a directory that does not exist: one beep, no message, and the
// whole program stays resident and pops up all the same.
TEST(ZantuResidentScenario, SwapStoreThatCannotBePreparedFallsBackToModeNone) {
  for (const char* swap : {"/E", "/D(C:\\NOWHERE)"}) {
    SCOPED_TRACE(swap);
    auto run = runZantu({swap}, kInstallScript);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto screens = screenBlocks(run.out);
    ASSERT_EQ(screens.size(), 4u) << run.out << run.err;
    std::vector<std::string> resident = zantuRows(screens[0]);
    ASSERT_GE(resident.size(), 2u) << screens[0];
    EXPECT_TRUE(framed(screens[1]));
    auto beeps = screenBlocks(run.out, "beeps");
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0], "beep 500 Hz 4 ticks\n");
    EXPECT_FALSE(std::filesystem::exists(run.home / "state" / "zantu" / "ZANTU.SWP"));
    std::filesystem::remove_all(run.home);
  }
}

// Only Ctrl alone with Space is the hot key: with Shift or Alt as well it is a blank
// typed at the prompt.
TEST(ZantuResidentScenario, OtherShiftStatesWithSpaceReachThePrompt) {
  auto run = runZantu({"/D"},
                      "type VER\nkey Shift+Ctrl+Space\ntype X\nkey Ctrl+Alt+Space\ntype Y\n"
                      "screen\nkey Enter\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto screens = screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 1u) << run.out << run.err;
  EXPECT_FALSE(framed(screens[0]));
  EXPECT_NE(screens[0].find("C:\\>VER X Y\n"), std::string::npos) << screens[0];
  std::filesystem::remove_all(run.home);
}

// /N beside an installed copy runs a session and says nothing about the copy; the copy
// itself still pops up afterwards.
TEST(ZantuResidentScenario, OneShotSessionBesideAnInstalledCopy) {
  auto run = runZantu({"/D"},
                      "type ZANTU /N\nkey Enter\nscreen\nkey Esc\nscreen\n"
                      "key Ctrl+Space\nscreen\nkey Esc\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto screens = screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 3u) << run.out << run.err;
  EXPECT_TRUE(framed(screens[0]));
  EXPECT_EQ(screens[1].find("already installed"), std::string::npos) << screens[1];
  EXPECT_TRUE(framed(screens[2]));
  std::filesystem::remove_all(run.home);
}

// /U gives the memory back (MEM), deletes the swap file, and the hot key is an
// ordinary key again; a second /U finds nothing and says so.
TEST(ZantuResidentScenario, RemovalFreesTheMemoryAndTheSwapStore) {
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"/D"}, {"--ems", "256", "/E"}, {}}) {
    SCOPED_TRACE(arguments.empty() ? "none" : arguments.back());
    auto run = runZantu(arguments,
                        "type ZANTU /U\nkey Enter\ntype MEM\nkey Enter\nscreen\nkey Ctrl+Space\n"
                        "type ZANTU /U\nkey Enter\nscreen\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto screens = screenBlocks(run.out);
    ASSERT_EQ(screens.size(), 2u) << run.out << run.err;
    EXPECT_TRUE(zantuRows(screens[0]).empty()) << screens[0];
    EXPECT_EQ(screens[0].find("Deinstallation failed"), std::string::npos);
    EXPECT_FALSE(framed(screens[1]));
    // The blank typed by Ctrl+Space stands before the command; a removal prints nothing.
    EXPECT_NE(screens[0].find("C:\\>ZANTU /U\n\nC:\\>MEM\n"), std::string::npos);
    EXPECT_NE(screens[1].find("C:\\> ZANTU /U\nZANTU is not resident.\n\nC:\\>\n"),
              std::string::npos)
        << screens[1];
    EXPECT_FALSE(std::filesystem::exists(run.home / "state" / "zantu" / "ZANTU.SWP"));
    std::filesystem::remove_all(run.home);
  }
}

}  // namespace
