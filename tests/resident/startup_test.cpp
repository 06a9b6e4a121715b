/*
 * Checks the start-up routines, the filter file and the DOS file layer, first routine by routine
 * and then as a whole program run. The in-process tests build a ProgramFixture, plant input in the
 * machine's memory, on its drive C: or in the program's data, call the zantu functions and read
 * the outcome back from that data, their return values or the host folder. Table-driven cases that
 * touch the machine get a fresh fixture, so no state passes from one to the next. The scenario
 * tests instead give runZantu a list of switches and a key script, then compare the rows or
 * attributes of the captured screens.
 */
#include "resident/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/file_io.h"
#include "files/listing.h"
#include "machine/bios/bios_data.h"
#include "resident/kernel_layout.h"
#include "resident/program_fixture.h"
#include "tree/tree_model.h"

namespace {

using machine::Memory;
using testsupport::ProgramFixture;

// The environment segment lies 100h paragraphs, or 4096 bytes, below the PSP. The longest block
// written there is 54 bytes, so it cannot run into the PSP fields that the same test sets.
constexpr uint16_t kPsp = 0x5000;
constexpr uint16_t kEnvironment = 0x4F00;

// Copies by length and not up to a zero byte, so a comparison covers the whole text.
std::string str(const common::Text& text) {
  return std::string(text.chars(), text.length());
}

// Lays out a command tail as DOS leaves it in the PSP: the length at 80h, the characters from 81h,
// then a carriage return that the length does not count. For " /h" that is 3 at 80h, the text at
// 81h to 83h and 0Dh at 84h. The tail may have at most 126 characters, or the closing byte falls
// outside the 256-byte PSP.
void writeTail(Memory& memory, const std::string& tail) {
  memory.write8(Memory::linear(kPsp, 0x80), static_cast<uint8_t>(tail.size()));
  memory.write(Memory::linear(kPsp, 0x81), tail.data(), tail.size());
  memory.write8(Memory::linear(kPsp, static_cast<uint16_t>(0x81 + tail.size())), 0x0D);
}

// The table size is chosen from the text buildCommandLine has just stored, so the two calls must
// stay in this order; "/h" counts because it is upper-cased by then. Leading blanks go, inner ones
// stay. Without a size switch the result is 200, and where /H and /B meet, /B wins with 400.
TEST(ZantuStartup, CommandLineIsUpperCasedAndTheSizeSwitchesHaveAnOrder) {
  struct Case {
    const char* tail;
    const char* commandLine;
    uint16_t tableSize;
  } cases[] = {
      {"", "", 200},
      {"   /n", "/N", 200},
      {" /h", "/H", 800},
      {" /b/N", "/B/N", 400},
      {" /S /H", "/S /H", 100},  // /S is tested last and wins whatever the order
      {" /H /B", "/H /B", 400},
      {" /B /H /S", "/B /H /S", 100},
      {" x/hx", "X/HX", 800},  // switches are found anywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ProgramFixture f;
    writeTail(f.memory(), c.tail);
    zantu::buildCommandLine(kPsp);
    EXPECT_EQ(str(f.data().startup.commandLine), c.commandLine);
    EXPECT_EQ(zantu::chooseTableSize(f.data().startup.commandLine), c.tableSize);
  }
}

TEST(ZantuStartup, ProgramDirComesFromThePathAfterTheEnvironment) {
  // The strings carry explicit lengths because they contain zero bytes, at which a plain literal
  // would be cut off. A changed literal needs its length recounted. The count word stands in a
  // literal of its own before "C:" because a hex escape swallows the hex digits that follow it,
  // and C is one.
  struct Case {
    std::string environment;  // strings, each ending in 0, then the list's closing 0
    std::string after;        // the count word and the path
    const char* programDir;
  } cases[] = {
      {std::string("PATH=Z:\\\0COMSPEC=Z:\\COMMAND.COM\0\0", 33),
       std::string("\x01\x00z:\\tools\\zantu.exe\0", 21), "Z:\\TOOLS\\"},
      {std::string("A=1\0\0", 5),
       std::string("\x01\x00"
                   "C:\\ZANTU.EXE\0",
                   15),
       "C:\\"},
      {std::string("\0", 1),
       std::string("\x01\x00"
                   "C:\\Z\\ZANTU.EXE\0",
                   17),
       "C:\\Z\\"},
      {std::string("A=1\0\0", 5), std::string("\x00\x00", 2), ""},  // no path kept
      {std::string("A=1\0\0", 5), std::string("\x01\x00ZANTU.EXE\0", 12), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programDir);
    ProgramFixture f;
    std::string block = c.environment + c.after;
    f.memory().write(Memory::linear(kEnvironment, 0), block.data(), block.size());
    // The word at PSP:2Ch is where DOS keeps the segment of the environment, and the way
    // deriveProgramDir gets from the PSP to the block. The directory runs up to and including the
    // last backslash, so a bare "ZANTU.EXE" yields an empty text.
    f.memory().write16(Memory::linear(kPsp, 0x2C), kEnvironment);
    zantu::deriveProgramDir(kPsp);
    EXPECT_EQ(str(f.data().startup.programDir), c.programDir);
  }
}

TEST(ZantuStartup, TextLinesComeFromTheKernelAreaOfTheProgramFile) {
  ProgramFixture f;
  const uint8_t* image = zantu::initialKernelImage();
  // The image begins with its own size in paragraphs, low byte first.
  EXPECT_EQ(image[0] | (image[1] << 8), zantu::kernel_layout::initialChunkParagraphs);
  // A program's load image follows its 256-byte PSP, hence offset 100h. The copy has to be in
  // place before loadTextLines, which is given nothing but the PSP segment.
  f.memory().write(Memory::linear(kPsp, 0x100), image, zantu::initialKernelImageSize());
  zantu::loadTextLines(kPsp);
  const char* expected[] = {
      "Not able to uninstall swapping TSR",
      "Deinstallation failed, reboot now!",
      "ZANTU is already installed. Ignored attempt to reinstall",
      nullptr,
      nullptr,
      "Type <Ctrl-Space> to activate.",
      "Type <Enter> to confirm/accept",
      "Type any key to continue",
      " ",
      "          ",
      "    ",
      "  xxxxxxx",
      "   xx/xx/xxxx",
      "   xx:xx",
      "                    ",
      "xx-xx-xxxx",
      "xx:xx",
      "\xB3    ",
      "     ",
      "\xC3\xC4\xC4\xC4 ",
      "\xC0\xC4\xC4\xC4 ",
      "          ",
  };
  for (uint16_t n = 1; n <= zantu::textLineCount; ++n) {
    SCOPED_TRACE(n);
    if (expected[n - 1] != nullptr) {
      EXPECT_EQ(str(zantu::textLine(n)), expected[n - 1]);
    }
  }
}

// A bare /D puts the swap file in the program's directory; a directory in parentheses replaces it
// and gets a backslash if it has none. With "/D(C:\SWAP) /E" the text stops at the parenthesis, so
// " /E" does not end up in the path.
TEST(ZantuStartup, SwapFilePathForD) {
  struct Case {
    const char* commandLine;
    const char* path;
  } cases[] = {
      {"/D", "Z:\\TOOLS\\ZANTU.SWP"},
      {"/D(C:\\SWAP) /E", "C:\\SWAP\\ZANTU.SWP"},
      {"/D(C:\\SWAP\\)", "C:\\SWAP\\ZANTU.SWP"},  // no doubled backslash
      {"/N /D(D:\\TMP", "D:\\TMP\\ZANTU.SWP"},    // to the end without ")"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    ProgramFixture f;
    f.data().startup.programDir.assign("Z:\\TOOLS\\");
    f.data().startup.commandLine.assign(c.commandLine);
    zantu::buildSwapFilePath();
    EXPECT_EQ(str(f.data().startup.swapFilePath), c.path);
  }
}

TEST(ZantuStartup, VectorSetsSaveAndRestoreTimerKeyboardAndKeyboardService) {
  ProgramFixture f;
  // Six entries form two sets of three. Sets are named by the 1-based number of their first entry:
  // set 1 is table[0] to table[2], set 4 is table[3] to table[5].
  zantu::VectorEntry* table = f.data().startup.vectorTable;
  for (int i = 0; i < 6; ++i)
    table[i].number = static_cast<uint8_t>(i % 3 == 0 ? 8 : i % 3 == 1 ? 9 : 0x16);
  platform::FarPointer original[3] = {f.pc.machine.vector(8), f.pc.machine.vector(9),
                                      f.pc.machine.vector(0x16)};
  zantu::saveVectorSet(1);
  // The offset equals the vector's number, so a handler saved in the wrong entry would be noticed.
  // Set 1 has to be saved before this line, while the original handlers are still in place.
  for (uint8_t n : {8, 9, 0x16}) f.pc.machine.setVector(n, {0x1234, n});
  zantu::saveVectorSet(4);
  EXPECT_TRUE(platform::samePointer(table[3].saved, {0x1234, 8}));
  EXPECT_TRUE(platform::samePointer(table[5].saved, {0x1234, 0x16}));
  zantu::restoreVectorSet(1);
  EXPECT_TRUE(platform::samePointer(f.pc.machine.vector(8), original[0]));
  EXPECT_TRUE(platform::samePointer(f.pc.machine.vector(9), original[1]));
  EXPECT_TRUE(platform::samePointer(f.pc.machine.vector(0x16), original[2]));
  // Set 4 still holds the replaced handlers after set 1 was restored, which shows that the two
  // sets do not overwrite each other.
  zantu::restoreVectorSet(4);
  EXPECT_TRUE(platform::samePointer(f.pc.machine.vector(9), {0x1234, 9}));
}

// Positions count from 1: in "C:\DOC\A.TXT" the backslashes are at 3 and 7, and the last one is
// returned. 0 means that none was found.
TEST(ZantuStartup, LastBackslash) {
  EXPECT_EQ(zantu::lastBackslash(common::Text("C:\\DOC\\A.TXT")), 7);
  EXPECT_EQ(zantu::lastBackslash(common::Text("C:\\")), 3);
  EXPECT_EQ(zantu::lastBackslash(common::Text("C:")), 0);
  EXPECT_EQ(zantu::lastBackslash(common::Text("\\A")), 0);  // before position 3
}

// The filter file through the DOS of the machine, on drive C:.
struct Filters : ProgramFixture {
  // The program directory is set to the root of C:, so FILTERS.ZTC is looked for in the folder
  // that driveC() names on the host.
  Filters() {
    startProcess();
    data().startup.programDir.assign("C:\\");
  }
  // Binary mode keeps the host from translating line ends; the cases spell out their own CR LF
  // pairs.
  void writeFile(const std::string& contents) {
    std::ofstream(driveC() / "FILTERS.ZTC", std::ios::binary) << contents;
  }
  // The bar after every slot makes an empty one visible: "*|C||*|" has an empty third slot.
  std::string slots() {
    std::string all;
    for (const common::Text& slot : data().listing.filterSlots) all += str(slot) + "|";
    return all;
  }
};

TEST(ZantuFilters, LoadFillsMissingSlotsWithStar) {
  struct Case {
    const char* name;
    std::string contents;
    const char* slots;
  } cases[] = {
      {"missing", "", "*|*|*|*|*|*|*|*|*|*|"},
      {"three lines", "BAS\r\nEXE.COM\r\nEXCEPT.BAK\r\n", "*|BAS|EXE.COM|EXCEPT.BAK|*|*|*|*|*|*|"},
      {"empty line and no line end", "C\r\n\r\nTXT", "*|C||*|*|*|*|*|*|*|"},
      {"more than nine", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n",
       "*|1|2|3|4|5|6|7|8|9|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filters f;
    // Empty contents stand for no file at all, not for a file of length 0.
    if (!c.contents.empty()) f.writeFile(c.contents);
    zantu::loadFilters();
    EXPECT_EQ(f.slots(), c.slots);
  }
}

TEST(ZantuFilters, SaveWritesNineLinesAndStarForEmptySlots) {
  Filters f;
  f.writeFile("OLD\r\n");
  zantu::loadFilters();
  f.data().listing.filterSlots[2].assign("BAS.EXE");
  // A cleared slot is written as "*", so the reload below brings back "*" and not an empty slot.
  // Slot 0 is not written: the first line of the file is slot 1, "OLD".
  f.data().listing.filterSlots[3].clear();
  zantu::saveFilters();
  EXPECT_EQ(testsupport::readWholeFile(f.driveC() / "FILTERS.ZTC"),
            "OLD\r\nBAS.EXE\r\n*\r\n*\r\n*\r\n*\r\n*\r\n*\r\n*\r\n");
  zantu::loadFilters();
  EXPECT_EQ(f.slots(), "*|OLD|BAS.EXE|*|*|*|*|*|*|*|");
}

TEST(ZantuFileIo, DosErrorsBecomeTheProgramsErrorNumbers) {
  ProgramFixture f;
  f.startProcess();
  // Pairs of a DOS error code and the program's number for it. Codes 18, 19 and 0 map to
  // themselves.
  const uint16_t expected[][2] = {{1, 54}, {2, 53},  {3, 76},  {4, 67},  {5, 75},
                                  {6, 52}, {15, 68}, {18, 18}, {19, 19}, {0, 0}};
  for (const auto& pair : expected) EXPECT_EQ(zantu::mapDosError(pair[0]), pair[1]);

  // A number that none of the calls below is expected to give, so the 53 must have been set by
  // openFile itself.
  zantu::setErrorNumber(99);
  EXPECT_EQ(zantu::openFile(common::Text("C:\\NOFILE.TXT"), zantu::openRead), zantu::noHandle);
  EXPECT_EQ(zantu::errorNumber(), 53);  // file not found
  EXPECT_EQ(zantu::openFile(common::Text("C:\\NODIR\\A.TXT"), zantu::openRead), zantu::noHandle);
  EXPECT_EQ(zantu::errorNumber(), 76);  // path not found
  EXPECT_EQ(zantu::openFile(common::Text("Q:\\A.TXT"), zantu::openRead), zantu::noHandle);
  EXPECT_NE(zantu::errorNumber(), 0);
}

TEST(ZantuFileIo, ShortReadsAndCommittedWrites) {
  ProgramFixture f;
  f.startProcess();
  common::Text path("C:\\DATA.BIN");
  int16_t handle = zantu::createFile(path, 0);
  ASSERT_NE(handle, zantu::noHandle);
  common::Text& buffer = f.data().startup.outputLine;  // lies in the data segment
  buffer.assign("hello");
  EXPECT_EQ(zantu::writeFile(handle, buffer.chars(), 5), 5);
  EXPECT_TRUE(zantu::commitFile(handle));
  EXPECT_EQ(zantu::errorNumber(), 0);
  // The host file is read while the handle is still open, so the five bytes must have got there by
  // the commit and not by closing.
  EXPECT_EQ(testsupport::readWholeFile(f.driveC() / "DATA.BIN"), "hello");
  // From offset 1 only four of the five bytes of "hello" remain. Asking for 10 therefore returns 4
  // and sets errorShortRead, so a caller can tell a short read from a full one.
  EXPECT_EQ(zantu::seekFile(handle, zantu::seekFromStart, 1), 1);
  EXPECT_EQ(zantu::readFile(handle, f.data().listing.filterFileBuffer, 10), 4);
  EXPECT_EQ(zantu::errorNumber(), zantu::errorShortRead);
  EXPECT_TRUE(zantu::closeFile(handle));
  EXPECT_FALSE(zantu::closeFile(handle));
  EXPECT_EQ(zantu::errorNumber(), 52);  // DOS 6, invalid handle
}

}  // namespace

// Scenario tests: the launcher boots the PC and starts ZANTU with the switches after the
// launcher's own options; the script reads the screen.
namespace {

using testsupport::runZantu;
using testsupport::screenBlocks;

// Empty rows inside the block are kept, while a final line end adds no extra row.
std::vector<std::string> lines(const std::string& block) {
  std::vector<std::string> all;
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

const char* const kBanner2 = "Pop-up file manager that gives every file its own note.";

TEST(ZantuStartupScenario, BannerAndMessages) {
  struct Case {
    std::vector<std::string> switches;
    std::vector<std::string> shown;  // the screen's first rows after TOLVAK's banner
  } cases[] = {
      {{}, {"ZANTU (version 1.0)", kBanner2, "Type <Ctrl-Space> to activate.", "C:\\>"}},
      // No swap store: the whole program stays resident, and the banner says why.
      {{"/D(C:\\TMP)"},
       {"ZANTU (version 1.0)", kBanner2, "ZANTU stays resident whole: no such directory.",
        "Type <Ctrl-Space> to activate.", "C:\\>"}},
      {{"/e", "/h"},
       {"ZANTU (version 1.0)", kBanner2, "ZANTU stays resident whole: no EMS.",
        "Type <Ctrl-Space> to activate.", "C:\\>"}},
      {{"/D", "/E"}, {"ZANTU (version 1.0)", kBanner2, "Type <Ctrl-Space> to activate.", "C:\\>"}},
      {{"/S", "/u"}, {"ZANTU is not resident.", "C:\\>"}},  // /U first: no banner
      // The help, and nothing installed: the prompt follows at once.
      {{"/?", "/D"},
       {"ZANTU (version 1.0): a pop-up file manager that gives every file a note.", "",
        "ZANTU [/D | /D(dir) | /E] [/H | /B | /S] [/M] [/T]   install it, resident"}},
  };
  for (const Case& c : cases) {
    // The first case has no switches, so switches[0] may be read only after this test.
    SCOPED_TRACE(c.switches.empty() ? "(none)" : c.switches[0]);
    auto run = runZantu(c.switches, "screen\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto screens = screenBlocks(run.out);
    ASSERT_EQ(screens.size(), 1u) << run.out << run.err;
    auto rows = lines(screens[0]);
    // One row more than the case lists, for TOLVAK's banner in row 0. It has to be an ASSERT: the
    // range built below would otherwise run past the end of rows.
    ASSERT_GE(rows.size(), c.shown.size() + 1);
    EXPECT_EQ(rows[0], "TOLVAK (version 1.0)");
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.begin() + 1 + c.shown.size()),
              c.shown);
    std::filesystem::remove_all(run.home);
  }
}

// The swap file on a write-protected diskette: DOS asks, as ZANTU has no critical-error
// handler of its own before it installs. Fail: the whole program stays resident and the
// banner says why; Abort: DOS ends ZANTU before anything is installed.
TEST(ZantuStartupScenario, SwapFileOnAWriteProtectedDiskette) {
  struct Case {
    const char* answer;
    std::vector<std::string> shown;  // the rows after the question
  } cases[] = {
      {"F",
       {"ZANTU (version 1.0)", kBanner2, "ZANTU stays resident whole: the drive is read-only.",
        "Type <Ctrl-Space> to activate.", "C:\\>"}},
      {"A", {"C:\\>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The folder is made here and not left to runZantu, because the path of the diskette image is
    // needed for the arguments before the run starts.
    auto home = testsupport::makeTempFolder();
    std::string image = (home / "a.img").string();
    auto run =
        runZantu({"--floppy", "A=" + image + ",360", "--write-protect", "A", "/D(A:\\)"},
                 std::string("key ") + c.answer + "\nscreen\ntype MEM\nkey Enter\nscreen\n", home);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto screens = screenBlocks(run.out);
    // The script takes two screens: one after the question is answered, one after MEM has run.
    ASSERT_EQ(screens.size(), 2u) << run.out << run.err;
    auto rows = lines(screens[0]);
    // Rows 2 and 3 hold the error and the question with the echoed answer, so the rows listed in
    // the case begin at row 4.
    ASSERT_GE(rows.size(), 4 + c.shown.size());
    EXPECT_EQ(rows[2], "Write protect error writing drive A");
    EXPECT_EQ(rows[3], std::string("Abort, Retry, Fail?") + c.answer);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.begin() + 4 + c.shown.size()),
              c.shown);
    // The second screen tells whether the program stayed in memory, independently of what its
    // banner claimed: the name must appear after "F" and must not after "A".
    bool installed = screens[1].find(" ZANTU ") != std::string::npos;  // MEM
    EXPECT_EQ(installed, std::string(c.answer) == "F");
    std::filesystem::remove_all(home);
  }
}

// The colour roles as the frame shows them: inverse 71h on colour screens, 70h with /M
// or a monochrome equipment byte; nothing with a background colour in the monochrome set.
TEST(ZantuStartupScenario, MonochromeRoles) {
  struct Case {
    std::vector<std::string> arguments;
    const char* frameAttr;
    const char* normalAttr;  // the tree panel's highlight bar
  } cases[] = {
      {{"/N"}, "71", "17"},
      {{"/n", "/m"}, "70", "07"},
      {{"--adapter", "mda", "/N"}, "70", "07"},
      {{"--adapter", "hercules", "/N"}, "70", "07"},
      {{"--adapter", "cga", "/N"}, "71", "17"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.arguments) trace += a + " ";
    SCOPED_TRACE(trace);
    // The attributes are captured before Esc is sent.
    auto run = runZantu(c.arguments, "attrs\nkey Esc\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto attrs = screenBlocks(run.out, "attrs");
    ASSERT_EQ(attrs.size(), 1u) << run.out << run.err;
    auto rows = lines(attrs[0]);
    ASSERT_EQ(rows.size(), 25u);
    // Row 3, column 29: the title on the top border.
    EXPECT_EQ(rows[2].substr(28 * 3, 2), c.frameAttr);
    for (const std::string& row : rows) {
      for (size_t at = 0; at < row.size(); at += 3) {
        std::string attr = row.substr(at, 2);
        // Every cell must have one of the expected attributes. In the monochrome cases normalAttr
        // is "07" as well, which leaves just "07" and "70", so a stray colour anywhere on the
        // screen fails the test.
        EXPECT_TRUE(attr == "07" || attr == c.frameAttr || attr == c.normalAttr) << attr;
      }
    }
    std::filesystem::remove_all(run.home);
  }
}

}  // namespace
