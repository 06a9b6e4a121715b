// Every notes operation cut off by a power cut at each change it makes to drive C:, on
// a host folder and on a FAT image: the drive is cut after N changes for every N the
// operation makes, the machine starts again on what the drive holds, and then every
// note that existed has its old or its new text on its file, wherever the file is; a
// new note is absent or whole; the data files hold whole records; a note saved next
// is read back; and a FAT image passes fsck.fat apart from lost clusters. Each case
// prints the cut points it tried and the notes it lost.
//
// The same for the launcher on a host folder killed by strace (SIGKILL) before each
// system call that can change a file, at every one of them the run makes: pack,
// import and move, checked as above.
#include "machine/drives/power_cut.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos/file_io.h"
#include "files/copy_move.h"
#include "files/file_commands.h"
#include "files/filling_disk.h"
#include "files/listing.h"
#include "files/table_fixture.h"
#include "machine/drives/fat_drive.h"
#include "machine/drives/host_folder_drive.h"
#include "machine/drives/image_file.h"
#include "notes/data_file_commands.h"
#include "notes/note_editor.h"
#include "notes/notes_file.h"
#include "screen/input.h"
#include "support/run_zantu.h"
#include "tree/tree_model.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B;

enum class Medium { hostFolder, fatImage };

std::string record(const std::string& key, const std::string& text) {
  return key + "\r\n" + text + "\r\n";
}

