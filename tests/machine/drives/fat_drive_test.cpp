/*
 * Tests the FAT drive on image files in a temporary folder and, at the end, on a disk held in
 * memory. Most tests make a blank image, mount it, change it through the drive and then look at it
 * a second way: with fsck.fat, with mtools, or through another drive mounted on the same bytes.
 * Files are filled from a pattern that can be computed again, so contents can be compared without
 * being kept. Where an outside tool is not installed, the check that needs it is skipped.
 */
#include "machine/drives/fat_drive.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/drives/host_folder_drive.h"
#include "machine/drives/image_file.h"
#include "machine/drives/memory_disk.h"
#include "support/joined.h"

namespace {

namespace fs = std::filesystem;
using machine::DirEntry;
using machine::FatDrive;
using machine::FileData;
using machine::ImageFile;
namespace err = machine::dos_error;
namespace attr = machine::attribute;

// status is the exit code, or -1 when the command could not be started or did not exit normally.
struct Result {
  int status;
  std::string output;
};

// Runs the command in a shell with its error output merged in, so a failed check can show the
// tool's own message. Reading goes on to the end before pclose, so a long output cannot block the
// command.
Result run(const std::string& command) {
  Result r{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool have(const char* tool) {
  return run(std::string("command -v ") + tool).status == 0;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A byte depends only on its place and the seed, so a shorter pattern is the start of a longer
// one. Steps of 7 alone would repeat every 256 bytes and make all sectors alike; i / 511 shifts
// them. With seed 1, byte 0 is 1 and byte 512 is (3584 + 1 + 1) & FFh = 2, so swapped sectors show
// up.
std::string pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed + i / 511) & 0xFF);
  return s;
}

class FatImage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "fatdrive-XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string itself, so base is taken from dir
    // afterwards.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    base = dir;
  }
  void TearDown() override { fs::remove_all(base); }

  fs::path image(uint32_t kilobytes, const std::string& name = "disk.img") {
    fs::path p = base / name;
    machine::createBlankImage(p, kilobytes);
    return p;
  }
  // Replaces device, which then stands for the image mounted last. A test that needs the device of
  // an earlier drive has to use it before mounting again.
  std::unique_ptr<FatDrive> mount(const fs::path& p, bool writeProtected = false) {
    device = std::make_shared<ImageFile>(p, writeProtected);
    auto drive = std::make_unique<FatDrive>(device, true);
    // A fixed time, so a test can work out the date stamp it should find.
    drive->setClock([] { return int64_t{740000000}; });  // 1993
    return drive;
  }
  // Makes or replaces the file and writes the text from offset 0. The open file is handed back for
  // further truncating or writing; it is null if create failed, after the failure has been
  // recorded.
  static std::shared_ptr<FileData> write(FatDrive& d, const std::string& path,
                                         const std::string& text) {
    std::shared_ptr<FileData> file;
    EXPECT_EQ(d.create(path, 0, file), 0) << path;
    if (!file) return file;
    uint32_t done = 0;
    EXPECT_EQ(file->write(0, text.data(), static_cast<uint32_t>(text.size()), done), 0);
    EXPECT_EQ(done, text.size()) << path;
    return file;
  }
  static std::string read(FatDrive& d, const std::string& path) {
    std::shared_ptr<FileData> file;
    EXPECT_EQ(d.open(path, false, file), 0) << path;
    if (!file) return "";
    std::string text(file->size(), '\0');
    uint32_t done = 0;
    EXPECT_EQ(file->read(0, text.data(), file->size(), done), 0);
    // Cut to what was really read, so a short read fails the caller's comparison instead of being
    // hidden by zeros.
    text.resize(done);
    return text;
  }
  // A skip in here returns from this helper alone: the test is marked as skipped, but its
  // remaining steps still run.
  void expectClean(const fs::path& p) {
    if (!have("fsck.fat")) GTEST_SKIP() << "fsck.fat (dosfstools) is not installed";
    // With -n the tool only looks and repairs nothing, so the image stays as the drive left it.
    // The output is searched as well, so that a reported difference counts even if the exit status
    // is 0.
    Result r = run("fsck.fat -n " + p.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("differ"), std::string::npos) << r.output;
  }

  fs::path base;
  std::shared_ptr<ImageFile> device;
};

