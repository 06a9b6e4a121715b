#include "tree/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machine/core/memory.h"
#include "machine/core/pc.h"
#include "machine/prompt/prompt.h"
#include "resident/popup_session.h"
#include "resident/program_fixture.h"
#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;

// The exit code and output of a shell command.
struct Shell {
  // Stays -1 when the command could not be started or was ended by a signal, so a check for 0
  // fails in those cases too.
  int code = -1;
  std::string out;
};

Shell shell(const std::string& command) {
  Shell result;
  // Error output is merged into the same pipe, so a failed check can print the tool's complaints
  // along with its normal output.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[512];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.out.append(chunk, n);
  // Called only after the pipe has been read to its end; closing it earlier could cut off a
  // command that is still writing.
  int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The 12-bit FAT entry n of a FAT image.
unsigned fatEntry(const std::string& fat, unsigned n) {
  // Two entries share three bytes, so entry n starts at byte n * 3 / 2. Entry 2 is the low 12 bits
  // of bytes 3 and 4; entry 3 is the high 12 bits of bytes 4 and 5. The casts to uint8_t keep
  // bytes from 0x80 up from being sign-extended.
  unsigned at = n * 3 / 2;
  unsigned word = static_cast<uint8_t>(fat[at]) | static_cast<uint8_t>(fat[at + 1]) << 8;
  return (n & 1) ? word >> 4 : word & 0xFFF;
}

// The clusters a FAT image marks bad, among the diskette's clusters.
std::set<unsigned> badClusters(const std::string& image, const zantu::FormatTemplate& t) {
  // The first FAT copy, which follows the 512-byte boot sector.
  std::string fat = image.substr(512, size_t{t.sectorsPerFat()} * 512);
  unsigned firstData = t.sectorsPerFat() * 2u + 1u + t.rootSectors;
  // Data clusters are numbered from 2, so the last number is the cluster count plus 1. For 360 KB
  // the data starts at sector 12, and (720 - 12) / 2 + 1 gives 355, which makes 354 clusters.
  unsigned last = (t.totalSectors() - firstData) / t.sectorsPerCluster() + 1;
  std::set<unsigned> bad;
  for (unsigned n = 2; n <= last; ++n) {
    unsigned e = fatEntry(fat, n);
    // 0xFF7 is the FAT12 mark for a bad cluster. On a newly formatted diskette the other entries
    // must be 0 (free); anything else is reported and the scan goes on.
    if (e == 0xFF7) {
      bad.insert(n);
    } else if (e != 0) {
      ADD_FAILURE() << "cluster " << n << " has entry " << e;
    }
  }
  return bad;
}

// A PC with diskette drive A: of the given size (its image made blank and formatted
// when missing), calling formatDrive with a work buffer in free memory.
struct DisketteDrive {
  explicit DisketteDrive(unsigned driveKilobytes)
      : home(testsupport::makeTempFolder()), image(home / "a.img"), pc(options(driveKilobytes)) {
    platform::setDataSegment(testsupport::kTestDataSegment);
  }
  ~DisketteDrive() {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  machine::PcOptions options(unsigned driveKilobytes) {
    machine::PcOptions o = testsupport::pcOptions("vga", false, home);
    o.floppies['A'] = {image.string(), driveKilobytes};
    return o;
  }
  uint16_t format(uint16_t capacity, uint8_t drive = 0) {
    return zantu::formatDrive(drive, capacity, platform::FarPointer{0, 0x5000});
  }
  // Bytes 0 to 12 of the diskette parameter table (the extended one's last track and
  // data rate after the 11 of the standard one).
  std::vector<uint8_t> parameterTable() {
    machine::FarPointer at = pc.machine.vector(0x1E);
    std::vector<uint8_t> bytes(13);
    pc.machine.memory().read(machine::Memory::linear(at.segment, at.offset), bytes.data(), 13);
    return bytes;
  }
  // The BIOS the formatter meets: one with functions 18h and 17h, one without 18h (it
  // answers "bad command"), and the model's BIOS with neither, which formats what the
  // parameter table describes.
  enum class Bios { kFull, kWithout18, kWithout17And18 };
  // Watches INT 13h: function 08h reports reportedType when set (0: no geometry); it notes
  // the AL of each function 17h call, the parameter table at each format call (05h:
  // sectors per track, gap length, last track, data rate) and the label field of each
  // boot sector written (03h to cylinder 0, head 0, sector 1).
  void watchBios(Bios kind) {
    if (kind == Bios::kWithout17And18) pc.diskettes->setMediaTypeFunctions(false);
    machine::FarPointer bios = pc.machine.vector(0x13);
    machine::FarPointer hook = pc.machine.installNative(
        0x4F00, 0, "watched BIOS", [this, bios, kind](machine::Registers& r) {
          uint8_t function = platform::highByte(r.ax);
          if (function == 0x18 && kind == Bios::kWithout18) {
            r.ax = 0x0100;
            platform::setFlag(r, platform::carryFlag, true);
            return;
          }
          if (function == 0x17) mediaTypes.push_back(platform::lowByte(r.ax));
          if (function == 0x05) {
            std::vector<uint8_t> table = parameterTable();
            formatTables.insert({table[4], table[7], table[11], table[12]});
            whileFormatting = row(14) + "|" + row(16);
          }
          if (function == 0x03 && r.cx == 1 && platform::highByte(r.dx) == 0) {
            std::string label(11, '\0');
            pc.machine.memory().read(
                machine::Memory::linear(r.es, static_cast<uint16_t>(r.bx + 0x2B)), label.data(),
                11);
            bootLabels.push_back(label);
          }
          pc.machine.callFar(bios, r);
          if (function == 0x08 && reportedType) {
            r.bx = *reportedType;
            if (*reportedType == 0) r.cx = 0;  // no geometry: no drive
          }
        });
    pc.machine.setVector(0x13, hook);
  }
  std::string bytes() { return testsupport::readWholeFile(image); }
  // The message box's text on a screen row (1-based).
  std::string row(int r) {
    std::string text;
    for (int col = 14; col < 60; ++col) {
      text += static_cast<char>(pc.machine.memory().read8(
          machine::Memory::linear(0xB800, static_cast<uint16_t>((r - 1) * 160 + (col - 1) * 2))));
    }
    return text;
  }

  fs::path home, image;
  machine::Pc pc;
  std::vector<uint8_t> mediaTypes;
  std::optional<uint8_t> reportedType;
  std::string whileFormatting;                    // message lines 2 and 4 at the last format call
  std::set<std::array<uint8_t, 4>> formatTables;  // sectors per track, gap, last track, rate
  std::vector<std::string> bootLabels;
};

// Every capacity formats in each drive that takes it, whether the BIOS can be told the
// media type with function 18h, only with 17h, or not at all: then the parameter table
// in force while formatting says it (with the data rate the two-density drives need).
TEST(ZantuFormat, EachCapacityInEachDriveThatTakesItOnEveryBios) {
  struct Case {
    unsigned drive;
    uint16_t capacity;
    uint8_t type;                       // what driveType reports
    std::optional<uint8_t> function17;  // AL without function 18h; none: 17h is not asked
    uint8_t dataRate;                   // 0 = 500, 1 = 300, 2 = 250 kbit/s
  } cases[] = {
      {360, 360, 1, 1, 2}, {1200, 1200, 2, 3, 0}, {1200, 360, 2, 2, 1},
      {720, 720, 3, 4, 2}, {1440, 720, 4, 4, 2},  {1440, 1440, 4, std::nullopt, 0},
  };
  using Bios = DisketteDrive::Bios;
  for (const Case& c : cases) {
    for (Bios bios : {Bios::kFull, Bios::kWithout18, Bios::kWithout17And18}) {
      SCOPED_TRACE(std::to_string(c.capacity) + " K in a " + std::to_string(c.drive) +
                   " K drive, BIOS " + std::to_string(static_cast<int>(bios)));
      DisketteDrive d(c.drive);
      d.watchBios(bios);
      EXPECT_EQ(zantu::driveType(0), c.type);
      EXPECT_EQ(zantu::driveType(1), zantu::driveNone);
      machine::FarPointer vector = d.pc.machine.vector(0x1E);
      std::vector<uint8_t> table = d.parameterTable();
      uint16_t result = d.format(c.capacity);
      EXPECT_TRUE(platform::samePointer(d.pc.machine.vector(0x1E), vector));
      EXPECT_EQ(d.parameterTable(), table);
      ASSERT_EQ(result, zantu::formatDone);
      if (bios == Bios::kWithout18 && c.function17) {
        ASSERT_FALSE(d.mediaTypes.empty());
        EXPECT_EQ(d.mediaTypes.front(), *c.function17);
      }
      if (bios == Bios::kFull || !c.function17) {
        EXPECT_TRUE(d.mediaTypes.empty());
      }
      const zantu::FormatTemplate& t = *zantu::formatTemplate(c.capacity);
      EXPECT_EQ(
          d.formatTables,
          (std::set<std::array<uint8_t, 4>>{{static_cast<uint8_t>(t.sectorsPerTrack()), t.gapLength,
                                             static_cast<uint8_t>(t.cylinders - 1), c.dataRate}}));

      std::string image = d.bytes();
      ASSERT_EQ(image.size(), c.capacity * 1024u);
      EXPECT_EQ(image.compare(0, 32, reinterpret_cast<const char*>(t.boot), 32), 0);
      EXPECT_EQ(image.substr(3, 8), "KESTRIMO");
      EXPECT_EQ(static_cast<uint8_t>(image[0x26]), 0x29);
      EXPECT_EQ(image.substr(0x2B, 19), "NO NAME    FAT12   ");
      EXPECT_EQ(image.substr(zantu::bootMessageOffset + 2, 39),
                "You cannot boot from this disk; it does");
      EXPECT_EQ(image.substr(0x1FE, 2), "\x55\xAA");
      size_t fatBytes = size_t{t.sectorsPerFat()} * 512;
      std::string fat = image.substr(512, fatBytes);
      EXPECT_EQ(static_cast<uint8_t>(fat[0]), t.media());
      EXPECT_EQ(fat.substr(1, 2), "\xFF\xFF");
      EXPECT_EQ(fat.find_first_not_of('\0', 3), std::string::npos);
      EXPECT_EQ(image.substr(512 + fatBytes, fatBytes), fat);
      std::string root = image.substr(512 + 2 * fatBytes, t.rootSectors * 512u);
      EXPECT_EQ(root.find_first_not_of('\0'), std::string::npos);
      Shell fsck = shell("fsck.fat -n " + d.image.string());
      EXPECT_EQ(fsck.code, 0) << fsck.out;
    }
  }
}

TEST(ZantuFormat, BadTracksAboveCylinderZeroAreMarkedInTheFat) {
  // The expected run is sectors per track divided by cluster size, plus 1: 18 / 1 + 1 = 19, 9 / 2
  // + 1 = 5 and 15 / 1 + 1 = 16. For 360 KB, track 20/1 starts at sector 41 * 9 = 369, which lies
  // in cluster (369 - 12) / 2 + 2 = 180, so 180 to 184 are marked. In the last case 2831 + 19
  // would pass the final cluster, 2848, leaving 18.
  struct Case {
    unsigned drive;
    uint8_t cylinder, head;
    unsigned firstBad, count;
  } cases[] = {
      // (2c + h) x sectors per track, less the first data sector, by the cluster size.
      {1440, 40, 0, (80 * 18 - 33) + 2, 19},
      {360, 20, 1, (41 * 9 - 12) / 2 + 2, 5},
      {1200, 1, 0, (2 * 15 - 29) + 2, 16},
      // The last track's marks stop at the last cluster.
      {1440, 79, 1, (159 * 18 - 33) + 2, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.drive) + " K, track " + std::to_string(c.cylinder) + "/" +
                 std::to_string(c.head));
    DisketteDrive d(c.drive);
    d.pc.diskettes->addBadTrack(0, c.cylinder, c.head);
    // Success with marked tracks has its own result, different from formatDone.
    ASSERT_EQ(d.format(static_cast<uint16_t>(c.drive)), zantu::formatBadTracksMarked);
    std::set<unsigned> expected;
    for (unsigned n = c.firstBad; n < c.firstBad + c.count; ++n) expected.insert(n);
    EXPECT_EQ(badClusters(d.bytes(), *zantu::formatTemplate(static_cast<uint16_t>(c.drive))),
              expected);
    Shell fsck = shell("fsck.fat -n " + d.image.string());
    EXPECT_EQ(fsck.code, 0) << fsck.out;
  }
}

TEST(ZantuFormat, FailuresOnCylinderZeroAndRefusalsChangeNothingElse) {
  struct Case {
    const char* what;
    unsigned drive;
    uint16_t capacity;
    uint8_t driveNumber;
    uint16_t result;
  } cases[] = {
      {"write protected", 1440, 1440, 0, zantu::formatWriteProtected},
      {"no diskette", 1440, 1440, 0, zantu::formatTimeOut},
      {"bad track on cylinder 0", 720, 720, 0, zantu::formatCylinderZeroFailed},
      {"1.44 MB in a 360 KB drive", 360, 1440, 0, zantu::formatWrongCapacity},
      {"1.2 MB in a 1.44 MB drive", 1440, 1200, 0, zantu::formatWrongCapacity},
      {"no drive B:", 1440, 1440, 1, zantu::formatNoDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisketteDrive d(c.drive);
    std::string what = c.what;
    if (what == "write protected") d.pc.diskettes->setWriteProtected(0, true);
    if (what == "no diskette") d.pc.diskettes->eject(0);
    // Cylinder 0 starts with the boot sector, the FATs and the root directory. These have fixed
    // places and no cluster numbers, so a bad track here cannot be marked in the FAT and the
    // format must fail.
    if (what == "bad track on cylinder 0") d.pc.diskettes->addBadTrack(0, 0, 1);
    std::vector<uint8_t> table = d.parameterTable();
    std::string before = d.bytes();
    EXPECT_EQ(d.format(c.capacity, c.driveNumber), c.result);
    EXPECT_EQ(d.parameterTable(), table);
    // With a bad track on cylinder 0 the format may already have written to the diskette before it
    // fails, so only the other cases require an unchanged image.
    if (what != "bad track on cylinder 0") {
      EXPECT_EQ(d.bytes(), before);
    }
  }
}

// The dialog with the program record in place; keys reach it each time it waits.
struct Dialog : DisketteDrive {
  explicit Dialog(unsigned driveKilobytes) : DisketteDrive(driveKilobytes) {
    pc.machine.memory().fill(machine::Memory::linear(testsupport::kTestDataSegment, 0), 0,
                             sizeof(zantu::ProgramData));
    zantu::ProgramData& p = zantu::program();
    p.screen.normalAttr = 0x17;
    p.screen.inverseAttr = 0x71;
    p.session.cursorBottomLine = 15;
    zantu::setOutputSegment(0xB800);
    zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    for (uint16_t n = 1; n <= 5; ++n) zantu::setMessageLine(n, "");
    prompt = std::make_unique<machine::Prompt>(*pc.dos);
    platform::setDataSegment(testsupport::kTestDataSegment);
    pc.machine.setIdleHandler([this] { supply(); });
  }
  // Notes the message box's third line, and hands over the next key.
  void supply() {
    for (int r : {15, 16}) {
      std::string line = row(r);
      if (std::find(shown.begin(), shown.end(), line) == shown.end()) shown.push_back(line);
    }
    if (protectAtLabel && row(13).rfind("Enter volume label", 0) == 0) {
      pc.diskettes->setWriteProtected(0, true);
    }
    // A box first empties the keyboard buffer, which looks for input too: a key is
    // handed over at every second look.
    if (++looks < 2) return;
    looks = 0;
    if (keys.empty()) {
      if (++starved > 1000) {
        std::string seen;
        for (const std::string& l : shown) seen += "[" + l + "]";
        throw machine::Fault("the dialog waits for a key; shown " + seen);
      }
      return;
    }
    pc.keyboard->store(keys.front());
    keys.erase(keys.begin());
  }
  bool saw(const std::string& text) const {
    for (const std::string& line : shown) {
      if (line.compare(0, text.size(), text) == 0) return true;
    }
    return false;
  }
  std::unique_ptr<machine::Prompt> prompt;
  std::vector<uint16_t> keys;
  std::vector<std::string> shown;
  int starved = 0, looks = 0;
  bool protectAtLabel = false;  // the write-protect tab goes on when the label is asked
};

TEST(ZantuFormatDialog, DriveOfAnUnknownTypeIsNotRecognized) {
  for (uint8_t type : {uint8_t{0}, uint8_t{5}}) {
    SCOPED_TRACE(type);
    Dialog d(1440);
    d.watchBios(Dialog::Bios::kFull);
    d.reportedType = type;
    std::string before = d.bytes();
    d.keys = {'a', 0x1C0D};
    zantu::formatDiskette();
    EXPECT_TRUE(d.saw("DRIVE NOT RECOGNIZED"));
    EXPECT_TRUE(d.keys.empty());
    EXPECT_EQ(d.pc.machine.takeBeeps().size(), 1u);
    EXPECT_TRUE(d.formatTables.empty());
    EXPECT_EQ(d.bytes(), before);
  }
}

TEST(ZantuFormatDialog, LowDensityDriveFormatsAtOnceWhileSayingSoAndWritesTheLabel) {
  Dialog d(720);
  d.watchBios(Dialog::Bios::kFull);
  d.keys = {'a', 'w', 'o', 'r', 'k', 0x1C0D};
  zantu::formatDiskette();
  EXPECT_TRUE(d.keys.empty());
  EXPECT_EQ(d.whileFormatting.substr(0, 19) + d.whileFormatting.substr(47, 11),
            "Formatting drive: A"
            "PLEASE WAIT");
  EXPECT_EQ(d.formatTables.size(), 1u);
  EXPECT_TRUE(d.pc.machine.takeBeeps().empty());
  std::string image = d.bytes();
  size_t root = 512 + 2 * 3 * 512;  // 720 KB: 3 sectors per FAT
  EXPECT_EQ(image.substr(root, 12), std::string("WORK       \x08"));
  EXPECT_EQ(image.substr(0x2B, 11), "WORK       ");
  // The program writes the boot sector's label itself, not only through DOS.
  ASSERT_FALSE(d.bootLabels.empty());
  EXPECT_EQ(d.bootLabels.back(), "WORK       ");
}

// A diskette that cannot be written by the time the label is typed: the failure is
// said, and the diskette keeps no label at all, in the boot sector or the root.
TEST(ZantuFormatDialog, LabelOnADisketteThatCannotBeWrittenIsSaid) {
  Dialog d(720);
  d.watchBios(Dialog::Bios::kFull);
  d.protectAtLabel = true;
  d.keys = {'a', 'w', 'o', 'r', 'k', 0x1C0D, 0x1C0D};
  zantu::installCriticalErrorHandler();
  zantu::formatDiskette();
  zantu::restoreCriticalErrorHandler();
  EXPECT_TRUE(d.keys.empty());
  EXPECT_TRUE(d.saw("Unable to write volume label"));
  std::string image = d.bytes();
  size_t root = 512 + 2 * 3 * 512;
  EXPECT_EQ(image.substr(root, 1), std::string(1, '\0'));
  EXPECT_EQ(image.substr(0x2B, 11), "NO NAME    ");
  Shell fsck = shell("fsck.fat -n " + d.image.string());
  EXPECT_EQ(fsck.code, 0) << fsck.out;
}

// ---- Through the launcher, as a user sees it.

struct Scenario {
  Scenario() : home(testsupport::makeTempFolder()), image(home / "a.img") {}
  ~Scenario() {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  // Each run starts a new launcher process on the same home and image, so a second run finds the
  // diskette as the first one left it. The full result is kept for the failure messages and is
  // replaced by the next run.
  std::vector<std::string> run(const std::string& drive, const std::string& script,
                               std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--floppy", "A=" + image.string() + "," + drive};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back("/N");
    result = testsupport::runZantu(arguments, script, home);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return testsupport::screenBlocks(result.out);
  }
  std::string label() { return shell("mdir -i " + image.string() + " ::").out; }
  Shell fsck() { return shell("fsck.fat -n " + image.string()); }
  fs::path home, image;
  testsupport::ZantuRun result;
};

bool has(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

TEST(ZantuFormatScenario, HighDensityDisketteWithALabel) {
  Scenario s;
  std::vector<std::string> screens =
      s.run("1440",
            "key Alt\ntype f\nscreen\ntype a\nscreen\nkey Enter\nscreen\n"
            "type hello\nkey Enter\nscreen\nkey Esc\n");
  // An assertion and not an expectation, because the lines below index into the list.
  ASSERT_EQ(screens.size(), 4u) << s.result.out;
  EXPECT_TRUE(has(screens[0], "Type drive letter to FORMAT:")) << screens[0];
  EXPECT_TRUE(has(screens[1], "Select capacity to format diskette")) << screens[1];
  EXPECT_TRUE(has(screens[1], " 1.44 M ")) << screens[1];
  EXPECT_TRUE(has(screens[1], "  720 K ")) << screens[1];
  EXPECT_TRUE(has(screens[2], "Enter volume label for diskette")) << screens[2];
  EXPECT_TRUE(has(screens[2], "Type <Enter> to confirm/accept")) << screens[2];
  EXPECT_EQ(fs::file_size(s.image), 1474560u);
  Shell fsck = s.fsck();
  EXPECT_EQ(fsck.code, 0) << fsck.out;
  EXPECT_TRUE(has(s.label(), "Volume in drive : is HELLO")) << s.label();
}

// A BIOS that cannot be told the media type (--no-media-type): every capacity of the two
// high-density drives formats with its label, which the boot sector holds too.
TEST(ZantuFormatScenario, EveryCapacityOnABiosWithoutMediaTypeFunctions) {
  struct Case {
    const char* drive;
    const char* hotLetter;
    uintmax_t bytes;
  } cases[] = {
      {"1440", "m", 1474560}, {"1440", "k", 737280}, {"1200", "m", 1228800}, {"1200", "k", 368640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.drive) + " " + c.hotLetter);
    Scenario s;
    s.run(c.drive,
          std::string("key Alt\ntype f\ntype a\ntype ") + c.hotLetter +
              "\ntype disk\nkey Enter\nkey Esc\n",
          {"--no-media-type"});
    EXPECT_EQ(fs::file_size(s.image), c.bytes);
    Shell fsck = s.fsck();
    EXPECT_EQ(fsck.code, 0) << fsck.out;
    EXPECT_TRUE(has(s.label(), "Volume in drive : is DISK")) << s.label();
    EXPECT_EQ(testsupport::readWholeFile(s.image).substr(0x2B, 11), "DISK       ");
  }
}

TEST(ZantuFormatScenario, LowDensityDriveStartsAtOnceAndMarksABadTrack) {
  Scenario s;
  // An 11-character label fills the name and the extension of the label entry.
  std::vector<std::string> screens =
      s.run("360", "key Alt\ntype f\ntype a\nscreen\ntype abcdefghijk\nkey Enter\nkey Esc\n",
            {"--bad-track", "A=20,1"});
  ASSERT_EQ(screens.size(), 1u) << s.result.out;
  EXPECT_TRUE(has(screens[0], "Enter volume label for diskette")) << screens[0];
  EXPECT_FALSE(has(screens[0], "Select capacity")) << screens[0];
  EXPECT_EQ(fs::file_size(s.image), 368640u);
  Shell fsck = s.fsck();
  EXPECT_EQ(fsck.code, 0) << fsck.out;
  // The same track as in the 360 KB case of the direct test, here given on the command line, so
  // the same five clusters are expected.
  EXPECT_EQ(badClusters(testsupport::readWholeFile(s.image), *zantu::formatTemplate(360)),
            (std::set<unsigned>{180, 181, 182, 183, 184}));
  std::string listing = s.label();
  EXPECT_TRUE(has(listing, "Volume in drive : is ABCDEFGHIJK")) << listing;
  EXPECT_TRUE(has(listing, "357 376 bytes free")) << listing;  // 349 of 354 clusters
}

TEST(ZantuFormatScenario, HighCapacityDriveFormatsLowDensityByItsHotLetter) {
  Scenario s;
  std::vector<std::string> screens =
      s.run("1200", "key Alt\ntype f\ntype a\nscreen\ntype k\nkey Esc\nkey Esc\n");
  ASSERT_EQ(screens.size(), 1u) << s.result.out;
  EXPECT_TRUE(has(screens[0], " 1.2 M  ")) << screens[0];
  EXPECT_TRUE(has(screens[0], " 360 K  ")) << screens[0];
  // The letter k chose 360 K, so the image is 360 * 1024 bytes although the drive is a 1.2 MB one.
  EXPECT_EQ(fs::file_size(s.image), 368640u);
  Shell fsck = s.fsck();
  EXPECT_EQ(fsck.code, 0) << fsck.out;
  EXPECT_TRUE(has(s.label(), "has no label")) << s.label();
}

TEST(ZantuFormatScenario, WriteProtectedOrMissingDisketteIsUnsuccessful) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "no diskette" : "write protected");
    Scenario s;
    std::string before;
    std::vector<std::string> more;
    if (missing) {
      // An empty path in the --floppy argument stands for a drive with no diskette in it.
      s.image.clear();
    } else {
      // The image must exist before the protected run, or there would be no earlier contents to
      // compare with.
      s.run("720", "key Esc\n");  // makes the blank image
      before = testsupport::readWholeFile(s.image);
      more = {"--write-protect", "A"};
    }
    std::vector<std::string> screens =
        s.run("720", "key Alt\ntype f\ntype a\nscreen\nkey Enter\nscreen\nkey Esc\n", more);
    ASSERT_EQ(screens.size(), 2u) << s.result.out;
    EXPECT_TRUE(has(screens[0], "Format was unsuccessful")) << screens[0];
    EXPECT_TRUE(has(screens[0], "Make sure that diskette is ready before")) << screens[0];
    EXPECT_TRUE(has(screens[0], "attempting format again")) << screens[0];
    // Enter has to close the message, so it must be gone from the second screen.
    EXPECT_FALSE(has(screens[1], "Format was unsuccessful")) << screens[1];
    if (!missing) {
      EXPECT_EQ(testsupport::readWholeFile(s.image), before);
    }
  }
}

