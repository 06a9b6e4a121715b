// The note editor: the layout of a note on its eight lines, the editing keys, saving
// a note as a new record, and the whole road through the launcher: Ins on a file,
// a typed note, Esc, the file shown bright and the note shown again next time.
#include "notes/note_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "files/table_fixture.h"
#include "notes/data_file_commands.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "screen/input_fixture.h"
#include "support/joined.h"
#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;
using testsupport::charWord;

// The file table of C:\DOC\ and a queue of keys, one each time the program waits.
struct EditorFixture : testsupport::TableFixture {
  EditorFixture() {
    data().session.cursorBottomLine = 15;
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    folder("DOC");
    for (const char* name : {"A.TXT", "README.TXT", "ZED"}) file("DOC/" + std::string(name));
    data().listing.panelDir.assign("C:\\DOC\\");
    onIdle = [this] {
      if (events.empty()) {
        if (++idle > 100000) throw machine::Fault("the program waits for input");
        return;
      }
      idle = 0;
      uint16_t word = events.front();
      events.pop_front();
      pc.keyboard->store(word);
    };
  }
  void keys(std::initializer_list<uint16_t> words) { events.insert(events.end(), words); }
  void type(const std::string& text) {
    for (char c : text) events.push_back(charWord(c));
  }
  void index() {
    zantu::readDirectory(data().listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(data().listing.panelDir);
    zantu::loadNoteTitles(true);
  }
  std::string dataFile() { return testsupport::readWholeFile(driveC() / "DOC" / "DOC.NTZ"); }
  // Edits text in a window at the position of the browser's first row.
  std::string edit(const std::string& start) {
    zantu::openNoteWindow(false);
    common::Text text(start.c_str());
    zantu::noteEditor(text);
    zantu::closeNoteWindow();
    return std::string(text.chars(), text.length());
  }
  int beeps() { return static_cast<int>(pc.machine.takeBeeps().size()); }

  std::deque<uint16_t> events;
  int idle = 0;
};

constexpr uint16_t kEnter = testsupport::kEnterWord, kEsc = testsupport::kEscWord,
                   kBack = testsupport::kBackspaceWord, kLeft = testsupport::kLeftWord,
                   kDel = testsupport::kDelWord, kIns = testsupport::kInsWord;

struct LayoutCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;  // window lines 1, 2, ... as shown (32 columns)
  std::vector<uint16_t> starts;    // lineStart(1), lineStart(2), ...
};

