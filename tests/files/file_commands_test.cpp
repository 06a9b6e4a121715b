// The file menu and its commands (delete, rename, attributes) called directly on a
// listed drive C:, the note helpers, and a few runs through the launcher as a user
// meets them.
#include "files/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/filling_disk.h"
#include "files/listing.h"
#include "files/table_fixture.h"
#include "notes/note_editor.h"
#include "notes/notes_file.h"
#include "screen/input.h"
#include "support/joined.h"
#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;

uint16_t charWord(char c) {
  return static_cast<uint8_t>(c);
}

constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kSpace = 0x3920, kDown = 0x5000, kRight = 0x4D00,
                   kDel = 0x5300;

// The listed directory C:\ with the program's text lines and a queue of keys that
// the program receives when it waits for one; the screen it waits on is recorded.
struct CommandFixture : testsupport::TableFixture {
  CommandFixture() {
    zantu::textLine(7).assign("Type <Enter> to confirm/accept");
    zantu::textLine(8).assign("Type any key to continue");
    data().listing.currentFilter = 0;
    data().listing.panelDir.assign("C:\\");
    feedKeysWhenStill("the program");
  }
  // Reads C:\ and sorts it, as the file panel does.
  void list() {
    zantu::readDirectory(data().listing.panelDir);
    zantu::sortByName();
    data().browser.currentFile = 1;
  }
  int tagCount() {
    int count = 0;
    for (uint16_t n = 1; n <= zantu::fileCount(); ++n) count += zantu::fileEntry(n).tag != 0;
    return count;
  }
  // The attributes DOS gives the file now.
  int dosAttributes(const std::string& fileName) {
    return zantu::getAttributes(common::Text(("C:\\" + fileName).c_str()));
  }
  // DOS attributes on the host: read-only is the file's write permission, the other
  // bits are kept in an extended attribute.
  void setAttributes(const std::string& fileName, int attr) {
    fs::path p = driveC() / fileName;
    char value[8];
    std::snprintf(value, sizeof value, "0x%x", attr & ~1);
    TableFixture::setDosAttributes(p, value);
    if (attr & 1) chmod(p.c_str(), 0444);
  }
};

// ---- The note helpers.

TEST(ZantuFileCommands, ErrorTextAndDefaultNotesFileNames) {
  EXPECT_STREQ(zantu::errorText(61), "Disk is full");
  EXPECT_STREQ(zantu::errorText(71), "Disk is not ready");
  for (uint16_t other : {0, 5, 53, 62, 68, 76})
    EXPECT_STREQ(zantu::errorText(other), "Access denied");

  struct Case {
    const char* dir;
    const char* name;
  } cases[] = {{"C:\\", "FILEINFO.NTZ"},
               {"C:\\DOC\\", "DOC.NTZ"},
               {"C:\\DOC\\LETTERS\\", "LETTERS.NTZ"},
               {"A:\\X\\", "X.NTZ"}};
  for (const Case& c : cases) {
    common::Text name = zantu::notesFileName(common::Text(c.dir));
    EXPECT_EQ(std::string(name.chars(), name.length()), c.name) << c.dir;
  }
}

TEST(ZantuFileCommands, NoteTextEndsAtTheFirstLineEndOrAtWhatWasRead) {
  CommandFixture f;
  std::string longText(330, 'L');
  std::ofstream(f.driveC() / "FILEINFO.NTZ", std::ios::binary) << "A       TXT\r\nfirst note\r\n"
                                                               << "B       TXT\r\n"
                                                               << longText << "\r\n";
  int16_t handle = zantu::openFile(common::Text("C:\\FILEINFO.NTZ"), zantu::openRead);
  ASSERT_NE(handle, zantu::noHandle);
  common::Text first = zantu::noteTextAt(handle, 14);
  EXPECT_EQ(std::string(first.chars(), first.length()), "first note");
  // No line end within the bytes read: the text is what was read, as far as it goes.
  common::Text second = zantu::noteTextAt(handle, 27 + 14);
  EXPECT_EQ(std::string(second.chars(), second.length()), std::string(255, 'L'));
  EXPECT_TRUE(zantu::noteTextAt(handle, 100000).empty());
  EXPECT_TRUE(zantu::noteTextAt(handle, 0).empty());
  zantu::closeFile(handle);
}