// Drive C: on a host folder or a FAT image behind a power switch, with the program's
// tables; keys are given to the program as it waits for them.
struct CutMachine : testsupport::TableFixture {
  CutMachine(Medium medium, const fs::path& backing, std::shared_ptr<machine::PowerSwitch> power) {
    if (medium == Medium::hostFolder) {
      pc.dos->mount(
          'C', machine::behindSwitch(std::make_shared<machine::HostFolderDrive>(backing), power));
    } else {
      auto image = std::make_shared<machine::ImageFile>(backing, false);
      pc.dos->mount(
          'C',
          std::make_shared<machine::FatDrive>(
              machine::behindSwitch(std::shared_ptr<machine::BlockDevice>(image), power), false));
    }
    pc.dos->setCurrentDrive('C');
    zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    data().listing.currentFilter = 0;
    data().tree.treeCacheEnabled = 0;
    onIdle = [this] { idle(); };
  }
  // A key goes in once the screen stood still over many looks (a box drawn empties the
  // keyboard buffer, looking once). Without keys left, the program waits in vain unless
  // every wait is to be answered with Esc.
  void idle() {
    std::string now = screenText();
    if (now != lastScreen) {
      lastScreen = now;
      stableLooks = 0;
      return;
    }
    if (++stableLooks < 20) return;
    if (keyQueue.empty() && escapeEveryWait) {
      keys({cutDamage && now.find("Amputate corruption") != now.npos ? kEnter : kEsc});
    }
    if (keyQueue.empty()) {
      if (++idleWithoutKey > 100000) throw machine::Fault("the program waits for a key");
      return;
    }
    idleWithoutKey = 0;
    seen.push_back(now);
    lastScreen.clear();
    pc.keyboard->store(keyQueue.front());
    keyQueue.pop_front();
  }
  int stableLooks = 0;
  bool escapeEveryWait = false;
  bool cutDamage = false;  // with escapeEveryWait: Enter in the damage dialog
  // Reads, sorts and indexes dir as the file panel does.
  void list(const std::string& dir) {
    data().listing.panelDir.assign(dir.c_str());
    zantu::deactivateNotes();
    data().notes.notesClosed = 0;
    zantu::readDirectory(data().listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(data().listing.panelDir);
    zantu::closeNotesHandle();
    data().browser.currentFile = 1;
  }
  void listWithTree(const std::string& dir, const std::string& treeEntry) {
    zantu::loadTree();
    for (uint16_t n = 1; n <= zantu::treeEntryCount(); ++n) {
      if (zantu::treePath(n).equals(treeEntry.c_str()))
        data().tree.currentTreeEntry = static_cast<int16_t>(n);
    }
    list(dir);
  }
  bool exists(const std::string& path) { return zantu::pathExists(path.c_str(), false); }
  // The whole file through DOS; "" when it cannot be opened.
  std::string read(const std::string& path) {
    std::string bytes;
    int16_t h = zantu::openFile(path.c_str(), zantu::openRead);
    if (h == zantu::noHandle) return bytes;
    uint8_t* buffer = data().notes.indexWindow;
    for (;;) {
      uint16_t got = zantu::readFile(h, buffer, zantu::noteIndexWindow);
      bytes.append(reinterpret_cast<const char*>(buffer), got);
      if (got < zantu::noteIndexWindow) break;
    }
    zantu::closeFile(h);
    return bytes;
  }
  void write(const std::string& path, const std::string& bytes) {
    int16_t h = zantu::createFile(path.c_str(), 0);
    ASSERT_NE(h, zantu::noHandle) << path;
    for (size_t at = 0; at < bytes.size(); at += zantu::noteIndexWindow) {
      std::string piece = bytes.substr(at, zantu::noteIndexWindow);
      std::copy(piece.begin(), piece.end(), data().notes.indexWindow);
      zantu::writeFile(h, data().notes.indexWindow, static_cast<uint16_t>(piece.size()));
    }
    zantu::closeFile(h);
  }
  void makeDirectory(const std::string& path) {
    // DOS reads the path from the data segment.
    common::Text& p = data().files.secondPath;
    p.assign(path.c_str());
    platform::Registers regs = zantu::dosRegisters(0x39);
    regs.dx = platform::nearOffset(p.asciiz());
    ASSERT_TRUE(zantu::dosCall(regs)) << path;
  }
  // The note shown on the listed file, "" for none.
  std::string note(const std::string& fileName) {
    uint16_t n = testsupport::listedEntry(fileName);
    if (n == 0 || zantu::fileEntry(n).notePosition() == 0) return "";
    common::Text text = zantu::noteText(n);
    return std::string(text.chars(), text.length());
  }
};

// What every case starts from. C:\DOC\ is listed: A.TXT, B.TXT and README.TXT have
// notes (README's first record is superseded and marked), ZED.TXT and PLAIN.TXT have
// none, GONE.TXT's note outlived its file. C:\SRC\ has notes for B.TXT and ZED.TXT
// and forty more of 200 bytes, so that an import of all spans three windows. ARC
// (C:\ARC\) is the target of copy and move, with a note for its own X.TXT.
void populate(CutMachine& m, bool damaged) {
  m.makeDirectory("C:\\DOC");
  m.makeDirectory("C:\\SRC");
  m.makeDirectory("C:\\ARC");
  for (const char* name : {"A.TXT", "B.TXT", "README.TXT", "ZED.TXT", "PLAIN.TXT"})
    m.write(std::string("C:\\DOC\\") + name, std::string(600, name[0]));
  std::string doc = record("*EADME  TXT", "old readme") + record("A       TXT", "alpha") +
                    record("B       TXT", "beta") + record("GONE    TXT", "gone") +
                    record("README  TXT", "readme");
  // Damage after the whole records: a header of ten characters and a long line.
  if (damaged) doc += "ZED     TX\r\n" + std::string(3000, 'x');
  m.write("C:\\DOC\\DOC.NTZ", doc);
  std::string src = record("B       TXT", "beta from src") + record("ZED     TXT", "zed from src");
  for (int k = 0; k < 40; ++k) {
    char key[12];
    std::snprintf(key, sizeof key, "OLD%02d   TXT", k);
    src += record(key, std::string(185, 'o'));
  }
  m.write("C:\\SRC\\SRC.NTZ", src);
  m.write("C:\\SRC\\B.TXT", "b");
  m.write("C:\\ARC\\X.TXT", "x");
  m.write("C:\\ARC\\ARC.NTZ", record("X       TXT", "x note"));
}

// A file that had a note or may get one: it is at one of paths (or at none when
// mayVanish), and its note there is one of texts.
struct Tracked {
  std::vector<std::string> paths;
  bool mayVanish;
  std::set<std::string> texts;
};

struct Operation {
  const char* name;
  bool damaged;  // DOC.NTZ starts damaged
  bool moves;    // files change directory: on a FAT image a cut file may stand in both
  std::function<void(CutMachine&)> run;
  std::vector<Tracked> changed;  // the files the operation touches; the others keep their notes
};

const std::vector<std::string> kDataFiles = {"C:\\DOC\\DOC.NTZ", "C:\\SRC\\SRC.NTZ",
                                             "C:\\ARC\\ARC.NTZ", "C:\\DOC\\NEW.NTZ"};

Tracked same(const std::string& path, const std::string& text) {
  return {{path}, false, {text}};
}

// The notes every case keeps unless the operation tracks them itself.
std::vector<Tracked> untouched() {
  return {same("C:\\DOC\\A.TXT", "alpha"),         same("C:\\DOC\\B.TXT", "beta"),
          same("C:\\DOC\\README.TXT", "readme"),   same("C:\\DOC\\ZED.TXT", ""),
          same("C:\\SRC\\B.TXT", "beta from src"), same("C:\\ARC\\X.TXT", "x note")};
}

void tagListed(std::initializer_list<const char*> names) {
  for (const char* name : names) testsupport::tagListed(name);
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      {"note save",
       false,
       false,
       [](CutMachine& m) {
         m.list("C:\\DOC\\");
         m.data().browser.currentFile = testsupport::listedEntry("ZED.TXT");
         m.type("hello");
         m.keys({kEsc});
         zantu::editNote();
       },
       {{{"C:\\DOC\\ZED.TXT"}, false, {"", "hello"}}}},
      {"note edit",
       false,
       false,
       [](CutMachine& m) {
         m.list("C:\\DOC\\");
         m.data().browser.currentFile = testsupport::listedEntry("A.TXT");
         m.type("X");
         m.keys({kEsc});
         zantu::editNote();
       },
       {{{"C:\\DOC\\A.TXT"}, false, {"alpha", "Xalpha"}}}},
      {"pack, garbage",
       false,
       false,
       [](CutMachine& m) {
         m.list("C:\\DOC\\");
         m.type("g");
         zantu::packDataFile();
       },
       {}},
      {"pack, all but indexed",
       false,
       false,
       [](CutMachine& m) {
         m.list("C:\\DOC\\");
         m.type("a");
         zantu::packDataFile();
       },
       {}},
      {"import, all",
       false,
       false,
       [](CutMachine& m) {
         m.listWithTree("C:\\DOC\\", "C:\\SRC\\");
         m.keys({kEnter});
         m.type("sa");
         zantu::importNotes();
       },
       {{{"C:\\DOC\\B.TXT"}, false, {"beta", "beta from src"}},
        {{"C:\\DOC\\ZED.TXT"}, false, {"", "zed from src"}}}},
      {"import, tagged",
       false,
       false,
       [](CutMachine& m) {
         m.listWithTree("C:\\DOC\\", "C:\\SRC\\");
         tagListed({"B.TXT", "ZED.TXT"});
         m.keys({kEnter});
         m.type("st");
         zantu::importNotes();
       },
       {{{"C:\\DOC\\B.TXT"}, false, {"beta", "beta from src"}},
        {{"C:\\DOC\\ZED.TXT"}, false, {"", "zed from src"}}}},
      {"new data file",
       false,
       false,
       [](CutMachine& m) {
         m.list("C:\\DOC\\");
         m.type("new");
         m.keys({kEnter});
         zantu::newDataFile();
       },
       {}},
      {"copy with notes",
       false,
       false,
       [](CutMachine& m) {
         m.listWithTree("C:\\DOC\\", "C:\\ARC\\");
         tagListed({"A.TXT", "B.TXT"});
         m.keys({kEnter, kEnter});
         zantu::copyMoveCommand(zantu::commandCopy);
       },
       {{{"C:\\ARC\\A.TXT"}, true, {"", "alpha"}}, {{"C:\\ARC\\B.TXT"}, true, {"", "beta"}}}},
      {"move with notes",
       false,
       true,
       [](CutMachine& m) {
         m.listWithTree("C:\\DOC\\", "C:\\ARC\\");
         tagListed({"A.TXT", "B.TXT"});
         m.keys({kEnter, kEnter});
         zantu::copyMoveCommand(zantu::commandMove);
       },
       {{{"C:\\DOC\\A.TXT", "C:\\ARC\\A.TXT"}, false, {"alpha"}},
        {{"C:\\DOC\\B.TXT", "C:\\ARC\\B.TXT"}, false, {"beta"}}}},
      {"rename with note",
       false,
       false,
       [](CutMachine& m) {
         m.list("C:\\DOC\\");
         tagListed({"A.TXT"});
         m.type("z");
         m.keys({kEnter, kEnter});
         zantu::fileCommand(zantu::commandRename, -1);
       },
       {{{"C:\\DOC\\A.TXT", "C:\\DOC\\ZA.TXT"}, false, {"alpha"}}}},
      {"delete of noted files",
       false,
       false,
       [](CutMachine& m) {
         m.list("C:\\DOC\\");
         tagListed({"A.TXT", "B.TXT"});
         m.type("x");
         m.keys({kEnter});
         zantu::fileCommand(zantu::commandDelete, 0);
       },
       {{{"C:\\DOC\\A.TXT"}, true, {"alpha"}}, {{"C:\\DOC\\B.TXT"}, true, {"beta"}}}},
      {"damage dialog's cut",
       true,
       false,
       [](CutMachine& m) {
         m.keys({kEnter});
         m.list("C:\\DOC\\");
       },
       {}},
  };
  return table;
}

