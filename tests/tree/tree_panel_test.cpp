#include "tree/tree_panel.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files/browser.h"
#include "files/table_fixture.h"
#include "machine/drives/host_folder_drive.h"
#include "screen/input.h"
#include "support/joined.h"
#include "support/run_zantu.h"
#include "tree/tree_model.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kBackspace = 0x0E08, kDel = 0x5300;

std::string str(const common::Text& text) {
  return std::string(text.chars(), text.length());
}

std::string currentDir(const char* drive = "") {
  return str(zantu::currentDirectory(common::Text(drive)));
}

// Drive C: with the tree loaded, and keys that reach the program each time it really
// waits for one. A box first empties the keyboard buffer, which also asks for input,
// so a key is handed over at every second look; before each, the screen's message
// box rows are noted, so a test can see what was shown.
struct Panel : testsupport::TableFixture {
  Panel() {
    data().session.cursorBottomLine = 15;
    zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    onIdle = [this] { supply(); };
  }
  void keys(std::initializer_list<uint16_t> words) { queue.insert(queue.end(), words); }
  void type(const std::string& text) {
    for (char c : text) queue.push_back(static_cast<uint8_t>(c));
  }
  void supply() {
    std::string box;
    for (int row = 13; row <= 17; ++row) box += chars(0xB800, row, 14, 46) + "|";
    if (shown.empty() || shown.back() != box) shown.push_back(box);
    if (++looks < 2) return;
    looks = 0;
    if (queue.empty()) {
      if (++starved > 1000) throw machine::Fault("the program waits for a key");
      return;
    }
    pc.keyboard->store(queue.front());
    queue.pop_front();
  }
  // True when some box showed this text at the start of line n (1 to 5).
  bool saw(int n, const std::string& text) const {
    for (const std::string& box : shown) {
      if (box.compare(static_cast<size_t>(n - 1) * 47, text.size(), text) == 0) return true;
    }
    return false;
  }
  void load() {
    zantu::loadTree();
    data().tree.currentTreeEntry = 1;
  }
  int16_t entryOf(const std::string& path) {
    for (uint16_t i = 1; i <= zantu::treeEntryCount(); ++i) {
      if (str(zantu::treePath(i)) == path) return static_cast<int16_t>(i);
    }
    return 0;
  }
  size_t beeps() { return pc.machine.takeBeeps().size(); }
  void writeCache() { std::ofstream(driveC() / "TREEINFO.ZTC") << "stale"; }
  bool cacheExists() { return fs::exists(driveC() / "TREEINFO.ZTC"); }

  std::deque<uint16_t> queue;
  std::vector<std::string> shown;
  int looks = 0, starved = 0;
};

TEST(ZantuTreeCommands, MakeDirectoryCreatesTheUpperCaseNameAndDropsTheCache) {
  Panel p;
  p.folder("DOC");
  p.load();
  p.writeCache();
  p.type("new");
  p.keys({kEnter});
  EXPECT_TRUE(zantu::directoryCommand(zantu::treeItemMake, 1));
  EXPECT_TRUE(fs::is_directory(p.driveC() / "NEW"));
  EXPECT_FALSE(p.cacheExists());
  EXPECT_TRUE(p.saw(1, "MAKE a new directory ?"));
  EXPECT_TRUE(p.saw(5, "Type <Enter> to confirm/accept"));
  // The parent on line 3, the name typed right after it (column 17).
  EXPECT_TRUE(p.saw(3, "C:\\NEW "));
  p.load();
  EXPECT_NE(p.entryOf("C:\\NEW\\"), 0);

  // Under a subdirectory the name follows the parent's path.
  p.type("a.b*c d");  // dot, asterisk and blank only beep
  p.keys({kEnter});
  EXPECT_TRUE(zantu::directoryCommand(zantu::treeItemMake, p.entryOf("C:\\DOC\\")));
  EXPECT_TRUE(fs::is_directory(p.driveC() / "DOC" / "ABCD"));
  EXPECT_EQ(p.beeps(), 3u);
}

