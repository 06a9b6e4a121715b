// The data-file commands called directly on a listed C:\DOC\: pack with both methods
// and when it fails, a new data file and the selection of one, the import from
// another directory; and Close through the launcher, as a user meets it.
#include "notes/data_file_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_commands.h"
#include "files/filling_disk.h"
#include "files/listing.h"
#include "files/table_fixture.h"
#include "notes/notes_file.h"
#include "screen/input.h"
#include "support/joined.h"
#include "support/run_zantu.h"
#include "tree/tree_model.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B;

uint16_t charWord(char c) {
  return static_cast<uint8_t>(c);
}

std::string record(const std::string& key, const std::string& text) {
  return key + "\r\n" + text + "\r\n";
}

// C:\DOC\ with four files listed in name order, and a queue of keys the program gets
// once the screen stood still; each screen that read a key is kept.
struct DataFileFixture : testsupport::TableFixture {
  DataFileFixture() {
    for (const char* name : {"A.TXT", "LETTER.DOC", "README.TXT", "ZED"})
      file("DOC/" + std::string(name));
    zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    data().listing.currentFilter = 0;
    data().listing.panelDir.assign("C:\\DOC\\");
    feedKeysWhenStill("the program");
  }
  // Reads, sorts and indexes the listed directory as the file panel does.
  void list() {
    zantu::readDirectory(data().listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(data().listing.panelDir);
    zantu::closeNotesHandle();
    data().browser.currentFile = 1;
  }
  std::string note(const std::string& fileName) {
    common::Text text = zantu::noteText(entryNumber(fileName));
    return std::string(text.chars(), text.length());
  }
  std::string read(const std::string& path) { return testsupport::readWholeFile(driveC() / path); }
  std::string activeName() {
    const common::Text& name = data().notes.dataFileName;
    return zantu::notesActive() ? std::string(name.chars(), name.length()) : "";
  }
};

// README's first note is superseded, one record is garbage already, GONE.TXT is not
// listed and LETTER.DOC's one-character note counts as empty.
const std::string kOld = record("README  TXT", "old"), kGone = record("GONE    TXT", "lost file"),
                  kNew = record("README  TXT", "new"), kDead = record("*ED        ", "dead"),
                  kAlpha = record("A       TXT", "alpha"), kEmpty = record("LETTER  DOC", "x");

TEST(ZantuDataFileCommands, PackRemovesGarbageOrKeepsOnlyTheIndexedNotes) {
  struct Case {
    char method;
    std::string kept;
    uint16_t garbageAfter;
  } cases[] = {
      // Garbage goes; the notes of missing files and empty records stay.
      {'g', kGone + kNew + kAlpha + kEmpty, 1},
      // One record for each listed file with a note, in the list's order.
      {'a', kAlpha + kNew, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    DataFileFixture f;
    f.file("DOC/DOC.NTZ", kOld + kGone + kNew + kDead + kAlpha + kEmpty);
    f.list();
    f.type(std::string(1, c.method));
    EXPECT_EQ(zantu::packDataFile(), -1);
    EXPECT_TRUE(f.shown(" Total number of notes:    6"));
    EXPECT_TRUE(f.shown(" Number of garbage notes:  3"));
    EXPECT_TRUE(f.shown(" Number of indexed notes:  2"));
    EXPECT_EQ(f.read("DOC/DOC.NTZ"), c.kept);
    EXPECT_FALSE(fs::exists(f.driveC() / "DOC" / "ZANTU.TMP"));
    EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);
    EXPECT_EQ(zantu::secondHandle(), zantu::noHandle);
    // The re-read that follows finds what was kept.
    f.list();
    EXPECT_EQ(f.note("README.TXT"), "new");
    EXPECT_EQ(f.note("A.TXT"), "alpha");
    EXPECT_EQ(f.data().notes.garbageNoteCount, c.garbageAfter);
  }
}

// 70,000 records pass 16 bits: the dialog counts them all.
TEST(ZantuDataFileCommands, PackCountsPastSixteenBits) {
  DataFileFixture f;
  std::string notes;
  for (int k = 0; k < 69999; ++k) notes += kDead;
  f.file("DOC/DOC.NTZ", notes + kAlpha);
  f.list();
  f.keys({kEsc});
  EXPECT_EQ(zantu::packDataFile(), 0);
  EXPECT_TRUE(f.shown(" Total number of notes:    70000"));
  EXPECT_TRUE(f.shown(" Number of garbage notes:  69999"));
}

TEST(ZantuDataFileCommands, PackWithoutActiveFileOrAfterEscChangesNothing) {
  DataFileFixture f;
  f.list();
  EXPECT_EQ(zantu::packDataFile(), 0);  // no data file: nothing shown
  EXPECT_TRUE(f.seen.empty());
  f.file("DOC/DOC.NTZ", kOld + kNew);
  f.list();
  f.keys({kEsc});
  EXPECT_EQ(zantu::packDataFile(), 0);
  EXPECT_EQ(f.read("DOC/DOC.NTZ"), testsupport::joined("*", kOld.substr(1), kNew));
}

TEST(ZantuDataFileCommands, FailedPackLeavesTheDataFileAsItWas) {
  struct Case {
    const char* name;
    std::string bytes;
    bool tempIsFolder;
    const char* line4;
  } cases[] = {
      {"a record too long to copy whole", kAlpha + record("README  TXT", std::string(400, 'r')),
       false, "Packing operation cancelled"},
      {"a temporary file that cannot be made", kOld + kNew, true, "Operation cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFileFixture f;
    f.file("DOC/DOC.NTZ", c.bytes);
    if (c.tempIsFolder) f.folder("DOC/ZANTU.TMP");
    f.list();
    std::string before = f.read("DOC/DOC.NTZ");
    f.keys({charWord('g'), kEsc});
    EXPECT_EQ(zantu::packDataFile(), -1);
    EXPECT_TRUE(f.shown(c.line4));
    EXPECT_EQ(f.read("DOC/DOC.NTZ"), before);
    EXPECT_EQ(fs::is_directory(f.driveC() / "DOC" / "ZANTU.TMP"), c.tempIsFolder);
    EXPECT_EQ(fs::exists(f.driveC() / "DOC" / "ZANTU.TMP"), c.tempIsFolder);
    EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);
  }
}

// A ZANTU.TMP already in the directory may be the user's own: the pack leaves it and
// the data file as they are, and says why.
TEST(ZantuDataFileCommands, PackLeavesAZantuTmpThatIsThereAlone) {
  DataFileFixture f;
  f.file("DOC/DOC.NTZ", kOld + kNew);
  f.file("DOC/ZANTU.TMP", std::string(500, 'z'));
  f.list();
  std::string before = f.read("DOC/DOC.NTZ");
  f.keys({charWord('g'), kEsc});
  EXPECT_EQ(zantu::packDataFile(), 0);
  EXPECT_TRUE(f.shown("A file ZANTU.TMP is in the way"));
  EXPECT_EQ(f.read("DOC/DOC.NTZ"), before);
  EXPECT_EQ(f.read("DOC/ZANTU.TMP"), std::string(500, 'z'));
}

// What a pack cut before its end leaves: ZANTU.TMP of whole records beside the data
// file is written afresh by the next pack; ZANTU.TMP alone, the data file removed,
// becomes the data file at the next open, with a word.
TEST(ZantuDataFileCommands, PackCutBeforeItsEndIsTakenBackOrWrittenAfresh) {
  {
    DataFileFixture f;
    f.file("DOC/DOC.NTZ", kOld + kNew);
    f.file("DOC/ZANTU.TMP", kAlpha);
    f.list();
    f.type("g");
    EXPECT_EQ(zantu::packDataFile(), -1);
    EXPECT_EQ(f.read("DOC/DOC.NTZ"), kNew);
    EXPECT_FALSE(fs::exists(f.driveC() / "DOC" / "ZANTU.TMP"));
  }
  {
    DataFileFixture f;
    f.file("DOC/ZANTU.TMP", kAlpha + kNew);
    f.keys({kEsc});
    f.list();
    EXPECT_TRUE(f.shown("Notes recovered from ZANTU.TMP"));
    EXPECT_EQ(f.note("A.TXT"), "alpha");
    EXPECT_EQ(f.note("README.TXT"), "new");
    EXPECT_EQ(f.read("DOC/DOC.NTZ"), kAlpha + kNew);
    EXPECT_FALSE(fs::exists(f.driveC() / "DOC" / "ZANTU.TMP"));
  }
}

TEST(ZantuDataFileCommands, NewAndSelectSwitchTheActiveDataFile) {
  DataFileFixture f;
  f.file("DOC/DOC.NTZ", record("README  TXT", "in doc"));
  f.list();
  ASSERT_EQ(f.activeName(), "DOC.NTZ");

  f.type("new");
  f.keys({kEnter});
  EXPECT_EQ(zantu::newDataFile(), -1);
  EXPECT_TRUE(f.shown("Enter the new file name"));
  EXPECT_EQ(f.activeName(), "NEW.NTZ");
  EXPECT_TRUE(fs::exists(f.driveC() / "DOC" / "NEW.NTZ"));
  EXPECT_EQ(fs::file_size(f.driveC() / "DOC" / "NEW.NTZ"), 0u);
  EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);
  f.list();
  EXPECT_EQ(f.note("README.TXT"), "");  // the new file has no notes