// A file's note comes from the title cache when its slot is set, otherwise from the
// active data file; clearing the links empties the cache and, with the flag, the
// positions too.
TEST(ZantuFileCommands, NoteTextFromTheCacheOrTheDataFileUntilTheLinksAreCleared) {
  CommandFixture f;
  f.file("A.TXT");
  f.file("B.TXT");
  std::ofstream(f.driveC() / "FILEINFO.NTZ", std::ios::binary)
      << "A       TXT\r\nnote of a\r\nB       TXT\r\nnote of b\r\n";
  f.list();
  zantu::indexNotes(f.data().listing.panelDir);
  zantu::closeNotesHandle();
  uint16_t a = f.entryNumber("A.TXT"), b = f.entryNumber("B.TXT");
  zantu::FileEntry entry = zantu::fileEntry(b);
  entry.titleSlot = 3;
  zantu::storeFileEntry(b, entry);
  zantu::setTitleCache(3, common::Text("cached b"));
  auto text = [](uint16_t n) {
    common::Text t = zantu::noteText(n);
    return std::string(t.chars(), t.length());
  };
  EXPECT_EQ(text(a), "note of a");  // read with the data file closed
  EXPECT_EQ(text(b), "cached b");
  EXPECT_TRUE(text(f.entryNumber("FILEINFO.NTZ")).empty());

  zantu::clearNoteLinks(false);
  EXPECT_EQ(zantu::fileEntry(b).titleSlot, 0);
  EXPECT_TRUE(zantu::titleCache(3).empty());
  EXPECT_EQ(text(b), "note of b");
  zantu::clearNoteLinks(true);
  EXPECT_EQ(zantu::fileEntry(a).notePosition(), 0u);
  EXPECT_TRUE(text(a).empty());
}

// ---- Delete.

TEST(ZantuFileCommands, DeleteOfTheFileUnderTheCursorAsksForItAlone) {
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm);
    CommandFixture f;
    f.file("A.TXT");
    f.file("B.TXT");
    f.list();
    f.data().browser.currentFile = 2;
    f.type("d");
    f.keys({confirm ? kEnter : kEsc});
    if (confirm) f.keys({kEnter});  // the report
    int16_t result = zantu::fileMenu();
    EXPECT_FALSE(f.shown("individual confirmations"));
    EXPECT_TRUE(f.shown("DELETE the following ?"));
    EXPECT_TRUE(f.shown("B.TXT"));
    EXPECT_EQ(fs::exists(f.driveC() / "B.TXT"), !confirm);
    EXPECT_TRUE(fs::exists(f.driveC() / "A.TXT"));
    EXPECT_EQ(f.shown("Operation(s) successfully completed"), confirm);
    EXPECT_EQ(result, confirm ? -1 : 0);
    EXPECT_EQ(f.tagCount(), 0);
    EXPECT_TRUE(f.keyQueue.empty());
  }
}

TEST(ZantuFileCommands, TaggedDeleteWithoutConfirmationsRefusesTheReadOnlyFile) {
  CommandFixture f;
  f.file("A.TXT");
  f.file("B.TXT");
  f.file("C.TXT");
  f.file("KEEP.TXT");
  f.setAttributes("B.TXT", 0x21);
  f.list();
  f.tag("A.TXT");
  f.tag("B.TXT");
  f.tag("C.TXT");
  f.type("dx");      // delete; not Enter: no individual confirmations
  f.keys({kEsc});    // the read-only refusal
  f.keys({kEnter});  // the report
  EXPECT_EQ(zantu::fileMenu(), -1);
  EXPECT_TRUE(f.shown("Do you want individual confirmations ?"));
  EXPECT_TRUE(f.shown("B.TXT is Read-Only"));
  EXPECT_TRUE(f.shown("Unable to delete or change"));
  EXPECT_FALSE(f.shown("DELETE the following ?"));
  EXPECT_TRUE(f.shown("Operation(s) not completed for all files"));
  EXPECT_FALSE(f.shown("Operation(s) successfully completed"));
  EXPECT_FALSE(fs::exists(f.driveC() / "A.TXT"));
  EXPECT_TRUE(fs::exists(f.driveC() / "B.TXT"));
  EXPECT_FALSE(fs::exists(f.driveC() / "C.TXT"));
  EXPECT_TRUE(fs::exists(f.driveC() / "KEEP.TXT"));
  EXPECT_EQ(f.tagCount(), 0);
  EXPECT_TRUE(f.keyQueue.empty());
}