TEST(ZantuNoteEditor, LayoutWrapsAtBlanksBreaksAndLongWords) {
  auto pad = [](std::string s) { return s + std::string(32 - s.size(), ' '); };
  const LayoutCase cases[] = {
      {"a 40-character word is cut at 32",
       std::string(40, 'a'),
       {std::string(32, 'a'), pad(std::string(8, 'a'))},
       {33, 41}},
      {"a blank at column 25 ends the line",
       std::string(24, 'a') + " " + std::string(20, 'b'),
       {pad(std::string(24, 'a') + " "), pad(std::string(20, 'b'))},
       {26, 46}},
      {"a blank at column 33 makes a 33-character line",
       std::string(32, 'a') + " bbb",
       {std::string(32, 'a'), pad("bbb")},
       {34, 37}},
      {"a blank before column 23 is no wrap point",
       std::string(21, 'a') + " " + std::string(20, 'b'),
       {std::string(21, 'a') + " " + std::string(10, 'b'), pad(std::string(10, 'b'))},
       {33, 43}},
      {"character 255 breaks the line and shows as a blank",
       "ab\xFF"
       "cd",
       {pad("ab "), pad("cd")},
       {4, 6}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorFixture f;
    zantu::showNoteText(common::Text(c.text.c_str()), 1, 8, 30, 0x17);
    for (size_t k = 0; k < c.lines.size(); ++k) {
      EXPECT_EQ(f.chars(0xB800, 9 + static_cast<int>(k), 32, 32), c.lines[k]) << "line " << k + 1;
      EXPECT_EQ(zantu::lineStart(static_cast<uint16_t>(k + 1)), c.starts[k]) << "line " << k + 1;
    }
    EXPECT_EQ(zantu::lineStart(static_cast<uint16_t>(c.lines.size() + 1)), 0);
  }
}

struct EditCase {
  const char* name;
  std::string start;
  std::function<void(EditorFixture&)> keys;
  std::string result;
};

TEST(ZantuNoteEditor, EditingKeys) {
  const EditCase cases[] = {
      {"Enter stores character 255", " ",
       [](EditorFixture& f) { f.type("Hello"), f.keys({kEnter}), f.type("world"); },
       "Hello\xFFworld"},
      {"typing past column 32 wraps in the order typed", " ",
       [](EditorFixture& f) { f.type("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"); },
       "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"},
      {"typing past column 32 wraps at the last blank", " ",
       [](EditorFixture& f) { f.type("aaaa bbbb cccc dddd eeee ffff gXYZ123"); },
       "aaaa bbbb cccc dddd eeee ffff gXYZ123"},
      {"Backspace removes the character before the cursor", " ",
       [](EditorFixture& f) { f.type("abc"), f.keys({kBack}); }, "ab"},
      {"Del removes the character under the cursor", " ",
       [](EditorFixture& f) {
         f.type("abc"), f.keys({kLeft, kLeft, kDel});
       },
       "ac"},
      {"overtype replaces, but appends on the last character", "xyz ",
       [](EditorFixture& f) { f.keys({kIns}), f.type("abcd"); }, "abcd"},
      {"deleting everything leaves no note", "ab",
       [](EditorFixture& f) {
         f.keys({kDel, kDel, kDel});
       },
       ""},
      {"leading blanks stay, trailing ones go", " ", [](EditorFixture& f) { f.type("  hi  "); },
       "  hi"},
      {"Right past the end of the text adds blanks", "ab",
       [](EditorFixture& f) {
         f.keys({testsupport::kRightWord, testsupport::kRightWord, testsupport::kRightWord});
         f.type("c");
       },
       "ab c"},
      {"Down moves to the next line",
       "ab\xFF"
       "cd",
       [](EditorFixture& f) {
         f.keys({testsupport::kDownWord});
         f.type("X");
       },
       "ab\xFF"
       "Xcd"},
      {"text pushed past line 8 is dropped",
       "a\xFF"
       "a\xFF"
       "a\xFF"
       "a\xFF"
       "a\xFF"
       "a\xFF"
       "a\xFF"
       "bbbb",
       [](EditorFixture& f) { f.keys({kEnter}); },
       "\xFF"
       "a\xFF"
       "a\xFF"
       "a\xFF"
       "a\xFF"
       "a\xFF"
       "a\xFF"
       "a\xFF"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorFixture f;
    c.keys(f);
    f.keys({kEsc});
    EXPECT_EQ(f.edit(c.start), c.result);
    EXPECT_EQ(f.beeps(), 0);
  }
}

// Every way out of the damage dialog leaves positions that name records of the file as
// it is: a note written next is a live record, and one that was kept is edited, not
// overwritten unseen. The whole records before the damage stay also when they are
// under 1 % of the file; a file kept damaged is closed until Ins offers the cut again.
TEST(ZantuNoteEditor, NoteWrittenAfterTheDamageDialogIsALiveRecord) {
  const std::string a = "A       TXT\r\nnote a\r\n", damage = "README  TX\r\nbroken\r\n";
  struct Case {
    const char* name;
    size_t filler;
    std::vector<uint16_t> keys;  // the dialog at the index, then the editor's
    std::string after;           // the data file after the note of A.TXT
  } cases[] = {
      {"cut",
       30,
       {kEnter, 'X', kEsc},
       testsupport::joined("*", a.substr(1), "A       TXT\r\nXnote a\r\n")},
      {"cut under 1 %",
       3000,
       {kEnter, 'n', 'e', 'w', kEsc},
       testsupport::joined("*", a.substr(1), "A       TXT\r\nnewnote a\r\n")},
      {"kept, then cut at Ins",
       30,
       {kEsc, kEnter, 'X', kEsc},
       testsupport::joined("*", a.substr(1), "A       TXT\r\nXnote a\r\n")},
      {"kept twice", 30, {kEsc, kEsc}, testsupport::joined(a, damage, std::string(30, 'x'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorFixture f;
    f.file("DOC/DOC.NTZ", a + damage + std::string(c.filler, 'x'));
    f.events.assign(c.keys.begin(), c.keys.end());
    f.data().browser.currentFile = 1;
    f.index();
    f.data().browser.currentFile = f.keyedEntry("A       TXT");
    zantu::editNote();
    EXPECT_EQ(f.dataFile(), c.after);
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);
  }
}

// A new note starts as one blank; that blank makes no room of its own: 255 characters
// fit and the 256th beeps.
TEST(ZantuNoteEditor, TheLongestNoteHas255Characters) {
  EditorFixture f;
  f.type(std::string(256, 'x'));
  f.keys({kEsc});
  EXPECT_EQ(f.edit(" "), std::string(255, 'x'));
  EXPECT_EQ(f.beeps(), 1);
}

TEST(ZantuNoteEditor, TypingOnLineEightColumn32BeepsAndTheWindowIsPutBack) {
  EditorFixture f;
  std::string before = f.chars(0xB800, 8, 28, 40);
  for (int i = 0; i < 7; ++i) f.keys({kEnter});
  f.type(std::string(33, 'x'));
  f.keys({kEsc});
  std::string text = f.edit(" ");
  EXPECT_EQ(text, std::string(7, '\xFF') + std::string(31, 'x'));
  EXPECT_EQ(f.beeps(), 2);
  EXPECT_EQ(f.chars(0xB800, 8, 28, 40), before);
}

TEST(ZantuNoteEditor, EscSavesANewRecordAndMarksTheOldOne) {
  EditorFixture f;
  std::string old = "README  TXT\r\nold note\r\n";
  f.file("DOC/DOC.NTZ", old);
  f.index();
  uint16_t readme = f.keyedEntry("README  TXT");
  // Not cached: the editor starts from the text in the data file.
  zantu::clearNoteLinks(false);
  zantu::emptyTitleCache();
  f.data().browser.currentFile = readme;
  f.type("X");
  f.keys({kEsc});
  zantu::editNote();
  std::string expected = testsupport::joined("*", old.substr(1), "README  TXT\r\nXold note\r\n");
  EXPECT_EQ(f.dataFile(), expected);
  zantu::FileEntry e = zantu::fileEntry(readme);
  EXPECT_EQ(e.notePosition(), old.size() + 14);
  ASSERT_NE(e.titleSlot, 0);
  EXPECT_TRUE(zantu::titleCache(e.titleSlot).equals("Xold note"));
  EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);

  // Esc without typing on a file without a note: an empty record, still no note.
  uint16_t zed = f.keyedEntry("ZED        ");
  f.data().browser.currentFile = zed;
  f.keys({kEsc});
  zantu::editNote();
  EXPECT_EQ(f.dataFile(), expected + "ZED        \r\n\r\n");
  EXPECT_EQ(zantu::fileEntry(zed).notePosition(), 0u);
  EXPECT_EQ(zantu::fileEntry(zed).titleSlot, 0);

  // The next index agrees.
  f.index();
  EXPECT_EQ(zantu::fileEntry(readme).notePosition(), old.size() + 14);
  EXPECT_EQ(zantu::fileEntry(zed).notePosition(), 0u);
  EXPECT_EQ(f.data().notes.garbageNoteCount, 2u);  // the marked record and the empty one

  // Deleting every character deletes the note.
  f.data().browser.currentFile = readme;
  for (int i = 0; i < 10; ++i) f.keys({kDel});
  f.keys({kEsc});
  zantu::editNote();
  EXPECT_EQ(zantu::fileEntry(readme).notePosition(), 0u);
  EXPECT_EQ(zantu::fileEntry(readme).titleSlot, 0);
  f.index();
  EXPECT_EQ(zantu::fileEntry(readme).notePosition(), 0u);
}

// Ins after Close opens the directory's default data file again (creating it when
// missing) and reads its notes first: the editor starts from the note the file has
// there, the other files show theirs again, and the file under the cursor stays there
// whatever the list's order.
TEST(ZantuNoteEditor, InsAfterCloseReadsTheDefaultDataFileBeforeEditing) {
  for (int16_t order : {zantu::sortName, zantu::sortExtension}) {
    SCOPED_TRACE(order);
    EditorFixture f;
    std::string old = "README  TXT\r\nold note\r\n", alpha = "A       TXT\r\nalpha\r\n";
    f.file("DOC/DOC.NTZ", old + alpha);
    f.index();
    f.data().listing.sortOrder = order;
    if (order == zantu::sortExtension) zantu::sortByExtension();
    zantu::closeDataFile();
    uint16_t readme = f.keyedEntry("README  TXT");
    f.data().browser.currentFile = readme;
    f.type("X");
    f.keys({kEsc});
    zantu::editNote();
    EXPECT_EQ(f.dataFile(),
              testsupport::joined("*", old.substr(1), alpha, "README  TXT\r\nXold note\r\n"));
    EXPECT_EQ(f.keyedEntry("README  TXT"), readme);
    EXPECT_NE(zantu::fileEntry(f.keyedEntry("A       TXT")).notePosition(), 0u);
    EXPECT_TRUE(zantu::notesActive());
    EXPECT_EQ(f.data().notes.notesClosed, 0);
    EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);
  }
  // Without a data file, the note is the first record of a new one.
  EditorFixture f;
  f.index();
  zantu::closeDataFile();
  f.data().browser.currentFile = f.keyedEntry("ZED        ");
  f.type("new");
  f.keys({kEsc});
  zantu::editNote();
  EXPECT_EQ(f.dataFile(), "ZED        \r\nnew\r\n");
}

TEST(ZantuNoteEditor, TitleCacheKeepsEachSlotWhenAnotherChanges) {
  EditorFixture f;
  zantu::emptyTitleCache();
  ASSERT_TRUE(zantu::setTitleCache(1, common::Text("first")));
  ASSERT_TRUE(zantu::setTitleCache(2, common::Text("second")));
  ASSERT_TRUE(zantu::setTitleCache(3, common::Text("third")));
  ASSERT_TRUE(zantu::setTitleCache(1, common::Text("first, now longer")));
  ASSERT_TRUE(zantu::setTitleCache(2, common::Text("")));
  EXPECT_TRUE(zantu::titleCache(1).equals("first, now longer"));
  EXPECT_TRUE(zantu::titleCache(2).empty());
  EXPECT_TRUE(zantu::titleCache(3).equals("third"));
  EXPECT_EQ(zantu::titleCacheTotal(), 17 + 5);
  // The pool holds the limit and a few notes more, never beyond.
  zantu::emptyTitleCache();
  std::string note(250, 'n');
  uint16_t stored = 0;
  while (stored < 100 &&
         zantu::setTitleCache(static_cast<uint16_t>(stored + 1), common::Text(note.c_str()))) {
    ++stored;
  }
  EXPECT_EQ(stored, zantu::titlePoolBytes / 250);
  EXPECT_TRUE(zantu::titleCache(static_cast<uint16_t>(stored + 1)).empty());
}

TEST(ZantuNoteEditor, TitlesLoadAroundTheCurrentFileUntilTheLimit) {
  EditorFixture f;
  std::string bytes;
  for (int i = 0; i < 100; ++i) {
    std::string name = testsupport::joined("N", std::to_string(100 + i));
    f.file("DOC/" + name + ".TXT");
    bytes += name + "    TXT\r\n" + std::string(50, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  f.file("DOC/DOC.NTZ", bytes);
  zantu::readDirectory(f.data().listing.panelDir);
  zantu::sortByName();
  zantu::indexNotes(f.data().listing.panelDir);
  uint16_t first = f.keyedEntry("N100    TXT");
  f.data().browser.currentFile = static_cast<uint16_t>(first + 50);
  zantu::loadNoteTitles(true);
  EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);
  // The current file first, then one below and one above in turn.
  EXPECT_EQ(zantu::fileEntry(static_cast<uint16_t>(first + 50)).titleSlot, 1);
  EXPECT_EQ(zantu::fileEntry(static_cast<uint16_t>(first + 49)).titleSlot, 2);
  EXPECT_EQ(zantu::fileEntry(static_cast<uint16_t>(first + 51)).titleSlot, 3);
  EXPECT_EQ(zantu::fileEntry(static_cast<uint16_t>(first + 48)).titleSlot, 4);
  EXPECT_TRUE(zantu::titleCache(1).equals(std::string(50, 'a' + 50 % 26).c_str()));
  // 82 notes of 50 characters pass 4,096; the files farthest away are not cached.
  EXPECT_EQ(zantu::titleCacheTotal(), 82 * 50);
  EXPECT_EQ(zantu::fileEntry(first).titleSlot, 0);
  EXPECT_EQ(zantu::fileEntry(static_cast<uint16_t>(first + 99)).titleSlot, 0);
}

// The launcher on a drive C: with C:\LETTERS\ holding two files.
TEST(ZantuNoteEditorScenario, NoteTypedInTheFileListIsSavedShownBrightAndPreviewedNextTime) {
  fs::path home = testsupport::makeTempFolder();
  fs::path c = home / "c";
  fs::create_directories(c / "LETTERS");
  std::ofstream(c / "LETTERS" / "AUNT.DOC") << "x";
  std::ofstream(c / "LETTERS" / "README.TXT") << "hi";
  auto run = [&](const std::string& script) {
    testsupport::ZantuRun r =
        testsupport::runZantu({"--drive", "C=" + c.string(), "/N"}, script, home);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  // Open LETTERS, Ins on README.TXT, type two lines, Esc, then move up off it.
  std::string out =
      run("type l\nkey Enter\nkey Down\nkey Ins\ntype Hello world\nkey Enter\ntype line two\n"
          "screen\nkey Esc\nkey Up\nscreen\nattrs\nkey Esc\nkey Esc\n");
  std::vector<std::string> screens = testsupport::screenBlocks(out, "screen");
  std::vector<std::string> attrs = testsupport::screenBlocks(out, "attrs");
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_NE(screens[0].find("Hello world"), std::string::npos);
  EXPECT_NE(screens[0].find("line two"), std::string::npos);
  EXPECT_EQ(screens[1].find("Hello world"), std::string::npos);
  EXPECT_EQ(testsupport::readWholeFile(c / "LETTERS" / "LETTERS.NTZ"),
            "README  TXT\r\nHello world\xFFline two\r\n");
  // Row 9 (README, no longer under the cursor): name in the bright colour, size normal.
  std::istringstream rows(attrs.at(0));
  std::string row;
  for (int r = 1; r <= 9; ++r) std::getline(rows, row);
  std::istringstream cells(row);
  std::vector<std::string> cell((std::istream_iterator<std::string>(cells)),
                                std::istream_iterator<std::string>());
  ASSERT_GE(cell.size(), 30u);
  EXPECT_EQ(cell[11], "1F");  // column 12
  EXPECT_EQ(cell[29], "17");  // column 30

  // Next time (the data file is listed now) the file has its note: resting on it
  // shows the preview.
  out = run("type l\nkey Enter\ntype r\nwait 10\nscreen\nkey Esc\nkey Esc\n");
  screens = testsupport::screenBlocks(out, "screen");
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("Hello world"), std::string::npos);
  EXPECT_NE(screens[0].find("line two"), std::string::npos);
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace

namespace {

// Through the launcher: after Close, Ins on a noted file opens the editor with its
// note, and once it is saved the other files show their notes again.
TEST(ZantuNoteEditorScenario, InsAfterCloseEditsTheNoteTheFileHas) {
  fs::path home = testsupport::makeTempFolder(), c = home / "c";
  fs::create_directories(c);
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) std::ofstream(c / name) << "data";
  const std::string b = "B       TXT\r\na note\r\n", cNote = "C       TXT\r\nc note\r\n";
  std::ofstream(c / "FILEINFO.NTZ", std::ios::binary) << b + cNote;
  testsupport::ZantuRun run = testsupport::runZantu(
      {"--drive", "C=" + c.string(), "/N"},
      "key Enter\nkey Alt\ntype f\ntype c\nkey Down\nkey Ins\nscreen\ntype X\nkey Esc\n"
      "key Down\nwait 10\nscreen\nkey Esc\nkey Esc\n",
      home);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out, "screen");
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_NE(screens[0].find("a note"), std::string::npos);
  EXPECT_NE(screens[1].find("c note"), std::string::npos);
  EXPECT_EQ(testsupport::readWholeFile(c / "FILEINFO.NTZ"),
            testsupport::joined("*", b.substr(1), cNote, "B       TXT\r\nXa note\r\n"));
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace

namespace {

// Ins on a file opens the editor with the underline; Ins in it gives the block of
// overtype mode and a second Ins the underline again, on every adapter.
TEST(ZantuNoteEditorScenario, OvertypeShowsABlockAndInsertTheUnderlineOnEveryAdapter) {
  for (const char* adapter : {"cga", "ega", "vga", "mda", "hercules"}) {
    SCOPED_TRACE(adapter);
    fs::path home = testsupport::makeTempFolder(), c = home / "c";
    fs::create_directories(c);
    std::ofstream(c / "A.TXT") << "data";
    testsupport::ZantuRun run = testsupport::runZantu(
        {"--adapter", adapter, "--drive", "C=" + c.string(), "/N"},
        "key Enter\nkey Ins\ncursor\nkey Ins\ncursor\nkey Ins\ncursor\nkey Esc\nkey Esc\n"
        "key Esc\n",
        home);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "cursor 9 33 underline\ncursor 9 33 block\ncursor 9 33 underline\n");
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
}

}  // namespace