TEST(ZantuTreeCommands, MakeDirectoryFailuresAndCancelsLeaveTheTree) {
  Panel p;
  p.folder("DOC");
  p.load();
  p.writeCache();
  // A name already taken.
  p.type("doc");
  p.keys({kEnter, kEnter});
  EXPECT_FALSE(zantu::directoryCommand(zantu::treeItemMake, 1));
  EXPECT_TRUE(p.saw(2, "Access denied"));
  EXPECT_TRUE(p.saw(4, "Directory already exists"));
  EXPECT_TRUE(p.saw(5, "Type any key to continue"));
  EXPECT_EQ(p.beeps(), 1u);
  EXPECT_TRUE(p.cacheExists());
  // Esc, and Enter on an empty name, end silently.
  p.type("x");
  p.keys({kEsc});
  EXPECT_FALSE(zantu::directoryCommand(zantu::treeItemMake, 1));
  p.keys({kEnter});
  EXPECT_FALSE(zantu::directoryCommand(zantu::treeItemMake, 1));
  EXPECT_FALSE(fs::exists(p.driveC() / "X"));
  EXPECT_EQ(p.beeps(), 0u);
  // Backspace at the start of the field shows the same prompt again.
  p.shown.clear();
  p.keys({kBackspace});
  p.type("y");
  p.keys({kEnter});
  EXPECT_TRUE(zantu::directoryCommand(zantu::treeItemMake, 1));
  EXPECT_TRUE(fs::is_directory(p.driveC() / "Y"));
  EXPECT_TRUE(p.saw(3, "C:\\Y"));
}

TEST(ZantuTreeCommands, RemoveDirectoryAsksAndRefusesOccupiedOrCurrentOnes) {
  Panel p;
  p.folder("EMPTY");
  p.folder("BUSY");
  p.file("BUSY/A.TXT");
  p.folder("HERE");
  p.load();
  p.writeCache();
  // Any key but Enter cancels.
  p.keys({'y'});
  EXPECT_FALSE(zantu::directoryCommand(zantu::treeItemRemove, p.entryOf("C:\\EMPTY\\")));
  EXPECT_TRUE(fs::exists(p.driveC() / "EMPTY"));
  EXPECT_TRUE(p.saw(1, "REMOVE this directory ?"));
  EXPECT_TRUE(p.saw(3, "C:\\EMPTY "));  // shown without its final backslash
  p.keys({kEnter});
  EXPECT_TRUE(zantu::directoryCommand(zantu::treeItemRemove, p.entryOf("C:\\EMPTY\\")));
  EXPECT_FALSE(fs::exists(p.driveC() / "EMPTY"));
  EXPECT_FALSE(p.cacheExists());
  EXPECT_EQ(p.beeps(), 0u);

  p.writeCache();
  ASSERT_EQ(zantu::changeDirectory(common::Text("C:\\HERE")), 0);
  for (const char* path : {"C:\\BUSY\\", "C:\\HERE\\", "C:\\"}) {
    SCOPED_TRACE(path);
    p.shown.clear();
    p.keys({kEnter, kEnter});
    EXPECT_FALSE(zantu::directoryCommand(zantu::treeItemRemove, p.entryOf(path)));
    EXPECT_TRUE(p.saw(2, "Access denied"));
    EXPECT_TRUE(p.saw(4, "Unable to REMOVE current/occupied directory"));
    EXPECT_EQ(p.beeps(), 1u);
  }
  EXPECT_TRUE(fs::exists(p.driveC() / "BUSY" / "A.TXT"));
  EXPECT_TRUE(fs::exists(p.driveC() / "HERE"));
  EXPECT_TRUE(p.cacheExists());
}

