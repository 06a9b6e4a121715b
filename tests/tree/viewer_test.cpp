// The text viewer called directly on a file of a listed drive C:, keys fed each time
// it waits, and one run through the launcher from the file menu.
#include "tree/viewer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "files/listing.h"
#include "files/table_fixture.h"
#include "notes/note_editor.h"
#include "screen/input.h"
#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEsc = 0x011B, kDown = 0x5000, kUp = 0x4800, kPgDn = 0x5100, kPgUp = 0x4900,
                   kHome = 0x4700, kEnd = 0x4F00, kLeft = 0x4B00, kRight = 0x4D00;

// C:\ listed, a queue of keys given one at a time once the screen stands still, and
// the screen recorded at each wait that takes a key.
struct ViewerFixture : testsupport::TableFixture {
  ViewerFixture() {
    zantu::textLine(8).assign("Type any key to continue");
    data().listing.currentFilter = 0;
    data().listing.panelDir.assign("C:\\");
    feedKeysWhenStill("the viewer");
  }
  // Lists C:\ and puts the cursor on the file, then views it with the keys (Esc last).
  void view(const std::string& fileName, std::initializer_list<uint16_t> words) {
    zantu::readDirectory(data().listing.panelDir);
    zantu::sortByName();
    data().browser.currentFile = 0;
    for (uint16_t n = 1; n <= zantu::fileCount(); ++n) {
      common::Text name = zantu::entryFileName(n);
      if (std::string(name.chars(), name.length()) == fileName) data().browser.currentFile = n;
    }
    ASSERT_NE(data().browser.currentFile, 0) << fileName;
    keyQueue.insert(keyQueue.end(), words);
    zantu::viewTextFile();
    seen.push_back(screenText());  // after the viewer closed
    EXPECT_TRUE(keyQueue.empty());
  }
  // Text row r (1 to 18) of screen k, 73 columns.
  std::string line(size_t k, int r) const { return seen.at(k).substr((5 + r - 1) * 81 + 2, 73); }
  char at(size_t k, int row, int col) const { return seen.at(k).at((row - 1) * 81 + col - 1); }
  std::string trimmed(size_t k, int r) const {
    std::string s = line(k, r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

std::string numberedLines(int count, const char* end = "\r\n") {
  std::string text;
  char buffer[16];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(buffer, sizeof buffer, "LINE%04d", i);
    text += buffer;
    text += end;
  }
  return text;
}

// The numbers of the 18 lines a screen shows (0 for a blank row).
std::vector<int> shownNumbers(const ViewerFixture& f, size_t k) {
  std::vector<int> numbers;
  for (int r = 1; r <= 18; ++r) {
    std::string s = f.trimmed(k, r);
    numbers.push_back(s.rfind("LINE", 0) == 0 ? std::stoi(s.substr(4)) : 0);
  }
  return numbers;
}

std::vector<int> range(int first, int last, int total = 18) {
  std::vector<int> numbers;
  for (int i = first; i <= last; ++i) numbers.push_back(i);
  while (static_cast<int>(numbers.size()) < total) numbers.push_back(0);
  return numbers;
}

// 600 lines of 10 bytes: 6,000 bytes, more than one buffer.
TEST(ZantuViewer, LongFileScrollsByPageAndLineToItsEndAndBack) {
  ViewerFixture f;
  f.file("LONG.TXT", numberedLines(600));
  std::vector<uint16_t> keys;
  for (int i = 0; i < 34; ++i) keys.push_back(kPgDn);  // the 34th finds nothing below
  keys.push_back(kUp);
  keys.push_back(kDown);
  keys.push_back(kHome);
  for (int i = 0; i < 500; ++i) keys.push_back(kDown);  // across the buffer's end
  keys.push_back(kEnd);
  keys.push_back(kPgUp);
  keys.push_back(kHome);
  keys.push_back(kUp);  // at the top: nothing
  keys.push_back(kEsc);
  for (uint16_t k : keys) f.keyQueue.push_back(k);
  f.view("LONG.TXT", {});
  // seen[0] opening, seen[1..34] after each PgDn, then Up, Down, Home, 500 Downs ...
  ASSERT_EQ(f.seen.size(), keys.size() + 1);
  EXPECT_EQ(shownNumbers(f, 0), range(1, 18));
  EXPECT_EQ(f.at(0, 6, 76), '\xB2');  // the thumb, no up arrow
  EXPECT_EQ(f.at(0, 23, 76), '\x1F');
  EXPECT_EQ(shownNumbers(f, 1), range(19, 36));
  EXPECT_EQ(shownNumbers(f, 33), range(595, 600));  // 1 + 33 x 18
  EXPECT_EQ(shownNumbers(f, 34), range(595, 600));  // PgDn ignored
  EXPECT_EQ(f.at(33, 23, 76), '\xB2');              // the thumb at the bottom
  EXPECT_EQ(shownNumbers(f, 35), range(594, 600));  // Up
  EXPECT_EQ(shownNumbers(f, 36), range(594, 600));  // Down: nothing follows
  EXPECT_EQ(shownNumbers(f, 37), range(1, 18));     // Home
  EXPECT_EQ(shownNumbers(f, 37 + 500), range(501, 518));
  size_t end = 37 + 500 + 1;
  EXPECT_EQ(shownNumbers(f, end), range(583, 600));  // End: the last 18 lines
  EXPECT_EQ(f.at(end, 6, 76), '\x1E');
  EXPECT_NE(f.at(end, 23, 76), '\x1F');
  EXPECT_EQ(shownNumbers(f, end + 1), range(565, 582));  // PgUp
  EXPECT_EQ(shownNumbers(f, end + 2), range(1, 18));     // Home
  EXPECT_EQ(shownNumbers(f, end + 3), range(1, 18));     // Up ignored
  // The title: the full path, centred on column 38.
  EXPECT_EQ(f.seen[0].substr(4 * 81 + 28, 19), " VIEW: C:\\LONG.TXT ");
}

TEST(ZantuViewer, PageUpFromManyPagesDownWalksBackThroughTheBuffers) {
  ViewerFixture f;
  f.file("LONG.TXT", numberedLines(2000, "\n"));  // 18,000 bytes, LF line ends
  std::vector<uint16_t> keys(40, kPgDn);
  keys.insert(keys.end(), 40, kPgUp);
  keys.push_back(kEsc);
  for (uint16_t k : keys) f.keyQueue.push_back(k);
  f.view("LONG.TXT", {});
  ASSERT_EQ(f.seen.size(), keys.size() + 1);
  EXPECT_EQ(shownNumbers(f, 40), range(721, 738));
  EXPECT_EQ(shownNumbers(f, 60), range(361, 378));
  EXPECT_EQ(shownNumbers(f, 80), range(1, 18));
}

TEST(ZantuViewer, LongLineIsCutGoingDownAndShiftsSideways) {
  ViewerFixture f;
  std::string longLine;
  for (int i = 0; i < 600; ++i) longLine += static_cast<char>('A' + i % 26);
  f.file("WIDE.TXT", longLine + "\r\nSHORT\r\n");
  std::vector<uint16_t> keys(7, kRight);  // the 7th is past 216
  keys.push_back(kLeft);
  keys.push_back(kEsc);
  for (uint16_t k : keys) f.keyQueue.push_back(k);
  f.view("WIDE.TXT", {});
  ASSERT_EQ(f.seen.size(), keys.size() + 1);
  // Pieces of 257, 257 and 86 bytes.
  EXPECT_EQ(f.line(0, 1), longLine.substr(0, 73));
  EXPECT_EQ(f.line(0, 2), longLine.substr(257, 73));
  EXPECT_EQ(f.line(0, 3), longLine.substr(514, 73));
  EXPECT_EQ(f.trimmed(0, 4), "SHORT");
  // Row 24: the thumb over the left arrow, the right mark at column 74.
  EXPECT_EQ(f.seen[0].substr(23 * 81 + 61, 13),
            std::string("\xB2") + std::string(11, '\xB1') + "\x10");
  EXPECT_EQ(f.line(1, 1), longLine.substr(36, 73));
  EXPECT_EQ(f.at(1, 24, 64), '\xB2');
  EXPECT_EQ(f.trimmed(1, 3), longLine.substr(550));  // the third piece ends with the line
  EXPECT_EQ(f.trimmed(1, 4), "");
  EXPECT_EQ(f.line(6, 1), longLine.substr(216, 41) + std::string(32, ' '));
  EXPECT_EQ(f.at(6, 24, 74), '\xB2');  // 216: the thumb covers the right end
  EXPECT_EQ(f.line(7, 1), f.line(6, 1));
  EXPECT_EQ(f.line(8, 1), longLine.substr(180, 73));
}

TEST(ZantuViewer, LineEndsControlCodesAndTheLastByte) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> rows;  // rows 1.. as shown, trailing blanks cut
  } cases[] = {
      {"NOEND.TXT", "ONE\r\nTWO", {"ONE", "TWO", ""}},
      {"CRLF.TXT", "ONE\r\n\r\nTWO\r\n", {"ONE", "", "TWO", ""}},
      {"LF.TXT", "ONE\n\nTWO\n", {"ONE", "TWO", ""}},
      {"CR.TXT", "ONE\rTWO\r", {"ONE", "TWO", ""}},
      {"TABS.TXT",
       "A\tB\x01"
       "C\r\n",
       {"A B C"}},
      {"EMPTY.TXT", "", {"", ""}},
      {"ONE.TXT", "X", {"X", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerFixture f;
    f.file(c.name, c.content);
    f.view(c.name, {kEnd, kHome, kEsc});
    for (size_t k = 0; k < f.seen.size() - 1; ++k) {
      for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(f.trimmed(k, r + 1), c.rows[r]);
    }
  }
}

TEST(ZantuViewer, EndOnASmallFileShowsTheLastLinesInFull) {
  ViewerFixture f;
  f.file("SMALL.TXT", numberedLines(30) + "Z\r\n");
  f.view("SMALL.TXT", {kEnd, kPgUp, kEsc});
  ASSERT_EQ(f.seen.size(), 4u);
  std::vector<int> expected = range(14, 30, 17);
  expected.push_back(0);
  EXPECT_EQ(shownNumbers(f, 1), expected);
  EXPECT_EQ(f.trimmed(1, 18), "Z");
  EXPECT_EQ(shownNumbers(f, 2), range(1, 18));  // less than a page above: from the top
}

// End and Down reach the last byte of a file that has no line end at its end, also
// when that line is one character after a CR LF.
TEST(ZantuViewer, EndAndDownReachTheLastByte) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<uint16_t> keys;
    std::string last;  // text row 18 after the keys
  } cases[] = {
      {"ONECHAR.TXT", numberedLines(30) + "X", {kEnd}, "X"},
      {"DOWN.TXT", numberedLines(18) + "X", {kDown}, "X"},
      {"BUFFER.TXT", numberedLines(467) + "1234567TAIL", {kEnd}, "1234567TAIL"},  // 4,681 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerFixture f;
    f.file(c.name, c.content);
    std::vector<uint16_t> keys = c.keys;
    keys.push_back(kEsc);
    for (uint16_t k : keys) f.keyQueue.push_back(k);
    f.view(c.name, {});
    ASSERT_EQ(f.seen.size(), keys.size() + 1);
    size_t k = keys.size() - 1;  // the window after the last key before Esc
    EXPECT_EQ(f.trimmed(k, 18), c.last);
    EXPECT_EQ(f.trimmed(k, 17).substr(0, 4), "LINE");
    EXPECT_EQ(f.at(k, 23, 76), '\xB2');  // the thumb at the bottom, no more to come
  }
}