TEST(Fat12, EntriesPackTwelveBitsIntoWords) {
  uint8_t fat[9] = {};
  const uint16_t values[] = {0xFF0, 0xFFF, 0x003, 0x004, 0xFFF, 0x000};
  for (uint32_t n = 0; n < 6; ++n) machine::setFat12Entry(fat, n, values[n]);
  // Two entries fill three bytes. 003h and 004h become 03 40 00: the low byte of the first, then
  // the low digit of the second above the high digit of the first, then the rest of the second.
  const uint8_t expected[9] = {0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0xFF, 0x0F, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(fat, fat + 9), std::vector<uint8_t>(expected, expected + 9));
  machine::setFat12Entry(fat, 3, 0xABC);  // odd: high 12 bits of the word at 4
  machine::setFat12Entry(fat, 4, 0x123);  // even: low 12 bits of the word at 6
  // Entry 3 shares byte 4 with entry 2, and entry 4 shares byte 7 with entry 5; those neighbours
  // must come through unchanged.
  const uint16_t after[] = {0xFF0, 0xFFF, 0x003, 0xABC, 0x123, 0x000};
  for (uint32_t n = 0; n < 6; ++n) EXPECT_EQ(machine::fat12Entry(fat, n), after[n]) << n;
}

TEST_F(FatImage, BlankImagesAreCleanAndEmpty) {
  struct Case {
    uint32_t kilobytes;
    bool fat16;
    // For 360 KB: 720 sectors less 1 for the boot sector, 4 for two FATs and 7 for 112 root
    // entries leave 708, or 354 clusters of two sectors. 8192 KB stays below the 4085 clusters
    // where FAT16 begins.
    uint32_t clusters;
  } cases[] = {{360, false, 354},   {720, false, 713},   {1200, false, 2371},
               {1440, false, 2847}, {8192, false, 4081}, {32768, true, 64991}};
  for (const Case& c : cases) {
    fs::path p = image(c.kilobytes, std::to_string(c.kilobytes) + ".img");
    EXPECT_EQ(fs::file_size(p), c.kilobytes * 1024u);
    expectClean(p);
    auto d = mount(p);
    ASSERT_EQ(d->ready(), 0) << c.kilobytes;
    EXPECT_EQ(d->isFat16(), c.fat16) << c.kilobytes;
    EXPECT_EQ(d->clusterCount(), c.clusters) << c.kilobytes;
    machine::Drive::Space space;
    ASSERT_EQ(d->space(space), 0);
    // The root directory has its own sectors outside the cluster area, so an empty volume has no
    // cluster in use.
    EXPECT_EQ(space.freeClusters, space.totalClusters);
    std::vector<DirEntry> entries;
    EXPECT_EQ(d->list("", entries), 0);
    EXPECT_TRUE(entries.empty());
  }
  // The loop has already made 360.img, and an existing file must not be overwritten.
  EXPECT_THROW(machine::createBlankImage(base / "360.img", 360), std::runtime_error);
  EXPECT_EQ(machine::parseFloppySize("1.44M"), 1440u);
  EXPECT_EQ(machine::parseFloppySize("720k"), 720u);
  // A size that is not known gives 0.
  EXPECT_EQ(machine::parseFloppySize("800K"), 0u);
}