std::string listing(CutMachine& m, const std::string& dir) {
  m.list(dir);
  std::string names;
  for (uint16_t n = 1; n <= zantu::fileCount(); ++n) {
    common::Text name = zantu::entryFileName(n);
    names.push_back(' ');
    names.append(name.chars(), name.length());
  }
  return names;
}

std::string folderOf(const std::string& path) {
  return path.substr(0, path.rfind('\\') + 1);
}

std::string nameOf(const std::string& path) {
  return path.substr(path.rfind('\\') + 1);
}

// fsck.fat -n on the image: "" when it finds nothing but lost clusters, else what it
// says. Lost clusters come in two forms: chains no entry reaches, and the clusters a
// chain holds past the end of its file (a file cut shorter writes its directory entry
// before it frees them). A cut between the two FAT copies leaves them different but
// intact: DOS and fsck.fat read the first, which is whole. With moved, a file moved
// to another directory may also stand in both (DOS writes its new entry before it
// removes the old one), and fsck.fat then finds the two sharing their clusters.
std::string fsckProblems(const fs::path& image, bool moved) {
  std::string command = "fsck.fat -n '" + image.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "fsck.fat cannot be started";
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  int status = pclose(pipe);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  const char* harmless[] = {"fsck.fat ",
                            "Reclaimed ",
                            "Leaving filesystem unchanged",
                            "FATs differ but appear to be intact",
                            "  Using first FAT",
                            "  Truncating file to "};
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    bool known = line.empty() || line.find(image.string() + ":") == 0;
    for (const char* text : harmless) known = known || line.find(text) == 0;
    bool longChain =
        line.find("  File size is ") == 0 && line.find("cluster chain length is >") != line.npos;
    // The file's path comes on the line before.
    bool chainOwner =
        line.find('/') == 0 && k + 1 < lines.size() && lines[k + 1].find("  File size is ") == 0;
    bool shared = moved && (line.find("  share clusters.") == 0 ||
                            line.find("  Truncating second to 0 bytes.") == 0 ||
                            line.find("  File size is ") == 0 ||
                            (line.find('/') == 0 && k + 1 < lines.size() &&
                             (lines[k + 1].find('/') == 0 || lines[k + 1].find("  share") == 0)));
    if (!known && !longChain && !chainOwner && !shared) return out;
  }
  return "";
}

