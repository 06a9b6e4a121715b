// Copy and move called directly on a listed C:\ with its tree loaded: the target
// chosen in the tree, the files, their dates, attributes and notes at the target,
// the question for an existing file, and a copy onto a 360 KB diskette that fills up.
#include "files/copy_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/file_io.h"
#include "files/file_commands.h"
#include "files/filling_disk.h"
#include "files/listing.h"
#include "files/table_fixture.h"
#include "machine/core/memory.h"
#include "machine/core/pc.h"
#include "machine/prompt/prompt.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "screen/input.h"
#include "support/ordinary_user.h"
#include "support/run_zantu.h"
#include "tree/tree_model.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kDown = 0x5000;
constexpr uint16_t kDataSegment = 0x6000;

machine::PcOptions options(const fs::path& home, bool diskette) {
  machine::PcOptions o;
  o.systemFolder = (home / "system").string();
  fs::create_directories(home / "c");
  o.folders['C'] = (home / "c").string();
  if (diskette) o.floppies['A'] = {(home / "a.img").string(), 360};
  return o;
}

// The program record and its tables in free memory, C:\ listed, and a queue of keys
// the program receives each time it waits for one on a screen that stands still; the
// screens it waited on are recorded.
struct CopyFixture {
  explicit CopyFixture(bool diskette = false)
      : home(testsupport::makeTempFolder()), pc(options(home, diskette)) {
    platform::setDataSegment(kDataSegment);
    pc.machine.memory().fill(machine::Memory::linear(kDataSegment, 0), 0,
                             sizeof(zantu::ProgramData));
    zantu::ProgramData& d = zantu::program();
    d.startup.tableSize = 200;
    d.tree.treeTableSegment = 0x7000;
    d.listing.sortStackSegment = 0x7400;
    d.listing.fileTableSegment = 0x8000;
    d.tree.treeCacheEnabled = 0;  // no TREEINFO.ZTC in the listed root
    d.tree.treeDrive.assign("C:");
    d.startup.programDir.assign("C:\\");
    d.listing.filterSlots[0].assign("*");
    d.listing.currentFilter = 0;
    d.listing.listHidden = -1;
    d.listing.panelDir.assign("C:\\");
    d.screen.normalAttr = 0x17;
    d.screen.inverseAttr = 0x71;
    d.screen.brightAttr = 0x1F;
    zantu::setOutputSegment(0xB800);
    for (uint16_t n = 1; n <= 5; ++n) zantu::setMessageLine(n, "");
    zantu::textLine(7).assign("Type <Enter> to confirm/accept");
    zantu::textLine(8).assign("Type any key to continue");
    pc.dos->setCurrentDrive('C');
    prompt = std::make_unique<machine::Prompt>(*pc.dos);
    platform::setDataSegment(kDataSegment);
    pc.machine.setIdleHandler([this] { idle(); });
  }
  ~CopyFixture() {
    if (::testing::Test::HasFailure()) {
      for (const std::string& screen : seen) std::fprintf(stderr, "%s----\n", screen.c_str());
      std::fprintf(stderr, "%s====\n", screenText().c_str());
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  void idle() {
    std::string now = screenText();
    // A box drawn empties the keyboard buffer, looking once: a screen that stays the
    // same over many looks is a real wait (the key reader polls in a loop).
    if (now != lastScreen) {
      lastScreen = now;
      stableLooks = 0;
      return;
    }
    if (++stableLooks < 20) return;
    if (keyQueue.empty()) {
      if (++idleWithoutKey > 100000) {
        throw machine::Fault("the program waits for a key on:\n" + now);
      }
      return;
    }
    idleWithoutKey = 0;
    seen.push_back(now);
    movingAtWait.push_back(zantu::program().treePanel.choosingMoveTarget);
    if (onWait) onWait(now);
    lastScreen.clear();
    pc.keyboard->store(keyQueue.front());
    keyQueue.pop_front();
  }
  zantu::ProgramData& program() { return zantu::program(); }
  fs::path c() const { return home / "c"; }
  fs::path file(const std::string& path, const std::string& content) {
    fs::path p = c() / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  void notes(const std::string& records) {
    std::ofstream(c() / "FILEINFO.NTZ", std::ios::binary) << records;
  }
  // Reads, sorts and indexes C:\ as the file panel does, and loads the tree.
  void list() {
    zantu::loadTree();
    zantu::program().tree.currentTreeEntry = 1;
    zantu::readDirectory(zantu::program().listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(zantu::program().listing.panelDir);
    zantu::closeNotesHandle();
    zantu::program().browser.currentFile = 1;
  }
  uint16_t entryNumber(const std::string& fileName) { return testsupport::listedEntry(fileName); }
  void tag(const std::string& fileName) { testsupport::tagListed(fileName); }
  bool tagged(const std::string& fileName) {
    return zantu::fileEntry(entryNumber(fileName)).tag != 0;
  }
  // The keys that pick the tree entry with this path in the target browser (the
  // cursor starts on the root).
  void pick(const std::string& path) {
    for (uint16_t i = 1; i <= zantu::treeEntryCount(); ++i) {
      common::Text p = zantu::treePath(i);
      if (std::string(p.chars(), p.length()) == path) {
        for (uint16_t k = 1; k < i; ++k) keyQueue.push_back(kDown);
        keyQueue.push_back(kEnter);
        return;
      }
    }
    ADD_FAILURE() << path << " is not in the tree";
  }
  void keys(std::initializer_list<uint16_t> words) { keyQueue.insert(keyQueue.end(), words); }
  std::string screenText() {
    std::string text;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        text += static_cast<char>(pc.machine.memory().read8(machine::Memory::linear(
            0xB800, static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2))));
      }
      text += '\n';
    }
    return text;
  }
  // True when the screen at some wait for a key, or the screen now, held the text.
  bool shown(const std::string& text) {
    if (screenText().find(text) != std::string::npos) return true;
    for (const std::string& s : seen) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // DOS's view of a file: its attributes, date and time, and its length.
  struct DosFile {
    int attr = -1;
    uint16_t date = 0, time = 0;
    int32_t length = -1;
  };
  DosFile dosFile(const std::string& path) {
    DosFile f;
    common::Text p(path.c_str());
    f.attr = zantu::getAttributes(p);
    int16_t h = zantu::openFile(p, zantu::openRead);
    if (h == zantu::noHandle) return f;
    zantu::getFileDateTime(h, f.date, f.time);
    f.length = zantu::seekFile(h, zantu::seekFromEnd, 0);
    zantu::closeFile(h);
    return f;
  }

  fs::path home;
  machine::Pc pc;
  std::unique_ptr<machine::Prompt> prompt;
  std::deque<uint16_t> keyQueue;
  std::vector<std::string> seen;
  std::vector<int16_t> movingAtWait;
  std::function<void(const std::string&)> onWait;
  std::string lastScreen;
  int idleWithoutKey = 0;
  int stableLooks = 0;
};

void setDosAttributes(const fs::path& p, int attr) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%x", attr & ~1);
  std::string value = hex;
  setxattr(p.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0);
  if (attr & 1) chmod(p.c_str(), 0444);
}

// Copy of four tagged files, one noted, one read-only and hidden, of 0, 4096 and
// 4097 bytes: each arrives whole with its source's date, time and attributes; the
// note is appended to the target's data file and stays in the source's.
TEST(ZantuCopyMove, CopyKeepsBytesDatesAttributesAndCarriesTheNote) {
  CopyFixture f;
  f.file("A.TXT", "alpha");
  f.file("EMPTY.DAT", "");
  f.file("F4096.DAT", std::string(4096, 'f'));
  fs::path g = f.file("G4097.DAT", std::string(4096, 'g') + "h");
  setDosAttributes(g, 0x23);  // read-only, hidden, archive
  fs::create_directories(f.c() / "ARCHIVE");
  const std::string sourceNotes = "A       TXT\r\nnote of a\r\n";
  f.notes(sourceNotes);
  f.list();
  for (const char* name : {"A.TXT", "EMPTY.DAT", "F4096.DAT", "G4097.DAT"}) f.tag(name);
  f.pick("C:\\ARCHIVE\\");
  f.keys({kEnter});  // the report
  EXPECT_EQ(zantu::copyMoveCommand(zantu::commandCopy), 0);
  EXPECT_TRUE(f.shown("Select target path for COPY/MOVE"));
  EXPECT_TRUE(f.shown("Operation(s) successfully completed"));
  EXPECT_TRUE(f.keyQueue.empty());
  for (const char* name : {"A.TXT", "EMPTY.DAT", "F4096.DAT", "G4097.DAT"}) {
    SCOPED_TRACE(name);
    CopyFixture::DosFile source = f.dosFile(std::string("C:\\") + name);
    CopyFixture::DosFile copy = f.dosFile(std::string("C:\\ARCHIVE\\") + name);
    EXPECT_EQ(copy.length, source.length);
    EXPECT_EQ(copy.date, source.date);
    EXPECT_EQ(copy.time, source.time);
    EXPECT_EQ(copy.attr, source.attr);
    EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / name),
              testsupport::readWholeFile(f.c() / name));
    EXPECT_FALSE(f.tagged(name));
  }
  EXPECT_EQ(f.dosFile("C:\\ARCHIVE\\G4097.DAT").attr, 0x23);
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / "ARCHIVE.NTZ"), sourceNotes);
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "FILEINFO.NTZ"), sourceNotes);
}