TEST(ZantuFileCommands, EscAtTheConfirmationQuestionDeletesNothing) {
  CommandFixture f;
  f.file("A.TXT");
  f.file("B.TXT");
  f.list();
  f.tag("A.TXT");
  f.tag("B.TXT");
  f.type("d");
  f.keys({kEsc});  // "Do you want individual confirmations ?"
  EXPECT_EQ(zantu::fileMenu(), 0);
  EXPECT_TRUE(fs::exists(f.driveC() / "A.TXT"));
  EXPECT_TRUE(fs::exists(f.driveC() / "B.TXT"));
  EXPECT_FALSE(f.shown("Operation(s) successfully completed"));
  EXPECT_TRUE(f.keyQueue.empty());
}

TEST(ZantuFileCommands, IndividualConfirmationsKeepTheFilesAnsweredWithEsc) {
  CommandFixture f;
  f.file("A.TXT");
  f.file("B.TXT");
  f.list();
  f.tag("A.TXT");
  f.tag("B.TXT");
  f.type("d");
  f.keys({kEnter, kEsc, kEnter, kEnter});  // individual; keep A; delete B; report
  EXPECT_EQ(zantu::fileMenu(), -1);
  // The file kept was the user's choice: every file the user confirmed was deleted.
  EXPECT_TRUE(f.shown("Operation(s) successfully completed"));
  EXPECT_TRUE(fs::exists(f.driveC() / "A.TXT"));
  EXPECT_FALSE(fs::exists(f.driveC() / "B.TXT"));
  EXPECT_TRUE(f.keyQueue.empty());
}

TEST(ZantuFileCommands, DeleteRefusedByDosIsSaidAndTheReportSaysNotAllWereDone) {
  CommandFixture f;
  f.file("A.TXT");
  f.file("B.TXT");
  f.list();
  chmod((f.driveC() / "A.TXT").c_str(), 0444);  // read-only since the listing
  f.tag("A.TXT");
  f.tag("B.TXT");
  f.type("dx");
  f.keys({kEsc, kEnter});  // the refusal; the report for B
  EXPECT_EQ(zantu::fileMenu(), -1);
  EXPECT_TRUE(f.shown("Access denied"));
  EXPECT_TRUE(f.shown("Unable to delete A.TXT"));
  EXPECT_TRUE(f.shown("Operation(s) not completed for all files"));
  EXPECT_FALSE(f.shown("Operation(s) successfully completed"));
  EXPECT_TRUE(fs::exists(f.driveC() / "A.TXT"));
  EXPECT_FALSE(fs::exists(f.driveC() / "B.TXT"));
  EXPECT_TRUE(f.keyQueue.empty());
}

TEST(ZantuFileCommands, EscInTheMenuRemovesEveryTag) {
  CommandFixture f;
  f.file("A.TXT");
  f.file("B.TXT");
  f.list();
  f.tag("B.TXT");
  f.keys({kEsc});
  EXPECT_EQ(zantu::fileMenu(), 0);
  EXPECT_EQ(f.tagCount(), 0);
  EXPECT_TRUE(fs::exists(f.driveC() / "B.TXT"));
}

TEST(ZantuFileCommands, DeletingTheActiveNotesDataFileClosesIt) {
  CommandFixture f;
  f.file("A.TXT");
  std::ofstream(f.driveC() / "FILEINFO.NTZ", std::ios::binary) << "A       TXT\r\nnote of a\r\n";
  f.list();
  zantu::indexNotes(f.data().listing.panelDir);
  zantu::closeNotesHandle();
  ASSERT_TRUE(zantu::notesActive());
  ASSERT_NE(zantu::fileEntry(f.entryNumber("A.TXT")).notePosition(), 0u);
  f.data().browser.currentFile = f.entryNumber("FILEINFO.NTZ");
  f.type("d");
  f.keys({kEnter, kEnter});
  EXPECT_EQ(zantu::fileMenu(), -1);
  EXPECT_FALSE(fs::exists(f.driveC() / "FILEINFO.NTZ"));
  EXPECT_FALSE(zantu::notesActive());
  EXPECT_EQ(zantu::fileEntry(f.entryNumber("A.TXT")).notePosition(), 0u);
}

