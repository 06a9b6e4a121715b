// The tree and file panels as a user sees them, through the launcher's script front end
// on a drive C: made by each test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;

// One screen of the run: rows 1 to 25 as code points, and the attributes when dumped.
struct Screen {
  std::vector<std::u32string> rows;
  std::vector<std::vector<int>> attrs;
  // count cells from (row, col), 1-based, non-ASCII characters as '#'.
  std::string text(int row, int col, int count) const {
    std::string out;
    const std::u32string& line = rows.at(row - 1);
    for (int c = col; c < col + count; ++c) {
      char32_t ch = c - 1 < static_cast<int>(line.size()) ? line[c - 1] : U' ';
      out += ch < 128 ? static_cast<char>(ch) : '#';
    }
    return out;
  }
  char32_t at(int row, int col) const {
    const std::u32string& line = rows.at(row - 1);
    return col - 1 < static_cast<int>(line.size()) ? line[col - 1] : U' ';
  }
  // The rows from..to whose cell at col has the attribute.
  std::vector<int> rowsWithAttr(int from, int to, int col, int attr) const {
    std::vector<int> out;
    for (int r = from; r <= to; ++r) {
      if (attrs.at(r - 1).at(col - 1) == attr) out.push_back(r);
    }
    return out;
  }
};

std::u32string decode(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    out += cp;
    i += 1 + extra;
  }
  return out;
}

// Every "screen" of the output, each followed by its "attrs" when the script asked
// for both (the script below always does).
std::vector<Screen> screens(const std::string& output) {
  std::vector<Screen> out;
  std::vector<std::string> texts = testsupport::screenBlocks(output, "screen");
  std::vector<std::string> attrs = testsupport::screenBlocks(output, "attrs");
  for (size_t i = 0; i < texts.size(); ++i) {
    Screen s;
    std::istringstream lines(texts[i]);
    std::string line;
    while (std::getline(lines, line)) s.rows.push_back(decode(line));
    while (s.rows.size() < 25) s.rows.emplace_back();
    if (i < attrs.size()) {
      std::istringstream rows(attrs[i]);
      while (std::getline(rows, line)) {
        std::istringstream cells(line);
        std::vector<int> row;
        std::string cell;
        while (cells >> cell) row.push_back(std::stoi(cell, nullptr, 16));
        s.attrs.push_back(row);
      }
    }
    out.push_back(s);
  }
  return out;
}

// A drive C: folder and runs of the launcher on it. look() in a script dumps the
// screen and its attributes.
struct Scenario {
  Scenario() : home(testsupport::makeTempFolder()), c(home / "c") { fs::create_directories(c); }
  ~Scenario() {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  fs::path file(const std::string& path) {
    fs::path p = c / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "data";
    return p;
  }
  void folder(const std::string& path) { fs::create_directories(c / path); }
  // count files PREFIX001.TXT ... in a folder.
  void files(const std::string& folder, const std::string& prefix, int count) {
    for (int i = 1; i <= count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%s%03d.TXT", prefix.c_str(), i);
      file(folder + "/" + name);
    }
  }
  std::vector<Screen> run(const std::string& script, const std::string& switches = "/N") {
    result = testsupport::runZantu({"--drive", "C=" + c.string(), switches}, script, home);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return screens(result.out);
  }
  static constexpr const char* look = "screen\nattrs\n";

  fs::path home, c;
  testsupport::ZantuRun result;
};

// The file panel's list: the entry name on a row, and the row of the cursor bar.
std::string nameOnRow(const Screen& s, int row) {
  return s.text(row, 12, 8);
}
int cursorRow(const Screen& s) {
  std::vector<int> rows = s.rowsWithAttr(8, 23, 12, 0x71);
  return rows.size() == 1 ? rows[0] : -1;
}
int thumbRow(const Screen& s, int col = 76) {
  for (int r = 8; r <= 23; ++r) {
    if (s.at(r, col) == U'\u2593') return r;
  }
  return -1;
}

TEST(ZantuTreePanel, TreeLeavesOutDottedArchivedAndTooDeepDirectories) {
  Scenario s;
  s.folder("A/B/C/D/E/F/G/H/I");
  s.folder("PROJ.OLD/SUB");
  s.folder("ARCH/INNER");
  std::string archived = "0x30";
  if (setxattr((s.c / "ARCH").c_str(), "user.DOSATTRIB", archived.data(), archived.size(), 0) !=
      0) {
    GTEST_SKIP() << "the temporary folder keeps no extended attributes";
  }
  s.folder("DOS");
  std::vector<Screen> shown = s.run(std::string(Scenario::look) + "key Esc\n");
  ASSERT_EQ(shown.size(), 1u);
  const Screen& tree = shown[0];
  EXPECT_EQ(tree.text(4, 7, 3), "C:\\");
  const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(tree.text(4 + level, 7 + 5 * (level - 1) + 5, 1), names[level - 1]);
  }
  EXPECT_EQ(tree.text(13, 7, 10), "#### DOS  ");
  EXPECT_EQ(tree.text(14, 7, 60), std::string(60, ' '));  // nothing more: no I, PROJ, ARCH
  EXPECT_EQ(fs::file_size(s.c / "TREEINFO.ZTC"), 10u * 12);
  EXPECT_EQ(tree.attrs[3][7 - 1], 0x17);  // the root under the cursor
}

