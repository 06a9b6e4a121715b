#include "tree/tree_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos/file_io.h"
#include "files/browser.h"
#include "files/table_fixture.h"
#include "machine/drives/fat_drive.h"
#include "machine/drives/host_folder_drive.h"
#include "machine/drives/image_file.h"
#include "resident/popup_session.h"
#include "support/joined.h"

namespace {

using testsupport::TableFixture;
using testsupport::treeEntry;

struct Tree : TableFixture {
  explicit Tree(uint16_t tableSize = 200) : TableFixture(tableSize) {}
  void store(const std::vector<zantu::TreeEntry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
      zantu::storeTreeEntry(static_cast<uint16_t>(i + 1), entries[i]);
    }
    data().tree.entryCount = static_cast<uint16_t>(entries.size());
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (uint16_t i = 1; i <= zantu::treeEntryCount(); ++i) {
      zantu::TreeEntry e = zantu::treeEntry(i);
      std::string name(e.name, 8);
      out.push_back(name.substr(0, name.find_last_not_of(' ') + 1) + "/" + std::to_string(e.level));
    }
    return out;
  }
  std::string cache(const std::filesystem::path& root) {
    return testsupport::readWholeFile(root / "TREEINFO.ZTC");
  }
  std::string tableBytes() {
    uint16_t count = zantu::treeEntryCount();
    std::string bytes(count * 12u, '\0');
    for (uint16_t i = 1; i <= count; ++i) {
      zantu::TreeEntry e = zantu::treeEntry(i);
      std::memcpy(&bytes[(i - 1) * 12u], &e, 12);
    }
    return bytes;
  }
  // Counts the "Unable to read entire disk" boxes a full tree table brings, each
  // answered with a key.
  void countFullTableBoxes() {
    onIdle = [this] {
      if (chars(0xB800, 14, 14, 26) == "Unable to read entire disk") {
        ++fullTableBoxes;
        pc.keyboard->store(0x4B00);
      }
    };
  }
  int fullTableBoxes = 0;
};

// C:\ with DOS, UTIL (BIN (OLD), SRC) and GAMES.
std::vector<zantu::TreeEntry> smallTree() {
  return {treeEntry("C:\\", 0), treeEntry("DOS", 1), treeEntry("UTIL", 1), treeEntry("BIN", 2),
          treeEntry("OLD", 3),  treeEntry("SRC", 2), treeEntry("GAMES", 1)};
}

TEST(ZantuTree, LineFlagsAndConnectorsOfASmallTree) {
  Tree t;
  t.store(smallTree());
  zantu::computeTreeLines();
  const uint16_t flags[] = {0, 0x4001, 0x4001, 0x4003, 0x0003, 0x0003, 0x0001};
  const char* lines[] = {
      "C:\\     ",
      "\xC3\xC4\xC4\xC4 DOS     ",
      "\xC3\xC4\xC4\xC4 UTIL    ",
      "\xB3    \xC3\xC4\xC4\xC4 BIN     ",
      "\xB3    \xB3    \xC0\xC4\xC4\xC4 OLD     ",
      "\xB3    \xC0\xC4\xC4\xC4 SRC     ",
      "\xC0\xC4\xC4\xC4 GAMES   ",
  };
  for (uint16_t i = 1; i <= 8; ++i) {
    SCOPED_TRACE(i);
    int16_t row = static_cast<int16_t>(i + 3);
    zantu::putText(std::string(61, 'x').c_str(), row, 7, 0x4E);  // a row drawn there before
    zantu::drawTreeLine(i, row, i == 4);
    // Every cell of columns 7 to 67 is written: the line, then blanks.
    std::string expected = i <= 7 ? lines[i - 1] : "";
    expected += std::string(61 - expected.size(), ' ');
    EXPECT_EQ(t.chars(0xB800, row, 7, 61), expected);
    if (i <= 7) {
      EXPECT_EQ(zantu::treeEntry(i).flags, flags[i - 1]);
    }
  }
  // The name under the cursor is in the normal colour, the connectors stay inverse.
  EXPECT_EQ(t.cell(0xB800, 7, 18) >> 8, 0x17);
  EXPECT_EQ(t.cell(0xB800, 7, 12) >> 8, 0x71);
  EXPECT_EQ(t.cell(0xB800, 6, 13) >> 8, 0x71);
}

