/*
 * Checks how a directory is read into the file table, filtered, sorted and shown, and how the
 * filter list is loaded and saved. Tests fill the table in one of two ways: with real files on the
 * emulated drive C:, read through DOS, or with entries stored directly when only a sort is under
 * test. Code under test and checks meet in the shared program record and in the table, whose
 * entries count from 1. A sort works on what the table holds at that moment, so filling it comes
 * first.
 */
#include "files/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/table_fixture.h"
#include "machine/drives/fat_drive.h"
#include "machine/drives/image_file.h"
#include "resident/popup_session.h"
#include "support/joined.h"

namespace {

using testsupport::TableFixture;

// Name and extension are blank-padded and carry no terminating zero, as in the table. Longer text
// is cut at 8 and 3 characters, and every field not set here stays zero.
zantu::FileEntry entry(const char* name, const char* ext, uint16_t date = 0) {
  zantu::FileEntry e{};
  std::memset(e.name, ' ', 8);
  std::memset(e.ext, ' ', 3);
  std::memcpy(e.name, name, std::min<size_t>(8, std::strlen(name)));
  std::memcpy(e.ext, ext, std::min<size_t>(3, std::strlen(ext)));
  e.date = date;
  return e;
}

struct Listing : TableFixture {
  explicit Listing(uint16_t tableSize = 200) : TableFixture(tableSize) {}
  // Replaces the listing without DOS: entries[0] becomes entry 1, and fileCount is set to match.
  // Entries beyond the new count keep their old contents, and nothing here checks that the table
  // has room.
  void store(const std::vector<zantu::FileEntry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
      zantu::storeFileEntry(static_cast<uint16_t>(i + 1), entries[i]);
    }
    data().listing.fileCount = static_cast<uint16_t>(entries.size());
  }
  // The file names of entries 1 to fileCount, as DOS names.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (uint16_t n = 1; n <= zantu::fileCount(); ++n) {
      common::Text name = zantu::entryFileName(n);
      out.emplace_back(name.chars(), name.length());
    }
    return out;
  }
  // Slot 0 is overwritten and selected, so each call uses just the given filter. The sort lets
  // names() be compared with a list in name order.
  void read(const char* filter) {
    data().listing.filterSlots[0].assign(filter);
    data().listing.currentFilter = 0;
    zantu::readDirectory(common::Text("C:\\"));
    zantu::sortByName();
  }
};