TEST_F(FatImage, WrittenImagePassesFsckAndListsWithMtools) {
  for (uint32_t kilobytes : {1440u, 32768u}) {  // FAT12 and FAT16
    SCOPED_TRACE(kilobytes);
    fs::path p = image(kilobytes, std::to_string(kilobytes) + ".img");
    std::string big = pattern(50000, 1);
    {
      // This drive is gone at the end of the block, so the checks after it depend on what reached
      // the image.
      auto d = mount(p);
      ASSERT_EQ(d->setVolumeLabel("Test Disk"), 0);
      ASSERT_EQ(d->makeDirectory("DOC"), 0);
      ASSERT_EQ(d->makeDirectory("DOC\\SUB"), 0);
      write(*d, "README.TXT", "hello\r\n");
      write(*d, "DOC\\BIG.DAT", big);
      // With "." and ".." this makes 42 entries, more than the 16 that fit in a sector, so the
      // directory has to grow.
      for (int i = 0; i < 40; ++i) write(*d, "DOC\\SUB\\F" + std::to_string(i) + ".TXT", "x");
      // Removed again at once, which leaves a freed entry and freed clusters for the next file to
      // use.
      write(*d, "GONE.TXT", pattern(3000, 2));
      ASSERT_EQ(d->remove("GONE.TXT"), 0);
      auto cut = write(*d, "CUT.TXT", pattern(5000, 3));
      ASSERT_EQ(cut->truncate(600), 0);
      uint32_t done = 0;
      // The gap runs from 600 to 1500, which is 900 bytes. Part of it lies in a cluster that still
      // held the old pattern, so the zeros have to be written.
      ASSERT_EQ(cut->write(1500, "end", 3, done), 0);  // past the end: a gap of zeros
      // The new name is a full path from the root, so this moves the file out of DOC\SUB; the next
      // line moves the directory in the same way.
      ASSERT_EQ(d->rename("DOC\\SUB\\F0.TXT", "MOVED.TXT"), 0);
      ASSERT_EQ(d->rename("DOC\\SUB", "SUB2"), 0);
      ASSERT_EQ(d->setAttributes("README.TXT", attr::kHidden | attr::kArchive), 0);
    }
    expectClean(p);
    auto d = mount(p);
    std::string label;
    ASSERT_EQ(d->volumeLabel(label), 0);
    EXPECT_EQ(label, "TEST DISK");
    EXPECT_EQ(read(*d, "DOC\\BIG.DAT"), big);
    EXPECT_EQ(read(*d, "CUT.TXT"), pattern(600, 3) + std::string(900, '\0') + "end");
    EXPECT_EQ(read(*d, "SUB2\\F39.TXT"), "x");
    std::vector<DirEntry> entries;
    ASSERT_EQ(d->list("", entries), 0);
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.name);
    // Names come in the order of their directory entries, not sorted. The volume label also has an
    // entry in the root but must not be listed.
    EXPECT_EQ(names,
              (std::vector<std::string>{"DOC", "README.TXT", "CUT.TXT", "MOVED.TXT", "SUB2"}));
    EXPECT_EQ(entries[0].attributes, attr::kDirectory);
    EXPECT_EQ(entries[1].attributes, attr::kHidden | attr::kArchive);
    uint16_t date = 0, time = 0;
    machine::toDosDateTime(740000000, date, time);
    EXPECT_EQ(entries[2].date, date);
    ASSERT_EQ(d->list("SUB2", entries), 0);
    // Forty files less the one moved away; "." and ".." are not listed.
    EXPECT_EQ(entries.size(), 39u);

    if (!have("mdir")) GTEST_SKIP() << "mdir (mtools) is not installed";
    // README.TXT is hidden by now, and mdir shows it only with -a.
    Result r = run("MTOOLS_SKIP_CHECK=1 mdir -a -i " + p.string() + " ::");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* want : {"TEST DISK", "README   TXT", "DOC", "CUT      TXT", "SUB2"}) {
      EXPECT_NE(r.output.find(want), std::string::npos) << want << "\n" << r.output;
    }
    r = run("MTOOLS_SKIP_CHECK=1 mtype -i " + p.string() + " ::/DOC/BIG.DAT");
    EXPECT_EQ(r.output, big);
  }
}