TEST(ZantuViewer, RepeatedHomeAndEndOnASmallFileKeepTheViewerOpen) {
  ViewerFixture f;
  f.file("SMALL.TXT", numberedLines(40));
  std::vector<uint16_t> keys;
  for (int i = 0; i < 15; ++i) {
    keys.push_back(kEnd);
    keys.push_back(kHome);
  }
  keys.push_back(kEsc);
  for (uint16_t k : keys) f.keyQueue.push_back(k);
  f.view("SMALL.TXT", {});
  EXPECT_EQ(f.seen.size(), keys.size() + 1);
  EXPECT_EQ(shownNumbers(f, 29), range(23, 40));
  EXPECT_EQ(shownNumbers(f, 30), range(1, 18));
}

TEST(ZantuViewer, BinaryStretchWithoutLineEndsScrollsBothWays) {
  ViewerFixture f;
  std::string binary(20000, 'x');
  for (size_t i = 0; i < binary.size(); i += 7) binary[i] = '\x01';
  f.file("DATA.BIN", binary);
  std::vector<uint16_t> keys(3, kPgDn);
  keys.insert(keys.end(), 3, kPgUp);
  keys.push_back(kEnd);
  keys.push_back(kUp);
  keys.push_back(kEsc);
  for (uint16_t k : keys) f.keyQueue.push_back(k);
  f.view("DATA.BIN", {});
  ASSERT_EQ(f.seen.size(), keys.size() + 1);  // every key was read: the viewer stayed open
  std::string top = binary.substr(0, 73);
  for (char& ch : top) ch = ch < ' ' ? ' ' : ch;
  EXPECT_EQ(f.line(0, 1), top);
  EXPECT_EQ(f.line(6, 1), f.line(0, 1));  // back at the top after three pages up
  EXPECT_NE(f.at(7, 6, 76), ' ');
}