struct Figures {
  int cutPoints = 0;
  int notesLost = 0;
};

class PowerCutTest : public ::testing::TestWithParam<std::tuple<size_t, Medium>> {
 protected:
  void SetUp() override {
    home = testsupport::makeTempFolder("zantu-cut-");
    pristine = home / "pristine";
    work = home / "work";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  Medium medium() const { return std::get<1>(GetParam()); }
  const Operation& operation() const { return operations()[std::get<0>(GetParam())]; }

  void makePristine() {
    if (medium() == Medium::hostFolder) {
      fs::create_directories(pristine);
    } else {
      machine::createBlankImage(pristine, 1440);
    }
    CutMachine m(medium(), pristine, std::make_shared<machine::PowerSwitch>());
    populate(m, operation().damaged);
  }
  void freshWork() {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::copy(pristine, work, fs::copy_options::recursive);
  }
  // Runs the operation on a fresh copy with the drive cut after allowed changes; the
  // number of changes it made when it was not cut.
  uint64_t runCut(uint64_t allowed) {
    freshWork();
    auto power = std::make_shared<machine::PowerSwitch>(allowed);
    {
      CutMachine m(medium(), work, power);
      try {
        operation().run(m);
      } catch (const machine::PowerCut&) {
      }
    }
    return power->changes();
  }
  // Starts again on what the cut left and counts the notes lost.
  int checkAfterCut(uint64_t allowed) {
    SCOPED_TRACE("cut after " + std::to_string(allowed) + " changes");
    if (medium() == Medium::fatImage) {
      std::string problems = fsckProblems(work, operation().moves);
      EXPECT_EQ(problems, "");
    }
    CutMachine m(medium(), work, std::make_shared<machine::PowerSwitch>());
    for (const std::string& path : kDataFiles) {
      if (operation().damaged && path == "C:\\DOC\\DOC.NTZ") continue;
      std::string bytes = m.read(path);
      EXPECT_TRUE(testsupport::wholeRecords(bytes)) << path << " as the cut left it";
    }
    // The damaged file of the damage dialog is cut again at the start after; any other
    // dialog is answered with Esc and must not be a damage dialog.
    m.escapeEveryWait = true;
    m.cutDamage = operation().damaged;
    std::vector<Tracked> tracked = operation().changed;
    for (const Tracked& t : untouched()) {
      bool mine = false;
      for (const Tracked& c : operation().changed)
        mine = mine || c.paths.front() == t.paths.front();
      if (!mine) tracked.push_back(t);
    }
    int lost = 0;
    for (const Tracked& t : tracked) {
      int found = 0;
      for (const std::string& path : t.paths) {
        m.list(folderOf(path));
        if (!m.exists(path)) continue;
        ++found;
        std::string text = m.note(nameOf(path));
        if (t.texts.count(text) == 0) {
          ADD_FAILURE() << path << " shows the note \"" << text << "\"";
          ++lost;
        }
      }
      if (found == 0 && !t.mayVanish) {
        ADD_FAILURE() << t.paths.front() << " is gone" << listing(m, folderOf(t.paths.front()));
        ++lost;
      }
      bool bothPlaces = operation().moves && medium() == Medium::fatImage;
      if (found > 1 && !bothPlaces) ADD_FAILURE() << t.paths.front() << " is in two places";
    }
    if (!operation().damaged) {
      EXPECT_FALSE(m.shown("is corrupt")) << "a damage dialog after the cut";
    }
    for (const std::string& path : kDataFiles) {
      std::string bytes = m.read(path);
      EXPECT_TRUE(testsupport::wholeRecords(bytes)) << path << " at the start after";
    }
    // A note saved next is read back.
    m.list("C:\\DOC\\");
    m.data().browser.currentFile = testsupport::listedEntry("PLAIN.TXT");
    m.type("next");
    m.keys({kEsc});
    zantu::editNote();
    m.list("C:\\DOC\\");
    EXPECT_EQ(m.note("PLAIN.TXT"), "next");
    return lost;
  }

  fs::path home, pristine, work;
};

TEST_P(PowerCutTest, NoNoteIsLostWhereverTheCutFalls) {
  makePristine();
  uint64_t total = runCut(machine::PowerSwitch::kNever);
  ASSERT_GT(total, 0u);
  Figures figures;
  for (uint64_t allowed = 0; allowed < total; ++allowed) {
    uint64_t made = runCut(allowed);
    ASSERT_EQ(made, allowed) << "the operation made fewer changes than it did uncut";
    ++figures.cutPoints;
    figures.notesLost += checkAfterCut(allowed);
  }
  EXPECT_EQ(figures.notesLost, 0);
  std::printf("power cut: %-24s on %-11s cut points %4d, notes lost %d\n", operation().name,
              medium() == Medium::hostFolder ? "host folder" : "FAT image", figures.cutPoints,
              figures.notesLost);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<size_t, Medium>>& info) {
  std::string name = operations()[std::get<0>(info.param)].name;
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) out += c;
  }
  return out + (std::get<1>(info.param) == Medium::hostFolder ? "OnHostFolder" : "OnFatImage");
}

