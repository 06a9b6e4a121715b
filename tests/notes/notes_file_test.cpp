// The notes data file: records appended and marked, the index run that ties records
// to the listed files, and the dialog for a damaged file.
#include "notes/notes_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/table_fixture.h"
#include "resident/program_data.h"
#include "screen/input_fixture.h"
#include "support/joined.h"

namespace {

using testsupport::TableFixture;

// "README  TXT" + CR LF + text + CR LF.
std::string record(const std::string& key, const std::string& text) {
  // The frame adds 15 bytes to the text: 11 of key, CR LF, and the closing CR LF. record("README
  // TXT", "first") is 20 bytes long and its text begins at offset 13.
  return key + "\r\n" + text + "\r\n";
}

// The directory holds four files and no data file; a test that wants one calls writeData before
// index, so that the directory read lists it.
struct NotesFixture : TableFixture {
  NotesFixture() {
    folder("DOC");
    for (const char* name : {"A.TXT", "LETTER.DOC", "README.TXT", "ZED"})
      file("DOC/" + std::string(name));
    data().listing.panelDir.assign("C:\\DOC\\");
    zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
  }
  void writeData(const std::string& bytes) { file("DOC/DOC.NTZ", bytes); }
  std::string dataFile() { return testsupport::readWholeFile(driveC() / "DOC" / "DOC.NTZ"); }
  // Reads and sorts the directory (the data file is listed too) and runs the index.
  void index() {
    zantu::readDirectory(data().listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(data().listing.panelDir);
  }
  // Takes the key as eleven characters, name padded to eight and extension to three. The result is
  // 0 for a file without a note.
  uint32_t notePos(const std::string& key) {
    return zantu::fileEntry(keyedEntry(key)).notePosition();
  }
  zantu::NotesState& notes() { return data().notes; }
  // The text of the inverse message box, line n (1 to 5).
  std::string boxLine(int n) { return chars(0xB800, 13 + n, 24, 46); }
};

std::string padded(const std::string& text) {
  // The text may have at most 46 characters, the width boxLine reads; the subtraction is unsigned
  // and would wrap for a longer one.
  return text + std::string(46 - text.size(), ' ');
}

TEST(ZantuNotesFile, RecordHeaderLayout) {
  static_assert(sizeof(zantu::NoteRecordHeader) == 13);
  static_assert(offsetof(zantu::NoteRecordHeader, ext) == 8);
  static_assert(offsetof(zantu::NoteRecordHeader, cr) == 11);
  // Positions count from 1, so the text after a 13-byte header at the start of the file is at 14.
  // That leaves 0 free to mean no note.
  static_assert(zantu::notePosFromRecord == 14);
}

struct IndexCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> records;  // key, text
  const char* key;                                           // the file looked at
  int noteRecord;      // the record (0-based) that is its note; -1 none
  std::string marked;  // '*' for each record whose first byte is the mark afterwards
  // Garbage is counted apart from the marks: superseded and already marked records count, and so
  // do records with an empty or one-character text, which keep their first byte. In the case with
  // GONE the count of 1 comes from the text "z", not from the unknown name.
  uint16_t garbage;
};

TEST(ZantuNotesFile, IndexTiesTheLastRecordOfANameToItsFile) {
  const IndexCase cases[] = {
      {"one note", {{"README  TXT", "first note"}}, "README  TXT", 0, "-", 0},
      {"second supersedes",
       {{"README  TXT", "old"}, {"README  TXT", "new"}},
       "README  TXT",
       1,
       "*-",
       1},
      {"empty after text deletes",
       {{"README  TXT", "old"}, {"README  TXT", ""}},
       "README  TXT",
       -1,
       "*-",
       2},
      {"one character is empty", {{"README  TXT", "x"}}, "README  TXT", -1, "-", 1},
      {"lower case matches", {{"readme  txt", "small"}}, "README  TXT", 0, "-", 0},
      {"unknown name is not garbage",
       {{"GONE    TXT", "lost"}, {"ZED        ", "z"}},
       "ZED        ",
       -1,
       "--",
       1},
      {"garbage attaches nothing", {{"*EADME  TXT", "dead"}}, "README  TXT", -1, "*", 1},
      {"file without extension", {{"ZED        ", "no ext"}}, "ZED        ", 0, "-", 0},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    NotesFixture f;
    std::string bytes;
    std::vector<size_t> offsets;
    for (auto& [key, text] : c.records) {
      offsets.push_back(bytes.size());
      bytes += record(key, text);
    }
    f.writeData(bytes);
    f.index();
    EXPECT_TRUE(zantu::notesActive());
    EXPECT_EQ(f.notes().dataFileName.equals("DOC.NTZ"), true);
    // In "second supersedes" the first record takes 18 bytes (11 + 2 + 3 + 2), so the second
    // starts at offset 18 and the expected position is 32.
    uint32_t expected = c.noteRecord < 0 ? 0 : static_cast<uint32_t>(offsets[c.noteRecord] + 14);
    EXPECT_EQ(f.notePos(c.key), expected);
    EXPECT_EQ(f.notePos("A       TXT"), 0u);
    // The expected file is the input with single bytes replaced by the mark. The index may not
    // move, shorten or rewrite anything else here, since positions of later records depend on the
    // lengths before them.
    std::string expectedBytes = bytes;
    for (size_t r = 0; r < offsets.size(); ++r) {
      if (c.marked[r] == '*') expectedBytes[offsets[r]] = '*';
    }
    EXPECT_EQ(f.dataFile(), expectedBytes);
    // Marked, empty and unknown records are included in this count.
    EXPECT_EQ(f.notes().noteRecordCount, c.records.size());
    EXPECT_EQ(f.notes().garbageNoteCount, c.garbage);
    // The index leaves the data file open for its caller, so each test that indexed an accepted
    // file closes it.
    zantu::closeNotesHandle();
  }
}

TEST(ZantuNotesFile, IndexReadsRecordsAcrossWindowsAndIgnoresAnIncompleteTail) {
  NotesFixture f;
  for (int i = 0; i < 60; ++i) f.file("DOC/F" + std::to_string(100 + i) + ".TXT");
  std::string bytes;
  std::vector<size_t> offsets;
  for (int i = 0; i < 60; ++i) {
    offsets.push_back(bytes.size());
    std::string key = testsupport::joined("F", std::to_string(100 + i), "    TXT");
    // Records grow from 165 to 224 bytes, 11,670 in all, so the 4,096-byte borders are crossed
    // within the run. The second record starts at 165 and its note is at 179.
    bytes += record(key, std::string(150 + i, static_cast<char>('a' + i % 26)));
  }
  ASSERT_GT(bytes.size(), 2u * 4096);
  // A tail without its final CR LF and a header cut short are ignored.
  f.writeData(bytes + record("README  TXT", "cut").substr(0, 17));
  f.index();
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.notePos(testsupport::joined("F", std::to_string(100 + i), "    TXT")),
              offsets[i] + 14);
  }
  // The tail is 17 of the 18 bytes of a whole record and lacks just the final LF. It gives README
  // no note and enters neither count.
  EXPECT_EQ(f.notePos("README  TXT"), 0u);
  EXPECT_EQ(f.notes().noteRecordCount, 60u);
  EXPECT_EQ(f.notes().garbageNoteCount, 0u);
  zantu::closeNotesHandle();
}