// One extension must match exactly: BAS leaves out C.B. In the two-part forms the beginnings of an
// extension match too: BAS.EXE also lists .B and .EX, and EXCEPT.BAK drops .B along with .BAK. A
// file without an extension, F, passes EXCEPT.BAK but not BAS.EXE.
TEST(ZantuListing, TheThreeFilterForms) {
  Listing l;
  for (const char* name :
       {"A.BAS", "B.EXE", "C.B", "D.EX", "E.COM", "F", "X.BAK", "Y.B", "Z.TXT"}) {
    l.file(name);
  }
  l.folder("SUB");  // directories are never listed
  struct Case {
    const char* filter;
    std::vector<std::string> names;
  } cases[] = {
      {"*", {"A.BAS", "B.EXE", "C.B", "D.EX", "E.COM", "F.", "X.BAK", "Y.B", "Z.TXT"}},
      {"BAS", {"A.BAS"}},
      {"BAS.EXE", {"A.BAS", "B.EXE", "C.B", "D.EX", "Y.B"}},
      {"EXCEPT.BAK", {"A.BAS", "B.EXE", "D.EX", "E.COM", "F.", "Z.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    l.read(c.filter);
    EXPECT_EQ(l.names(), c.names);
  }
}

TEST(ZantuListing, HiddenFilesOnlyWhenAskedForSystemFilesAlways) {
  Listing l;
  // DOS attribute bits: 02h hidden, 04h system, 20h archive. So 0x22 is a hidden file and 0x24 a
  // system file that is not hidden.
  TableFixture::setDosAttributes(l.file("HIDDEN.TXT"), "0x22");
  TableFixture::setDosAttributes(l.file("SYSTEM.TXT"), "0x24");
  l.file("PLAIN.TXT");
  l.read("*");
  EXPECT_EQ(l.names(), (std::vector<std::string>{"PLAIN.TXT", "SYSTEM.TXT"}));
  l.data().listing.listHidden = -1;
  l.read("*");
  EXPECT_EQ(l.names(), (std::vector<std::string>{"HIDDEN.TXT", "PLAIN.TXT", "SYSTEM.TXT"}));
}

TEST(ZantuListing, ReadingAgainLeavesNoStaleEntriesTagsOrNotes) {
  Listing l;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) l.file(name);
  l.read("*");
  for (uint16_t n = 1; n <= 4; ++n) {
    zantu::FileEntry e = zantu::fileEntry(n);
    e.tag = zantu::tagMark;
    e.setNotePosition(0x12345);
    e.titleSlot = 3;
    zantu::storeFileEntry(n, e);
  }
  std::filesystem::remove(l.driveC() / "B.TXT");
  std::filesystem::remove(l.driveC() / "C.TXT");
  // D.TXT moves from entry 4 to entry 2, which still held a tag, a note position and a title slot
  // from the first listing.
  l.read("*");
  EXPECT_EQ(l.names(), (std::vector<std::string>{"A.TXT", "D.TXT"}));
  const zantu::FileEntry blank{};
  for (uint16_t n = 1; n <= 4; ++n) {
    zantu::FileEntry e = zantu::fileEntry(n);
    EXPECT_EQ(e.tag, 0);
    EXPECT_EQ(e.notePosition(), 0u);
    EXPECT_EQ(e.titleSlot, 0);
    // Entries 3 and 4 now lie past fileCount and must be zero in every byte, not just in the three
    // fields above.
    if (n > 2) {
      EXPECT_EQ(std::memcmp(&e, &blank, sizeof e), 0);
    }
  }
}

TEST(ZantuListing, FieldsOfAnEntry) {
  Listing l;
  std::filesystem::path p = l.file("REPORT.DOC", std::string(1234, 'r'));
  chmod(p.c_str(), 0444);
  l.read("*");
  zantu::FileEntry e = zantu::fileEntry(1);
  EXPECT_EQ(std::string(e.name, 8), "REPORT  ");
  EXPECT_EQ(std::string(e.ext, 3), "DOC");
  EXPECT_EQ(e.size, 1234);
  EXPECT_EQ(e.attr, zantu::attrReadOnly | zantu::attrArchive);
  // The top seven bits of a DOS date count years from 1980, so 40 means 2020.
  EXPECT_GE(e.date >> 9, 40);  // 2020 or later
}

// Both sides of the limit: six files fill the table without a message, while a seventh, F6.TXT, is
// left out and reported.
TEST(ZantuListing, FullTableKeepsTheFirstFilesAndSaysSo) {
  for (int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    Listing l(3);  // room for 6 files
    for (int i = 0; i < 6 + extra; ++i) l.file(testsupport::joined("F", std::to_string(i), ".TXT"));
    // The message box waits for a key; 0x1C0D is Enter, scan code 1Ch with character 0Dh.
    l.answerEveryWaitWith(0x1C0D);
    l.read("*");
    EXPECT_EQ(zantu::fileCount(), 6);
    EXPECT_EQ(l.chars(0xB800, 14, 14, 31) == "Unable to read entire directory", extra == 1);
    EXPECT_EQ(l.names().back(), "F5.TXT");
  }
}

// Calls readDirectory directly, since read() would select filter 0 again. In this mode the names
// go to the menu items, padded and with a blank on either side, and the file table stays empty.
TEST(ZantuListing, DataFileModeFillsTheMenuItems) {
  Listing l;
  l.file("FILEINFO.NTZ");
  l.file("A.NTZ");
  l.file("OTHER.TXT");
  l.data().listing.currentFilter = zantu::dataFileFilter;
  zantu::readDirectory(common::Text("C:\\"));
  common::Text& first = zantu::menuItem(1);
  common::Text& second = zantu::menuItem(2);
  EXPECT_EQ(std::string(first.chars(), first.length()), " A       .NTZ ");
  EXPECT_EQ(std::string(second.chars(), second.length()), " FILEINFO.NTZ ");
  EXPECT_EQ(zantu::fileCount(), 0);
}

TEST(ZantuListing, KeyOrders) {
  auto name = [](const zantu::FileEntry& e) {
    char key[11];
    zantu::nameKey(e, key);
    return std::string(key, 11);
  };
  auto ext = [](const zantu::FileEntry& e) {
    char key[11];
    zantu::extensionKey(e, key);
    return std::string(key, 11);
  };
  // A blank (20h) sorts below digits and letters, so AB.Z comes before AB0: the third character
  // decides before the extension is reached. In an extension key the extension decides first and
  // the name breaks ties.
  struct Case {
    std::string first, second;
    int16_t result;
  } cases[] = {
      {name(entry("AB", "")), name(entry("AB0", "")), -1},
      {name(entry("AB", "")), name(entry("ABC", "")), -1},
      {name(entry("AB", "Z")), name(entry("AB0", "")), -1},
      {name(entry("ABC", "")), name(entry("abc", "")), 0},
      {ext(entry("ZZZ", "")), ext(entry("A", "A")), -1},
      {ext(entry("B", "TXT")), ext(entry("A", "TXT")), 1},
      {name(entry("\x80", "")), name(entry("Z", "")), 1},  // unsigned bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + "|" + c.second);
    EXPECT_EQ(zantu::compareKeys(c.first.data(), c.second.data()), c.result);
    EXPECT_EQ(zantu::compareKeys(c.second.data(), c.first.data()), -c.result);
  }
}

TEST(ZantuListing, NameAndExtensionSortsGiveTheKeyOrder) {
  Listing l(100);  // the smallest sort stack
  std::mt19937 random(7);
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back(std::to_string(random() % 100000));
  std::sort(names.begin(), names.end());
  // Without duplicates, neighbours in a sorted table must differ, which is why the checks below
  // can demand strictly less.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<std::string> order = names;
    // Three starting orders: shuffled, reversed, and in pass 2 already sorted. The fixed seed
    // repeats the same names and shuffle on every run.
    if (pass == 0) std::shuffle(order.begin(), order.end(), random);
    if (pass == 1) std::reverse(order.begin(), order.end());
    std::vector<zantu::FileEntry> entries;
    for (const std::string& n : order) {
      // The first three digits become the name and the rest the extension: 48213 gives 482.13.
      entries.push_back(entry(n.substr(0, 3).c_str(), n.substr(3).c_str()));
    }
    l.store(entries);
    zantu::sortByExtension();
    for (uint16_t i = 1; i < zantu::fileCount(); ++i) {
      char a[11], b[11];
      zantu::extensionKey(zantu::fileEntry(i), a);
      zantu::extensionKey(zantu::fileEntry(static_cast<uint16_t>(i + 1)), b);
      ASSERT_LT(zantu::compareKeys(a, b), 0) << i;
    }
    // Starts from the extension order just made, not from the stored order.
    zantu::sortByName();
    for (uint16_t i = 1; i < zantu::fileCount(); ++i) {
      char a[11], b[11];
      zantu::nameKey(zantu::fileEntry(i), a);
      zantu::nameKey(zantu::fileEntry(static_cast<uint16_t>(i + 1)), b);
      ASSERT_LT(zantu::compareKeys(a, b), 0) << i;
    }
  }
}