TEST(ZantuTreeCommands, RenameDirectoryEditsTheLastName) {
  Panel p;
  p.folder("DOC/OLD");
  p.folder("DOC/TAKEN");
  p.file("DOC/OLD/KEEP.TXT", "kept");
  p.load();
  p.writeCache();
  // The field holds OLD, right after C:\DOC\: delete it and type the new name.
  p.keys({kDel, kDel, kDel});
  p.type("new");
  p.keys({kEnter});
  EXPECT_TRUE(zantu::directoryCommand(zantu::treeItemRename, p.entryOf("C:\\DOC\\OLD\\")));
  EXPECT_TRUE(p.saw(1, "RENAME the following directory ?"));
  EXPECT_TRUE(p.saw(3, "C:\\DOC\\OLD "));
  EXPECT_EQ(testsupport::readWholeFile(p.driveC() / "DOC" / "NEW" / "KEEP.TXT"), "kept");
  EXPECT_FALSE(p.cacheExists());

  p.load();
  p.writeCache();
  struct Case {
    std::string entry, cwd, line4;
  } cases[] = {
      {"C:\\DOC\\NEW\\", "C:\\", "Directory already exists"},  // TAKEN is there
      {"C:\\DOC\\", "C:\\DOC\\NEW", "Unable to RENAME current directory"},
      {"C:\\DOC\\NEW\\", "C:\\DOC\\NEW", "Unable to RENAME current directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry + " from " + c.cwd);
    ASSERT_EQ(zantu::changeDirectory(common::Text(c.cwd.c_str())), 0);
    p.shown.clear();
    p.keys({kDel, kDel, kDel, kDel, kDel});
    p.type("taken");
    p.keys({kEnter, kEnter});
    EXPECT_FALSE(zantu::directoryCommand(zantu::treeItemRename, p.entryOf(c.entry)));
    EXPECT_TRUE(p.saw(2, "Access denied"));
    EXPECT_TRUE(p.saw(4, c.line4));
    EXPECT_EQ(p.beeps(), 1u);
  }
  EXPECT_TRUE(fs::is_directory(p.driveC() / "DOC" / "NEW"));
  EXPECT_TRUE(fs::is_directory(p.driveC() / "DOC" / "TAKEN"));
  EXPECT_TRUE(p.cacheExists());
  // The root has no name to give: only a beep.
  EXPECT_FALSE(zantu::directoryCommand(zantu::treeItemRename, 1));
  EXPECT_EQ(p.beeps(), 1u);
}

TEST(ZantuTreeCommands, MenuItemsRefusedByTheModeOnlyBeep) {
  Panel p;
  p.folder("DOC");
  p.load();
  p.writeCache();
  struct Case {
    int16_t mode;
    bool moving;
    char letter;
  } cases[] = {
      {zantu::browseTarget, false, 'N'},
      {zantu::browseTarget, false, 'X'},
      {zantu::browseTarget, true, 'D'},
      {zantu::browseTree, true, 'D'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    p.data().treePanel.choosingMoveTarget = c.moving ? -1 : 0;
    p.type(std::string(1, c.letter));
    EXPECT_EQ(zantu::treeMenu(c.mode, p.entryOf("C:\\DOC\\")), 0);
    EXPECT_EQ(p.beeps(), 1u);
    EXPECT_TRUE(p.queue.empty());
  }
  EXPECT_EQ(currentDir("C:"), "C:\\");
  p.data().treePanel.choosingMoveTarget = 0;
  // Format left with Esc at its drive prompt, and Esc in the menu: neither touches the tree.
  p.keys({'f', kEsc});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTree, 1), 0);
  p.keys({kEsc});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTarget, 1), 0);
  EXPECT_TRUE(p.cacheExists());
  EXPECT_EQ(p.beeps(), 0u);
  // The menu's items and its place.
  p.keys({kEsc});
  p.onIdle = [&] {
    if (p.chars(0xB800, 8, 30, 9) == " Drive . ") p.supply();
  };
  zantu::treeMenu(zantu::browseTree, 1);
  const char* items[] = {" Drive . ",
                         " Format  diskette . ",
                         " Make   directory . ",
                         " reName directory . ",
                         " Remove directory . ",
                         " reScan tree ",
                         " chdir and eXit "};
  for (int k = 0; k < 7; ++k) {
    std::string item = items[k];
    EXPECT_EQ(p.chars(0xB800, 8 + k, 30, static_cast<int>(item.size())), item);
  }
}

TEST(ZantuTreeCommands, RescanAndMenuResults) {
  Panel p;
  p.folder("DOC");
  p.load();
  p.writeCache();
  p.keys({'s'});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTarget, 1), -1);
  EXPECT_FALSE(p.cacheExists());
  p.keys({'m'});
  p.type("tmp");
  p.keys({kEnter});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTarget, 1), -1);  // make is allowed when choosing
  p.keys({'r', kEnter, kEnter});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTree, 1), 0);  // the root is not removed
  EXPECT_TRUE(fs::is_directory(p.driveC() / "TMP"));
}