INSTANTIATE_TEST_SUITE_P(EveryNotesOperation, PowerCutTest,
                         ::testing::Combine(::testing::Range<size_t>(0, 12),
                                            ::testing::Values(Medium::hostFolder,
                                                              Medium::fatImage)),
                         caseName);

// The launcher's keys for an operation of the table, a session of ZANTU /N that starts
// in the tree at C:\ and ends with Esc in the tree.
struct LauncherRun {
  const char* operation;
  const char* script;
  std::function<bool(CutMachine&)> done;  // the run, not killed, did the operation
};

const LauncherRun kLauncherRuns[] = {
    {"pack, garbage", "type D\nkey Enter\nkey Alt\ntype f\ntype p\ntype g\nkey Esc\nkey Esc\n",
     [](CutMachine& m) { return m.read("C:\\DOC\\DOC.NTZ").find("*EADME") == std::string::npos; }},
    {"import, all",
     "type D\nkey Enter\nkey Alt\ntype f\ntype i\ntype S\nkey Enter\ntype s\ntype a\nkey "
     "Esc\nkey Esc\n",
     [](CutMachine& m) {
       return m.read("C:\\DOC\\DOC.NTZ").find("zed from src") != std::string::npos;
     }},
    {"move with notes",
     "type D\nkey Enter\nkey Alt\ntype m\ntype A\nkey Enter\nkey Enter\nkey Esc\nkey Esc\n",
     [](CutMachine& m) { return m.exists("C:\\ARC\\A.TXT"); }},
};