TEST(ZantuViewer, EscRestoresTheStripAndLeavesTheTitleCacheEmpty) {
  ViewerFixture f;
  f.file("A.TXT", "HELLO\r\n");
  for (int row = 5; row <= 24; ++row) zantu::putText("123456789", row, 1, 0x4E);
  zantu::putText("PANEL", 10, 20, 0x17);
  ASSERT_TRUE(zantu::setTitleCache(3, common::Text("cached")));
  f.view("A.TXT", {kEsc});
  ASSERT_EQ(f.seen.size(), 2u);
  EXPECT_EQ(f.trimmed(0, 1), "HELLO");
  for (int row = 5; row <= 24; ++row) {
    EXPECT_EQ(f.chars(0xB800, row, 1, 9), "123456789") << row;
    EXPECT_EQ(f.cell(0xB800, row, 9) >> 8, 0x4E) << row;
  }
  EXPECT_EQ(zantu::titleCache(3).length(), 0);
}

TEST(ZantuViewer, AFileThatCannotBeOpenedIsSaid) {
  ViewerFixture f;
  f.file("GONE.TXT", "x");
  zantu::readDirectory(f.data().listing.panelDir);
  fs::remove(f.driveC() / "GONE.TXT");
  f.file("OTHER.TXT", "y");
  f.keyQueue.push_back(kEsc);
  f.data().browser.currentFile = 1;
  zantu::viewTextFile();
  ASSERT_EQ(f.seen.size(), 1u);
  EXPECT_NE(f.seen[0].find("Unable to view GONE.TXT"), std::string::npos);
}