// A record the file ends inside (what a cut write leaves) is cut off before anything
// is appended, by the index and by endOnWholeRecord for a file that was not indexed;
// damage before the end is left to the damage dialog.
TEST(ZantuNotesFile, NothingIsAppendedAfterARecordTheFileEndsInside) {
  // 21 bytes: 11 of key, CR LF, 6 of text, CR LF.
  const std::string whole = record("A       TXT", "note a");
  struct Case {
    std::string tail;
    bool cut;
  } cases[] = {
      {"READM", true},
      {"README  TXT\r\n", true},
      {"README  TXT\r\nhalf a no", true},
      {"README  TXT\r\nhalf a note\r", true},
      {"README TXT\r\nbroken header\r\nmore", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    NotesFixture f;
    f.writeData(whole + c.tail);
    int16_t h = zantu::openFile("C:\\DOC\\DOC.NTZ", zantu::openReadWrite);
    ASSERT_NE(h, zantu::noHandle);
    // The whole records end at byte 21 in each case, whether the tail is a cut record or damage.
    EXPECT_EQ(zantu::wholeRecordsLength(h), static_cast<int32_t>(whole.size()));
    // The result is the file's length afterwards. A tail the file ends inside is removed, giving
    // 21. In the last case the name has ten characters, so its CR comes one byte early; that is
    // damage, and all 52 bytes stay.
    EXPECT_EQ(zantu::endOnWholeRecord(h),
              static_cast<int32_t>(c.cut ? whole.size() : whole.size() + c.tail.size()));
    zantu::closeFile(h);
    // Indexing the damaged case would open the damage dialog, and this test queues no key to
    // answer it.
    if (!c.cut) continue;
    // endOnWholeRecord has already shortened the file, so the tail is written again for the index
    // to cut by itself.
    f.writeData(whole + c.tail);
    f.index();
    zantu::closeNotesHandle();
    EXPECT_EQ(f.dataFile(), whole);
  }
}

TEST(ZantuNotesFile, EmptyDataFileLeavesNotesAsTheyWereAndNoFileLeavesNoneActive) {
  NotesFixture f;
  zantu::readDirectory(f.data().listing.panelDir);
  zantu::sortByName();
  zantu::indexNotes(f.data().listing.panelDir);
  EXPECT_FALSE(zantu::notesActive());
  EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);

  f.writeData("");
  zantu::readDirectory(f.data().listing.panelDir);
  zantu::sortByName();
  // Entry numbers follow the sort order, so the entry is looked up after the directory has been
  // read and sorted again.
  uint16_t n = f.keyedEntry("README  TXT");
  zantu::FileEntry e = zantu::fileEntry(n);
  // No record can be at 77 in an empty file. If the value survives the index, the index left the
  // entry alone. The change is made on a copy and reaches the table through storeFileEntry.
  e.setNotePosition(77);
  zantu::storeFileEntry(n, e);
  zantu::indexNotes(f.data().listing.panelDir);
  EXPECT_TRUE(zantu::notesActive());
  EXPECT_EQ(zantu::fileEntry(n).notePosition(), 77u);
  zantu::closeNotesHandle();
}