// Files of one day do not keep their name order here. A stable sort would give D, B, C, A and fail
// this test.
TEST(ZantuListing, DateSortIgnoresTimeAndMovesFilesOfTheSameDay) {
  Listing l;
  // In name order A (day 2), B and C (day 1), D (day 0). The passes carry C ahead of B.
  l.store({entry("A", "", 2), entry("B", "", 1), entry("C", "", 1), entry("D", "", 0)});
  zantu::sortByDate();
  EXPECT_EQ(l.names(), (std::vector<std::string>{"D.", "C.", "B.", "A."}));
  l.store({entry("ONLY", "", 5)});
  zantu::sortByDate();
  EXPECT_EQ(l.names(), (std::vector<std::string>{"ONLY."}));
}

// The last two cases mark the limit: a path of 36 characters is shown whole, while one of 37 has
// its second directory replaced by three dots.
TEST(ZantuListing, ShortPath) {
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"C:\\PROJECTS\\CLIENTS\\NORTH\\REPORTS\\1993\\",
       "C:\\PROJECTS\\...\\NORTH\\REPORTS\\1993\\"},
      {"C:\\DOC\\", "C:\\DOC\\"},
      {"C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDE\\", "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDE\\"},
      {"C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEF\\", "C:\\ABCDEFGH\\...\\ABCDEFGH\\ABCDEF\\"},
  };
  for (const Case& c : cases) {
    common::Text shown = zantu::shortPath(common::Text(c.path));
    EXPECT_EQ(std::string(shown.chars(), shown.length()), c.shown) << c.path;
  }
}