// Every system call by which the host-folder drive changes a file or a folder, and the
// opening of files (a kill before a call that only reads leaves what a kill before the
// next of these leaves).
constexpr const char* kChangingCalls =
    "write,pwrite64,ftruncate,fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2,open,"
    "openat,creat,fsetxattr,setxattr,lsetxattr,utimensat,mkdir,mkdirat";

size_t operationIndex(const char* name) {
  for (size_t k = 0; k < operations().size(); ++k) {
    if (std::string(operations()[k].name) == name) return k;
  }
  throw std::runtime_error(std::string("no operation ") + name);
}

class KilledLauncherTest : public PowerCutTest {
 protected:
  // Runs the launcher under strace on the work folder; with killAt, SIGKILL comes at
  // that call of the system call named call (strace counts each call apart). The wait
  // status.
  int runUnderStrace(const std::string& script, const std::string& call, uint64_t killAt,
                     const fs::path& trace) {
    fs::path run = home / "run";
    std::error_code ignored;
    fs::remove_all(run, ignored);
    fs::create_directories(run / "state");
    std::ofstream(run / "script.txt", std::ios::binary) << script;
    std::vector<std::string> argv{
        "strace", "-f", "-qq", "-o", trace.string(), "-e", std::string("trace=") + kChangingCalls};
    if (killAt > 0) {
      argv.push_back("-e");
      argv.push_back("inject=" + call + ":signal=KILL:when=" + std::to_string(killAt));
    }
    for (const std::string& a :
         {std::string(ZANTU_BINARY), std::string("--drive"), "C=" + work.string(),
          std::string("--script"), (run / "script.txt").string(), std::string("/N")})
      argv.push_back(a);
    pid_t child = fork();
    if (child == 0) {
      setenv("HOME", run.c_str(), 1);
      setenv("XDG_STATE_HOME", (run / "state").c_str(), 1);
      // The leak checker of a sanitizer build refuses to run under a tracer.
      std::string sanitizer = "detect_leaks=0";
      if (const char* options = std::getenv("ASAN_OPTIONS"))
        sanitizer += std::string(":") + options;
      setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
      if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
          !freopen((run / "stderr.txt").c_str(), "w", stderr)) {
        _exit(126);
      }
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
  // How often each system call of a trace was made.
  static std::map<std::string, uint64_t> callCounts(const fs::path& file) {
    std::map<std::string, uint64_t> counts;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      // "PID  name(arguments) = result", the PID padded with blanks.
      size_t name = line.find_first_not_of(' ', line.find(' ')), open = line.find('(');
      if (open != std::string::npos && open > name) ++counts[line.substr(name, open - name)];
    }
    return counts;
  }
};