TEST(ZantuNotesFile, AppendWritesTheRecordAtTheEndAndMarkGarbageHitsItsFirstByte) {
  NotesFixture f;
  f.index();  // no data file yet
  // With true the missing data file is created, so the handle below belongs to an empty DOC.NTZ.
  zantu::openNotesFile(f.data().listing.panelDir, true);
  ASSERT_TRUE(zantu::notesActive());
  int16_t handle = zantu::notesHandle();
  uint16_t readme = f.keyedEntry("README  TXT"), zed = f.keyedEntry("ZED        ");
  // The text brings its own CR LF, and the file compared below shows that no second one is added.
  EXPECT_EQ(zantu::appendNoteRecord(handle, readme, common::Text("first\r\n")), 0);
  // Without CR LF the record is ended all the same.
  EXPECT_EQ(zantu::appendNoteRecord(handle, zed, common::Text("second")), 0);
  // The argument is a note position, not a file offset: 14 is the text of the first record, whose
  // first byte is at offset 0.
  zantu::markGarbage(handle, 14);
  zantu::closeNotesHandle();
  EXPECT_EQ(f.dataFile(), "*EADME  TXT\r\nfirst\r\n" + record("ZED        ", "second"));
  f.index();
  EXPECT_EQ(f.notePos("README  TXT"), 0u);
  // The marked record still takes its 20 bytes, so the second record starts at offset 20 and its
  // note is at 34.
  EXPECT_EQ(f.notePos("ZED        "), 20u + 14);
  EXPECT_EQ(f.notes().garbageNoteCount, 1u);
  zantu::closeNotesHandle();
}