// A move renames within the drive: the file leaves the source, its note is written
// to the target's data file and the old record is marked as garbage. The Drive
// command is refused while the target is chosen.
TEST(ZantuCopyMove, MoveTakesTheFileAndItsNoteAndRetiresTheOldRecord) {
  CopyFixture f;
  f.file("A.TXT", "alpha");
  f.file("B.TXT", "beta");
  fs::create_directories(f.c() / "DOC" / "LETTERS");
  f.notes("A       TXT\r\nnote of a\r\n");
  f.list();
  f.tag("A.TXT");
  f.tag("B.TXT");
  f.pick("C:\\DOC\\LETTERS\\");
  f.keys({kEnter});
  EXPECT_EQ(zantu::copyMoveCommand(zantu::commandMove), -1);
  ASSERT_FALSE(f.movingAtWait.empty());
  EXPECT_EQ(f.movingAtWait.front(), -1);
  EXPECT_EQ(f.program().treePanel.choosingMoveTarget, 0);
  EXPECT_FALSE(fs::exists(f.c() / "A.TXT"));
  EXPECT_FALSE(fs::exists(f.c() / "B.TXT"));
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "DOC" / "LETTERS" / "A.TXT"), "alpha");
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "DOC" / "LETTERS" / "LETTERS.NTZ"),
            "A       TXT\r\nnote of a\r\n");
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "FILEINFO.NTZ"), "*       TXT\r\nnote of a\r\n");
  EXPECT_TRUE(f.shown("Operation(s) successfully completed"));
}