  // A name in use is refused; the field comes back with it, Esc gives up.
  f.type("doc");
  f.keys({kEnter, kEsc, kEsc});
  EXPECT_EQ(zantu::newDataFile(), 0);
  EXPECT_TRUE(f.shown("File already exists"));
  EXPECT_TRUE(f.shown("DOC.NTZ"));
  EXPECT_EQ(f.activeName(), "NEW.NTZ");

  // The selection offers both data files; D chooses DOC.NTZ.
  f.seen.clear();
  f.type("d");
  EXPECT_EQ(zantu::selectDataFile(f.data().listing.panelDir, 0), -1);
  EXPECT_TRUE(f.shown(" DOC     .NTZ "));
  EXPECT_TRUE(f.shown(" NEW     .NTZ "));
  EXPECT_EQ(f.activeName(), "DOC.NTZ");
  EXPECT_EQ(f.data().listing.currentFilter, 0);
  f.list();
  EXPECT_EQ(f.note("README.TXT"), "in doc");

  // Esc keeps the choice; a directory without data files says so.
  f.keys({kEsc});
  EXPECT_EQ(zantu::selectDataFile(f.data().listing.panelDir, 0), 0);
  EXPECT_EQ(f.activeName(), "DOC.NTZ");
  f.folder("EMPTY");
  f.keys({kEsc});
  EXPECT_EQ(zantu::selectDataFile(common::Text("C:\\EMPTY\\"), 1), 0);
  EXPECT_TRUE(f.shown("No data (.NTZ) files found"));
  EXPECT_EQ(f.activeName(), "DOC.NTZ");
}