TEST(ZantuNotesFile, ReadOnlyDataFileCannotBeOpenedForNotes) {
  NotesFixture f;
  f.writeData(record("README  TXT", "kept"));
  std::filesystem::permissions(f.driveC() / "DOC" / "DOC.NTZ", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  // The message box waits for a key inside index, so the answer has to be set up first.
  f.answerEveryWaitWith(testsupport::kEscWord);
  f.index();
  EXPECT_EQ(f.boxLine(4), padded("Unable to access notes"));
  EXPECT_EQ(f.boxLine(2), padded("Access denied"));
  EXPECT_FALSE(zantu::notesActive());
  // The record itself is whole; the file cannot be opened for writing, and so its notes are not
  // attached either.
  EXPECT_EQ(f.notePos("README  TXT"), 0u);
}

// Three records, the third with a header of ten characters.
struct Damaged {
  // Two records of 21 bytes. This member has to stay before bytes, whose initialiser uses it.
  std::string good = record("A       TXT", "note a") + record("LETTER  DOC", "note l");
  // 42 good bytes, 20 of the record with the short header and 30 of filler make 92.
  std::string bytes = good + "README  TX\r\nbroken\r\n" + std::string(30, 'x');
};

TEST(ZantuNotesFile, DamagedFileIsCutBackToItsWholeRecordsOnEnter) {
  NotesFixture f;
  Damaged d;
  f.writeData(d.bytes);
  f.answerEveryWaitWith(testsupport::kEnterWord);
  f.index();
  EXPECT_EQ(f.boxLine(1), padded("Data file: (DOC.NTZ) is corrupt."));
  // Integer division drops the fraction: 4200 / 92 gives 45, shown as " 45 % read."
  uint32_t percent = static_cast<uint32_t>(d.good.size() * 100 / d.bytes.size());
  EXPECT_EQ(f.boxLine(2), padded(testsupport::joined(" ", std::to_string(percent), " % read.")));
  EXPECT_EQ(f.boxLine(3), padded("Amputate corruption ?"));
  EXPECT_EQ(f.boxLine(5), padded("Type <Enter> to confirm/accept"));
  EXPECT_EQ(f.dataFile(), d.good);
  EXPECT_TRUE(zantu::notesActive());
  EXPECT_EQ(f.notePos("A       TXT"), 14u);
  // The second record starts at offset 21, so its note is at 35.
  EXPECT_EQ(f.notePos("LETTER  DOC"), record("A       TXT", "note a").size() + 14);
  // The current directory is where it was.
  EXPECT_EQ(f.pc.dos->currentDirectory('C'), "");
  zantu::closeNotesHandle();
}

TEST(ZantuNotesFile, DamagedFileDeclinedShowsNoNotesAndDamageAtTheStartDeletesIt) {
  {
    NotesFixture f;
    Damaged d;
    f.writeData(d.bytes);
    f.answerEveryWaitWith(testsupport::kEscWord);
    f.index();
    EXPECT_EQ(f.dataFile(), d.bytes);
    // Declining gives up the two whole records too: the file keeps its bytes, but no entry gets a
    // position from it.
    EXPECT_FALSE(zantu::notesActive());
    EXPECT_EQ(f.notePos("A       TXT"), 0u);
  }
  {
    NotesFixture f;
    // The very first header is one character short, so no whole record comes before the damage.
    // Cutting back would leave nothing, and Enter deletes the file instead.
    f.writeData("README TXT\r\n" + std::string(200, 'x'));
    f.answerEveryWaitWith(testsupport::kEnterWord);
    f.index();
    EXPECT_EQ(f.boxLine(2), padded(" 0 % read."));
    EXPECT_FALSE(std::filesystem::exists(f.driveC() / "DOC" / "DOC.NTZ"));
    EXPECT_FALSE(zantu::notesActive());
  }
}

TEST(ZantuNotesFile, RecordLongerThanAWindowEndsTheIndexAsDamage) {
  NotesFixture f;
  // The second record is well formed but 5,015 bytes long. It is reported as damage because it
  // does not fit in one window.
  f.writeData(record("A       TXT", "a note") + record("README  TXT", std::string(5000, 'r')));
  f.answerEveryWaitWith(testsupport::kEscWord);
  f.index();
  EXPECT_EQ(f.boxLine(1), padded("Data file: (DOC.NTZ) is corrupt."));
  EXPECT_FALSE(zantu::notesActive());
}

}  // namespace