// ---- Through the launcher: Alt, V in the file list of C:\.

TEST(ZantuViewer, ViewFromTheFileMenuAndBackToTheIntactPanel) {
  fs::path home = testsupport::makeTempFolder();
  fs::create_directories(home / "c");
  {
    std::ofstream out(home / "c" / "BIG.TXT", std::ios::binary);
    out << numberedLines(1000);
  }
  std::string script =
      "key Enter\nscreen\nkey Alt\ntype v\nscreen\nkey End\nscreen\nkey Right\nscreen\n"
      "key Esc\nscreen\nkey Esc\nkey Esc\n";
  testsupport::ZantuRun run =
      testsupport::runZantu({"--drive", "C=" + (home / "c").string(), "/N"}, script, home);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 5u);
  EXPECT_NE(screens[1].find("VIEW: C:\\BIG.TXT"), std::string::npos);
  EXPECT_NE(screens[1].find("LINE0001"), std::string::npos);
  EXPECT_NE(screens[2].find("LINE1000"), std::string::npos);
  EXPECT_EQ(screens[2].find("LINE0982"), std::string::npos);
  EXPECT_NE(screens[2].find("LINE0983"), std::string::npos);
  EXPECT_EQ(screens[3].find("LINE"), std::string::npos);  // short lines shifted away
  EXPECT_EQ(screens[0], screens[4]);                      // the panel as it was before the menu
  fs::remove_all(home);
}

// A last line without a line end, seen from the file menu: on the first window, and
// after End on a file one byte longer than the buffer.
TEST(ZantuViewer, TheLastLineShowsItsLastCharacter) {
  fs::path home = testsupport::makeTempFolder();
  fs::create_directories(home / "c");
  std::ofstream(home / "c" / "A.TXT", std::ios::binary) << "one\r\ntwo\r\nhello";
  std::ofstream(home / "c" / "B.TXT", std::ios::binary) << numberedLines(467) + "1234567TAIL";
  std::string script =
      "key Enter\nkey Alt\ntype v\nscreen\nkey Esc\nkey Down\nkey Alt\ntype v\nkey End\n"
      "screen\nkey Esc\nkey Esc\nkey Esc\n";
  testsupport::ZantuRun run =
      testsupport::runZantu({"--drive", "C=" + (home / "c").string(), "/N"}, script, home);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_NE(screens[0].find("VIEW: C:\\A.TXT"), std::string::npos) << screens[0];
  EXPECT_NE(screens[0].find("hello "), std::string::npos) << screens[0];
  EXPECT_NE(screens[1].find("VIEW: C:\\B.TXT"), std::string::npos) << screens[1];
  EXPECT_NE(screens[1].find("1234567TAIL "), std::string::npos) << screens[1];
  fs::remove_all(home);
}

}  // namespace