TEST_F(FatImage, ReadsWhatMtoolsWrote) {
  if (!have("mformat")) GTEST_SKIP() << "mtools is not installed";
  fs::path p = base / "m.img";
  fs::path source = base / "source.txt";
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // mcopy reads it.
  std::ofstream(source, std::ios::binary) << pattern(70000, 9);
  std::string env = "MTOOLS_SKIP_CHECK=1 ";
  ASSERT_EQ(run(env + "mformat -C -f 720 -v MTOOLS -i " + p.string() + " ::").status, 0);
  ASSERT_EQ(run(env + "mmd -i " + p.string() + " ::/DIR").status, 0);
  ASSERT_EQ(run(env + "mcopy -i " + p.string() + " " + source.string() + " ::/DIR/DATA.BIN").status,
            0);
  auto d = mount(p);
  EXPECT_EQ(read(*d, "DIR\\DATA.BIN"), pattern(70000, 9));
  std::string label;
  ASSERT_EQ(d->volumeLabel(label), 0);
  EXPECT_EQ(label, "MTOOLS");
}

// On 360 KB the FAT12 entry 341 straddles the two FAT sectors; a full disk uses it.
TEST_F(FatImage, FullDiskTakesWhatFitsAndDamagesNothing) {
  // Entry 341 begins at byte 341 * 3 / 2 = 511, so its second byte is the first one of the next
  // FAT sector.
  fs::path p = image(360);
  auto d = mount(p);
  std::string keep = pattern(20000, 4);
  write(*d, "KEEP.DAT", keep);
  machine::Drive::Space space;
  ASSERT_EQ(d->space(space), 0);
  // KEEP.DAT takes 20 of the 354 clusters of 1024 bytes, so 334 are left: 342016 bytes, less than
  // the 409600 about to be written.
  uint32_t room = space.freeClusters * space.sectorsPerCluster * 512u;
  std::string huge = pattern(400 * 1024, 5);
  std::shared_ptr<FileData> file;
  ASSERT_EQ(d->create("HUGE.DAT", 0, file), 0);
  uint32_t done = 0;
  // As in DOS, a full disk is no error for a write: the status is 0 and the count tells how much
  // fitted.
  EXPECT_EQ(file->write(0, huge.data(), static_cast<uint32_t>(huge.size()), done), 0);
  EXPECT_EQ(done, room);
  EXPECT_LT(done, huge.size());
  EXPECT_EQ(file->size(), room);
  EXPECT_EQ(file->write(done, "more", 4, done), 0);
  EXPECT_EQ(done, 0u);
  // Growing through truncate has no count to report a part, so it fails as a whole.
  EXPECT_EQ(file->truncate(room + 1), err::kAccessDenied);
  // The root still has free entries, but a directory needs a cluster of its own.
  EXPECT_EQ(d->makeDirectory("NOROOM"), err::kAccessDenied);
  ASSERT_EQ(d->space(space), 0);
  EXPECT_EQ(space.freeClusters, 0);
  file.reset();
  expectClean(p);
  auto again = mount(p);
  EXPECT_EQ(read(*again, "KEEP.DAT"), keep);
  EXPECT_EQ(read(*again, "HUGE.DAT"), huge.substr(0, room));
  // The root holds 112 entries; one more answers access denied.
  ASSERT_EQ(again->remove("HUGE.DAT"), 0);
  // 111 files and KEEP.DAT fill the 112 entries. They are empty and take no clusters, so it is the
  // root that runs out, not the disk.
  for (int i = 1; i < 112; ++i) write(*again, testsupport::joined("F", std::to_string(i)), "");
  EXPECT_EQ(again->create("ONEMORE", 0, file), err::kAccessDenied);
  expectClean(p);
}