TEST(ZantuTree, PathsOfEntriesAndTheEntryOfTheCurrentDirectory) {
  Tree t;
  t.store(smallTree());
  const char* paths[] = {"C:\\",
                         "C:\\DOS\\",
                         "C:\\UTIL\\",
                         "C:\\UTIL\\BIN\\",
                         "C:\\UTIL\\BIN\\OLD\\",
                         "C:\\UTIL\\SRC\\",
                         "C:\\GAMES\\"};
  for (uint16_t i = 1; i <= 7; ++i) {
    common::Text path = zantu::treePath(i);
    EXPECT_EQ(std::string(path.chars(), path.length()), paths[i - 1]);
  }
  t.folder("UTIL/BIN/OLD");
  t.folder("UTIL/SRC");
  t.folder("NEW");
  EXPECT_EQ(zantu::findCurrentInTree(), 1);  // at the root
  struct Case {
    const char* directory;
    int16_t entry;
  } cases[] = {{"C:\\UTIL\\BIN\\OLD", 5}, {"C:\\UTIL\\SRC\\", 6}, {"C:\\NEW", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    ASSERT_EQ(zantu::changeDirectory(common::Text(c.directory)), 0);
    EXPECT_EQ(zantu::findCurrentInTree(), c.entry);
  }
}

// 190 directories whose names begin alike: T1 ... T10, each holding S1 ... S18. The
// search reads each entry about once and works out a path only for the ten entries
// named like the current directory.
TEST(ZantuTree, CurrentDirectoryIsFoundByItsNameFirst) {
  Tree t;
  std::vector<zantu::TreeEntry> entries{treeEntry("C:\\", 0)};
  for (int group = 1; group <= 10; ++group) {
    entries.push_back(treeEntry(testsupport::joined("T", std::to_string(group)).c_str(), 1));
    for (int s = 1; s <= 18; ++s) {
      entries.push_back(treeEntry(testsupport::joined("S", std::to_string(s)).c_str(), 2));
    }
  }
  t.store(entries);
  t.folder("T10/S18");
  ASSERT_EQ(zantu::changeDirectory(common::Text("C:\\T10\\S18")), 0);
  // Every platform call costs the model one microsecond; the timer is held off.
  t.pc.machine.setCallCost(1);
  platform::disableInterrupts();
  uint64_t before = t.pc.machine.now();
  EXPECT_EQ(zantu::findCurrentInTree(), 191);
  uint64_t calls = t.pc.machine.now() - before;
  platform::enableInterrupts();
  // Each entry read once, and ten paths of at most 191 reads each.
  EXPECT_LT(calls, 200u + 10u * 200u);
  ASSERT_EQ(zantu::changeDirectory(common::Text("C:\\T10")), 0);
  EXPECT_EQ(zantu::findCurrentInTree(), 173);
}

TEST(ZantuTree, ScanLeavesOutDottedArchivedAndTooDeepDirectoriesAndWritesTheCache) {
  Tree t;
  t.folder("A/B/C/D/E/F/G/H/I/J");
  t.folder("PROJ.OLD/SUB");
  t.folder("ARCH/INNER");
  TableFixture::setDosAttributes(t.driveC() / "ARCH", "0x30");
  t.folder("DOS");
  t.file("README");
  ASSERT_EQ(zantu::changeDirectory(common::Text("C:\\DOS")), 0);
  zantu::loadTree();
  EXPECT_EQ(t.names(), (std::vector<std::string>{"C:\\/0", "A/1", "B/2", "C/3", "D/4", "E/5", "F/6",
                                                 "G/7", "H/8", "DOS/1"}));
  EXPECT_EQ(zantu::treeEntry(11).level, 0);  // blank after the last entry
  EXPECT_EQ(t.cache(t.driveC()), t.tableBytes());
  common::Text current = zantu::currentDirectory(common::Text());
  EXPECT_EQ(std::string(current.chars(), current.length()), "C:\\DOS");
  EXPECT_EQ(zantu::findCurrentInTree(), 10);
}

TEST(ZantuTree, SoundCacheIsReadAndItsPartialRecordIgnored) {
  Tree t;
  t.folder("GAMES");  // on the disk, not in the cache
  std::vector<zantu::TreeEntry> cached = {treeEntry("C:\\", 0), treeEntry("DOS", 1),
                                          treeEntry("UTIL", 1)};
  cached[1].flags = 0x4001;
  cached[2].flags = 0x0001;
  std::string bytes(reinterpret_cast<const char*>(cached.data()), 36);
  std::ofstream(t.driveC() / "TREEINFO.ZTC", std::ios::binary) << bytes << "junk!";
  zantu::loadTree();
  EXPECT_EQ(t.names(), (std::vector<std::string>{"C:\\/0", "DOS/1", "UTIL/1"}));
  EXPECT_EQ(zantu::treeEntry(2).flags, 0x4001);  // taken as they are
  EXPECT_EQ(t.cache(t.driveC()), bytes + "junk!");
}

TEST(ZantuTree, EmptyOrDamagedCacheIsReplacedByAScan) {
  zantu::TreeEntry root = treeEntry("C:\\", 0), dos = treeEntry("DOS", 1);
  auto record = [](const zantu::TreeEntry& e) {
    return std::string(reinterpret_cast<const char*>(&e), 12);
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"shorter than a record", "C:\\  "},
      {"root of another drive", record(treeEntry("D:\\", 0)) + record(dos)},
      {"a level skipped", record(root) + record(treeEntry("DOS", 2))},
      {"a nameless entry", record(root) + record(treeEntry("", 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    t.folder("GAMES");
    std::ofstream(t.driveC() / "TREEINFO.ZTC", std::ios::binary) << c.bytes;
    zantu::loadTree();
    EXPECT_EQ(t.names(), (std::vector<std::string>{"C:\\/0", "GAMES/1"}));
    EXPECT_EQ(t.cache(t.driveC()), t.tableBytes());
  }
}

TEST(ZantuTree, CacheLargerThanTheTableIsCutToAWholeTreeAndSaysSo) {
  Tree t(100);
  std::string bytes;
  zantu::TreeEntry root = treeEntry("C:\\", 0);
  bytes += std::string(reinterpret_cast<const char*>(&root), 12);
  for (int i = 1; i < 150; ++i) {
    zantu::TreeEntry e = treeEntry(testsupport::joined("D", std::to_string(1000 + i)).c_str(), 1);
    e.flags = i < 149 ? 0x4001 : 0;
    bytes += std::string(reinterpret_cast<const char*>(&e), 12);
  }
  std::ofstream(t.driveC() / "TREEINFO.ZTC", std::ios::binary) << bytes;
  t.countFullTableBoxes();
  zantu::loadTree();
  EXPECT_EQ(t.fullTableBoxes, 1);
  EXPECT_EQ(zantu::treeEntryCount(), 100);
  EXPECT_EQ(zantu::treeEntry(99).flags, 0x4001);
  EXPECT_EQ(zantu::treeEntry(100).flags, 0x0001);  // the last one kept has no later sibling
  EXPECT_EQ(t.cache(t.driveC()), bytes);           // the larger tree stays for a larger table
}

// With /S: the root, A ... G and directories S100 ... in G (level 8 is stored but not
// searched), and maybe Y after A. The message comes once, and only when a directory
// was left out.
TEST(ZantuTree, FullTableShowsTheMessageOnceWhenADirectoryIsLeftOut) {
  struct Case {
    const char* name;
    int deepest;  // directories in G
    bool y;
    int boxes;
  } cases[] = {
      {"exactly full", 92, false, 0},
      {"Y left out", 92, true, 1},
      {"left out on eight open levels", 120, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t(100);
    for (int i = 0; i < c.deepest; ++i) t.folder("A/B/C/D/E/F/G/S" + std::to_string(100 + i));
    if (c.y) t.folder("Y");
    t.countFullTableBoxes();
    zantu::loadTree();
    EXPECT_EQ(t.fullTableBoxes, c.boxes);
    EXPECT_EQ(zantu::treeEntryCount(), 100);
    EXPECT_EQ(t.names().back(), "S191/8");
    EXPECT_EQ(t.cache(t.driveC()), t.tableBytes());
  }
}

TEST(ZantuTree, RemovableDriveGetsNoCacheAndItsCacheIsNotRead) {
  Tree t;
  std::filesystem::path a = t.home / "a";
  std::filesystem::create_directories(a / "DATA");
  t.pc.dos->mount('A', std::make_shared<machine::HostFolderDrive>(a, true));
  EXPECT_EQ(zantu::isRemovableDrive('A'), -1);
  EXPECT_EQ(zantu::isRemovableDrive('C'), 0);
  t.data().tree.treeDrive.assign("A:");
  zantu::loadTree();
  EXPECT_EQ(t.names(), (std::vector<std::string>{"A:\\/0", "DATA/1"}));
  EXPECT_FALSE(std::filesystem::exists(a / "TREEINFO.ZTC"));
  // A cache file from elsewhere on a diskette does not describe it.
  zantu::TreeEntry other[2] = {treeEntry("A:\\", 0), treeEntry("GONE", 1)};
  std::ofstream(a / "TREEINFO.ZTC", std::ios::binary)
      << std::string(reinterpret_cast<const char*>(other), 24);
  zantu::loadTree();
  EXPECT_EQ(t.names(), (std::vector<std::string>{"A:\\/0", "DATA/1"}));
  zantu::deleteTreeCache();
  EXPECT_TRUE(std::filesystem::exists(a / "TREEINFO.ZTC"));
}

TEST(ZantuTree, DriveAndPathOperations) {
  Tree t;
  t.folder("DOS");
  common::Text dos("C:\\DOS\\");
  EXPECT_TRUE(zantu::pathExists(dos, false));  // an empty directory has its "." entry
  EXPECT_FALSE(zantu::pathExists(common::Text("C:\\NONE\\"), false));
  EXPECT_TRUE(zantu::driveReady(common::Text("C:")));
  EXPECT_EQ(zantu::changeDirectory(dos), 0);  // the trailing backslash is dropped
  common::Text current = zantu::currentDirectory(common::Text("c"));
  EXPECT_EQ(std::string(current.chars(), current.length()), "C:\\DOS");
  EXPECT_NE(zantu::changeDirectory(common::Text("C:\\NONE")), 0);
  EXPECT_EQ(zantu::lastBackslash(common::Text("C:\\DOS\\")), 7);
  EXPECT_EQ(zantu::lastBackslash(common::Text("C:\\")), 3);
  EXPECT_EQ(zantu::lastBackslash(common::Text("C:")), 0);
  EXPECT_GT(zantu::isRemovableDrive('Q'), 0);  // no such drive
}

TEST(ZantuTree, DriveNotReadySaysSoWithTheDrive) {
  Tree t;
  std::filesystem::path gone = t.home / "gone";
  t.pc.dos->mount('D', std::make_shared<machine::HostFolderDrive>(gone, false));
  t.answerEveryWaitWith(0x1C0D);
  zantu::installCriticalErrorHandler();  // as in a session: no question to the user
  EXPECT_FALSE(zantu::driveReady(common::Text("D:")));
  zantu::restoreCriticalErrorHandler();
  EXPECT_EQ(t.chars(0xB800, 14, 14, 2), "D:");  // the box stays until something overwrites it
  EXPECT_EQ(t.chars(0xB800, 16, 14, 18), "Drive is not ready");
}

// A file call on a drive that is not ready goes through the session's critical-error
// handler; its 71 is what the caller reads, not the code DOS returns after "fail", and
// on DOS 2, where the handler ignores the error and DOS hands out a handle as if the
// open had worked, the call fails all the same and the handle is closed again.
TEST(ZantuTree, FileCallOnADriveNotReadyLeavesErrorSeventyOne) {
  Tree t;
  t.pc.dos->mount('D', std::make_shared<machine::HostFolderDrive>(t.home / "gone", false));
  std::ofstream(t.driveC() / "B.TXT") << "b";
  common::Text present("C:\\B.TXT");
  int16_t free = zantu::openFile(present, zantu::openRead);
  zantu::closeFile(free);
  zantu::installCriticalErrorHandler();
  for (uint8_t major : {5, 2}) {
    SCOPED_TRACE(major);
    t.pc.dos->setVersion(major, 0);
    EXPECT_EQ(zantu::openFile(common::Text("D:\\A.TXT"), zantu::openRead), zantu::noHandle);
    EXPECT_EQ(zantu::errorNumber(), zantu::errorDriveNotReady);
    int16_t next = zantu::openFile(present, zantu::openRead);
    EXPECT_EQ(next, free) << "no handle left open";
    zantu::closeFile(next);
  }
  zantu::restoreCriticalErrorHandler();
}

// On DOS 2 the handler can only ignore: DOS then reports the write to a write-protected
// disk as done, and the file layer still takes it as failed.
TEST(ZantuTree, WriteOnDosTwoToADiskThatCannotBeWrittenFails) {
  Tree t;
  std::filesystem::path image = t.home / "e.img";
  machine::createBlankImage(image, 720);
  {
    machine::FatDrive drive(std::make_shared<machine::ImageFile>(image, false), false);
    std::shared_ptr<machine::FileData> file;
    ASSERT_EQ(drive.create("OLD.TXT", 0, file), 0);
  }
  std::string before = testsupport::readWholeFile(image);
  t.pc.dos->mount('E', std::make_shared<machine::FatDrive>(
                           std::make_shared<machine::ImageFile>(image, true), false));
  t.pc.dos->setVersion(2, 11);
  zantu::installCriticalErrorHandler();
  int16_t handle = zantu::openFile(common::Text("E:\\OLD.TXT"), zantu::openReadWrite);
  ASSERT_NE(handle, zantu::noHandle);
  EXPECT_EQ(zantu::writeFileFar(handle, 0x5000, 0, 4), 0u);
  EXPECT_EQ(zantu::errorNumber(), zantu::errorDriveNotReady);
  zantu::closeFile(handle);
  EXPECT_EQ(zantu::createFile(common::Text("E:\\NEW.TXT"), 0), zantu::noHandle);
  EXPECT_EQ(zantu::errorNumber(), zantu::errorDriveNotReady);
  zantu::restoreCriticalErrorHandler();
  EXPECT_EQ(testsupport::readWholeFile(image), before);
}

}  // namespace
