// The prompt's small programs: what they say when the display cannot do what is asked,
// or the command is wrong, and what HELP lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_zantu.h"

namespace {

struct Case {
  const char* adapter;
  const char* command;
  const char* says;
};

TEST(PromptUtilities, RefuseWhatTheDisplayOrTheCommandCannotDo) {
  const Case cases[] = {
      {"vga", "MODE FOO", "Invalid parameter - FOO"},
      {"vga", "MODE CON LINES=42", "Invalid parameter - 42"},
      {"vga", "MODE CON COLS=40", "Invalid parameter - COLS=40"},
      {"vga", "MODE", "Columns=80\nLines=25"},
      {"vga", "MODE MONO", "Function not supported on this computer - MONO"},
      {"vga", "GRAPH", "Usage: GRAPH CGA|VGA|VGA256|HERC"},
      {"vga", "GRAPH HERC", "Function not supported on this computer - HERC"},
      {"vga", "DISKLOOP C:", "Invalid parameter - C:"},
      {"vga", "DISKLOOP", "DISKLOOP: no diskette drive A:"},
      {"vga", "DISKLOOP  b:  ", "DISKLOOP: no diskette drive B:"},
      {"vga", "DISKLOOP A: B:", "Invalid parameter - A: B:"},
      {"vga", "HELP", "DISKLOOP [A:|B:]  verifies diskette tracks"},
      {"ega", "MODE CON LINES=50", "Function not supported on this computer - LINES=50"},
      {"cga", "MODE CON LINES=43", "Function not supported on this computer - LINES=43"},
      {"cga", "GRAPH VGA256", "Function not supported on this computer - VGA256"},
      {"mda", "PAGE", "Function not supported on this computer - PAGE"},
      {"mda", "MODE CO80", "Function not supported on this computer - CO80"},
      {"mda", "GRAPH CGA", "Function not supported on this computer - CGA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.adapter) + ": " + c.command);
    auto run = testsupport::runZantu({"--adapter", c.adapter},
                                     std::string("type ") + c.command + "\nkey Enter\nscreen\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> screens = testsupport::screenBlocks(run.out);
    ASSERT_EQ(screens.size(), 1u) << run.out;
    EXPECT_NE(screens[0].find(c.says), std::string::npos) << screens[0];
    std::filesystem::remove_all(run.home);
  }
}

// A loop's text longer than the buffer it goes to DOS through arrives whole, where
// standard output is redirected to.
TEST(PromptUtilities, LoopTextsReachRedirectedOutputWhole) {
  std::string word(90, 'X');
  auto run = testsupport::runZantu({}, "type DISKLOOP " + word + " > OUT.TXT\nkey Enter\nscreen\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(testsupport::readWholeFile(run.home / "c" / "OUT.TXT"),
            "Invalid parameter - " + word + "\r\n");
  std::filesystem::remove_all(run.home);
}

// MODE CON LINES=43 and =50 change the rows the BIOS keeps, and MODE shows them.
TEST(PromptUtilities, ModeSetsTheLinesItIsAsked) {
  struct Lines {
    const char* adapter;
    const char* lines;
  } cases[] = {{"ega", "43"}, {"vga", "43"}, {"vga", "50"}, {"vga", "25"}};
  for (const Lines& c : cases) {
    SCOPED_TRACE(std::string(c.adapter) + " " + c.lines);
    auto run = testsupport::runZantu({"--adapter", c.adapter},
                                     std::string("type MODE CON LINES=") + c.lines +
                                         "\nkey Enter\ntype MODE CON\nkey Enter\n"
                                         "memory 0040:0084 1\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int rows = std::stoi(c.lines);
    EXPECT_NE(run.out.find("--- memory 0040:0084 1\n" + std::string(rows == 25   ? "18"
                                                                    : rows == 43 ? "2A"
                                                                                 : "31")),
              std::string::npos)
        << run.out;
    std::filesystem::remove_all(run.home);
  }
}

// The screen a script (and the terminal) shows after each mode: all rows of a taller
// text mode, 40 columns, and no text at all over Hercules graphics.
TEST(PromptUtilities, TheScreenShownFollowsTheMode) {
  // Enough DIR lines to fill any of the screens: the last row then holds the prompt.
  std::string dirs;
  for (int i = 0; i < 9; ++i) dirs += "type DIR\nkey Enter\n";
  dirs += "type DIR\n";
  struct Shown {
    const char* adapter;
    const char* command;
    std::string then;
    size_t rows;
    const char* lastRow;
  } cases[] = {
      {"vga", "MODE CON LINES=50", dirs, 50, "C:\\>DIR"},
      {"ega", "MODE CON LINES=43", dirs, 43, "C:\\>DIR"},
      {"vga", "MODE CO40", dirs, 25, "C:\\>DIR"},
      {"hercules", "GRAPH HERC", "", 1, "(not a text mode)"},
  };
  for (const Shown& c : cases) {
    SCOPED_TRACE(std::string(c.adapter) + ": " + c.command);
    auto run =
        testsupport::runZantu({"--adapter", c.adapter}, std::string("type ") + c.command +
                                                            "\nkey Enter\n" + c.then + "screen\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> screens = testsupport::screenBlocks(run.out);
    ASSERT_EQ(screens.size(), 1u) << run.out;
    std::istringstream text(screens[0]);
    std::vector<std::string> rows;
    for (std::string row; std::getline(text, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), c.rows) << screens[0];
    EXPECT_EQ(rows.back(), c.lastRow) << screens[0];
    std::filesystem::remove_all(run.home);
  }
}

}  // namespace