TEST_F(FatImage, ErrorsAsDosGivesThem) {
  fs::path p = image(720);
  auto d = mount(p);
  ASSERT_EQ(d->makeDirectory("A"), 0);
  ASSERT_EQ(d->makeDirectory("A\\B"), 0);
  write(*d, "A\\F.TXT", "f");
  std::shared_ptr<FileData> file;
  DirEntry entry;
  // A missing last part is "file not found"; a missing directory before it is "path not found".
  EXPECT_EQ(d->open("NONE.TXT", false, file), err::kFileNotFound);
  EXPECT_EQ(d->open("NONE\\F.TXT", false, file), err::kPathNotFound);
  EXPECT_EQ(d->open("A", false, file), err::kAccessDenied);
  EXPECT_EQ(d->open("..\\F.TXT", false, file), err::kPathNotFound);
  // F.TXT is a file, so nothing can be looked up below it.
  EXPECT_EQ(d->stat("A\\F.TXT\\X", entry), err::kPathNotFound);
  EXPECT_EQ(d->makeDirectory("A"), err::kAccessDenied);
  EXPECT_EQ(d->removeDirectory("A"), err::kAccessDenied);  // not empty
  EXPECT_EQ(d->removeDirectory("NONE"), err::kPathNotFound);
  EXPECT_EQ(d->remove("A"), err::kAccessDenied);
  EXPECT_EQ(d->rename("A", "A\\B\\C"), err::kAccessDenied);  // into itself
  // The target is an existing directory, which a rename must neither replace nor move into.
  EXPECT_EQ(d->rename("A\\F.TXT", "A\\B"), err::kAccessDenied);
  EXPECT_EQ(d->setAttributes("A\\F.TXT", attr::kVolumeLabel), err::kAccessDenied);
  ASSERT_EQ(d->setAttributes("A\\F.TXT", attr::kReadOnly), 0);
  // Read-only stops opening for writing, deleting and creating anew, and must be cleared further
  // down before the file can be removed.
  EXPECT_EQ(d->open("A\\F.TXT", true, file), err::kAccessDenied);
  EXPECT_EQ(d->remove("A\\F.TXT"), err::kAccessDenied);
  EXPECT_EQ(d->create("A\\F.TXT", 0, file), err::kAccessDenied);
  // Moving a directory keeps its ".." right (fsck checks it).
  ASSERT_EQ(d->rename("A\\B", "B"), 0);
  ASSERT_EQ(d->removeDirectory("B"), 0);
  ASSERT_EQ(d->setAttributes("A\\F.TXT", 0), 0);
  ASSERT_EQ(d->remove("A\\F.TXT"), 0);
  // This works only because B was moved out and F.TXT removed; A was refused above while it still
  // had entries.
  ASSERT_EQ(d->removeDirectory("A"), 0);
  expectClean(p);
}

TEST_F(FatImage, WriteProtectionIsPassedUpAndChangesNothing) {
  fs::path p = image(1440);
  {
    auto d = mount(p);
    write(*d, "OLD.TXT", "old");
  }
  std::string before = slurp(p);
  auto d = mount(p, true);
  EXPECT_EQ(read(*d, "OLD.TXT"), "old");
  std::shared_ptr<FileData> file;
  EXPECT_EQ(d->create("NEW.TXT", 0, file), err::kWriteProtected);
  EXPECT_EQ(d->makeDirectory("DIR"), err::kWriteProtected);
  EXPECT_EQ(d->setVolumeLabel("X"), err::kWriteProtected);
  // Opening for writing succeeds on a protected disk; the error comes with the first write.
  ASSERT_EQ(d->open("OLD.TXT", true, file), 0);
  uint32_t done = 0;
  EXPECT_EQ(file->write(3, "more", 4, done), err::kWriteProtected);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(d->remove("OLD.TXT"), err::kWriteProtected);
  // Compares the whole image, so a refused call that had already changed a FAT or directory sector
  // would be noticed.
  EXPECT_EQ(slurp(p), before);
  // Protection off: the drive carries on from what is on the disk.
  device->setWriteProtected(false);
  // The same open file is used again, so the refused write must not have left its size or clusters
  // changed in memory. Offset 3 is the end of "old".
  ASSERT_EQ(file->write(3, "more", 4, done), 0);
  EXPECT_EQ(read(*d, "OLD.TXT"), "oldmore");
  expectClean(p);
}