TEST(ZantuListing, FilterFileWithThreeLinesAndAfterASave) {
  Listing l;
  // Lines fill the slots from 1 on, and slot 0 stays "*". The empty line gives an empty slot 2;
  // "rest" has no CR LF and is not taken, so slot 4 is "*".
  std::ofstream(l.driveC() / "FILTERS.ZTC", std::ios::binary) << "BAS\r\n\r\nEXCEPT.BAK\r\nrest";
  zantu::loadFilters();
  const zantu::ListingState& listing = l.data().listing;
  std::vector<std::string> slots;
  for (const common::Text& slot : listing.filterSlots)
    slots.emplace_back(slot.chars(), slot.length());
  EXPECT_EQ(slots,
            (std::vector<std::string>{"*", "BAS", "", "EXCEPT.BAK", "*", "*", "*", "*", "*", "*"}));
  // Saving writes slots 1 to 9, one per line, and the empty slot 2 goes out as "*".
  zantu::saveFilters();
  EXPECT_EQ(testsupport::readWholeFile(l.driveC() / "FILTERS.ZTC"),
            "BAS\r\n*\r\nEXCEPT.BAK\r\n*\r\n*\r\n*\r\n*\r\n*\r\n*\r\n");
}

// The program's directory on a fixed disk that cannot be written: the save says so,
// and the disk keeps the filter file it had.
TEST(ZantuListing, FilterSaveOnAWriteProtectedDiskSaysSo) {
  Listing l;
  std::filesystem::path image = l.home / "d.img";
  machine::createBlankImage(image, 1440);
  {
    // The image is opened writable here to plant a filter file. The inner block releases the drive
    // and the file before the image is read for comparison and mounted again write-protected.
    machine::FatDrive drive(std::make_shared<machine::ImageFile>(image, false), false);
    std::shared_ptr<machine::FileData> file;
    uint32_t done = 0;
    ASSERT_EQ(drive.create("FILTERS.ZTC", 0, file), 0);
    ASSERT_EQ(file->write(0, "BAS\r\n", 5, done), 0);
    ASSERT_EQ(file->commit(), 0);
  }
  std::string before = testsupport::readWholeFile(image);
  l.pc.dos->mount('D', std::make_shared<machine::FatDrive>(
                           std::make_shared<machine::ImageFile>(image, true), false));
  // The filter file is saved in the program's directory, which the fixture had set to C:\.
  l.data().startup.programDir.assign("D:\\");
  l.answerEveryWaitWith(0x1C0D);
  // DOS reports a write to a protected disk through the critical error handler, so the program's
  // own must be installed before the save.
  zantu::installCriticalErrorHandler();
  zantu::saveFilters();
  zantu::restoreCriticalErrorHandler();
  EXPECT_EQ(l.chars(0xB800, 14, 14, 17), "Disk is not ready");
  EXPECT_EQ(l.chars(0xB800, 16, 14, 22), "Unable to save filters");
  EXPECT_EQ(testsupport::readWholeFile(image), before);
}

}  // namespace