// The active notes data file moved with its files goes last, after their notes were
// carried, although it sorts before some of them.
TEST(ZantuCopyMove, MovingTheNotesDataFileWithItsFilesKeepsTheirNotes) {
  CopyFixture f;
  f.file("G.TXT", "g");
  f.file("H.TXT", "h");
  fs::create_directories(f.c() / "DOC" / "LETTERS");
  f.notes("G       TXT\r\nnote of g\r\nH       TXT\r\nnote of h\r\n");
  f.list();
  f.tag("FILEINFO.NTZ");
  f.tag("G.TXT");
  f.tag("H.TXT");
  f.pick("C:\\DOC\\LETTERS\\");
  f.keys({kEnter});
  EXPECT_EQ(zantu::copyMoveCommand(zantu::commandMove), -1);
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "DOC" / "LETTERS" / "LETTERS.NTZ"),
            "G       TXT\r\nnote of g\r\nH       TXT\r\nnote of h\r\n");
  EXPECT_TRUE(fs::exists(f.c() / "DOC" / "LETTERS" / "FILEINFO.NTZ"));
  EXPECT_FALSE(fs::exists(f.c() / "FILEINFO.NTZ"));
}

// An existing file at the target: Esc keeps it and skips the file, Enter replaces
// it; a read-only one is never replaced, and the report then says that not every file
// was done. A file without a note makes no data file.
TEST(ZantuCopyMove, ExistingTargetIsKeptUnlessReplacingIsConfirmed) {
  struct Case {
    int targetAttr;
    uint16_t answer;
    bool replaced;
    const char* question;
    const char* report;
  } cases[] = {
      {0x20, kEsc, false, "already exists.  Overwrite ?", "Operation(s) successfully completed"},
      {0x20, kEnter, true, "already exists.  Overwrite ?", "Operation(s) successfully completed"},
      {0x21, kEnter, false, "already exists and is read-only",
       "Operation(s) not completed for all files"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.targetAttr * 100 + k.answer);
    CopyFixture f;
    f.file("A.TXT", "new");
    f.file("B.TXT", "beta");
    fs::path old = f.file("ARCHIVE/A.TXT", "old");
    setDosAttributes(old, k.targetAttr);
    f.list();
    f.tag("A.TXT");
    f.tag("B.TXT");
    f.pick("C:\\ARCHIVE\\");
    f.keys({k.answer, kEnter});  // the question; the report
    EXPECT_EQ(zantu::copyMoveCommand(zantu::commandCopy), 0);
    EXPECT_TRUE(f.shown("C:\\ARCHIVE\\A.TXT"));
    EXPECT_TRUE(f.shown(k.question));
    EXPECT_EQ(f.shown("Unable to Overwrite"), (k.targetAttr & 1) != 0);
    EXPECT_EQ(testsupport::readWholeFile(old), k.replaced ? "new" : "old");
    EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / "B.TXT"), "beta");
    EXPECT_TRUE(f.shown(k.report));
    EXPECT_FALSE(fs::exists(f.c() / "ARCHIVE" / "ARCHIVE.NTZ"));
    EXPECT_TRUE(f.keyQueue.empty());
  }
}