TEST(ZantuTreeCommands, ChdirAndExitMakesTheEntryCurrentInDos) {
  Panel p;
  p.folder("DOC/LETTERS");
  p.folder("A");
  fs::path d = p.home / "d";
  fs::create_directories(d / "GAMES");
  p.pc.dos->mount('D', std::make_shared<machine::HostFolderDrive>(d, false));
  p.load();
  p.keys({'x'});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTree, p.entryOf("C:\\DOC\\LETTERS\\")), 1);
  EXPECT_EQ(currentDir(), "C:\\DOC\\LETTERS");

  // A directory gone since the tree was read is reported and changes nothing.
  int16_t gone = p.entryOf("C:\\A\\");
  fs::remove(p.driveC() / "A");
  p.keys({'x', kEnter});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTree, gone), 0);
  EXPECT_TRUE(p.saw(2, "Directory does not exist"));
  EXPECT_EQ(currentDir(), "C:\\DOC\\LETTERS");

  // On another drive it selects that drive too.
  p.data().tree.treeDrive.assign("D:");
  p.load();
  p.keys({'x'});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTree, p.entryOf("D:\\GAMES\\")), 1);
  EXPECT_EQ(currentDir(), "D:\\GAMES");
}

TEST(ZantuTreeCommands, DrivePromptRetriesUntilADriveAnswersOrEsc) {
  Panel p;
  fs::path d = p.home / "d";
  fs::create_directories(d / "GAMES");
  p.pc.dos->mount('D', std::make_shared<machine::HostFolderDrive>(d, false));
  // Q is no drive: its letter is echoed, the drive is not ready, and the prompt returns.
  p.keys({'q', kEnter, kEsc});
  EXPECT_FALSE(zantu::selectDrive());
  EXPECT_EQ(str(p.data().tree.treeDrive), "C:");
  EXPECT_TRUE(p.saw(3, "Type drive letter: "));
  EXPECT_TRUE(p.saw(2, "Q:"));
  EXPECT_TRUE(p.saw(4, "Drive is not ready"));
  EXPECT_EQ(p.beeps(), 1u);
  // A key that is no letter only beeps; then d.
  p.keys({'1', 'd'});
  EXPECT_TRUE(zantu::selectDrive());
  EXPECT_EQ(str(p.data().tree.treeDrive), "D:");
  EXPECT_EQ(p.beeps(), 1u);
  // Through the menu: the drive changed, so the tree is to be reloaded.
  p.keys({'d', 'c'});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTree, 1), -1);
  EXPECT_EQ(str(p.data().tree.treeDrive), "C:");
  p.keys({'d', kEsc});
  EXPECT_EQ(zantu::treeMenu(zantu::browseTree, 1), 0);
}

// ---- Through the launcher, as a user sees it.