TEST(ZantuTreePanel, SmallTableFillsShowsTheMessageAndCachesTheFirstHundred) {
  Scenario s;
  // Directories at level 8 are stored but not searched.
  for (int i = 0; i < 120; ++i) s.folder("A/B/C/D/E/F/G/S" + std::to_string(100 + i));
  std::string script = std::string(Scenario::look);
  script += "key Left\n";  // the message, once
  script += std::string("key End\n") + Scenario::look + "key Esc\n";
  std::vector<Screen> shown = s.run(script, "/N/S");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text(14, 14, 26), "Unable to read entire disk");
  EXPECT_EQ(shown[0].text(15, 14, 26), "Not enough reserved memory");
  EXPECT_EQ(shown[0].text(17, 14, 24), "Type any key to continue");
  EXPECT_EQ(shown[1].text(21, 7 + 35 + 5, 4), "S191");  // entry 100, at the bottom row
  EXPECT_EQ(fs::file_size(s.c / "TREEINFO.ZTC"), 100u * 12);
}

TEST(ZantuTreePanel, CacheWithAPartialRecordShowsItsWholeRecords) {
  Scenario s;
  s.folder("GAMES");
  std::string cache = std::string("C:\\     ") + std::string(4, '\0') + "DOS     " +
                      std::string("\x01\x00\x00\x00", 4) + "junk";
  std::ofstream(s.c / "TREEINFO.ZTC", std::ios::binary) << cache;
  std::vector<Screen> shown = s.run(std::string(Scenario::look) + "key Esc\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text(5, 7, 10), "#### DOS  ");
  EXPECT_EQ(shown[0].text(6, 7, 10), std::string(10, ' '));
}

TEST(ZantuFilePanel, ScrollBarThumbFollowsTheCursorThroughAHundredFiles) {
  Scenario s;
  s.files("F", "F", 100);
  std::string look = Scenario::look;
  std::vector<Screen> shown = s.run("type f\nkey Enter\n" + look + "key Down\n" + look +
                                    "key End\n" + look + "key Esc\nkey Esc\n");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(thumbRow(shown[0]), 8);
  EXPECT_EQ(shown[0].at(23, 76), U'\u25BC');  // more below
  EXPECT_EQ(shown[0].at(12, 76), U'\u2592');
  EXPECT_EQ(thumbRow(shown[1]), 9);
  EXPECT_EQ(cursorRow(shown[1]), 9);
  EXPECT_EQ(thumbRow(shown[2]), 23);
  EXPECT_EQ(shown[2].at(8, 76), U'\u25B2');  // more above
  EXPECT_EQ(nameOnRow(shown[2], 23), "F100    ");
  EXPECT_EQ(shown[0].text(6, 12, 8), "C:\\F\\*.*");
}

TEST(ZantuFilePanel, PageDownThreeTimesAndPageUpFromTopFive) {
  Scenario s;
  s.files("P", "P", 40);
  std::string look = Scenario::look;
  std::string script = "type p\nkey Enter\n";
  for (int i = 0; i < 3; ++i) script += "key PgDn\n" + look;
  script += "key Home\n";
  for (int i = 0; i < 19; ++i) script += "key Down\n";
  script += look + "key PgUp\n" + look + "key Esc\nkey Esc\n";
  std::vector<Screen> shown = s.run(script);
  ASSERT_EQ(shown.size(), 5u);
  struct Expect {
    const char* firstRow;
    int cursor;
  } expected[] = {
      {"P017    ", 8}, {"P025    ", 16}, {"P025    ", 23}, {"P005    ", 23}, {"P001    ", 11}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nameOnRow(shown[i], 8), expected[i].firstRow);
    EXPECT_EQ(cursorRow(shown[i]), expected[i].cursor);
  }
}