// A tagged file deleted after the listing: its path and "Source file not found" are said, no
// new target is asked for, the target of its name is kept without a question, and the
// other files are copied; the report says that not every file was done.
TEST(ZantuCopyMove, SourceGoneSinceTheListingIsSaidAndSkipped) {
  CopyFixture f;
  f.file("A.TXT", "alpha");
  f.file("B.TXT", "beta");
  f.file("C.TXT", "gamma");
  f.file("ARCHIVE/B.TXT", "old beta");
  f.list();
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) f.tag(name);
  fs::remove(f.c() / "B.TXT");
  f.pick("C:\\ARCHIVE\\");
  f.keys({kEnter, kEnter});  // the missing source; the report
  EXPECT_EQ(zantu::copyMoveCommand(zantu::commandCopy), 0);
  EXPECT_TRUE(f.shown("C:\\B.TXT"));
  EXPECT_TRUE(f.shown("Source file not found"));
  EXPECT_TRUE(f.shown("Unable to COPY this file"));
  EXPECT_FALSE(f.shown("a new target destination"));
  EXPECT_FALSE(f.shown("already exists"));
  EXPECT_TRUE(f.shown("Operation(s) not completed for all files"));
  EXPECT_TRUE(f.keyQueue.empty());
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / "A.TXT"), "alpha");
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / "B.TXT"), "old beta");
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / "C.TXT"), "gamma");
}