TEST(ZantuDataFileCommands, ImportBringsTheNotesOfAnotherDirectory) {
  const std::string srcNotes = record("README  TXT", "from src") +
                               record("OTHER   TXT", "not here") + record("*EADME  TXT", "dead");
  const std::string own = record("A       TXT", "alpha");
  struct Case {
    char choice;
    std::string appended;
  } cases[] = {
      // Only tagged files with a note in the source: ZED has none there.
      {'t', record("README  TXT", "from src")},
      // The whole source file, garbage included.
      {'a', srcNotes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    DataFileFixture f;
    f.file("SRC/README.TXT");
    f.file("SRC/SRC.NTZ", srcNotes);
    f.file("DOC/DOC.NTZ", own);
    zantu::loadTree();
    for (uint16_t n = 1; n <= zantu::treeEntryCount(); ++n) {
      if (zantu::treePath(n).equals("C:\\SRC\\"))
        f.data().tree.currentTreeEntry = static_cast<int16_t>(n);
    }
    ASSERT_GT(f.data().tree.currentTreeEntry, 1);
    f.list();
    f.tag("README.TXT");
    f.tag("ZED.");
    f.keys({kEnter, charWord('s'), charWord(c.choice)});
    EXPECT_EQ(zantu::importNotes(), -1);
    EXPECT_TRUE(f.shown(" Select source path for IMPORT "));
    EXPECT_TRUE(f.shown("Choose which notes to import"));
    EXPECT_EQ(f.read("DOC/DOC.NTZ"), own + c.appended);
    EXPECT_EQ(f.read("SRC/SRC.NTZ"), srcNotes);
    EXPECT_EQ(f.activeName(), "DOC.NTZ");
    EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);
    EXPECT_EQ(zantu::secondHandle(), zantu::noHandle);
    f.list();
    EXPECT_EQ(f.note("README.TXT"), "from src");
    EXPECT_EQ(f.note("A.TXT"), "alpha");
  }
}

