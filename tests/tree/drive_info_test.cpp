// The drive and directory information boxes over a folder made by each test, and the
// thousands grouping of their figures.
#include "tree/drive_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/listing.h"
#include "files/table_fixture.h"
#include "notes/notes_file.h"
#include "screen/input.h"
#include "support/run_zantu.h"
#include "tree/tree_model.h"

namespace {

std::string text(const common::Text& t) {
  return std::string(t.chars(), t.length());
}

TEST(ZantuDriveInfo, WithThousandsGroupsFromTheRight) {
  struct Case {
    uint32_t value;
    const char* shown;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {2048, "2,048"},
               {123456, "123,456"},
               {1234567, "1,234,567"},
               {2147483647, "2,147,483,647"},
               {4294967295u, "4,294,967,295"}};
  for (const Case& c : cases) EXPECT_EQ(text(zantu::withThousands(c.value)), c.shown) << c.value;
}

// Commas every three digits, for the expected bytes free.
std::string grouped(uint32_t value) {
  std::string digits = std::to_string(value), text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

struct InfoFixture : testsupport::TableFixture {
  // Lists dir with the filter, indexes its notes and shows the boxes; the screen
  // is kept as the program waits for the key that closes them.
  void show(const std::string& dir, const char* filter) {
    data().listing.currentFilter = 0;
    data().listing.filterSlots[0].assign(filter);
    data().listing.panelDir.assign(dir.c_str());
    zantu::loadTree();
    zantu::readDirectory(data().listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(data().listing.panelDir);
    zantu::closeNotesHandle();
    // The key goes in once both boxes are drawn (drawing them looks for type-ahead).
    onIdle = [this] {
      std::string now = screen();
      if (now.find(" indexed notes") == std::string::npos) return;
      shown = now;
      pc.keyboard->store(0x011B);
    };
    zantu::showDriveInfo();
  }
  std::string screen() {
    std::string s;
    for (int row = 1; row <= 25; ++row) s += chars(0xB800, row, 1, 80);
    return s;
  }
  std::string at(int row, int col, int count) const {
    return shown.substr((row - 1) * 80 + col - 1, count);
  }
  std::string lineAt(int row) const {
    std::string s = at(row, 25, 46);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  uint32_t dosBytesFree() {
    platform::Registers regs{};
    regs.ax = 0x3600;
    regs.dx = 3;  // C:
    platform::interrupt(0x21, regs);
    return static_cast<uint32_t>(regs.ax) * regs.bx * regs.cx;
  }
  std::string shown;
};

TEST(ZantuDriveInfo, BoxesShowTheDriveAndTheListedDirectory) {
  InfoFixture f;
  std::ofstream(f.driveC() / ".dos-volume-label") << "DATA\n";
  f.folder("WORK/SUB");
  f.folder("OTHER");
  f.file("WORK/A.TXT", std::string(1000, 'a'));
  f.file("WORK/B.TXT", std::string(1048, 'b'));
  f.file("WORK/C.DAT", "12345");
  std::string notes = "A       TXT\r\nfirst note\r\nC       DAT\r\nsecond note\r\n";
  f.file("WORK/WORK.NTZ", notes);
  f.show("C:\\WORK\\", "*");
  ASSERT_FALSE(f.shown.empty());
  EXPECT_EQ(f.at(8, 43, 7), " Drive ");
  EXPECT_EQ(f.lineAt(9), "C:\\  {DATA}");
  EXPECT_EQ(f.lineAt(10), "");
  EXPECT_EQ(f.lineAt(11), "4 directories");  // the root, WORK, SUB, OTHER
  EXPECT_EQ(f.lineAt(12), grouped(f.dosBytesFree()) + " bytes free");
  EXPECT_EQ(f.lineAt(13), "");
  EXPECT_EQ(f.at(16, 43, 11), " Directory ");
  EXPECT_EQ(f.lineAt(17), "C:\\WORK\\");
  EXPECT_EQ(f.lineAt(19), "4 matching files");
  EXPECT_EQ(f.lineAt(20), grouped(2053 + notes.size()) + " bytes listed");
  EXPECT_EQ(f.lineAt(21), "2 indexed notes");
  // The boxes are in the inverse colour; afterwards the message lines are blank.
  EXPECT_EQ(f.cell(0xB800, 12, 30) >> 8, 0x71);
  for (uint16_t n = 1; n <= 5; ++n) EXPECT_EQ(text(zantu::textLine(n)), std::string(46, ' '));
}

TEST(ZantuDriveInfo, NoLabelAndAFilterThatMatchesNothing) {
  InfoFixture f;
  f.file("README.TXT", "x");
  f.show("C:\\", "ZZZ");
  EXPECT_EQ(f.lineAt(9), "C:\\");
  EXPECT_EQ(f.lineAt(11), "1 directories");
  EXPECT_EQ(f.lineAt(19), "0 matching files");
  EXPECT_EQ(f.lineAt(20), "0 bytes listed");
  EXPECT_EQ(f.lineAt(21), "0 indexed notes");
}

// Two sparse host files of 3,000,000,000 and 4,294,967,295 bytes (the largest DOS
// size) together pass 32 bits.
TEST(ZantuDriveInfo, BytesListedPastFourGigabytes) {
  InfoFixture f;
  std::filesystem::resize_file(f.file("BIG/A.DAT", ""), 3000000000u);
  std::filesystem::resize_file(f.file("BIG/B.DAT", ""), 4294967295u);
  f.show("C:\\BIG\\", "*");
  EXPECT_EQ(f.lineAt(20), "7,294,967,295 bytes listed");
}

}  // namespace

// ---- Through the launcher: Alt, I in the file list of C:\.

TEST(ZantuDriveInfo, InfoFromTheFileMenuAndBackToThePanel) {
  std::filesystem::path home = testsupport::makeTempFolder();
  std::filesystem::path c = home / "c";
  std::filesystem::create_directories(c / "DOCS");
  std::ofstream(c / ".dos-volume-label") << "WORK\n";
  std::ofstream(c / "BIG.DAT", std::ios::binary) << std::string(123456, 'x');
  std::ofstream(c / "SMALL.TXT", std::ios::binary) << "abc";
  std::string script =
      "key Enter\nscreen\nkey Alt\ntype i\nscreen\nkey Space\nscreen\nkey Esc\nkey Esc\n";
  testsupport::ZantuRun run =
      testsupport::runZantu({"--drive", "C=" + c.string(), "/N"}, script, home);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> screens = testsupport::screenBlocks(run.out);
  ASSERT_EQ(screens.size(), 3u);
  const std::string& info = screens[1];
  EXPECT_NE(info.find(" Drive "), std::string::npos);
  EXPECT_NE(info.find("C:\\  {WORK}"), std::string::npos);
  EXPECT_NE(info.find("2 directories"), std::string::npos);
  EXPECT_NE(info.find(" bytes free"), std::string::npos);
  EXPECT_NE(info.find(" Directory "), std::string::npos);
  // BIG.DAT, SMALL.TXT and the tree cache the pop-up wrote into the root.
  uintmax_t listed = 123456 + 3 + std::filesystem::file_size(c / "TREEINFO.ZTC");
  EXPECT_NE(info.find("3 matching files"), std::string::npos);
  EXPECT_NE(info.find(grouped(static_cast<uint32_t>(listed)) + " bytes listed"), std::string::npos)
      << info;
  EXPECT_NE(info.find("0 indexed notes"), std::string::npos);
  EXPECT_EQ(screens[0], screens[2]);  // the panel comes back as it was
  std::filesystem::remove_all(home);
}