// A tagged file the host does not let the user read is said and skipped in the same
// way, with "Access denied" (run as an ordinary user: the superuser reads everything).
TEST(ZantuCopyMove, UnreadableSourceIsSaidAndSkipped) {
  std::optional<std::string> said = testsupport::saidAsOrdinaryUser([]() -> std::string {
    try {
      CopyFixture f;
      f.file("A.TXT", "alpha");
      fs::permissions(f.file("LOCKED.TXT", "secret"), fs::perms::none);
      fs::create_directories(f.c() / "ARCHIVE");
      f.list();
      f.tag("A.TXT");
      f.tag("LOCKED.TXT");
      f.pick("C:\\ARCHIVE\\");
      f.keys({kEnter, kEnter});  // the unreadable source; the report
      zantu::copyMoveCommand(zantu::commandCopy);
      std::string result;
      for (const char* text : {"C:\\LOCKED.TXT", "Access denied", "Unable to COPY this file",
                               "a new target destination", "not completed for all files"}) {
        result += f.shown(text) ? '1' : '0';
      }
      result += fs::exists(f.c() / "ARCHIVE" / "A.TXT") ? '1' : '0';
      result += fs::exists(f.c() / "ARCHIVE" / "LOCKED.TXT") ? '1' : '0';
      return result;
    } catch (const std::exception& e) {
      return e.what();
    }
  });
  if (!said) GTEST_SKIP() << "no ordinary user to run as";
  // Path, reason, what was not done and the report shown; no new target asked for; A.TXT
  // copied and nothing made of LOCKED.TXT.
  EXPECT_EQ(*said, "1110110");
}

// A move DOS refuses (onto a directory of the same name) ends the whole command: the
// files after it stay and there is no success report. A read-only file is refused
// before any question about its target.
// A file without a note that replaces one with a note ends that note: the new content
// does not show the old file's note.
TEST(ZantuCopyMove, ReplacedFileDoesNotKeepTheOldFilesNote) {
  CopyFixture f;
  f.file("A.TXT", "new");
  f.file("ARCHIVE/A.TXT", "old");
  f.file("ARCHIVE/ARCHIVE.NTZ", "A       TXT\r\nnote of the old a\r\n");
  f.list();
  f.tag("A.TXT");
  f.pick("C:\\ARCHIVE\\");
  f.keys({kEnter, kEnter});  // replace it; the report
  EXPECT_EQ(zantu::copyMoveCommand(zantu::commandCopy), 0);
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / "A.TXT"), "new");
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / "ARCHIVE.NTZ"),
            "A       TXT\r\nnote of the old a\r\nA       TXT\r\n\r\n");
}

TEST(ZantuCopyMove, RefusedMoveCancelsTheRestAndReadOnlyFilesStay) {
  CopyFixture f;
  f.file("A.TXT", "alpha");
  f.file("B.TXT", "beta");
  setDosAttributes(f.file("R.TXT", "locked"), 0x21);
  f.file("ARCHIVE/R.TXT", "old");
  f.list();
  f.tag("R.TXT");
  f.pick("C:\\ARCHIVE\\");
  f.keys({kEnter});  // the read-only refusal
  EXPECT_EQ(zantu::copyMoveCommand(zantu::commandMove), 0);
  EXPECT_TRUE(f.shown("R.TXT is Read-Only"));
  EXPECT_FALSE(f.shown("already exists"));
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / "R.TXT"), "old");

  // A.TXT's note went ahead of it; the refused rename takes it back.
  fs::create_directories(f.c() / "ARCHIVE" / "A.TXT");
  f.notes("A       TXT\r\nnote of a\r\n");
  f.seen.clear();
  f.list();
  f.tag("A.TXT");
  f.tag("B.TXT");
  f.pick("C:\\ARCHIVE\\");
  f.keys({kEnter, kEnter});  // replace "A.TXT"; the refusal
  EXPECT_EQ(zantu::copyMoveCommand(zantu::commandMove), -1);
  EXPECT_TRUE(f.shown("Access denied"));
  EXPECT_TRUE(f.shown("Operation(s) cancelled"));
  EXPECT_FALSE(f.shown("Operation(s) successfully completed"));
  EXPECT_TRUE(fs::exists(f.c() / "A.TXT"));
  EXPECT_TRUE(fs::exists(f.c() / "B.TXT"));
  EXPECT_TRUE(fs::is_directory(f.c() / "ARCHIVE" / "A.TXT"));
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "ARCHIVE" / "ARCHIVE.NTZ"),
            "A       TXT\r\nnote of a\r\nA       TXT\r\n\r\n");
  EXPECT_EQ(testsupport::readWholeFile(f.c() / "FILEINFO.NTZ"), "A       TXT\r\nnote of a\r\n");
  EXPECT_TRUE(f.keyQueue.empty());
}