// ---- Rename.

TEST(ZantuFileCommands, RenameTakesTheNewNameAtOnce) {
  CommandFixture f;
  f.file("A.TXT", "content");
  f.file("README");
  f.list();
  f.data().browser.currentFile = f.entryNumber("A.TXT");
  f.type("n");
  f.type("b");  // insert mode: B before the name, "BA.TXT"
  f.keys({kEnter, kEnter});
  EXPECT_EQ(zantu::fileMenu(), -1);
  EXPECT_TRUE(f.shown("RENAME the following ?"));
  EXPECT_EQ(testsupport::readWholeFile(f.driveC() / "BA.TXT"), "content");
  EXPECT_FALSE(fs::exists(f.driveC() / "A.TXT"));
  zantu::FileEntry entry = zantu::fileEntry(1);
  EXPECT_EQ(std::string(entry.name, 8), "BA      ");
  EXPECT_EQ(std::string(entry.ext, 3), "TXT");
  EXPECT_EQ(f.tagCount(), 0);
}

TEST(ZantuFileCommands, RenameRefusesBadAndExistingNamesUntilEsc) {
  struct Case {
    const char* what;
    std::vector<uint16_t> edit;  // keys that turn A.TXT into the refused name
  } cases[] = {
      {"dot first", {kDel}},                                                        // .TXT
      {"existing", {charWord('b'), kDel}},                                          // B.TXT
      {"long extension", {kRight, kRight, kRight, kRight, kRight, charWord('x')}},  // A.TXTX
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandFixture f;
    f.file("A.TXT");
    f.file("B.TXT");
    f.list();
    f.data().browser.currentFile = f.entryNumber("A.TXT");
    f.type("n");
    for (uint16_t k : c.edit) f.keys({k});
    f.keys({kEnter, kEsc});
    EXPECT_EQ(zantu::fileMenu(), 0);
    EXPECT_TRUE(f.shown("File already exists or invalid, try again"));
    EXPECT_TRUE(fs::exists(f.driveC() / "A.TXT"));
    EXPECT_TRUE(fs::exists(f.driveC() / "B.TXT"));
    EXPECT_EQ(zantu::fileCount(), 2);
    EXPECT_TRUE(f.keyQueue.empty());
  }
}

TEST(ZantuFileCommands, RenamedFileKeepsItsNote) {
  CommandFixture f;
  f.file("A.TXT");
  std::ofstream(f.driveC() / "FILEINFO.NTZ", std::ios::binary) << "A       TXT\r\nnote of a\r\n";
  f.list();
  zantu::indexNotes(f.data().listing.panelDir);
  zantu::closeNotesHandle();
  f.data().browser.currentFile = f.entryNumber("A.TXT");
  f.type("n");
  f.type("z");
  f.keys({kEnter, kEnter});
  EXPECT_EQ(zantu::fileMenu(), -1);
  ASSERT_TRUE(fs::exists(f.driveC() / "ZA.TXT"));
  EXPECT_EQ(testsupport::readWholeFile(f.driveC() / "FILEINFO.NTZ"),
            "*       TXT\r\nnote of a\r\nZA      TXT\r\nnote of a\r\n");
  // Read again, the directory shows the note on the new name, and a new file of the
  // old name has none.
  std::ofstream(f.driveC() / "A.TXT") << "new";
  f.list();
  zantu::indexNotes(f.data().listing.panelDir);
  zantu::closeNotesHandle();
  EXPECT_NE(zantu::fileEntry(f.entryNumber("ZA.TXT")).notePosition(), 0u);
  EXPECT_EQ(zantu::fileEntry(f.entryNumber("A.TXT")).notePosition(), 0u);
}

