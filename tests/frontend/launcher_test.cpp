/*
 * Checks the launcher's command line and the DOS prompt behind it. Parsing is tested in two ways:
 * by calling parseLaunchOptions and looking at its result or UsageError, and by running the
 * program through runZantu and comparing its exit code and both output streams. The prompt tests
 * feed a script to such a run and read the screens it printed from standard output. Each run has a
 * home folder on disk, which the test removes afterwards.
 */
#include "frontend/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "machine/dos/programs.h"
#include "support/ordinary_user.h"
#include "support/run_zantu.h"

namespace {

using frontend::LaunchOptions;
using frontend::parseLaunchOptions;
using frontend::UsageError;

TEST(Launcher, OptionsComeBeforeZantuSwitches) {
  std::filesystem::path folder = testsupport::makeTempFolder();
  std::string f = folder.string();
  // With no arguments, drive C is the current folder, the adapter is VGA and the mouse is on.
  LaunchOptions plain = parseLaunchOptions({});
  EXPECT_EQ(plain.pc.folders.at('C'), std::filesystem::current_path().string());
  EXPECT_EQ(plain.pc.adapter, "vga");
  EXPECT_TRUE(plain.pc.mouse);
  EXPECT_FALSE(plain.zantuSwitches);

  // A value may follow its option as the next word or after "=", and a lower-case drive letter is
  // stored as a capital. The folder has to exist, since the parser refuses one that does not;
  // hence the temporary one.
  LaunchOptions full =
      parseLaunchOptions({"--drive", "c=" + f, "--drive=D=" + f, "--adapter=hercules", "--no-mouse",
                          "--script", "run.txt", "/N", "/S"});
  EXPECT_EQ(full.pc.folders.at('C'), f);
  EXPECT_EQ(full.pc.folders.at('D'), f);
  EXPECT_EQ(full.pc.adapter, "hercules");
  EXPECT_FALSE(full.pc.mouse);
  EXPECT_EQ(full.script, "run.txt");
  EXPECT_TRUE(full.zantuSwitches);
  // Each word of the tail has a space before it, the first one too, as in a DOS command tail.
  EXPECT_EQ(full.zantuTail, " /N /S");
  EXPECT_EQ(parseLaunchOptions({"/D", "-h", "/S"}).zantuTail, " /D -h /S")
      << "after the first switch the words are ZANTU's";

  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},           {"--adapter", "tandy"}, {"--drive", "C"},
      {"--drive"},           {"--no-mouse=yes"},     {"--drive", "D=" + f + "/missing"},
      {"--drive", "Z=" + f},
  };
  // These fail for different reasons: an unknown name, an unknown adapter, a drive without "=", an
  // option without its value, a value for an option that takes none, a folder that does not exist,
  // and a drive letter that is refused although its folder exists.
  for (const auto& arguments : bad) {
    EXPECT_THROW(parseLaunchOptions(arguments), UsageError) << arguments[0];
  }
  std::filesystem::remove_all(folder);
}

TEST(Launcher, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    testsupport::ZantuRun help = testsupport::runZantu({option}, "");
    EXPECT_EQ(help.exitCode, 0) << option;
    // The names come from the launcher's own table, so an option added there has to appear in the
    // help text as well.
    for (const auto& listed : frontend::launcherOptions()) {
      EXPECT_NE(help.out.find(listed.name), std::string::npos) << listed.name;
    }
    for (const char* text : {"Ctrl+Space", "EXIT", "Ctrl+]", "Exit codes: 0", "2 a bad command"}) {
      EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    std::filesystem::remove_all(help.home);
  }
  testsupport::ZantuRun version = testsupport::runZantu({"--version"}, "");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "zantu 1.0: ZANTU (version 1.0) and TOLVAK (version 1.0) on a PC model\n");
  std::filesystem::remove_all(version.home);
}

