// The tree menu while a copy or move target is chosen: it opens on Alt, and the frame
// it leaves behind still asks for the target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_zantu.h"

namespace {

TEST(ZantuTargetTree, AltOpensTheTreeMenuAndTheTargetPromptStays) {
  std::filesystem::path c = testsupport::makeTempFolder("zantu-target-");
  std::filesystem::create_directories(c / "SUB");
  std::ofstream(c / "A.TXT") << "a";
  testsupport::ZantuRun run =
      testsupport::runZantu({"--drive", "C=" + c.string(), "/N"},
                            "key Enter\nkey Alt\ntype C\nkey Alt\nscreen\nkey Esc\nscreen\n"
                            "key Esc\nkey Esc\nkey Esc\n");
  std::filesystem::remove_all(c);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out, "screen");
  ASSERT_EQ(screens.size(), 2u) << run.out;
  EXPECT_NE(screens[0].find("reScan tree"), std::string::npos) << screens[0];
  EXPECT_EQ(screens[1].find("reScan tree"), std::string::npos) << screens[1];
  EXPECT_NE(screens[1].find("Select target path for COPY/MOVE"), std::string::npos) << screens[1];
}

}  // namespace