// Esc in the tree, or the listed directory itself, ends the command with nothing done.
TEST(ZantuCopyMove, EscOrTheListedDirectoryAsTargetEndsTheCommand) {
  for (bool esc : {true, false}) {
    SCOPED_TRACE(esc);
    CopyFixture f;
    f.file("A.TXT", "alpha");
    fs::create_directories(f.c() / "ARCHIVE");
    f.list();
    f.tag("A.TXT");
    if (esc) {
      f.keys({kEsc});
    } else {
      f.pick("C:\\");
      f.keys({kEnter});  // the refusal
    }
    EXPECT_EQ(zantu::copyMoveCommand(zantu::commandMove), 0);
    EXPECT_EQ(f.shown("Unable to COPY or MOVE a file onto itself"), !esc);
    EXPECT_TRUE(fs::exists(f.c() / "A.TXT"));
    EXPECT_TRUE(fs::is_empty(f.c() / "ARCHIVE"));
    EXPECT_EQ(f.program().treePanel.choosingMoveTarget, 0);
  }
}

// Three tagged files of 150 KB onto a 360 KB diskette: the third does not fit. The
// user is told, the partial file is deleted, and after room is made the copy goes on
// with the third file on the same diskette.
TEST(ZantuCopyMove, FullDisketteLeavesNoPartialFileAndTheCopyGoesOnAfterwards) {
  CopyFixture f(true);
  for (const char* name : {"FIRST.DAT", "SECOND.DAT", "THIRD.DAT"}) {
    f.file(name, std::string(150 * 1024, name[1]));
  }
  f.list();
  for (const char* name : {"FIRST.DAT", "SECOND.DAT", "THIRD.DAT"}) f.tag(name);
  f.program().tree.treeDrive.assign("A:");
  zantu::loadTree();
  bool sawFull = false, partialSeen = false, roomMade = false;
  f.onWait = [&](const std::string& screen) {
    if (screen.find("Disk is full") == std::string::npos || sawFull) return;
    sawFull = true;
    // While the message is up: is there a THIRD.DAT at all? Then make room.
    partialSeen = zantu::pathExists(common::Text("A:\\THIRD.DAT"), false);
    roomMade = zantu::deleteFile(common::Text("A:\\FIRST.DAT"));
  };
  f.keys({kEnter});  // the root of A: (the tree starts on it)
  f.keys({kEnter});  // "Disk is full"
  f.keys({kEnter});  // the root of A: again
  f.keys({kEnter});  // the report
  EXPECT_EQ(zantu::copyMoveCommand(zantu::commandCopy), 0);
  EXPECT_TRUE(sawFull);
  EXPECT_FALSE(partialSeen);
  EXPECT_TRUE(roomMade);
  EXPECT_TRUE(f.shown("To continue with COPY, prepare or select"));
  EXPECT_TRUE(f.shown("a new target destination"));
  EXPECT_TRUE(f.shown("Operation(s) successfully completed"));
  EXPECT_TRUE(f.keyQueue.empty());
  EXPECT_EQ(f.dosFile("A:\\SECOND.DAT").length, 150 * 1024);
  EXPECT_EQ(f.dosFile("A:\\THIRD.DAT").length, 150 * 1024);
  for (const char* name : {"FIRST.DAT", "SECOND.DAT", "THIRD.DAT"}) EXPECT_FALSE(f.tagged(name));
  // The tree is the one the command started with.
  EXPECT_EQ(std::string(f.program().tree.treeDrive.chars(), 2), "A:");
}