// Each bad command line: one line on stderr that names what is wrong, exit code 2.
TEST(Launcher, BadCommandLinesSayWhatIsWrongInOneLine) {
  std::filesystem::path folder = testsupport::makeTempFolder();
  std::string file = (folder / "notes.txt").string();
  // The stream is a temporary and closes at the end of the statement, so the file is complete on
  // disk before the launcher looks at it.
  std::ofstream(file) << "text";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } const cases[] = {
      {{"--colour"}, "unknown option --colour (see zantu --help)"},
      {{"-x"}, "unknown option -x (see zantu --help)"},
      {{"--drive", "C=/no/such/folder"}, "--drive C=/no/such/folder: the folder does not exist"},
      {{"--drive", "C=" + file},
       "--drive C=" + file + ": that is a file, not a folder (a disk image's name ends in .img)"},
      {{"--drive", "D=/no/disk.img"}, "--drive D=/no/disk.img: the image file does not exist"},
      {{"/E", "--script", "f"}, "--script comes after ZANTU's switches; the options go first"},
      {{"--script", "/no/such/script"}, "cannot read the script /no/such/script"},
  };
  for (const Case& c : cases) {
    testsupport::ZantuRun run = testsupport::runZantu(c.arguments, "");
    EXPECT_EQ(run.exitCode, 2) << c.message;
    // The whole of stderr is compared, so a second line or a usage text after the message would
    // fail. In the case that starts with /E, a word that is one of the launcher's own options is
    // refused after the first switch, while -h above passes into the tail.
    EXPECT_EQ(run.err, "zantu: " + c.message + "\n");
    std::filesystem::remove_all(run.home);
  }
  std::filesystem::remove_all(folder);
}

// A folder the user may not read is refused before DOS ever sees it (run as an ordinary
// user: the superuser reads everything).
TEST(Launcher, RefusesAFolderThatCannotBeRead) {
  std::filesystem::path folder = testsupport::makeTempFolder();
  std::filesystem::permissions(folder, std::filesystem::perms::none);
  // The refusal is handed out of the call as text, and "accepted" stands for the wrong outcome, so
  // the comparison below shows which of the two happened.
  std::optional<std::string> said = testsupport::saidAsOrdinaryUser([&]() -> std::string {
    try {
      parseLaunchOptions({"--drive", "C=" + folder.string()});
      return "accepted";
    } catch (const UsageError& error) {
      return error.what();
    }
  });
  std::filesystem::remove_all(folder);
  // An empty result turns into words that cannot match, so the test fails with a readable message
  // instead of throwing on a missing value.
  EXPECT_EQ(said.value_or("still the superuser"),
            "--drive C=" + folder.string() + ": the folder cannot be read (Permission denied)");
}

// The rows of a screen from the first one that starts with from.
std::string rowsFrom(const std::string& screen, const std::string& from) {
  // When the text is not found the whole screen comes back, so the failed comparison shows what
  // was there instead. The first occurrence counts, so callers pass the prompt together with its
  // command.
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
  // There is one block for each "screen" line: after DIR, after both CDs, after MEM and after
  // NOSUCH. The assertion guards the indexing below.
  ASSERT_EQ(screens.size(), 4u) << run.out;

  // File times and free space differ from run to run and host to host, so both are replaced by
  // fixed words before the exact comparison.
  std::regex stamp("\\d\\d-\\d\\d-\\d\\d +\\d+:\\d\\d[ap]"), freeBytes("[\\d,]+ bytes free");
  std::string dir = std::regex_replace(rowsFrom(screens[0], "C:\\>DIR"), stamp, "STAMP");
  dir = std::regex_replace(dir, freeBytes, "N bytes free");
  // Drops the empty rows under the prompt. On a screen of nothing but line ends the search gives
  // npos, and npos + 1 is 0, so everything is erased.
  dir.erase(dir.find_last_not_of('\n') + 1);
  // The count of 2 includes the directory DOC, while the 5 bytes are those of "hello" in
  // README.TXT alone.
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
  for (const auto* programs : {&frontend::zantuPrograms(), &machine::utilityPrograms()}) {
    for (const auto& program : *programs) {
      EXPECT_TRUE(std::filesystem::exists(home / "state" / "zantu" / program.fileName))
          << program.fileName;
    }
  }
  std::filesystem::remove_all(home);
}

TEST(Launcher, PromptAsksAbortRetryFailForADriveThatIsNotReady) {
  std::filesystem::path home = testsupport::makeTempFolder();
  std::filesystem::create_directories(home / "c");
  // "A=" with nothing after it gives a floppy drive without a disk, so reading it raises DOS's
  // critical error. The answers need no Enter: r tries again and brings the same question back,
  // and a returns to the prompt. Both are shown as capitals.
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