TEST(ZantuDataFileCommands, ImportOfTaggedFilesFromAnEmptySourceChangesNoNote) {
  DataFileFixture f;
  f.file("SRC/SRC.NTZ", "");
  f.file("DOC/DOC.NTZ", record("README  TXT", "mine"));
  zantu::loadTree();
  for (uint16_t n = 1; n <= zantu::treeEntryCount(); ++n) {
    if (zantu::treePath(n).equals("C:\\SRC\\"))
      f.data().tree.currentTreeEntry = static_cast<int16_t>(n);
  }
  f.list();
  f.tag("README.TXT");
  f.keys({kEnter, charWord('s'), charWord('t')});
  EXPECT_EQ(zantu::importNotes(), -1);
  EXPECT_EQ(f.read("DOC/DOC.NTZ"), record("README  TXT", "mine"));
}

TEST(ZantuDataFileCommands, ImportThatEndsEarlyLeavesTheTargetAsItWas) {
  struct Case {
    const char* name;
    const char* sourceDir;  // where the tree cursor starts
    std::vector<uint16_t> keys;
    bool readOnlyTarget;
    bool failed;         // "Unable to complete Import"
    const char* active;  // the active data file name afterwards
  } cases[] = {
      // The source's name stays active: the re-read looks for it in the listed directory.
      {"Esc at the choice", "C:\\SRC\\", {kEnter, charWord('s'), kEsc}, false, false, "SRC.NTZ"},
      {"Esc at the data file", "C:\\SRC\\", {kEnter, kEsc}, false, false, "DOC.NTZ"},
      {"target cannot be written",
       "C:\\SRC\\",
       {kEnter, charWord('s'), charWord('a'), kEsc},
       true,
       true,
       "SRC.NTZ"},
      // The listed directory's own data file is not appended to itself.
      {"source is the target",
       "C:\\DOC\\",
       {kEnter, charWord('d'), charWord('a'), kEsc},
       false,
       true,
       "DOC.NTZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFileFixture f;
    f.file("SRC/SRC.NTZ", record("README  TXT", "from src"));
    f.file("DOC/DOC.NTZ", record("README  TXT", "mine"));
    zantu::loadTree();
    for (uint16_t n = 1; n <= zantu::treeEntryCount(); ++n) {
      if (zantu::treePath(n).equals(c.sourceDir))
        f.data().tree.currentTreeEntry = static_cast<int16_t>(n);
    }
    f.list();
    if (c.readOnlyTarget) {
      fs::permissions(f.driveC() / "DOC" / "DOC.NTZ", fs::perms::owner_write,
                      fs::perm_options::remove);
    }
    for (uint16_t k : c.keys) f.keys({k});
    EXPECT_EQ(zantu::importNotes(), -1);
    EXPECT_EQ(f.shown("Unable to complete Import"), c.failed);
    EXPECT_EQ(f.read("DOC/DOC.NTZ"), record("README  TXT", "mine"));
    EXPECT_EQ(f.activeName(), c.active);
    EXPECT_EQ(zantu::secondHandle(), zantu::noHandle);
  }
}

// A disk that fills at any byte of an import: the target keeps its own notes and the
// whole records that were committed before the failure, nothing of a record cut in
// half, so a note saved afterwards is read back.
TEST(ZantuDataFileCommands, ImportOntoADiskThatFillsKeepsOnlyWholeRecords) {
  const std::string r1 = record("README  TXT", std::string(200, 'r')),
                    r2 = record("OTHER   TXT", std::string(600, 'o')),
                    r3 = record("ZED        ", std::string(200, 'z'));
  const std::string own = record("A       TXT", "alpha"), src = r1 + r2 + r3;
  struct Case {
    char choice;
    std::string appended;  // everything the import brings
    // The bytes of whole records committed once the disk has taken room bytes.
    std::function<size_t(size_t)> kept;
  } cases[] = {
      // The whole records of a window of 4,096 bytes go out in one write: all or none.
      {'a', src, [&](size_t room) { return room >= src.size() ? src.size() : 0; }},
      // A record for each tagged file with a note there: README and ZED.
      {'t', r1 + r3,
       [&](size_t room) {
         return room >= r1.size() + r3.size() ? r1.size() + r3.size()
                : room >= r1.size()           ? r1.size()
                                              : 0;
       }},
  };
  for (const Case& c : cases) {
    DataFileFixture f;
    testsupport::FillingDisk disk(f.pc);
    f.file("SRC/SRC.NTZ", src);
    zantu::loadTree();
    for (uint16_t n = 1; n <= zantu::treeEntryCount(); ++n) {
      if (zantu::treePath(n).equals("C:\\SRC\\"))
        f.data().tree.currentTreeEntry = static_cast<int16_t>(n);
    }
    for (size_t room = 0; room <= c.appended.size(); ++room) {
      // Each byte near the ends of the blocks and records, a sample of the rest.
      bool near = room % 1024 < 3 || room % 1024 > 1021 || room % r1.size() < 3 ||
                  room + 3 > c.appended.size();
      if (!near && room % 37 != 0) continue;
      SCOPED_TRACE(std::string(1, c.choice) + " " + std::to_string(room));
      f.file("DOC/DOC.NTZ", own);
      f.list();
      f.tag("README.TXT");
      f.tag("ZED.");
      disk.fillAfter(static_cast<uint32_t>(room));
      f.keyQueue.clear();
      f.keys({kEnter, charWord('s'), charWord(c.choice), kEsc, kEsc});
      zantu::importNotes();
      disk.neverFill();
      std::string target = f.read("DOC/DOC.NTZ");
      EXPECT_EQ(target, own + c.appended.substr(0, c.kept(room)));
      EXPECT_EQ(f.shown("Unable to complete Import"), room < c.appended.size());
      f.seen.clear();
      // The next note saved is read back.
      f.list();
      zantu::openNotesFile(f.data().listing.panelDir, true);
      EXPECT_EQ(zantu::appendNoteRecord(zantu::notesHandle(), f.entryNumber("LETTER.DOC"),
                                        common::Text("saved after")),
                0);
      zantu::closeNotesHandle();
      f.list();
      EXPECT_EQ(f.note("LETTER.DOC"), "saved after");
      EXPECT_EQ(f.note("A.TXT"), "alpha");
    }
  }
}

// A pack whose temporary file meets a full disk at any byte leaves the data file as it
// was and no ZANTU.TMP, with either method; with room for all of it the pack is whole.
TEST(ZantuDataFileCommands, PackOntoADiskThatFillsLeavesTheDataFileWhole) {
  const std::string bytes = kOld + kGone + kNew + kDead + kAlpha + kEmpty;
  struct Case {
    char method;
    std::string packed;
  } cases[] = {{'g', kGone + kNew + kAlpha + kEmpty}, {'a', kAlpha + kNew}};
  for (const Case& c : cases) {
    DataFileFixture f;
    testsupport::FillingDisk disk(f.pc);
    for (size_t room = 0; room <= c.packed.size(); ++room) {
      SCOPED_TRACE(std::string(1, c.method) + " " + std::to_string(room));
      f.file("DOC/DOC.NTZ", bytes);
      f.list();
      std::string before = f.read("DOC/DOC.NTZ");
      disk.fillAfter(static_cast<uint32_t>(room));
      f.keyQueue.clear();
      f.keys({charWord(c.method), kEsc});
      EXPECT_EQ(zantu::packDataFile(), -1);
      disk.neverFill();
      bool fits = room == c.packed.size();
      EXPECT_EQ(f.read("DOC/DOC.NTZ"), fits ? c.packed : before);
      EXPECT_EQ(f.shown("Packing operation cancelled"), !fits);
      EXPECT_FALSE(fs::exists(f.driveC() / "DOC" / "ZANTU.TMP"));
      f.seen.clear();
    }
  }
}

TEST(ZantuDataFileCommands, SelectionOffersNineOfTenDataFiles) {
  DataFileFixture f;
  for (char c = 'A'; c <= 'J'; ++c) f.file(std::string("DOC/") + c + "NOTES.NTZ", "");
  f.list();
  // The listing says that the tenth did not fit; Esc then leaves the menu.
  f.keys({kEsc, kEsc});
  EXPECT_EQ(zantu::selectDataFile(f.data().listing.panelDir, 0), 0);
  ASSERT_FALSE(f.seen.empty());
  const std::string& menu = f.seen.back();
  EXPECT_NE(menu.find(" INOTES  .NTZ "), std::string::npos);
  EXPECT_EQ(menu.find(" JNOTES  .NTZ "), std::string::npos);
}

// Close through the launcher: the noted file is shown bright, then plain after Close
// and after the list is read again (the attribute dialog), and bright once the
// directory is opened from the tree again.
TEST(ZantuDataFileCommandsScenario, CloseHidesNotesUntilTheDirectoryIsOpenedFromTheTree) {
  fs::path home = testsupport::makeTempFolder(), c = home / "c";
  fs::create_directories(c);
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) std::ofstream(c / name) << "data";
  std::ofstream(c / "FILEINFO.NTZ", std::ios::binary) << record("B       TXT", "a note");
  const std::string look = "screen\nattrs\n";
  std::string script = "key Enter\n" + look + "key Alt\ntype f\n" + look + "type c\n" + look +
                       "key Alt\ntype a\nkey Enter\n" + look + "key Esc\nkey Enter\n" + look +
                       "key Esc\nkey Esc\n";
  testsupport::ZantuRun run =
      testsupport::runZantu({"--drive", "C=" + c.string(), "/N"}, script, home);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> texts = testsupport::screenBlocks(run.out, "screen");
  std::vector<std::string> attrs = testsupport::screenBlocks(run.out, "attrs");
  ASSERT_EQ(attrs.size(), 5u);
  EXPECT_NE(texts[1].find("Active file: FILEINFO.NTZ"), std::string::npos);
  EXPECT_NE(texts[1].find(" Close  data file   "), std::string::npos);
  // The attribute of the name column (12) on the rows of B.TXT (9) and C.TXT (10).
  auto attrAt = [&](size_t screen, int row) {
    std::istringstream rows(attrs[screen]);
    std::string line;
    for (int r = 1; r <= row; ++r) std::getline(rows, line);
    std::istringstream cells(line);
    std::string cell;
    for (int col = 1; col <= 12; ++col) cells >> cell;
    return std::stoi(cell, nullptr, 16);
  };
  ASSERT_NE(texts[0].find("B         TXT"), std::string::npos);
  int plain = attrAt(0, 10);
  EXPECT_NE(attrAt(0, 9), plain);  // bright: it has a note
  EXPECT_EQ(attrAt(2, 9), plain);  // closed
  EXPECT_EQ(attrAt(3, 9), plain);  // read again, still closed
  EXPECT_NE(attrAt(4, 9), plain);  // opened from the tree
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
