// DESCRIPT.ION: how its lines split and decode in both encodings and every multi-line
// form, the cut of long descriptions, and the import and export commands on a listed
// C:\DOC\ (kept lines and 04h data byte for byte, the questions, the report).
#include "notes/descriptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/file_commands.h"
#include "files/listing.h"
#include "files/table_fixture.h"
#include "notes/notes_file.h"
#include "screen/input.h"
#include "support/joined.h"
#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;
using testsupport::joined;

// Key words as the BIOS hands them over: the scan code in the high byte, the character in the low
// one.
constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B;

// The pointer borrows the string's own storage, so the string must outlive the call it is passed
// to. The length goes separately, which lets a text hold any byte.
const uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

std::string str(const common::Text& t) {
  return std::string(t.chars(), t.length());
}

// Starts from an empty note and drops the result of appendDescription, so a text too long for a
// note would go unnoticed here; the long case has its own test below.
std::string decoded(const std::string& text, bool utf8, bool backslashBreaks = false) {
  common::Text note;
  zantu::appendDescription(note, bytes(text), static_cast<uint16_t>(text.size()), utf8,
                           backslashBreaks);
  return str(note);
}

// The parts come back as offsets into the line, and the expected strings are cut out with them.
// For the quoted name the name starts at 1 with 15 characters, inside the quotes, and the text at
// 19 with 11, without its trailing blank. As the line holds no data, dataStart is its length, 31.
// The data begins at a 04h or 1Ah byte and includes it; only 04h followed by C2h sets
// backslashBreaks, and leading blanks make a continuation.
TEST(ZantuDescriptions, LinesSplitIntoNameTextAndOtherProgramsData) {
  struct Case {
    std::string line, name, text, data;
    bool continuation, backslashBreaks;
  } cases[] = {
      {"README.TXT The manual", "README.TXT", "The manual", "", false, false},
      {"\"a long name.txt\"  two  blanks ", "a long name.txt", "two  blanks", "", false, false},
      {"LETTER.DOC\tto Ann\x04\x7Fxyz", "LETTER.DOC", "to Ann", "\x04\x7Fxyz", false, false},
      {"A.TXT one\\ntwo\x04\xC2", "A.TXT", "one\\ntwo", "\x04\xC2", false, true},
      {"   more of the one before", "", "more of the one before", "", true, false},
      {"NONOTE.TXT", "NONOTE.TXT", "", "", false, false},
      {"B.TXT text\x1A", "B.TXT", "text", "\x1A", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    zantu::DescriptionLine d =
        zantu::splitDescriptionLine(bytes(c.line), static_cast<uint16_t>(c.line.size()));
    EXPECT_EQ(c.line.substr(d.nameStart, d.nameLength), c.name);
    EXPECT_EQ(c.line.substr(d.textStart, d.textLength), c.text);
    EXPECT_EQ(c.line.substr(d.dataStart), c.data);
    EXPECT_EQ(d.continuation, c.continuation);
    EXPECT_EQ(d.backslashBreaks, c.backslashBreaks);
  }
}

// A note breaks its lines with FFh, which is also the no-break space of code page 437, so the
// UTF-8 pair C2h A0h turns into the same byte. A character outside the code page gives one
// question mark however many bytes it took: the three of the euro sign and the four of the emoji
// give one each. Control characters become blanks.
TEST(ZantuDescriptions, DescriptionsDecodeToCodePage437WithNoteLineBreaks) {
  struct Case {
    const char* what;
    std::string text;
    bool utf8, backslashBreaks;
    std::string note;
  } cases[] = {
      {"437 joiner", "one\xFFtwo \x82t\x82", false, false, "one\xFFtwo \x82t\x82"},
      {"UTF-8 joiner and letters", "one\xC2\xA0two \xC3\xA9t\xC3\xA9", true, false,
       "one\xFFtwo \x82t\x82"},
      {"UTF-8 outside 437", "\xE2\x82\xAC 5 \xF0\x9F\x98\x80!", true, false, "? 5 ?!"},
      {"backslash n", "one\\ntwo", false, true, "one\xFFtwo"},
      {"backslash n without its mark", "one\\ntwo", false, false, "one\\ntwo"},
      {"control characters",
       "a\tb\x01"
       "c",
       false, false, "a b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decoded(c.text, c.utf8, c.backslashBreaks), c.note);
  }
}

// Plain ASCII counts as not UTF-8, since it reads the same either way. 82h has no lead byte before
// it, and the final C3h lacks the byte that should follow.
TEST(ZantuDescriptions, Utf8IsToldFromWholeSequencesOnly) {
  struct Case {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"plain ASCII", false},
      {"caf\xC3\xA9", true},
      {"caf\x82", false},
      {"cut \xC3", false},
  };
  for (const Case& c : cases) {
    zantu::Utf8Check check{};
    // The findings gather in check, which has to start zeroed; isUtf8 is asked only after the last
    // byte has gone in.
    zantu::checkUtf8(check, bytes(c.bytes), static_cast<uint16_t>(c.bytes.size()));
    EXPECT_EQ(zantu::isUtf8(check), c.utf8) << c.bytes;
  }
}

TEST(ZantuDescriptions, LongDescriptionsAreCutAtAWord) {
  // 511 characters of five-letter words: more than a note's eight lines hold.
  std::string words;
  while (words.size() < 511) words += "words ";
  // Leaves 85 whole words with their blanks, 510 characters, and a lone "w", so the text itself
  // ends in the middle of a word.
  words.resize(511);
  common::Text note;
  // appendDescription returns false when the text did not fit. That has to be handed on, because
  // the note alone no longer shows that something was lost.
  bool overflow = !zantu::appendDescription(note, bytes(words), 511, false, false);
  EXPECT_TRUE(overflow);
  EXPECT_TRUE(zantu::fitDescriptionToNote(note, overflow));
  std::string kept = str(note);
  EXPECT_LE(kept.size(), 256u);
  EXPECT_EQ(kept.substr(kept.size() - 5), "words");  // a whole word, no trailing blank
  // n whole words with single blanks between them take 6n - 1 characters, which leaves 5 when
  // divided by 6. Within 256 characters that is at most 42 words, or 251.
  EXPECT_EQ(kept.size() % 6, 5u);

  common::Text shortNote("fits as it is  ");
  // Trailing blanks are removed here too, but losing them does not count as a cut.
  EXPECT_FALSE(zantu::fitDescriptionToNote(shortNote, false));
  EXPECT_EQ(str(shortNote), "fits as it is");
}

// 04h, 1Ah, CR and LF would end the text or the line when the file is read again, so each becomes
// one blank: the four in a row give four blanks. In UTF-8 the line break FFh goes out as C2h A0h
// and 82h as C3h A9h.
TEST(ZantuDescriptions, NotesEncodeWithoutLineEndsOrDataMarks) {
  common::Text note("a\x04\x1A\r\nb\xFF\x82");
  uint8_t out[512];
  uint16_t n = zantu::encodeNoteDescription(note, false, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "a    b\xFF\x82");
  n = zantu::encodeNoteDescription(note, true, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "a    b\xC2\xA0\xC3\xA9");
}

// C:\DOC\ listed in name order with its notes indexed, keys given as the boxes wait.
struct DescriptionFixture : testsupport::TableFixture {
  DescriptionFixture() {
    for (const char* name : {"A.TXT", "B.TXT", "LETTER.DOC", "README.TXT", "ZED"})
      file(joined("DOC/", name));
    zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    data().listing.currentFilter = 0;
    data().listing.panelDir.assign("C:\\DOC\\");
    feedKeysWhenStill("the program");
  }
  // Dropping the active data file first makes each call look for one afresh, including one that a
  // command has just created. Tests call it again after an import, before they look at the notes.
  void list() {
    zantu::deactivateNotes();
    zantu::readDirectory(data().listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(data().listing.panelDir);
    zantu::closeNotesHandle();
    data().browser.currentFile = 1;
  }
  std::string note(const std::string& fileName) {
    return str(zantu::noteText(entryNumber(fileName)));
  }
  std::string read(const std::string& path) { return testsupport::readWholeFile(driveC() / path); }
  // 22h is hidden and archive. The read-only bit, 01h, comes from the host file's missing write
  // permission, so the program sees 23h.
  static void readOnlyHidden(const fs::path& p) {
    setDosAttributes(p, "0x22");
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  fs::path descript() { return driveC() / "DOC" / "DESCRIPT.ION"; }
};

// The key is the file name as a directory entry stores it: eight characters padded with blanks,
// then three of extension, without a dot.
std::string record(const std::string& key, const std::string& text) {
  return joined(key, "\r\n", text, "\r\n");
}

// All five files must give the same two notes, whether the names are in capitals, small letters or
// quotes and whether lines end in CR LF, LF or 1Ah. In the backslash file C2h is followed by CR,
// which is no UTF-8 sequence, so its 82h is taken as code page 437.
TEST(ZantuDescriptions, ImportReadsEveryDialectIntoNoteLines) {
  struct Case {
    const char* dialect;
    std::string file;
  } cases[] = {
      {"437, joiner",
       "a.txt First line\xFFsecond line\r\nB.TXT b\x82"
       "b\r\n"},
      {"UTF-8 with a byte order mark, joiner",
       "\xEF\xBB\xBF"
       "A.TXT First line\xC2\xA0second line\r\nb.txt b\xC3\xA9"
       "b\r\n"},
      {"UTF-8 without a mark, joiner",
       "A.TXT First line\xC2\xA0second line\nB.TXT b\xC3\xA9"
       "b\n"},
      {"backslash n",
       "\"A.TXT\" First line\\nsecond line\x04\xC2\r\nB.TXT b\x82"
       "b\x1A"},
      {"continuation lines",
       "A.TXT First line\r\n  second line\r\nB.TXT b\x82"
       "b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialect);
    DescriptionFixture f;
    f.file("DOC/DESCRIPT.ION", joined(c.file));
    f.list();
    // One key is enough: no listed file has a note yet, so there is no question about overwriting
    // and Esc closes the report.
    f.keys({kEsc});
    EXPECT_EQ(zantu::importDescriptions(), -1);
    EXPECT_TRUE(f.shown("2 notes imported, 0 kept, 0 cut"));
    f.list();
    EXPECT_EQ(f.note("A.TXT"), "First line\xFFsecond line");
    EXPECT_EQ(f.note("B.TXT"),
              "b\x82"
              "b");
    EXPECT_EQ(zantu::notesHandle(), zantu::noHandle);
  }
}

// Esc declines only the overwriting: ZED, which has no note, is still imported, giving 1 imported
// and 2 kept. GONE.TXT is not in the list and appears in neither count.
TEST(ZantuDescriptions, ImportAsksOnceBeforeOverwritingNotes) {
  struct Case {
    uint16_t answer;
    const char *letter, *readme, *report;
  } cases[] = {
      {kEsc, "my letter", "my readme", "1 notes imported, 2 kept, 0 cut"},
      {kEnter, "from descript", "new readme", "3 notes imported, 0 kept, 0 cut"},
  };
  for (const Case& c : cases) {
    DescriptionFixture f;
    f.file("DOC/DOC.NTZ",
           joined(record("LETTER  DOC", "my letter"), record("README  TXT", "my readme")));
    f.file("DOC/DESCRIPT.ION",
           "LETTER.DOC from descript\r\nREADME.TXT new readme\r\nZED zed\r\nGONE.TXT gone\r\n");
    f.list();
    // The first key answers the question, the second closes the report.
    f.keys({c.answer, kEsc});
    EXPECT_EQ(zantu::importDescriptions(), -1);
    EXPECT_TRUE(f.shown("2 of these files have notes already"));
    EXPECT_TRUE(f.shown(c.report));
    f.list();
    EXPECT_EQ(f.note("LETTER.DOC"), c.letter);
    EXPECT_EQ(f.note("README.TXT"), c.readme);
    // ZED has no extension, and its entry is looked up with the dot at the end.
    EXPECT_EQ(f.note("ZED."), "zed");
  }
}

TEST(ZantuDescriptions, ImportCutsWhatANoteCannotHoldAndCountsIt) {
  DescriptionFixture f;
  std::string words;
  while (words.size() < 511) words += "words ";
  words.resize(511);
  f.file("DOC/DESCRIPT.ION", joined("A.TXT ", words, "\r\n"));
  f.list();
  f.keys({kEsc});
  zantu::importDescriptions();
  // A shortened note is counted as imported and as cut.
  EXPECT_TRUE(f.shown("1 notes imported, 0 kept, 1 cut"));
  f.list();
  std::string note = f.note("A.TXT");
  // The lower bound makes sure that the cut takes off the excess and not much more.
  EXPECT_GT(note.size(), 200u);
  EXPECT_EQ(note.substr(note.size() - 6), " words");
}

TEST(ZantuDescriptions, ImportWithoutDescriptIonSaysSo) {
  DescriptionFixture f;
  f.list();
  f.keys({kEsc});
  EXPECT_EQ(zantu::importDescriptions(), 0);
  EXPECT_TRUE(f.shown("No DESCRIPT.ION in this directory"));
  // The command gives up before it creates a data file, so a directory without descriptions gains
  // no empty one.
  EXPECT_FALSE(fs::exists(f.driveC() / "DOC" / "DOC.NTZ"));
}

// Other files' lines, other programs' 04h data, continuation lines of others, a line
// end without CR and the order stay byte for byte; the noted files' lines are replaced
// (their old continuation lines go) and a noted file without a line gets one at the end.
TEST(ZantuDescriptions, ExportKeepsEveryOtherByteOfTheFile) {
  // ZED and LETTER.DOC are listed but have no note, so their lines stay. A continuation line
  // shares the fate of the line above it: the one under the long name stays, the one under
  // README.TXT goes. The last line has no line end and gets one before A.TXT is added, or the two
  // would run together.
  DescriptionFixture f;
  const std::string before =
      joined("ZED last in the list\r\n", "\"a long name.txt\" not a DOS file\r\n",
             "  continued\r\n", "README.TXT old text\x04\x7F\x01\x02\xFF binary\r\n",
             "  old continuation\r\n", "LETTER.DOC no note here\n", "other.txt x");
  f.file("DOC/DESCRIPT.ION", before);
  f.readOnlyHidden(f.descript());
  f.file("DOC/DOC.NTZ",
         joined(record("README  TXT", "new\xFFlines"), record("A       TXT", "alpha \x82")));
  f.list();
  // Enter agrees to write over the read-only file, Esc closes the report.
  f.keys({kEnter, kEsc});
  EXPECT_EQ(zantu::exportDescriptions(), -1);
  EXPECT_TRUE(f.shown("DESCRIPT.ION is read-only"));
  EXPECT_TRUE(f.shown("2 descriptions written"));
  EXPECT_EQ(f.read("DOC/DESCRIPT.ION"),
            joined("ZED last in the list\r\n", "\"a long name.txt\" not a DOS file\r\n",
                   "  continued\r\n", "README.TXT new\xFFlines\x04\x7F\x01\x02\xFF binary\r\n",
                   "LETTER.DOC no note here\n", "other.txt x\r\n", "A.TXT alpha \x82\r\n"));
  EXPECT_FALSE(fs::exists(f.driveC() / "DOC" / "ZANTU.TMP"));

  // It was read-only and hidden, and still is.
  EXPECT_EQ(zantu::getAttributes(common::Text("C:\\DOC\\DESCRIPT.ION")), 0x23);
}

// Imported and exported again, a file in either encoding comes back byte for byte:
// other files' lines, other programs' data and the joiner lines included.
TEST(ZantuDescriptions, ImportThenExportGivesTheSameBytes) {
  const std::string cases[] = {
      "\xEF\xBB\xBFREADME.TXT caf\xC3\xA9\xC2\xA0two\r\nZED \xC3\xBC\r\n",
      joined("\"a long name.txt\" other\r\n",
             "README.TXT two\xFFlines\x04\x7F\x01"
             "data\r\n",
             "LETTER.DOC to Ann\r\n", "GONE.TXT gone file\r\n"),
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    DescriptionFixture f;
    f.file("DOC/DESCRIPT.ION", bytes);
    f.list();
    // One Esc for the report of each command.
    f.keys({kEsc, kEsc});
    EXPECT_EQ(zantu::importDescriptions(), -1);
    f.list();
    // Guards the comparison below: had the import brought nothing, the export would have no line
    // to replace and the bytes would match anyway.
    EXPECT_NE(f.note("README.TXT"), "");
    EXPECT_EQ(zantu::exportDescriptions(), -1);
    EXPECT_EQ(f.read("DOC/DESCRIPT.ION"), bytes);
  }
}

TEST(ZantuDescriptions, ExportMakesAHiddenFileAndDeletesAnEmptyOne) {
  DescriptionFixture f;
  f.file("DOC/DOC.NTZ", record("README  TXT", "the manual"));
  f.list();
  f.keys({kEsc});
  EXPECT_EQ(zantu::exportDescriptions(), -1);
  EXPECT_EQ(f.read("DOC/DESCRIPT.ION"), "README.TXT the manual\r\n");
  // A newly made file is hidden with the archive bit, and not read-only.
  EXPECT_EQ(zantu::getAttributes(common::Text("C:\\DOC\\DESCRIPT.ION")), 0x22);

  // Without notes, a DESCRIPT.ION with no line left goes.
  DescriptionFixture g;
  // A blank line names no file, so it does not keep DESCRIPT.ION alive.
  g.file("DOC/DESCRIPT.ION", "\r\n");
  g.list();
  g.keys({kEsc});
  EXPECT_EQ(zantu::exportDescriptions(), -1);
  EXPECT_FALSE(fs::exists(g.descript()));
}

TEST(ZantuDescriptions, ExportAsksBeforeWritingAReadOnlyFile) {
  DescriptionFixture f;
  f.file("DOC/DESCRIPT.ION", "README.TXT old\r\n");
  f.readOnlyHidden(f.descript());
  f.file("DOC/DOC.NTZ", record("README  TXT", "new"));
  f.list();
  f.keys({kEsc});
  // Declining returns 0, unlike the -1 of an export that ran.
  EXPECT_EQ(zantu::exportDescriptions(), 0);
  EXPECT_TRUE(f.shown("DESCRIPT.ION is read-only"));
  EXPECT_EQ(f.read("DOC/DESCRIPT.ION"), "README.TXT old\r\n");
}

// Records appended after damage would never be read: the import offers the cut again
// and, declined, writes nothing.
TEST(ZantuDescriptions, ImportLeavesADamagedDataFileAsItIs) {
  DescriptionFixture f;
  // The second header has 10 characters where a key has 11, so reading stops there while the
  // record before it is still good.
  const std::string damaged = joined(record("README  TXT", "kept"), "BAD HEADER\r\nxx\r\n");
  f.file("DOC/DOC.NTZ", damaged);
  f.file("DOC/DESCRIPT.ION", "A.TXT alpha\r\n");
  // Queued before the listing because indexing the notes already asks about the damage; the second
  // Esc is for the import's own question.
  f.keys({kEsc, kEsc});
  f.list();
  EXPECT_EQ(zantu::importDescriptions(), -1);
  // A screen is kept for each key read, so two means that no report followed the declined
  // question.
  EXPECT_EQ(f.seen.size(), 2u);
  EXPECT_NE(f.seen[1].find("is corrupt."), std::string::npos);
  EXPECT_EQ(f.read("DOC/DOC.NTZ"), damaged);
}

}  // namespace