namespace {

// A PC with a full 360 KB diskette in A: and the program's tables, for a note that
// does not fit.
struct FullDiskFixture {
  FullDiskFixture() : home(testsupport::makeTempFolder()), pc(options(home)) {
    platform::setDataSegment(testsupport::kTestDataSegment);
    // Fields not assigned below start at zero. The fill has to come before the assignments, or it
    // would wipe them.
    pc.machine.memory().fill(machine::Memory::linear(testsupport::kTestDataSegment, 0), 0,
                             sizeof(zantu::ProgramData));
    zantu::ProgramData& d = zantu::program();
    d.startup.tableSize = 50;
    d.listing.sortStackSegment = 0x7400;
    d.listing.fileTableSegment = 0x8000;
    d.listing.filterSlots[0].assign("*");
    d.listing.panelDir.assign("A:\\");
    zantu::setOutputSegment(0xB800);
    prompt = std::make_unique<machine::Prompt>(*pc.dos);
    platform::setDataSegment(testsupport::kTestDataSegment);
    // Each wait for a key is answered with Esc, so the box reporting the full disk closes and the
    // call under test returns.
    pc.machine.setIdleHandler([this] { pc.keyboard->store(testsupport::kEscWord); });
  }
  ~FullDiskFixture() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  static machine::PcOptions options(const std::filesystem::path& home) {
    machine::PcOptions o = testsupport::pcOptions("vga", false, home);
    o.floppies['A'] = {(home / "a.img").string(), 360};
    return o;
  }
  // Writes bytes from segment 9000h into a new file until the disk takes no more.
  void write(const char* path, uint16_t count, bool fill) {
    int16_t handle = zantu::createFile(common::Text(path), 0);
    // A failed assertion leaves this helper only; the calling test goes on.
    ASSERT_NE(handle, zantu::noHandle);
    // The write comes before the test of fill, so one write is made in either case. With a count
    // of 0 and no fill, the result is an empty file; with fill, the first short write ends the
    // loop.
    while (zantu::writeFileFar(handle, 0x9000, 0, count) == count && fill) {
    }
    zantu::closeFile(handle);
  }
  // Members are built in this order: pc needs the path in home, and prompt is made from pc.dos and
  // is destroyed before pc.
  std::filesystem::path home;
  machine::Pc pc;
  std::unique_ptr<machine::Prompt> prompt;
};

TEST(ZantuNotesFile, NoteThatDoesNotFitIsTakenBackAndReported) {
  FullDiskFixture f;
  // 985 characters of text and 15 bytes of frame make the 1,000 asserted below.
  std::string note = record("README  TXT", std::string(985, 'n'));
  ASSERT_EQ(note.size(), 1000u);
  f.pc.machine.memory().write(machine::Memory::linear(0x9000, 0), note.data(), note.size());
  // The note file and README.TXT are created while there is still room. The large blocks then fill
  // most of the disk, and the 512-byte ones use up what is too small for another large block.
  f.write("A:\\FILEINFO.NTZ", 1000, false);
  f.write("A:\\README.TXT", 0, false);
  f.write("A:\\FILL.DAT", 32768, true);
  f.write("A:\\FILL2.DAT", 512, true);
  zantu::readDirectory(common::Text("A:\\"));
  zantu::sortByName();
  zantu::indexNotes(common::Text("A:\\"));
  ASSERT_TRUE(zantu::notesActive());
  uint16_t readme = 0;
  // This fixture has no lookup by key, so the table is searched by name. Entries count from 1,
  // which leaves 0 to mean not found.
  for (uint16_t n = 1; n <= zantu::fileCount(); ++n) {
    if (std::string(zantu::fileEntry(n).name, 6) == "README") readme = n;
  }
  ASSERT_NE(readme, 0);
  EXPECT_EQ(zantu::fileEntry(readme).notePosition(), 14u);
  uint16_t error = zantu::appendNoteRecord(zantu::notesHandle(), readme,
                                           common::Text(std::string(100, 'x').c_str()));
  EXPECT_EQ(error, zantu::errorShortWrite);
  EXPECT_EQ(zantu::errorNumber(), zantu::errorShortWrite);
  // The new record would need 115 bytes and take the file to 1,115. A length of 1,000 shows that
  // any part already written was cut off again.
  EXPECT_EQ(zantu::noteFileLength(zantu::notesHandle()), 1000);
  auto line = [&](int n) {
    std::string text;
    for (int c = 0; c < 46; ++c) {
      text += static_cast<char>(f.pc.machine.memory().read8(machine::Memory::linear(
          0xB800, static_cast<uint16_t>((12 + n - 1) * 160 + (14 + c - 1) * 2))));
    }
    return text;
  };
  EXPECT_EQ(line(2), padded("Disk is full"));
  EXPECT_EQ(line(4), padded("Unable to save note"));
  zantu::closeNotesHandle();
  // The file still indexes cleanly: the note is the one it had.
  zantu::indexNotes(common::Text("A:\\"));
  // The failed save left no partial record and did not mark the old one, so the first record is
  // still the note.
  EXPECT_EQ(zantu::fileEntry(readme).notePosition(), 14u);
  EXPECT_EQ(zantu::program().notes.noteRecordCount, 1u);
  zantu::closeNotesHandle();
}

}  // namespace