// A rename whose carried note meets a full disk at any byte: the file is renamed, the
// data file keeps whole records only and the old note stays the file's until the
// new record is whole.
TEST(ZantuFileCommands, RenameOnADiskThatFillsLeavesTheDataFileWhole) {
  const std::string old = "A       TXT\r\nnote of a\r\n", renamed = "ZA      TXT\r\nnote of a\r\n";
  for (size_t room = 0; room <= renamed.size() + 1; ++room) {
    SCOPED_TRACE(room);
    CommandFixture f;
    testsupport::FillingDisk disk(f.pc);
    f.file("A.TXT");
    std::ofstream(f.driveC() / "FILEINFO.NTZ", std::ios::binary) << old;
    f.list();
    zantu::indexNotes(f.data().listing.panelDir);
    zantu::closeNotesHandle();
    f.data().browser.currentFile = f.entryNumber("A.TXT");
    f.type("nz");
    f.keys({kEnter, kEsc, kEnter});  // the new name; "Unable to save note"; the report
    disk.fillAfter(static_cast<uint32_t>(room));
    EXPECT_EQ(zantu::fileMenu(), -1);
    disk.neverFill();
    std::string notes = testsupport::readWholeFile(f.driveC() / "FILEINFO.NTZ");
    EXPECT_TRUE(testsupport::wholeRecords(notes)) << notes;
    // A note that cannot go ahead under the new name keeps the file under its old one.
    EXPECT_EQ(fs::exists(f.driveC() / "ZA.TXT"), room >= renamed.size());
    EXPECT_EQ(fs::exists(f.driveC() / "A.TXT"), room < renamed.size());
    if (room < renamed.size()) {
      EXPECT_EQ(notes, old);
    } else if (room == renamed.size()) {
      EXPECT_EQ(notes, old + renamed);  // no room left for the garbage mark
    } else {
      EXPECT_EQ(notes, testsupport::joined("*", old.substr(1), renamed));
    }
  }
}

// ---- Attributes.

// Space on the bar and the item's hot letter (in either case) each change the mark:
// once removes the read-only bit, twice leaves it.
TEST(ZantuFileCommands, SpaceOrHotLetterOnReadOnlyRemovesTheBitTwiceLeavesIt) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    bool removed;
  };
  const Case cases[] = {
      {"one Space", {kDown, kSpace}, true},
      {"two Spaces", {kDown, kSpace, kSpace}, false},
      {"R from the first item", {charWord('R')}, true},
      {"r then R", {charWord('r'), charWord('R')}, false},
      {"r then Space on the bar it left", {charWord('r'), kSpace}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandFixture f;
    f.file("RO.TXT");
    f.setAttributes("RO.TXT", 0x21);
    f.list();
    f.type("a");
    for (uint16_t key : c.keys) f.keys({key});
    f.keys({kEnter});
    EXPECT_EQ(zantu::fileMenu(), -1);
    EXPECT_TRUE(f.shown("Set attributes for RO.TXT"));
    // What the dialog showed just before Enter: row 17 is the Read-Only item.
    const std::string& last = f.seen.back();
    std::string readOnlyRow = last.substr(16 * 81 + 36, 17);
    EXPECT_EQ(readOnlyRow, c.removed ? " Read-Only   (-) " : " Read-Only   (*) ");
    EXPECT_EQ(f.dosAttributes("RO.TXT"), c.removed ? 0x20 : 0x21);
    EXPECT_EQ(f.tagCount(), 0);
  }
}

TEST(ZantuFileCommands, PlusOnArchiveForTaggedFilesLeavesTheOtherBits) {
  CommandFixture f;
  f.file("A.TXT");
  f.file("B.TXT");
  f.file("C.TXT");
  f.setAttributes("A.TXT", 0x03);
  f.setAttributes("B.TXT", 0x20);
  f.setAttributes("C.TXT", 0x00);
  f.data().listing.listHidden = -1;
  f.list();
  f.tag("A.TXT");
  f.tag("B.TXT");
  f.type("a");
  f.keys({kDown, kDown, kSpace, kEnter});
  EXPECT_EQ(zantu::fileMenu(), -1);
  EXPECT_TRUE(f.shown("Set attributes for all tagged files"));
  EXPECT_EQ(f.dosAttributes("A.TXT"), 0x23);
  EXPECT_EQ(f.dosAttributes("B.TXT"), 0x20);
  EXPECT_EQ(f.dosAttributes("C.TXT"), 0x00);  // not tagged
}

