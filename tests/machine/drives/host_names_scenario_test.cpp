// Host folder names through the launcher, as a user meets them: a folder of modern
// names is listed under 8.3 aliases, a note written to an aliased file is found
// again on the next run after other files came and went, and a file without an
// extension (which ZANTU names README.) is deleted like any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;

TEST(HostNamesScenario, NoteOfAnAliasedFileIsFoundOnTheNextRun) {
  fs::path home = testsupport::makeTempFolder();
  fs::path c = home / "c";
  fs::create_directories(c / "DOCS");
  for (const char* name : {"a long name.txt", "CMakeLists.txt", "notes for bob.md"}) {
    std::ofstream(c / "DOCS" / name) << name;
  }
  auto run = [&](const std::string& script) {
    testsupport::ZantuRun r =
        testsupport::runZantu({"--drive", "C=" + c.string(), "/N"}, script, home);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return testsupport::screenBlocks(r.out, "screen");
  };
  // Open DOCS; the cursor rests on the first file, "a long name.txt".
  std::vector<std::string> screens = run(
      "type d\nkey Enter\nscreen\nkey Ins\ntype Kept by its alias\nkey Esc\nkey Esc\nkey Esc\n");
  ASSERT_EQ(screens.size(), 1u);
  for (const char* alias : {"AL~Z40QL", "CM~BPLIU", "NO~"}) {
    EXPECT_NE(screens[0].find(alias), std::string::npos) << alias << " in\n" << screens[0];
  }
  EXPECT_EQ(testsupport::readWholeFile(c / "DOCS" / "DOCS.NTZ"),
            "AL~Z40QLTXT\r\nKept by its alias\r\n");

  fs::remove(c / "DOCS" / "CMakeLists.txt");
  for (const char* name : {"my long file.txt", "notes for bob (2).md", "Zebra stripes.txt"}) {
    std::ofstream(c / "DOCS" / name) << name;
  }
  screens = run("type d\nkey Enter\nwait 10\nscreen\nkey Esc\nkey Esc\n");
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("Kept by its alias"), std::string::npos) << screens[0];
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

TEST(HostNamesScenario, FileWithoutExtensionIsDeletedFromTheFileList) {
  fs::path home = testsupport::makeTempFolder();
  fs::path c = home / "c";
  fs::create_directories(c / "DOCS");
  std::ofstream(c / "DOCS" / "OTHER.TXT") << "other";
  std::ofstream(c / "DOCS" / "README") << "readme";
  // Open DOCS, down to README, the file menu, Delete, confirm; the report.
  testsupport::ZantuRun r =
      testsupport::runZantu({"--drive", "C=" + c.string(), "/N"},
                            "type d\nkey Enter\nkey Down\nkey Alt\ntype d\nkey Enter\nscreen\nkey "
                            "Esc\nkey Esc\nkey Esc\n",
                            home);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> screens = testsupport::screenBlocks(r.out, "screen");
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("Operation(s) successfully completed"), std::string::npos)
      << screens[0];
  EXPECT_FALSE(fs::exists(c / "DOCS" / "README"));
  EXPECT_TRUE(fs::exists(c / "DOCS" / "OTHER.TXT"));
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