// Notes carried by a copy or a move onto a disk that fills at any byte: the target's
// data file keeps its own records and the whole records carried before the failure,
// so that it still reads cleanly; with room for everything both notes arrive.
TEST(ZantuCopyMove, NotesCarriedOntoADiskThatFillsStayWholeRecords) {
  const std::string old = "OLD     TXT\r\nkept\r\n";
  const std::string a = "A       TXT\r\nnote of a\r\n", b = "B       TXT\r\nnote of b\r\n";
  struct Case {
    int16_t command;
    size_t bytes;  // what the command writes: the copies' data and the records (and marks)
  } cases[] = {
      {zantu::commandCopy, 5 + a.size() + 4 + b.size()},
      {zantu::commandMove, a.size() + 1 + b.size() + 1},
  };
  for (const Case& c : cases) {
    for (size_t room = 0; room <= c.bytes; ++room) {
      SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(room));
      CopyFixture f;
      testsupport::FillingDisk disk(f.pc);
      f.file("A.TXT", "alpha");
      f.file("B.TXT", "beta");
      f.file("ARCHIVE/ARCHIVE.NTZ", old);
      f.notes(a + b);
      f.list();
      f.tag("A.TXT");
      f.tag("B.TXT");
      f.pick("C:\\ARCHIVE\\");
      f.keys({kEsc, kEsc, kEsc, kEsc});
      disk.fillAfter(static_cast<uint32_t>(room));
      zantu::copyMoveCommand(c.command);
      disk.neverFill();
      std::string target = testsupport::readWholeFile(f.c() / "ARCHIVE" / "ARCHIVE.NTZ");
      EXPECT_TRUE(testsupport::wholeRecords(target));
      EXPECT_TRUE(target == old || target == old + a || target == old + b || target == old + a + b)
          << target;
      if (room == c.bytes) {
        EXPECT_EQ(target, old + a + b);
      }
      EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);
      EXPECT_EQ(zantu::secondHandle(), zantu::noHandle);
    }
  }
}

// ---- Through the launcher: Alt in the file list of C:\, then the tree for the target.

TEST(ZantuCopyMoveScenario, CopyThenMoveFromTheFileMenu) {
  fs::path home = testsupport::makeTempFolder();
  fs::path c = home / "c";
  fs::create_directories(c / "ARCHIVE");
  std::ofstream(c / "A.TXT", std::ios::binary) << "alpha";
  std::ofstream(c / "B.TXT", std::ios::binary) << "beta";
  std::ofstream(c / "FILEINFO.NTZ", std::ios::binary)
      << "A       TXT\r\nnote of a\r\nB       TXT\r\nnote of b\r\n";
  testsupport::ZantuRun run = testsupport::runZantu(
      {"--drive", "C=" + c.string(), "/N"},
      "key Enter\nkey Alt\ntype c\nscreen\nkey Down\nkey Enter\nscreen\nkey Enter\n"
      "key Down\nkey Alt\ntype m\nkey Down\nkey Enter\nscreen\nkey Enter\nscreen\n"
      "key Esc\nkey Esc\n",
      home);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> shown = testsupport::screenBlocks(run.out);
  ASSERT_EQ(shown.size(), 4u) << run.out;
  EXPECT_NE(shown[0].find("Select target path for COPY/MOVE"), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("Operation(s) successfully completed"), std::string::npos);
  EXPECT_NE(shown[2].find("Operation(s) successfully completed"), std::string::npos);
  // The list read again after the move: B.TXT has gone, A.TXT stays.
  EXPECT_EQ(shown[3].find("B       TXT"), std::string::npos) << shown[3];
  EXPECT_NE(shown[3].find("A         TXT"), std::string::npos) << shown[3];
  EXPECT_EQ(testsupport::readWholeFile(c / "A.TXT"), "alpha");
  EXPECT_EQ(testsupport::readWholeFile(c / "ARCHIVE" / "A.TXT"), "alpha");
  EXPECT_EQ(testsupport::readWholeFile(c / "ARCHIVE" / "B.TXT"), "beta");
  EXPECT_FALSE(fs::exists(c / "B.TXT"));
  EXPECT_EQ(testsupport::readWholeFile(c / "ARCHIVE" / "ARCHIVE.NTZ"),
            "A       TXT\r\nnote of a\r\nB       TXT\r\nnote of b\r\n");
  EXPECT_EQ(testsupport::readWholeFile(c / "FILEINFO.NTZ"),
            "A       TXT\r\nnote of a\r\n*       TXT\r\nnote of b\r\n");
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