TEST_P(KilledLauncherTest, NoNoteIsLostWhereverTheKillFalls) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  const LauncherRun* launcher = nullptr;
  for (const LauncherRun& r : kLauncherRuns) {
    if (std::string(r.operation) == operation().name) launcher = &r;
  }
  ASSERT_NE(launcher, nullptr);
  const std::string script = launcher->script;
  makePristine();
  freshWork();
  fs::path trace = home / "trace.txt";
  int status = runUnderStrace(script, "", 0, trace);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << status << testsupport::readWholeFile(home / "run" / "stderr.txt");
  {
    CutMachine m(Medium::hostFolder, work, std::make_shared<machine::PowerSwitch>());
    ASSERT_TRUE(launcher->done(m));
  }
  std::map<std::string, uint64_t> counts = callCounts(trace);
  ASSERT_FALSE(counts.empty());
  Figures figures;
  for (const auto& [call, count] : counts) {
    for (uint64_t at = 1; at <= count; ++at) {
      SCOPED_TRACE(call + " " + std::to_string(at));
      freshWork();
      status = runUnderStrace(script, call, at, trace);
      ASSERT_TRUE(WIFSIGNALED(status) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL))
          << status << testsupport::readWholeFile(home / "run" / "stderr.txt");
      ++figures.cutPoints;
      figures.notesLost += checkAfterCut(at);
    }
  }
  EXPECT_EQ(figures.notesLost, 0);
  std::printf("killed launcher: %-16s kills %4d, notes lost %d\n", operation().name,
              figures.cutPoints, figures.notesLost);
}

INSTANTIATE_TEST_SUITE_P(
    PackImportAndMove, KilledLauncherTest,
    ::testing::Values(std::make_tuple(operationIndex("pack, garbage"), Medium::hostFolder),
                      std::make_tuple(operationIndex("import, all"), Medium::hostFolder),
                      std::make_tuple(operationIndex("move with notes"), Medium::hostFolder)),
    caseName);

}  // namespace
