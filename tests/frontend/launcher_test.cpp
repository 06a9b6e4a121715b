#include "frontend/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "machine/programs.h"
#include "support/run_zantu.h"

namespace {

using frontend::LaunchOptions;
using frontend::parseLaunchOptions;
using frontend::UsageError;

TEST(Launcher, OptionsComeBeforeZantuSwitches) {
  std::filesystem::path folder = testsupport::makeTempFolder();
  std::string f = folder.string();
  LaunchOptions plain = parseLaunchOptions({});
  EXPECT_EQ(plain.pc.folders.at('C'), std::filesystem::current_path().string());
  EXPECT_EQ(plain.pc.adapter, "vga");
  EXPECT_TRUE(plain.pc.mouse);
  EXPECT_FALSE(plain.zantuSwitches);

  LaunchOptions full =
      parseLaunchOptions({"--drive", "c=" + f, "--drive=D=" + f, "--adapter=hercules", "--no-mouse",
                          "--script", "run.txt", "/N", "/S"});
  EXPECT_EQ(full.pc.folders.at('C'), f);
  EXPECT_EQ(full.pc.folders.at('D'), f);
  EXPECT_EQ(full.pc.adapter, "hercules");
  EXPECT_FALSE(full.pc.mouse);
  EXPECT_EQ(full.script, "run.txt");
  EXPECT_TRUE(full.zantuSwitches);
  EXPECT_EQ(full.zantuTail, " /N /S");
  EXPECT_EQ(parseLaunchOptions({"/D", "--no-mouse"}).zantuTail, " /D --no-mouse")
      << "after the first switch everything is ZANTU's";

  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},           {"--adapter", "tandy"}, {"--drive", "C"},
      {"--drive"},           {"--no-mouse=yes"},     {"--drive", "D=" + f + "/missing"},
      {"--drive", "Z=" + f},
  };
  for (const auto& arguments : bad) {
    EXPECT_THROW(parseLaunchOptions(arguments), UsageError) << arguments[0];
  }
  std::filesystem::remove_all(folder);
}

TEST(Launcher, HelpAndBadCommandLines) {
  testsupport::ZantuRun help = testsupport::runZantu({"--help"}, "");
  EXPECT_EQ(help.exitCode, 0);
  for (const auto& option : frontend::launcherOptions()) {
    EXPECT_NE(help.out.find(option.name), std::string::npos) << option.name;
  }
  testsupport::ZantuRun bad = testsupport::runZantu({"--colour"}, "");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("unknown option --colour"), std::string::npos) << bad.err;
  testsupport::ZantuRun missing = testsupport::runZantu({"--drive", "C=/no/such/folder"}, "");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("/no/such/folder"), std::string::npos) << missing.err;
  std::filesystem::remove_all(help.home);
  std::filesystem::remove_all(bad.home);
  std::filesystem::remove_all(missing.home);
}

// The rows of a screen from the first one that starts with from.
std::string rowsFrom(const std::string& screen, const std::string& from) {
  size_t at = screen.find(from);
  return at == std::string::npos ? screen : screen.substr(at);
}

TEST(Launcher, PromptRunsDirCdAndMemThroughAScript) {
  std::filesystem::path home = testsupport::makeTempFolder();
  std::filesystem::path c = home / "c";
  std::filesystem::create_directories(c / "DOC");
  std::ofstream(c / "README.TXT") << "hello";
  std::ofstream(c / "DOC" / "LETTER.TXT") << "dear";
  testsupport::ZantuRun run = testsupport::runZantu(
      {"--drive", "C=" + c.string()},
      "type DIR\nkey Enter\nscreen\ntype CD DOC\nkey Enter\ntype CD\nkey Enter\nscreen\n"
      "type MEM\nkey Enter\nscreen\ntype NOSUCH\nkey Enter\nscreen\n",
      home);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 4u) << run.out;

  std::regex stamp("\\d\\d-\\d\\d-\\d\\d +\\d+:\\d\\d[ap]"), freeBytes("[\\d,]+ bytes free");
  std::string dir = std::regex_replace(rowsFrom(screens[0], "C:\\>DIR"), stamp, "STAMP");
  dir = std::regex_replace(dir, freeBytes, "N bytes free");
  dir.erase(dir.find_last_not_of('\n') + 1);
  EXPECT_EQ(dir,
            "C:\\>DIR\n"
            "\n"
            " Volume in drive C has no label\n"
            " Directory of C:\\\n"
            "\n"
            "DOC              <DIR>  STAMP\n"
            "README   TXT         5  STAMP\n"
            "        2 file(s)              5 bytes\n"
            "                   N bytes free\n"
            "\n"
            "C:\\>");
  EXPECT_NE(screens[1].find("C:\\>CD DOC\n\nC:\\DOC>CD\nC:\\DOC\n\nC:\\DOC>\n"), std::string::npos)
      << screens[1];

  std::string mem = rowsFrom(screens[2], "C:\\DOC>MEM");
  EXPECT_NE(mem.find("Segment  Owner        Size  Type\n  00D0   DOS         4,096  system\n"),
            std::string::npos)
      << mem;
  EXPECT_NE(mem.find("COMMAND        64  environment\n"), std::string::npos) << mem;
  EXPECT_NE(mem.find("COMMAND     2,656  program\n"), std::string::npos) << mem;
  EXPECT_NE(mem.find("  655,360 bytes total conventional memory\n"), std::string::npos) << mem;
  EXPECT_NE(screens[3].find("C:\\DOC>NOSUCH\nBad command or file name\n"), std::string::npos)
      << screens[3];
  // The program files are on the system drive.
  for (const auto& program : machine::builtinPrograms()) {
    EXPECT_TRUE(std::filesystem::exists(home / "state" / "zantu" / program.fileName))
        << program.fileName;
  }
  std::filesystem::remove_all(home);
}

TEST(Launcher, PromptAsksAbortRetryFailForADriveThatIsNotReady) {
  std::filesystem::path home = testsupport::makeTempFolder();
  std::filesystem::create_directories(home / "c");
  testsupport::ZantuRun run =
      testsupport::runZantu({"--drive", "C=" + (home / "c").string(), "--floppy", "A="},
                            "type DIR A:\nkey Enter\ntype r\ntype a\nscreen\n", home);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 1u) << run.out;
  EXPECT_NE(screens[0].find("C:\\>DIR A:\n\n"
                            "Not ready reading drive A\nAbort, Retry, Fail?R\n\n"
                            "Not ready reading drive A\nAbort, Retry, Fail?A\n"
                            "\nC:\\>\n"),
            std::string::npos)
      << screens[0];
  std::filesystem::remove_all(home);
}

}  // namespace
