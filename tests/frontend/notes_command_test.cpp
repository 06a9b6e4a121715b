// `zantu notes` on host folders and a FAT image: the table and JSON of a folder of
// 1,000 noted files, a note set as one appended record, search through
// subdirectories, the import of a DESCRIPT.ION, and the exit codes of its errors.
#include "frontend/notes_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/drives/image_file.h"
#include "support/joined.h"
#include "support/run_zantu.h"

namespace {

namespace fs = std::filesystem;
using testsupport::joined;

// A key is the DOS name without its dot, padded to 8 characters, with the extension padded to 3:
// README.TXT is "README  TXT". Key and text each end in CR LF, so an empty text still leaves its
// line end.
std::string record(const std::string& key, const std::string& text) {
  return joined(key, "\r\n", text, "\r\n");
}

struct NotesRun {
  int code;
  std::string out, err;
};

// Gives each test a fresh home with a system folder and a folder that serves as drive C. The
// command runs inside the test process on string streams, and the tests may change options before
// a call, for instance to add an image as another drive.
struct NotesCommandFixture : ::testing::Test {
  NotesCommandFixture() : home(testsupport::makeTempFolder()) {
    options.systemFolder = (home / "system").string();
    options.folders['C'] = (home / "c").string();
    fs::create_directories(home / "c");
  }
  ~NotesCommandFixture() override { fs::remove_all(home); }
  // The path is relative to drive C's folder, and its parent folders are made as needed. Binary
  // mode keeps CR LF and the bytes above 7Fh exactly as the test wrote them.
  void file(const std::string& path, const std::string& content = "x") {
    fs::path p = home / "c" / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string read(const std::string& path) {
    return testsupport::readWholeFile(home / "c" / path);
  }
  // The input stands for standard input, from which "set" takes the note when the command line has
  // no text. New streams for each call keep one command's output out of the next one's.
  NotesRun notes(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = frontend::runNotesCommand(options, arguments, in, out, err);
    return {code, out.str(), err.str()};
  }
  fs::path home;
  machine::PcOptions options;
};

TEST_F(NotesCommandFixture, ListsAThousandNotedFilesAsATableAndAsJson) {
  std::string data;
  for (int i = 0; i < 1000; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "F%04d", i);
    file(joined("BIG/", name, ".TXT"));
    data += record(joined(name, "   TXT"), joined("note ", name));
  }
  // A long host name is stored under its DOS alias, AL~Z40QL.TXT, which is the key in the record
  // below. The listing shows both names.
  file("BIG/a long name.txt");
  // In the data file the byte FFh separates the lines of a note and 82h is é in code page 437; the
  // output has a real line end and UTF-8.
  data += record("AL~Z40QLTXT", "two\xFFlines \x82t\x82");
  data += record("F0007   TXT", "the last record wins");
  file("BIG/BIG.NTZ", data);

  NotesRun table = notes({"list", "C:\\BIG"});
  EXPECT_EQ(table.code, frontend::kNotesOk) << table.err;
  std::istringstream lines(table.out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) ++count;
  // The second record for F0007 replaces the first and adds no line: 1,000 numbered files, the
  // long name, and one more line for its two-line note make 1,002.
  EXPECT_EQ(count, 1002);  // 1,001 notes, one of them on two lines
  EXPECT_NE(table.out.find("a long name.txt (AL~Z40QL.TXT)  two\n"), std::string::npos);
  EXPECT_NE(table.out.find("lines \xC3\xA9t\xC3\xA9\n"), std::string::npos);
  EXPECT_NE(table.out.find("F0007.TXT"), std::string::npos);
  EXPECT_NE(table.out.find("the last record wins"), std::string::npos);
  // The superseded text must not be listed; the line end in the pattern ties it to a whole note.
  EXPECT_EQ(table.out.find("note F0007\n"), std::string::npos);