TEST_F(FatImage, ChangedMediumIsReadAfresh) {
  fs::path p = image(1440);
  fs::path other = image(720, "other.img");
  {
    auto d = mount(other);
    write(*d, "OTHER.TXT", "other disk");
  }
  // Mounted after the other image, so that device is the one signalChange has to reach.
  auto d = mount(p);
  auto file = write(*d, "FIRST.TXT", "first");
  std::vector<DirEntry> entries;
  // The diskette is swapped (same drive, other contents).
  std::string swapped = slurp(other);
  // Opening with in and out does not truncate: the 720 KB go over the first half of the 1440 KB
  // file, which keeps its length.
  std::ofstream(p, std::ios::binary | std::ios::in | std::ios::out)
      .write(swapped.data(), static_cast<std::streamsize>(swapped.size()));
  device->signalChange();
  ASSERT_EQ(d->list("", entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "OTHER.TXT");
  // The cluster count of a 720 KB disk, so the layout was read again along with the directory.
  EXPECT_EQ(d->clusterCount(), 713u);
  uint32_t done = 0;
  // This file belongs to the disk that was taken out; writing by its old clusters would damage the
  // new one.
  EXPECT_EQ(file->write(0, "oops", 4, done), err::kNotReady);  // never onto the new disk
  EXPECT_EQ(read(*d, "OTHER.TXT"), "other disk");
}

// The drive keeps the directories it has read; after every change, what it lists is
// what a drive mounted afresh on the same image lists.
TEST_F(FatImage, KeptDirectoriesFollowEveryChange) {
  fs::path p = image(1440);  // a cluster of one sector: 16 entries
  auto d = mount(p);
  // Puts names and sizes into one string in listing order, so a changed order counts as a
  // difference too.
  auto names = [](FatDrive& drive, const std::string& directory) {
    std::vector<DirEntry> entries;
    EXPECT_EQ(drive.list(directory, entries), 0) << directory;
    std::string listed;
    for (const DirEntry& e : entries) {
      listed += testsupport::joined(e.name, ":", std::to_string(e.size), " ");
    }
    return listed;
  };
  // Mounts a second drive on the same image; it has nothing kept and has to read the directories
  // from the disk. The step name tells which change a failure followed.
  auto expectSameAsFresh = [&](const std::string& step) {
    auto fresh = mount(p);
    for (const char* directory : {"", "SUB", "SUB\\DEEP"}) {
      EXPECT_EQ(names(*d, directory), names(*fresh, directory)) << step << " in " << directory;
    }
  };
  ASSERT_EQ(d->makeDirectory("SUB"), 0);
  ASSERT_EQ(d->makeDirectory("SUB\\DEEP"), 0);
  expectSameAsFresh("made");
  // With DEEP, "." and ".." there are 43 entries, which take three clusters of 16.
  for (int i = 0; i < 40; ++i)
    write(*d, testsupport::joined("SUB\\F", std::to_string(i), ".TXT"), "x");
  expectSameAsFresh("grown past its cluster");
  write(*d, "SUB\\F3.TXT", "longer text");
  ASSERT_EQ(d->remove("SUB\\F7.TXT"), 0);
  ASSERT_EQ(d->rename("SUB\\F8.TXT", "MOVED.TXT"), 0);
  // Moves between two kept directories, so both listings have to change.
  ASSERT_EQ(d->rename("SUB\\F9.TXT", "SUB\\DEEP\\F9.TXT"), 0);
  ASSERT_EQ(d->setAttributes("SUB\\F1.TXT", attr::kHidden), 0);
  expectSameAsFresh("changed");
  EXPECT_EQ(read(*d, "SUB\\DEEP\\F9.TXT"), "x");
  ASSERT_EQ(d->removeDirectory("SUB\\DEEP"), err::kAccessDenied);
  ASSERT_EQ(d->remove("SUB\\DEEP\\F9.TXT"), 0);
  ASSERT_EQ(d->removeDirectory("SUB\\DEEP"), 0);
  // The same name now stands for a new, empty directory, so anything still kept for the old one
  // would show in the listing.
  ASSERT_EQ(d->makeDirectory("SUB\\DEEP"), 0);
  expectSameAsFresh("removed and made again");
  expectClean(p);
}

// A memory disk and its drive put back together go on as a drive mounted afresh on the
// kept bytes: same listing, and the next file lands on the same sectors.
TEST(FatDriveRestore, GoesOnAsAFreshMountOfTheKeptDisk) {
  auto writeFile = [](FatDrive& drive, const std::string& path, const std::string& text) {
    std::shared_ptr<FileData> file;
    uint32_t done = 0;
    ASSERT_EQ(drive.create(path, attr::kArchive, file), 0) << path;
    ASSERT_EQ(file->write(0, text.data(), static_cast<uint32_t>(text.size()), done), 0);
  };
  auto listing = [](FatDrive& drive, const std::string& directory) {
    std::vector<DirEntry> entries;
    EXPECT_EQ(drive.list(directory, entries), 0);
    std::string names;
    for (const DirEntry& e : entries) names += e.name + ":" + std::to_string(e.size) + " ";
    return names;
  };
  auto disk = std::make_shared<machine::MemoryDisk>(machine::blankFatImage(720));
  FatDrive drive(disk, false);
  ASSERT_EQ(drive.makeDirectory("SUB"), 0);
  writeFile(drive, "SUB\\KEPT.TXT", "kept");
  // The disk keeps its bytes and the drive its own state, so the two are saved, and later
  // restored, as a pair.
  disk->save();
  drive.save();
  // A copy, taken before the changes below, from which the comparison disk is built.
  const std::vector<uint8_t> kept = disk->bytes();

  // Uses up clusters and directory entries after the save, so that a drive which did not go back
  // would put its next file somewhere else.
  for (int i = 0; i < 20; ++i) writeFile(drive, "SUB\\F" + std::to_string(i), pattern(3000, i));
  ASSERT_EQ(drive.makeDirectory("OTHER"), 0);
  ASSERT_EQ(drive.remove("SUB\\KEPT.TXT"), 0);
  disk->restore();
  drive.restore();

  auto freshDisk = std::make_shared<machine::MemoryDisk>(kept);
  FatDrive fresh(freshDisk, false);
  for (const char* directory : {"", "SUB"}) {
    EXPECT_EQ(listing(drive, directory), listing(fresh, directory)) << directory;
  }
  writeFile(drive, "SUB\\NEW.TXT", pattern(5000, 1));
  writeFile(fresh, "SUB\\NEW.TXT", pattern(5000, 1));
  // Equal bytes mean the same clusters, FAT entries and directory slots, not just the same
  // listing. A plain truth check also keeps 737280 bytes out of the failure message.
  EXPECT_TRUE(disk->bytes() == freshDisk->bytes());
}

TEST_F(FatImage, NotAFatVolumeIsAGeneralFailure) {
  fs::path p = base / "zero.img";
  // Exactly the size of a 360 KB diskette but without a boot sector, so the length alone must not
  // make it a volume.
  std::ofstream(p, std::ios::binary) << std::string(368640, '\0');
  auto d = mount(p);
  EXPECT_EQ(d->ready(), err::kGeneralFailure);
  std::vector<DirEntry> entries;
  EXPECT_EQ(d->list("", entries), err::kGeneralFailure);
  // A missing image is refused when the device is made, before there is a drive to return an error
  // code.
  EXPECT_THROW(ImageFile(base / "missing.img", false), std::runtime_error);
}

}  // namespace