TEST(ZantuFilePanel, LetterSearchWrapsAndStaysWhenNothingMatches) {
  Scenario s;
  for (const char* name : {"ALPHA", "APPLE", "AZURE", "BETA", "CAT"}) {
    s.file(std::string("L/") + name + ".TXT");
  }
  std::string look = Scenario::look;
  std::vector<Screen> shown =
      s.run("type l\nkey Enter\ntype a\n" + look + "type b\n" + look + "type a\n" + look +
            "type z\n" + look + "type c\n" + look + "key Esc\nkey Esc\n");
  ASSERT_EQ(shown.size(), 5u);
  const int rows[] = {9, 11, 8, 8, 12};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cursorRow(shown[i]), rows[i]) << i;
}

TEST(ZantuFilePanel, SpaceTagsInPlaceAndShiftSpaceTagsAll) {
  Scenario s;
  s.files("T", "T", 3);
  std::string look = Scenario::look;
  std::vector<Screen> shown =
      s.run("type t\nkey Enter\nkey Space\n" + look + "key Down\nkey Space\nkey Space\n" + look +
            "key Shift+Space\n" + look + "key Esc\nkey Esc\n");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text(8, 11, 5), "*T001");
  EXPECT_EQ(cursorRow(shown[0]), 8);
  EXPECT_EQ(shown[1].text(9, 11, 1), " ");  // tagged and untagged again
  EXPECT_EQ(shown[1].text(8, 11, 1), "*");
  EXPECT_EQ(cursorRow(shown[1]), 9);
  for (int row = 8; row <= 10; ++row) EXPECT_EQ(shown[2].text(row, 11, 1), "*") << row;
}

TEST(ZantuFilePanel, TwiceTheTableSizeFitsAndOneMoreIsReported) {
  for (int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    Scenario s;
    s.files("M", "M", 200 + extra);
    std::string look = Scenario::look;
    // The message box first empties the keyboard buffer: a wait lets it get to its key.
    std::string script = "type m\nkey Enter\n";
    if (extra) script += "wait 1\n";
    script += look;
    if (extra) script += "key Left\n";
    script += "key End\n" + look + "key Esc\nkey Esc\n";
    std::vector<Screen> shown = s.run(script, "/N/S");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text(14, 14, 31) == "Unable to read entire directory", extra == 1);
    EXPECT_EQ(nameOnRow(shown[1], 23), "M200    ");
    // Nothing of the message box is left between the name and the extension.
    for (int row = 8; row <= 23; ++row) EXPECT_EQ(shown[1].text(row, 20, 2), "  ") << row;
  }
}

TEST(ZantuFilePanel, HiddenReadOnlyArchivedFileOnceHiddenFilesAreListed) {
  Scenario s;
  fs::path hidden = s.file("H/SECRET.TXT");
  std::string attr = "0x23";
  if (setxattr(hidden.c_str(), "user.DOSATTRIB", attr.data(), attr.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder keeps no extended attributes";
  }
  chmod(hidden.c_str(), 0444);
  s.file("H/PLAIN.TXT");
  std::string look = Scenario::look;
  // Tab opens the filter line; Esc there opens the sort dialog, where L marks
  // "List hidden files" and Enter reads the directory again.
  std::vector<Screen> shown =
      s.run("type h\nkey Enter\n" + look + "key Tab\nkey Esc\ntype L\nkey Enter\n" + look +
            "key Esc\nkey Esc\n");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(nameOnRow(shown[0], 9), "        ");
  EXPECT_EQ(nameOnRow(shown[1], 9), "SECRET  ");
  EXPECT_EQ(shown[1].text(9, 55, 20), "  Hid, R-O, Archive ");
  EXPECT_EQ(shown[1].text(8, 55, 20), "            Archive ");
}

TEST(ZantuFilePanel, EscGoesBackToTheTreeAndEscThereEndsTheSession) {
  Scenario s;
  s.files("DOC", "D", 2);
  std::string look = Scenario::look;
  std::vector<Screen> shown =
      s.run("type d\nkey Enter\n" + look + "key Esc\n" + look + "key Esc\n" + look);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text(6, 12, 10), "C:\\DOC\\*.*");
  EXPECT_EQ(shown[1].text(6, 12, 10), std::string(10, ' '));  // the file panel is gone
  EXPECT_EQ(shown[1].text(5, 12, 3), "DOC");
  EXPECT_EQ(cursorRow(shown[1]), -1);
  EXPECT_EQ(shown[2].text(3, 1, 6), "Pop-up");  // the session has put the screen back
}

}  // namespace