  NotesRun json = notes({"list", "big", "--format", "json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out.substr(0, 2), "[\n");
  EXPECT_NE(
      json.out.find("{\"directory\": \"C:\\\\BIG\\\\\", \"name\": \"AL~Z40QL.TXT\", "
                    "\"host\": \"a long name.txt\", \"note\": \"two\\nlines \xC3\xA9t\xC3\xA9\"}"),
      std::string::npos);
  // The quotes belong to the JSON key, so the word note inside the texts is not counted.
  size_t objects = 0;
  for (size_t at = json.out.find("\"note\""); at != std::string::npos;
       at = json.out.find("\"note\"", at + 1))
    ++objects;
  EXPECT_EQ(objects, 1001u);
  // Reading changed nothing but the mark on the superseded record.
  std::string after = read("BIG/BIG.NTZ");
  EXPECT_EQ(after.size(), data.size());
  // A record here is 11 + 2 + 10 + 2 = 25 bytes, so the first record of F0007 starts at byte 175.
  // Its first letter is overwritten in place, which is why the size stays the same.
  EXPECT_EQ(after[7 * record("F0000   TXT", "note F0000").size()], '*');
}

TEST_F(NotesCommandFixture, SetAppendsOneRecordAndMarksTheOldOne) {
  file("DOC/README.TXT");
  file("DOC/DOC.NTZ", record("README  TXT", "old"));
  NotesRun set = notes({"set", "c:/doc/readme.txt"}, "first line\nsecond \xC3\xA9\n");
  EXPECT_EQ(set.code, 0) << set.err;
  // The old record stays, with "*" over the first letter of its key, and the new one goes to the
  // end. The input's last line end is dropped, the inner one becomes FFh, and the two UTF-8 bytes
  // of é become the single byte 82h.
  EXPECT_EQ(read("DOC/DOC.NTZ"), joined(record("*EADME  TXT", "old"),
                                        record("README  TXT", "first line\xFFsecond \x82")));
  NotesRun show = notes({"show", "DOC\\README.TXT"});
  EXPECT_EQ(show.out, "first line\nsecond \xC3\xA9\n");
}

// A gone file's last record is its note; a name whose last record is empty, or that
// a listed file bears in another case, is no orphan.
TEST_F(NotesCommandFixture, OrphansAreTheNotesOfFilesThatAreGone) {
  file("DOC/README.TXT");
  // The record whose key starts with "*" is already superseded, so it is not reported as an orphan
  // although no such file exists.
  file("DOC/DOC.NTZ", joined(record("GONE    TXT", "first"), record("readme  txt", "listed"),
                             record("GONE    TXT", "last wins"), record("EMPTY   DOC", "was"),
                             record("EMPTY   DOC", ""), record("*ARBAGE TXT", "marked")));
  NotesRun run = notes({"list", "DOC", "--orphans"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "GONE.TXT      last wins\n");
}

TEST_F(NotesCommandFixture, SearchGoesIntoSubdirectoriesWithR) {
  file("A/ONE.TXT");
  file("A/A.NTZ", record("ONE     TXT", "Budget for 2027"));
  file("A/B/TWO.TXT");
  file("A/B/B.NTZ", record("TWO     TXT", "old budget"));
  NotesRun flat = notes({"search", "budget", "A"});
  // The match ignores case, and without -r the note in A\B is not found. The text starts two
  // spaces after the longest path: one more directory level below makes that path 14 characters,
  // so the 12 of ONE.TXT's path are followed by four spaces.
  EXPECT_EQ(flat.out, "C:\\A\\ONE.TXT  Budget for 2027\n");
  NotesRun deep = notes({"search", "BUDGET", "A", "-r"});
  EXPECT_EQ(deep.out, "C:\\A\\ONE.TXT    Budget for 2027\nC:\\A\\B\\TWO.TXT  old budget\n");
  EXPECT_EQ(notes({"search", "nothing", "-r"}).code, frontend::kNotesNoMatch);
}

TEST_F(NotesCommandFixture, WorksOnAFatImage) {
  if (std::system("command -v mcopy >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mtools is not installed";
  fs::path image = home / "d.img";
  machine::createBlankImage(image, 1440);
  // This file on drive C is only the source from which mcopy fills the image.
  file("README.TXT");
  std::string put = joined("MTOOLS_SKIP_CHECK=1 mmd -i ", image.string(),
                           " ::DOC && MTOOLS_SKIP_CHECK=1 mcopy -i ", image.string(), " ",
                           (home / "c" / "README.TXT").string(), " ::DOC/README.TXT");
  ASSERT_EQ(std::system(put.c_str()), 0);
  // The image is filled before it becomes drive D, so the host tools and the command do not work
  // on it at the same time.
  options.images['D'] = image.string();
  EXPECT_EQ(notes({"set", "D:\\DOC\\README.TXT", "on the image"}).code, 0);
  EXPECT_EQ(notes({"list", "d:/doc"}).out, "README.TXT    on the image\n");
  EXPECT_EQ(notes({"search", "IMAGE", "D:", "-r"}).out, "D:\\DOC\\README.TXT  on the image\n");
}

TEST_F(NotesCommandFixture, ImportReadsTheDescriptionsThroughZantusImport) {
  file("DOC/README.TXT");
  file("DOC/LETTER.DOC");
  file("DOC/DOC.NTZ", record("README  TXT", "mine"));
  file("DOC/DESCRIPT.ION", "README.TXT theirs\r\nLETTER.DOC to Ann\r\n");
  NotesRun kept = notes({"import", "C:\\DOC\\DESCRIPT.ION"});
  EXPECT_EQ(kept.code, 0) << kept.err;
  // README.TXT already has a note, which is kept, so only LETTER.DOC's is taken. With --overwrite
  // both are taken and "mine" is replaced.
  EXPECT_EQ(kept.out, "1 notes imported, 1 kept, 0 cut\n");
  NotesRun overwritten = notes({"import", "C:\\DOC\\DESCRIPT.ION", "--overwrite"});
  EXPECT_EQ(overwritten.out, "2 notes imported, 0 kept, 0 cut\n");
  EXPECT_EQ(notes({"show", "C:\\DOC\\README.TXT"}).out, "theirs\n");
  NotesRun exported = notes({"export", "--format", "descript", "DOC"});
  // The export lists LETTER.DOC first although the import file named README.TXT first.
  EXPECT_EQ(exported.out, "LETTER.DOC to Ann\r\nREADME.TXT theirs\r\n");
}

TEST_F(NotesCommandFixture, ErrorsSayWhatIsWrongAndExitNonZero) {
  file("DOC/README.TXT");
  // A good record comes before the bad header, so a reader that stopped quietly at the damage
  // would still find a note; the command has to report the file instead.
  const std::string damaged =
      joined(record("README  TXT", "kept"), "BAD HEADER\r\nxxxxxxxxxxxxxxxxxx\r\n");
  file("DAMAGED/README.TXT");
  file("DAMAGED/DAMAGED.NTZ", damaged);
  file("RO/README.TXT");
  file("RO/RO.NTZ", record("README  TXT", "read-only"));
  chmod((home / "c" / "RO" / "RO.NTZ").c_str(), 0444);
  struct Case {
    std::vector<std::string> arguments;
    int code;
    const char* message;
  } cases[] = {
      {{}, frontend::kNotesUsage, "notes needs a command"},
      {{"list", "NOPE"}, frontend::kNotesUsage, "no such folder: C:\\NOPE\\"},
      {{"show", "DOC\\GONE.TXT"}, frontend::kNotesUsage, "no such file: C:\\DOC\\GONE.TXT"},
      {{"show", "DOC\\README.TXT"}, frontend::kNotesNoMatch, ""},
      {{"export", "--format", "xml"}, frontend::kNotesUsage, "--format is table, tsv, json"},
      {{"list", "DAMAGED"}, frontend::kNotesDamaged, "DAMAGED.NTZ: the notes data file is damaged"},
      {{"set", "RO\\README.TXT", "new"}, frontend::kNotesNotWritten, "RO.NTZ: cannot be written"},
      {{"set", "DOC\\README.TXT", std::string(300, 'x')},
       frontend::kNotesUsage,
       "longer than a note holds"},
  };
  for (const Case& c : cases) {
    NotesRun run = notes(c.arguments);
    EXPECT_EQ(run.code, c.code) << run.err;
    // An empty message is found in any text, so for the file without a note only the exit code is
    // checked.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The refused commands leave both data files byte for byte as they were, and the note that was
  // too long does not leave a new data file behind.
  EXPECT_EQ(read("DAMAGED/DAMAGED.NTZ"), damaged);
  EXPECT_EQ(read("RO/RO.NTZ"), record("README  TXT", "read-only"));
  EXPECT_FALSE(fs::exists(home / "c" / "DOC" / "DOC.NTZ"));
}

// Through the launcher: options first, then "notes".
TEST_F(NotesCommandFixture, TheLauncherRunsItAfterItsOptions) {
  file("DOC/README.TXT");
  file("DOC/DOC.NTZ", record("README  TXT", "via the launcher"));
  testsupport::ZantuRun run = testsupport::runZantu(
      {"--drive", joined("C=", (home / "c").string()), "notes", "list", "DOC"}, "");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "README.TXT    via the launcher\n");
  // This is the launched program's own home folder; the fixture's destructor removes only the
  // fixture's.
  fs::remove_all(run.home);
}

}  // namespace