TEST(ZantuFileCommands, EscInTheAttributeDialogChangesNothing) {
  CommandFixture f;
  f.file("A.TXT");
  f.setAttributes("A.TXT", 0x20);
  f.list();
  f.type("a");
  f.keys({kSpace, kEsc});
  EXPECT_EQ(zantu::fileMenu(), 0);
  EXPECT_EQ(f.dosAttributes("A.TXT"), 0x20);
  EXPECT_EQ(f.tagCount(), 0);
}

// ---- Through the launcher: Alt in the file list of C:\.

struct Launcher {
  Launcher() : home(testsupport::makeTempFolder()), c(home / "c") { fs::create_directories(c); }
  ~Launcher() {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  void file(const std::string& name) { std::ofstream(c / name, std::ios::binary) << "data"; }
  // The screens the script dumped, as plain text.
  std::vector<std::string> run(const std::string& script) {
    result = testsupport::runZantu({"--drive", "C=" + c.string(), "/N"}, script, home);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return testsupport::screenBlocks(result.out);
  }
  fs::path home, c;
  testsupport::ZantuRun result;
};

bool contains(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

// A file line's name and extension as the list shows them (columns 12 to 24).
std::string listed(const std::string& name, const std::string& ext) {
  return name + std::string(8 - name.size(), ' ') + "  " + ext;
}

TEST(ZantuFileCommandsScenario, DeleteWithConfirmationFromTheFileMenu) {
  Launcher l;
  l.file("A.TXT");
  l.file("B.TXT");
  std::vector<std::string> shown = l.run(
      "key Enter\nkey Down\nkey Alt\nscreen\ntype d\nscreen\nkey Enter\nscreen\n"
      "key Enter\nscreen\nkey Esc\nkey Esc\n");
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(contains(shown[0], " Delete file(s) . "));
  EXPECT_TRUE(contains(shown[0], " note File      . "));
  EXPECT_TRUE(contains(shown[1], "DELETE the following ?"));
  EXPECT_TRUE(contains(shown[1], "B.TXT"));
  EXPECT_TRUE(contains(shown[2], "Operation(s) successfully completed"));
  EXPECT_FALSE(contains(shown[3], listed("B", "TXT")));  // the list read again
  EXPECT_TRUE(contains(shown[3], listed("A", "TXT")));
  EXPECT_FALSE(fs::exists(l.c / "B.TXT"));
}

TEST(ZantuFileCommandsScenario, RenameAndAttributesFromTheFileMenu) {
  Launcher l;
  l.file("A.TXT");
  std::vector<std::string> shown = l.run(
      "key Enter\nkey Alt\ntype n\ntype q\nkey Enter\nkey Enter\nscreen\n"
      "key Alt\ntype a\nkey Down\nkey Space\nscreen\nkey Enter\nscreen\n"
      "key Esc\nkey Esc\n");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(contains(shown[0], listed("QA", "TXT")));
  EXPECT_TRUE(contains(shown[1], "Set attributes for QA.TXT"));
  EXPECT_TRUE(contains(shown[1], " Read-Only   (+) "));
  EXPECT_TRUE(contains(shown[2], "R-O, Archive"));
  EXPECT_TRUE(fs::exists(l.c / "QA.TXT"));
}

TEST(ZantuFileCommandsScenario, ReadOnlyFileIsNotDeleted) {
  Launcher l;
  l.file("LOCKED.TXT");
  chmod((l.c / "LOCKED.TXT").c_str(), 0444);
  std::vector<std::string> shown =
      l.run("key Enter\nkey Alt\ntype d\nscreen\nkey Esc\nkey Esc\nkey Esc\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(contains(shown[0], "LOCKED.TXT is Read-Only"));
  EXPECT_TRUE(contains(shown[0], "Unable to delete or change"));
  EXPECT_TRUE(fs::exists(l.c / "LOCKED.TXT"));
}

}  // namespace
