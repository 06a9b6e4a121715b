// Every command that writes, on a write-protected disk, through the launcher as a user
// sees it: each says what failed with its own message, and the disk image is byte for
// byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/drives/fat_drive.h"
#include "machine/drives/image_file.h"
#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;

void putFile(machine::FatDrive& drive, const std::string& path, const std::string& bytes) {
  std::shared_ptr<machine::FileData> file;
  ASSERT_EQ(drive.create(path, machine::attribute::kArchive, file), 0) << path;
  uint32_t done = 0;
  ASSERT_EQ(file->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()), done), 0);
  ASSERT_EQ(file->commit(), 0);
}

// A 1.44 MB volume with two noted files (the data file holding a superseded record
// too), a second data file to import from, a directory with a file and no data file,
// and an empty directory.
void makeVolume(const fs::path& image) {
  machine::createBlankImage(image, 1440);
  machine::FatDrive drive(std::make_shared<machine::ImageFile>(image, false), true);
  putFile(drive, "A.TXT", "alpha");
  putFile(drive, "B.TXT", "beta");
  putFile(drive, "FILEINFO.NTZ",
          "A       TXT\r\nnote of a\r\n*       TXT\r\nold\r\nB       TXT\r\nnote of b\r\n");
  putFile(drive, "OTHER.NTZ", "A       TXT\r\nimported a\r\n");
  ASSERT_EQ(drive.makeDirectory("DOCS"), 0);
  putFile(drive, "DOCS\\D.TXT", "delta");
  ASSERT_EQ(drive.makeDirectory("EMPTY"), 0);
}

TEST(ZantuWriteProtectedScenario, EveryWriteSaysWhatFailedAndLeavesTheDiskAsItWas) {
  // Keys after the session has turned to A: (the tree shows A:\, DOCS, EMPTY), up to the
  // screen with the failure, then the keys that end the session.
  constexpr const char* toA = "key Alt\ntype d\ntype a\n";
  constexpr const char* filesOfA = "key Alt\ntype d\ntype a\nkey Enter\n";
  struct Case {
    const char* what;
    std::string keys;
    const char* message;  // line 4 of the box; line 2 is "Disk is not ready"
    const char* leave;
  } cases[] = {
      {"note, appended to the data file", std::string(filesOfA) + "key Ins\ntype x\nkey Esc\n",
       "Unable to save note", "key Enter\nkey Esc\nkey Esc\n"},
      {"note, in a new data file",
       std::string(toA) + "key Down\nkey Enter\nkey Ins\ntype x\nkey Esc\n", "Unable to save note",
       "key Enter\nkey Esc\nkey Esc\n"},
      {"pack", std::string(filesOfA) + "key Alt\ntype f\ntype p\ntype g\n", "Operation cancelled",
       "key Enter\nkey Esc\nkey Esc\n"},
      {"import",
       std::string(filesOfA) + "key Alt\ntype f\ntype i\nkey Enter\nkey Down\nkey Enter\ntype a\n",
       "Unable to complete Import", "key Enter\nkey Esc\nkey Esc\n"},
      {"new data file", std::string(filesOfA) + "key Alt\ntype f\ntype n\ntype NEWF\nkey Enter\n",
       "Unable to access notes", "key Enter\nkey Esc\nkey Esc\n"},
      {"copy", std::string(filesOfA) + "key Alt\ntype c\nkey Down\nkey Enter\n",
       "To continue with COPY, prepare or select", "key Esc\nkey Esc\nkey Esc\nkey Esc\n"},
      {"move", std::string(filesOfA) + "key Alt\ntype m\nkey Down\nkey Enter\n",
       "Operation(s) cancelled", "key Enter\nkey Esc\nkey Esc\n"},
      // The note goes ahead of the file under its new name: it is what fails first, and
      // the file keeps its name.
      {"rename of a noted file",
       std::string(filesOfA) + "key Alt\ntype n\nkey End\ntype X\nkey Enter\n",
       "Unable to save note", "key Enter\nkey Esc\nkey Esc\n"},
      {"rename", std::string(filesOfA) + "key End\nkey Alt\ntype n\nkey End\ntype X\nkey Enter\n",
       "Unable to rename", "key Enter\nkey Esc\nkey Esc\n"},
      {"delete", std::string(filesOfA) + "key Alt\ntype d\nkey Enter\n", "Unable to delete A.TXT",
       "key Enter\nkey Enter\nkey Esc\nkey Esc\n"},
      {"attributes", std::string(filesOfA) + "key Alt\ntype a\ntype h\nkey Space\nkey Enter\n",
       "Unable to set attributes", "key Enter\nkey Esc\nkey Esc\n"},
      {"make directory", std::string(toA) + "key Alt\ntype m\ntype NEW\nkey Enter\n",
       "Operation cancelled", "key Enter\nkey Esc\n"},
      {"rename directory", std::string(toA) + "key Down\nkey Alt\ntype n\ntype X\nkey Enter\n",
       "Operation cancelled", "key Enter\nkey Esc\n"},
      {"remove directory", std::string(toA) + "key Down\nkey Down\nkey Alt\ntype r\nkey Enter\n",
       "Unable to REMOVE current/occupied directory", "key Enter\nkey Esc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path home = testsupport::makeTempFolder();
    fs::path image = home / "a.img";
    makeVolume(image);
    std::string before = testsupport::readWholeFile(image);
    testsupport::ZantuRun run = testsupport::runZantu(
        {"--floppy", "A=" + image.string() + ",1440", "--write-protect", "A", "/N"},
        c.keys + "screen\n" + c.leave, home);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> screens = testsupport::screenBlocks(run.out);
    ASSERT_EQ(screens.size(), 1u) << run.out << run.err;
    EXPECT_NE(screens[0].find("Disk is not ready"), std::string::npos) << screens[0];
    EXPECT_NE(screens[0].find(c.message), std::string::npos) << screens[0];
    EXPECT_EQ(testsupport::readWholeFile(image), before);
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
}

// The tree of a fixed disk is cached in its root: on a disk that cannot be written the
// session says that the tree was not saved, and shows it all the same.
TEST(ZantuWriteProtectedScenario, TreeCacheOnAFixedDisk) {
  fs::path home = testsupport::makeTempFolder();
  fs::path image = home / "c.img";
  makeVolume(image);
  std::string before = testsupport::readWholeFile(image);
  testsupport::ZantuRun run =
      testsupport::runZantu({"--drive", "C=" + image.string(), "--write-protect", "C", "/N"},
                            "screen\nkey Enter\nscreen\nkey Esc\n", home);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 2u) << run.out << run.err;
  EXPECT_NE(screens[0].find("Disk is not ready"), std::string::npos) << screens[0];
  EXPECT_NE(screens[0].find("Unable to save the tree"), std::string::npos) << screens[0];
  EXPECT_NE(screens[1].find("EMPTY"), std::string::npos) << screens[1];
  EXPECT_EQ(testsupport::readWholeFile(image), before);
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