// A home whose drive C: the test fills before running the script in it.
struct Scenario {
  Scenario() : home(testsupport::makeTempFolder()), c(home / "c") { fs::create_directories(c); }
  ~Scenario() {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  std::vector<std::string> run(const std::vector<std::string>& arguments,
                               const std::string& script) {
    result = testsupport::runZantu(arguments, script, home);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return testsupport::screenBlocks(result.out);
  }
  fs::path home, c;
  testsupport::ZantuRun result;
};

bool has(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

TEST(ZantuTreeCommandsScenario, MakeAndRemoveDirectoriesFromTheTreeMenu) {
  Scenario s;
  fs::create_directories(s.c / "BUSY");
  std::ofstream(s.c / "BUSY" / "KEEP.TXT") << "kept";
  fs::create_directories(s.c / "EMPTY");
  std::vector<std::string> screens =
      s.run({"/N"},
            "key Alt\nscreen\ntype m\ntype new\nscreen\nkey Enter\nscreen\n"
            "type E\nkey Alt\ntype r\nscreen\nkey Enter\nscreen\n"
            "type B\nkey Alt\ntype r\nkey Enter\nscreen\nkey Enter\nscreen\nkey Esc\n");
  ASSERT_EQ(screens.size(), 7u) << s.result.out << s.result.err;
  EXPECT_TRUE(has(screens[0], " reName directory . ")) << screens[0];
  EXPECT_TRUE(has(screens[1], "MAKE a new directory ?")) << screens[1];
  EXPECT_TRUE(has(screens[1], "C:\\NEW")) << screens[1];
  // The new directory is in the tree and on the host.
  EXPECT_TRUE(has(screens[2], " NEW ")) << screens[2];
  EXPECT_TRUE(fs::is_directory(s.c / "NEW"));
  EXPECT_TRUE(has(screens[3], "REMOVE this directory ?")) << screens[3];
  EXPECT_TRUE(has(screens[3], "C:\\EMPTY")) << screens[3];
  EXPECT_FALSE(has(screens[4], "EMPTY")) << screens[4];
  EXPECT_FALSE(fs::exists(s.c / "EMPTY"));
  EXPECT_TRUE(has(screens[5], "Access denied")) << screens[5];
  EXPECT_TRUE(has(screens[5], "Unable to REMOVE current/occupied directory")) << screens[5];
  EXPECT_TRUE(has(screens[6], " BUSY ")) << screens[6];
  EXPECT_EQ(testsupport::readWholeFile(s.c / "BUSY" / "KEEP.TXT"), "kept");
}

// The tree's rows after End, where rows of a deep chain were drawn before: each row is
// its connectors and name, then blanks up to the scroll bar.
TEST(ZantuTreeCommandsScenario, EveryCellOfATreeRowIsWritten) {
  Scenario s;
  fs::path chain = s.c;
  for (int level = 1; level <= 10; ++level)
    chain /= testsupport::joined("LEVEL", std::to_string(level));
  fs::create_directories(chain);
  for (int i = 1; i <= 40; ++i)
    fs::create_directories(s.c / "WIDE" / testsupport::joined("W", std::to_string(i)));
  std::vector<std::string> screens = s.run({"/N"}, "key End\nscreen\nkey Esc\n");
  ASSERT_EQ(screens.size(), 1u) << s.result.out << s.result.err;
  std::istringstream rows(screens[0]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(rows, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 21u);
  const std::regex treeRow(
      "  \u2551   ((\u2502| )    )*(\u251C|\u2514)\u2500\u2500\u2500 [A-Z0-9]{1,8} +"
      "(\u2592|\u2593|\u25B2|\u25BC)");
  for (int row = 4; row <= 21; ++row) {
    EXPECT_TRUE(std::regex_match(lines[row - 1], treeRow)) << lines[row - 1];
  }
  EXPECT_TRUE(has(lines[20], "\u2514\u2500\u2500\u2500 W9 ")) << lines[20];
}

// With /S the table holds the root and 99 directories: 99 fill it without a word,
// the hundredth is left out and said, once.
TEST(ZantuTreeCommandsScenario, TableFullIsSaidOnlyWhenADirectoryIsLeftOut) {
  for (int directories : {99, 100}) {
    SCOPED_TRACE(directories);
    Scenario s;
    for (int i = 1; i <= directories; ++i)
      fs::create_directories(s.c / testsupport::joined("D", std::to_string(i)));
    std::vector<std::string> screens = s.run({"/N/S"}, "screen\nkey Left\nscreen\nkey Esc\n");
    ASSERT_EQ(screens.size(), 2u) << s.result.out << s.result.err;
    EXPECT_EQ(has(screens[0], "Unable to read entire disk"), directories == 100) << screens[0];
    EXPECT_FALSE(has(screens[1], "Unable to read entire disk")) << screens[1];
    EXPECT_TRUE(has(screens[1], " D1 ")) << screens[1];
    EXPECT_EQ(fs::file_size(s.c / "TREEINFO.ZTC"), 100u * 12);
  }
}

TEST(ZantuTreeCommandsScenario, ChdirAndExitLeavesThePromptInTheChosenDirectory) {
  Scenario s;
  fs::create_directories(s.c / "DOC" / "LETTERS");
  fs::create_directories(s.c / "GAMES");
  std::vector<std::string> screens =
      s.run({},
            "key Ctrl+Space\ntype L\nkey Alt\ntype x\nkey Enter\nscreen\n"
            "key Ctrl+Space\nscreen\nkey Esc\n");
  ASSERT_EQ(screens.size(), 2u) << s.result.out << s.result.err;
  EXPECT_TRUE(has(screens[0], "C:\\DOC\\LETTERS>")) << screens[0];
  EXPECT_FALSE(has(screens[0], "\u2550 ZANTU \u2550")) << screens[0];  // the pop-up is gone
  // The next pop-up opens on the directory that is now current.
  EXPECT_TRUE(has(screens[1], "\u2550 ZANTU \u2550")) << screens[1];
  EXPECT_TRUE(has(screens[1], " LETTERS ")) << screens[1];
}

}  // namespace