TEST(ZantuFormatScenario, EscapesFixedDiskAndEmptyLabelLeaveNoLabel) {
  Scenario s;
  s.run("1440", "key Esc\n");
  std::string blank = testsupport::readWholeFile(s.image);
  // Esc at the drive prompt, Esc in the capacity menu, then drive C:.
  std::vector<std::string> screens =
      s.run("1440",
            "key Alt\ntype f\nkey Esc\nkey Alt\ntype f\ntype a\nkey Esc\n"
            "key Alt\ntype f\ntype c\nscreen\nkey Enter\nkey Esc\n");
  ASSERT_EQ(screens.size(), 1u) << s.result.out;
  EXPECT_TRUE(has(screens[0], "Unable to format fixed disk")) << screens[0];
  EXPECT_EQ(testsupport::readWholeFile(s.image), blank);
  // A format whose label is left empty.
  s.run("1440", "key Alt\ntype f\ntype a\nkey Enter\nkey Enter\nkey Esc\n");
  // The first Enter accepts the capacity and the second an empty label. The changed bytes prove
  // that a format took place, so the missing label is not just the blank image's.
  EXPECT_NE(testsupport::readWholeFile(s.image), blank);
  Shell fsck = s.fsck();
  EXPECT_EQ(fsck.code, 0) << fsck.out;
  EXPECT_TRUE(has(s.label(), "has no label")) << s.label();
}

}  // namespace
