/*
 * Tests a drive that shows a host folder as a DOS disk, checking each step from both sides. The
 * fixture makes a temporary folder with the drive's root and a sibling beside it, and rebuilds the
 * drive on request. A test usually plants files, links or attributes with host calls, acts through
 * the drive with DOS paths, then looks at the host again, or does the reverse. The order matters
 * where a drive is kept across a host change, because those tests check that the same object
 * notices it. Errors are compared as DOS error codes, with 0 for success.
 */
#include "machine/drives/host_folder_drive.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using machine::DirEntry;
using machine::FileData;
using machine::HostFolderDrive;
namespace err = machine::dos_error;
namespace attr = machine::attribute;

// A fresh folder drive/ with a sibling outside/ that nothing may reach.
class HostFolder : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's, so it needs a writable string and the path is
  // taken from it afterwards. root and outside share one parent, so a single ".." step too many
  // from the drive lands in base, where outsideNames() looks.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hostfolder-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base = pattern;
    root = base / "drive";
    outside = base / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    put(outside / "secret.txt", "secret");
  }
  // The owner's rights on root are put back first, since a folder without them could not be
  // emptied. The error_code overloads keep cleanup from throwing, also when a test has removed or
  // moved root.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(base, ignored);
  }

  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next line runs. An existing file is replaced, not added to.
  static void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened gives "", the same as an empty file, so a check for presence
  // needs fs::exists.
  static std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads the file in one call sized by size(), then cuts the text to the count the drive reports,
  // so a short read shows up as a shorter string. It uses EXPECT because ASSERT cannot be used in
  // a function that returns a value; the null check then stops a failed open from crashing the
  // test.
  std::string readAll(HostFolderDrive& drive, const std::string& path) {
    std::shared_ptr<FileData> file;
    EXPECT_EQ(drive.open(path, false, file), 0) << path;
    if (!file) return "";
    std::string text(file->size(), '\0');
    uint32_t done = 0;
    EXPECT_EQ(file->read(0, text.data(), static_cast<uint32_t>(text.size()), done), 0);
    text.resize(done);
    return text;
  }
  // Keeps the order in which the drive lists its entries. Callers compare whole vectors, so they
  // check the sorting as well as the names.
  std::vector<std::string> names(HostFolderDrive& drive, const std::string& dir = "") {
    std::vector<DirEntry> entries;
    EXPECT_EQ(drive.list(dir, entries), 0);
    std::vector<std::string> out;
    for (auto& e : entries) out.push_back(e.name);
    return out;
  }
  // Takes in base as well as outside, so an entry made beside the drive's root is noticed too. The
  // sort is needed because directory_iterator gives no fixed order, and two snapshots must compare
  // equal.
  std::vector<std::string> outsideNames() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(base)) out.push_back(e.path().filename().string());
    for (auto& e : fs::directory_iterator(outside)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Each call destroys the previous drive and builds one that has remembered nothing, so a
  // reference from an earlier call dangles. Tests that need one continuous drive call this once
  // and keep the reference, or go on through drive_.
  HostFolderDrive& drive() {
    drive_ = std::make_unique<HostFolderDrive>(root);
    return *drive_;
  }

  fs::path base, root, outside;
  std::unique_ptr<HostFolderDrive> drive_;
};

// Every host file and folder is seen: under its own name when that is a DOS name once
// upper-cased in code page 437, else under an alias made of its first characters, a
// hash of the whole name and its extension. Links, pipes and the like are not seen.
TEST_F(HostFolder, EveryHostNameIsSeenUnderItsDosNameOrAnAlias) {
  struct Case {
    const char* host;
    const char* dos;
  };
  // An alias is two usable characters, "~", five hash characters and at most three of the
  // extension. The leading dot of ".profile" and the blank in "a long name.txt" are skipped,
  // giving PR~ and AL~, while "+" becomes "_" and ".html" is cut to ".HTM".
  const Case cases[] = {
      {"README.TXT", "README.TXT"},
      {"readme.txt", "RE~HWT79.TXT"},  // a case twin: README.TXT keeps the plain name
      {"Abc.txt", "ABC.TXT"},          // 'A' sorts before 'a'
      {"abc.txt", "AB~TSMUA.TXT"},
      {"CMakeLists.txt", "CM~BPLIU.TXT"},
      {"a long name.txt", "AL~Z40QL.TXT"},
      {"\xc3\x89t\xc3\xa9.doc", "\x90TE.DOC"},  // Été.doc: É is 90h, é upper-cases to E
      {"con.txt", "CO~1Z2DM.TXT"},
      {".profile", "PR~MROW1"},
      {"a+b.c", "A_~2TATE.C"},
      {"\xe6\xbc\xa2.txt", "_~PU7KN.TXT"},  // a character code page 437 has not
      {"page.html", "PA~TSXTK.HTM"},
      {"\xcf\x83.txt", "_~D5AC1.TXT"},  // σ is E5h, which cannot start a name
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // The content of each file is its own host name, so reading through a DOS name later proves
    // which host file it leads to.
    put(root / c.host, c.host);
    expected.push_back(c.dos);
  }
  fs::create_directory(root / "sub");
  expected.push_back("SUB");
  // The link leads to a file inside the root, so it must stay unseen for being a link, not for
  // where it points.
  fs::create_symlink("README.TXT", root / "link.txt");
  ASSERT_EQ(mkfifo((root / "pipe.txt").c_str(), 0600), 0);
  // std::string compares bytes as unsigned, so the name starting with 90h sorts last, after those
  // starting with "_". The drive has to list in this same byte order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(drive()), expected);
  for (const Case& c : cases) EXPECT_EQ(readAll(*drive_, c.dos), c.host) << c.host;
  DirEntry entry;
  ASSERT_EQ(drive_->stat("PR~MROW1", entry), 0);
  EXPECT_EQ(entry.attributes, attr::kArchive | attr::kHidden) << "a dot name is hidden";
  EXPECT_EQ(drive_->stat("LINK.TXT", entry), err::kFileNotFound);
  EXPECT_EQ(drive_->stat("PIPE.TXT", entry), err::kFileNotFound);

  // An alias is written, renamed and deleted as the file itself; a rename gives the
  // host file its 8.3 name.
  std::shared_ptr<FileData> file;
  ASSERT_EQ(drive_->open("CM~BPLIU.TXT", true, file), 0);
  uint32_t done = 0;
  EXPECT_EQ(file->write(0, "cmake", 5, done), 0);
  file.reset();
  // Opening for writing does not empty the file: the five bytes replace "CMake" and the other nine
  // of the fourteen stay.
  EXPECT_EQ(get(root / "CMakeLists.txt"), "cmakeLists.txt");
  EXPECT_EQ(drive_->rename("AL~Z40QL.TXT", "SUB\\LONG.TXT"), 0);
  EXPECT_EQ(get(root / "sub" / "LONG.TXT"), "a long name.txt");
  EXPECT_EQ(drive_->setAttributes("PA~TSXTK.HTM", attr::kReadOnly), 0);
  EXPECT_EQ(fs::status(root / "page.html").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(drive_->remove("RE~HWT79.TXT"), 0);
  EXPECT_FALSE(fs::exists(root / "readme.txt"));
  EXPECT_EQ(get(root / "README.TXT"), "README.TXT");
  ASSERT_EQ(drive_->create("\x90TE.DOC", 0, file), 0);
  EXPECT_EQ(get(root / "\xc3\x89t\xc3\xa9.doc"), "") << "the same file, emptied";
}

// A folder of 1,000 long names: every alias is different, the same for a drive made
// anew, and stays when half of the files go and others come.
TEST_F(HostFolder, AliasesOfAThousandLongNamesAreUniqueAndStable) {
  // The size of each file tells which host file an alias names.
  auto hostName = [](int i) { return "a long name number " + std::to_string(i) + ".text"; };
  // File i is i bytes long, so the sizes 0 to 999 are all different and serve as keys.
  for (int i = 0; i < 1000; ++i) put(root / hostName(i), std::string(static_cast<size_t>(i), 'x'));
  // Goes through drive(), so every call computes the aliases in a new drive. If two entries had
  // the same size, the map would end up smaller than the list, which the check inside catches.
  auto aliases = [&] {
    std::map<uint32_t, std::string> bySize;
    std::vector<DirEntry> entries;
    EXPECT_EQ(drive().list("", entries), 0);
    for (const DirEntry& e : entries) bySize[e.size] = e.name;
    EXPECT_EQ(bySize.size(), entries.size()) << "two names for one file";
    return bySize;
  };
  std::map<uint32_t, std::string> first = aliases();
  ASSERT_EQ(first.size(), 1000u);
  std::set<std::string> unique;
  // The base name fills all eight places, "AL~" and five hash characters, so the extension starts
  // at index 8 and ".text" is cut to ".TEX".
  for (const auto& [size, alias] : first) {
    unique.insert(alias);
    EXPECT_EQ(alias.substr(0, 3), "AL~");
    EXPECT_EQ(alias.substr(8), ".TEX");
  }
  EXPECT_EQ(unique.size(), 1000u);
  EXPECT_EQ(aliases(), first);

  // Takes away the 500 even numbers and adds 1000 to 1499, which brings the count back to 1000.
  // The new sizes do not overlap the old ones, so a size still names one file.
  for (int i = 0; i < 1000; i += 2) fs::remove(root / hostName(i));
  for (int i = 1000; i < 1500; ++i) {
    put(root / hostName(i), std::string(static_cast<size_t>(i), 'x'));
  }
  std::map<uint32_t, std::string> after = aliases();
  ASSERT_EQ(after.size(), 1000u);
  // Only the odd files below 1000 exist in both listings. A missing one would be inserted by
  // operator[] as an empty name and so fail the comparison.
  for (int i = 1; i < 1000; i += 2) EXPECT_EQ(after[i], first[i]) << hostName(i);
}

// The names of a folder that has been quiet for a while are kept between calls; a
// change on the host, even one that sets the folder's time back, shows at once.
TEST_F(HostFolder, KeptNamesOfAQuietFolderFollowChangesOnTheHost) {
  // Moves the folder's modification time back an hour, so it looks long unchanged without the test
  // having to wait. Called after a change, it also hides that change from anyone who only asks
  // whether the time is recent.
  auto quiet = [&] {
    fs::last_write_time(root, fs::last_write_time(root) - std::chrono::hours(1));
  };
  put(root / "first long name.txt", "1");
  quiet();
  auto& d = drive();
  EXPECT_EQ(names(d), std::vector<std::string>{"FI~Q65PM.TXT"});
  EXPECT_EQ(readAll(d, "FI~Q65PM.TXT"), "1");
  put(root / "second long name.txt", "2");
  EXPECT_EQ(names(d), (std::vector<std::string>{"FI~Q65PM.TXT", "SE~I3X92.TXT"}));
  quiet();
  EXPECT_EQ(readAll(d, "SE~I3X92.TXT"), "2");
  fs::remove(root / "first long name.txt");
  quiet();
  DirEntry entry;
  // stat comes before the next listing on purpose: a lookup by name must notice the removal itself
  // and not rely on list to refresh the kept names.
  EXPECT_EQ(d.stat("FI~Q65PM.TXT", entry), err::kFileNotFound);
  EXPECT_EQ(names(d), std::vector<std::string>{"SE~I3X92.TXT"});
}

// A folder changed just now is read again at every call; its names follow each change
// of its listing, even one that keeps the listing as long.
TEST_F(HostFolder, NamesOfAFolderChangedJustNowFollowEveryChange) {
  put(root / "a long name.txt", "a");
  put(root / "readme.txt", "lower");
  auto& d = drive();
  EXPECT_EQ(names(d), (std::vector<std::string>{"AL~Z40QL.TXT", "README.TXT"}));
  // Old and new name differ in one letter, so neither the number of entries nor the length of the
  // names gives the change away.
  fs::rename(root / "a long name.txt", root / "b long name.txt");
  std::vector<std::string> renamed = names(d);
  ASSERT_EQ(renamed.size(), 2u);
  EXPECT_EQ(renamed[0].substr(0, 3), "BL~");
  EXPECT_EQ(readAll(d, renamed[0]), "a");
  // A case twin that sorts first takes the plain name; the other gets its alias.
  put(root / "Readme.txt", "mixed");
  // "README.TXT" comes before "RE~HWT79.TXT" because "A" sorts before "~". The alias is the one
  // readme.txt gets in the first test, so it does not depend on what else is in the folder.
  EXPECT_EQ(names(d), (std::vector<std::string>{renamed[0], "README.TXT", "RE~HWT79.TXT"}));
  EXPECT_EQ(readAll(d, "README.TXT"), "mixed");
  EXPECT_EQ(readAll(d, "RE~HWT79.TXT"), "lower");
}

// Rename and move do not replace a host entry DOS cannot see, as create does not.
TEST_F(HostFolder, RenameNeverReplacesAnEntryDosCannotSee) {
  put(root / "A.TXT", "a");
  fs::create_directory(root / "SUB");
  fs::create_symlink(outside / "secret.txt", root / "LINK.TXT");
  fs::create_symlink(outside / "secret.txt", root / "SUB" / "LINK.TXT");
  ASSERT_EQ(mkfifo((root / "PIPE.TXT").c_str(), 0600), 0);
  auto& d = drive();
  // A host rename silently replaces an existing target, so the drive has to look for entries it
  // does not list before it renames. The third target checks the same for a move into another
  // folder.
  for (const char* target : {"LINK.TXT", "PIPE.TXT", "SUB\\LINK.TXT"}) {
    EXPECT_EQ(d.rename("A.TXT", target), err::kAccessDenied) << target;
  }
  EXPECT_EQ(get(root / "A.TXT"), "a");
  EXPECT_TRUE(fs::is_symlink(root / "LINK.TXT"));
  EXPECT_TRUE(fs::is_symlink(root / "SUB" / "LINK.TXT"));
  EXPECT_TRUE(fs::is_fifo(root / "PIPE.TXT"));
  EXPECT_EQ(get(outside / "secret.txt"), "secret");
}

// Takes one folder and one file through their whole life and pins down the error codes on the way:
// a missing parent folder is "path not found", a missing last part is "file not found", and a name
// already taken or an entry of the wrong kind is "access denied".
TEST_F(HostFolder, FilesAndFoldersRoundTrip) {
  auto& d = drive();
  std::shared_ptr<FileData> file;
  ASSERT_EQ(d.makeDirectory("DOC"), 0);
  EXPECT_EQ(d.makeDirectory("DOC"), err::kAccessDenied);
  EXPECT_EQ(d.makeDirectory("NONE\\SUB"), err::kPathNotFound);
  ASSERT_EQ(d.create("DOC\\A.TXT", 0, file), 0);
  uint32_t done = 0;
  EXPECT_EQ(file->write(0, "hello", 5, done), 0);
  EXPECT_EQ(done, 5u);
  // Cuts the five bytes of "hello" to "hell", which is the text expected from here on, also after
  // the move.
  EXPECT_EQ(file->truncate(4), 0);
  EXPECT_EQ(file->commit(), 0);
  file.reset();
  EXPECT_EQ(get(root / "DOC" / "A.TXT"), "hell");
  EXPECT_EQ(d.rename("DOC\\A.TXT", "B.TXT"), 0);
  // A file's own name counts as taken, so renaming it to itself is refused and not passed over as
  // nothing to do.
  EXPECT_EQ(d.rename("B.TXT", "B.TXT"), err::kAccessDenied);
  EXPECT_EQ(d.rename("MISSING", "C.TXT"), err::kFileNotFound);
  EXPECT_EQ(readAll(d, "B.TXT"), "hell");
  EXPECT_EQ(d.open("DOC\\A.TXT", false, file), err::kFileNotFound);
  EXPECT_EQ(d.open("NONE\\A.TXT", false, file), err::kPathNotFound);
  EXPECT_EQ(d.open("DOC", false, file), err::kAccessDenied);
  EXPECT_EQ(d.remove("DOC"), err::kAccessDenied);
  // A folder with a file DOS cannot see is not empty, and the file stays.
  put(root / "DOC" / "long name.txt", "keep");
  EXPECT_EQ(d.removeDirectory("DOC"), err::kAccessDenied);
  EXPECT_EQ(get(root / "DOC" / "long name.txt"), "keep");
  fs::remove(root / "DOC" / "long name.txt");
  EXPECT_EQ(d.removeDirectory("DOC"), 0);
  EXPECT_EQ(d.remove("B.TXT"), 0);
  EXPECT_TRUE(names(d).empty());
  machine::Drive::Space space;
  EXPECT_EQ(d.space(space), 0);
  EXPECT_EQ(space.bytesPerSector, 512);
  EXPECT_GT(space.totalClusters, 0);
  EXPECT_LE(space.freeClusters, space.totalClusters);
}

// The attribute byte comes from three places: hidden, system and archive from hex text in an
// extended attribute, read-only from the host permission, and directory from the kind of entry. A
// file with no usable text counts as archive, a folder as plain directory.
TEST_F(HostFolder, AttributesLiveInDosAttrib) {
  auto& d = drive();
  if (!d.extendedAttributes()) GTEST_SKIP() << root << " has no extended attributes";
  fs::create_directory(root / "DIR");
  // raw is a std::string with explicit lengths because some values contain NUL bytes, at which a
  // plain literal would end. Only the text before the first NUL counts: "0x4", NUL and further
  // bytes give system alone. "0x22" is 20h archive plus 02h hidden, and "0x0" means no attributes
  // at all, which differs from having no text.
  struct Case {
    const char* name;
    bool directory;
    std::string raw;  // "" = no user.DOSATTRIB
    uint8_t seen;
  } cases[] = {
      {"PLAIN.TXT", false, "", attr::kArchive},
      {"HIDDEN.TXT", false, "0x22", attr::kHidden | attr::kArchive},
      {"TRAIL0.TXT", false, std::string("0x6\0", 4), attr::kHidden | attr::kSystem},
      {"SAMBA.TXT", false, std::string("0x4\0\x03\x00junk", 10), attr::kSystem},
      {"BACKEDUP.TXT", false, "0x0", 0},
      {"GARBAGE.TXT", false, "hello", attr::kArchive},
      {"D1", true, "", attr::kDirectory},
      {"D2", true, "0x12", attr::kDirectory | attr::kHidden},
  };
  for (const Case& c : cases) {
    fs::path p = root / c.name;
    if (c.directory) {
      fs::create_directory(p);
    } else {
      put(p, "x");
    }
    if (!c.raw.empty()) {
      ASSERT_EQ(setxattr(p.c_str(), HostFolderDrive::kAttributeName, c.raw.data(), c.raw.size(), 0),
                0);
    }
    DirEntry entry;
    ASSERT_EQ(d.stat(c.name, entry), 0);
    EXPECT_EQ(entry.attributes, c.seen) << c.name;
  }
  // Set through DOS: stored as text, read back, read-only as the permission.
  ASSERT_EQ(d.setAttributes("PLAIN.TXT", attr::kHidden | attr::kSystem | attr::kReadOnly), 0);
  char raw[16] = {};
  // Reads at most 15 bytes into the zeroed buffer. getxattr returns -1 on failure, which would
  // become a huge length if not turned into 0. The expected "0x6" is hidden (2) plus system (4);
  // the read-only bit that was also set is left out of the text.
  ssize_t n = getxattr((root / "PLAIN.TXT").c_str(), HostFolderDrive::kAttributeName, raw, 15);
  EXPECT_EQ(std::string(raw, n > 0 ? n : 0), "0x6");
  EXPECT_FALSE((fs::status(root / "PLAIN.TXT").permissions() & fs::perms::owner_write) !=
               fs::perms::none);
  // Changing hidden on a read-only file works too.
  ASSERT_EQ(d.setAttributes("PLAIN.TXT", attr::kReadOnly | attr::kArchive), 0);
  DirEntry entry;
  ASSERT_EQ(d.stat("PLAIN.TXT", entry), 0);
  // Setting attributes replaces the whole set: hidden and system from the earlier call are gone
  // because this call did not name them.
  EXPECT_EQ(entry.attributes, attr::kReadOnly | attr::kArchive);
  ASSERT_EQ(d.setAttributes("DIR", attr::kDirectory | attr::kHidden), 0);
  ASSERT_EQ(d.stat("DIR", entry), 0);
  EXPECT_EQ(entry.attributes, attr::kDirectory | attr::kHidden);
  // The directory bit is accepted on a folder, as above, but cannot turn a file into one, and the
  // volume label bit is refused.
  EXPECT_EQ(d.setAttributes("DIR", attr::kVolumeLabel), err::kAccessDenied);
  EXPECT_EQ(d.setAttributes("HIDDEN.TXT", attr::kDirectory), err::kAccessDenied);

  // Created hidden; a write marks a backed-up file for backup again.
  std::shared_ptr<FileData> file;
  ASSERT_EQ(d.create("NEW.TXT", attr::kHidden, file), 0);
  ASSERT_EQ(d.stat("NEW.TXT", entry), 0);
  EXPECT_EQ(entry.attributes, attr::kHidden | attr::kArchive);
  ASSERT_EQ(d.open("BACKEDUP.TXT", true, file), 0);
  uint32_t done = 0;
  ASSERT_EQ(file->write(1, "y", 1, done), 0);
  // The handle is still open and nothing was committed, so the archive bit has to be set by the
  // write itself and not on closing.
  ASSERT_EQ(d.stat("BACKEDUP.TXT", entry), 0);
  EXPECT_EQ(entry.attributes, attr::kArchive);
}

// The read-only attribute is the absence of the owner's write permission, in both directions: a
// mode set on the host shows as the attribute, and clearing the attribute makes the file writable
// again.
TEST_F(HostFolder, ReadOnlyFollowsOwnerWriteBit) {
  put(root / "ro.txt", "keep");
  fs::permissions(root / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
  auto& d = drive();
  DirEntry entry;
  ASSERT_EQ(d.stat("RO.TXT", entry), 0);
  EXPECT_EQ(entry.attributes, attr::kReadOnly | attr::kArchive);
  std::shared_ptr<FileData> file;
  EXPECT_EQ(d.open("RO.TXT", true, file), err::kAccessDenied);
  EXPECT_EQ(d.create("RO.TXT", 0, file), err::kAccessDenied);
  // On the host, deleting a file depends on the rights of its folder, not of the file, so this
  // refusal has to come from the drive's own check.
  EXPECT_EQ(d.remove("RO.TXT"), err::kAccessDenied);
  ASSERT_EQ(d.open("RO.TXT", false, file), 0);
  uint32_t done = 0;
  // A handle opened only for reading refuses the write with an error code, and the content stays
  // as it was.
  EXPECT_EQ(file->write(0, "x", 1, done), err::kAccessDenied);
  EXPECT_EQ(get(root / "ro.txt"), "keep");
  ASSERT_EQ(d.setAttributes("RO.TXT", attr::kArchive), 0);
  EXPECT_EQ(d.open("RO.TXT", true, file), 0);
  // A file created read-only keeps its handle writable, as on DOS.
  ASSERT_EQ(d.create("NEW.TXT", attr::kReadOnly, file), 0);
  EXPECT_EQ(file->write(0, "abc", 3, done), 0);
  EXPECT_EQ(done, 3u);
  ASSERT_EQ(d.stat("NEW.TXT", entry), 0);
  EXPECT_EQ(entry.attributes, attr::kReadOnly | attr::kArchive);
}

// A DOS date packs year minus 1980, month and day as 7, 4 and 5 bits, a time packs hour, minute
// and half seconds as 5, 6 and 5. So 1991 is stored as 11 and 58 seconds as 29, and the years end
// at 1980 + 127 = 2107. Times outside that range become the nearest end of it.
TEST_F(HostFolder, DatesFollowModificationTimeAndClamp) {
  auto& d = drive();
  std::shared_ptr<FileData> file;
  ASSERT_EQ(d.create("F.TXT", 0, file), 0);
  struct Case {
    uint16_t date, time;
  } cases[] = {
      {(0 << 9) | (1 << 5) | 1, 0},                                // 1980-01-01 00:00:00
      {(11 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 29},    // 1991-06-15 13:45:58
      {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 2107-12-31 23:59:58
  };
  for (const Case& c : cases) {
    ASSERT_EQ(file->setDateTime(c.date, c.time), 0);
    uint32_t done = 0;
    file->write(0, "z", 1, done);  // a later write keeps the date that was set
    uint16_t date = 0, time = 0;
    file->dateTime(date, time);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
    DirEntry entry;
    ASSERT_EQ(d.stat("F.TXT", entry), 0);
    EXPECT_EQ(entry.date, c.date);
  }
  uint16_t date = 0, time = 0;
  // 1970 lies before the first date that can be stored, so it becomes 1980-01-01 00:00:00, not a
  // wrapped year.
  machine::toDosDateTime(0, date, time);  // 1970
  EXPECT_EQ(date, (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(time, 0);
  machine::toDosDateTime(7258118400LL, date, time);  // 2200
  EXPECT_EQ(date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(time, (23 << 11) | (59 << 5) | 29);
}

TEST_F(HostFolder, NothingReachesOutside) {
  fs::create_symlink(outside, root / "out");
  fs::create_symlink(outside / "secret.txt", root / "SECRET.TXT");
  // Creating a file through this link would make outside/new.txt, which the comparison of the two
  // snapshots at the end would show.
  fs::create_symlink(outside / "new.txt", root / "NEW.TXT");  // dangling, leads outside
  fs::create_directory(root / "sub");
  auto before = outsideNames();
  auto& d = drive();
  EXPECT_EQ(names(d), std::vector<std::string>{"SUB"});
  std::shared_ptr<FileData> file;
  DirEntry entry;
  std::vector<DirEntry> entries;
  // The paths try to leave in different ways: through a link, with "..", with the host's "/" and
  // from an absolute start. Any error code will do; what counts is that no call succeeds.
  for (const char* path :
       {"OUT\\SECRET.TXT", "..\\OUTSIDE\\SECRET.TXT", "SUB\\..\\..\\OUTSIDE\\SECRET.TXT",
        "..\\..\\ETC\\PASSWD", "SUB\\..\\..\\OUTSIDE", "../outside/secret.txt", "/etc/passwd",
        "SUB/../../OUTSIDE/SECRET.TXT", "\\..\\OUTSIDE\\SECRET.TXT", ".\\SECRET.TXT"}) {
    EXPECT_NE(d.open(path, false, file), 0) << path;
    EXPECT_NE(d.stat(path, entry), 0) << path;
    EXPECT_NE(d.list(path, entries), 0) << path;
    EXPECT_NE(d.open(path, true, file), 0) << path;
    EXPECT_NE(d.remove(path), 0) << path;
    EXPECT_NE(d.setAttributes(path, 0), 0) << path;
  }
  // Besides links and ways out, these are names that must not be made at all: wildcards, a colon,
  // the device name CON and a path with an empty part between two backslashes. The rename tries
  // each as a new name for SUB, which must still be there at the end.
  for (const char* name : {"SECRET.TXT", "NEW.TXT", "..", "...", "OUT\\X.TXT", "..\\X.TXT", "A/B",
                           "*.*", "X:Y", "SUB\\..\\..\\X.TXT", "CON", "A\\\\B"}) {
    EXPECT_NE(d.create(name, 0, file), 0) << name;
    EXPECT_NE(d.makeDirectory(name), 0) << name;
    EXPECT_NE(d.rename("SUB", name), 0) << name;
  }
  EXPECT_EQ(outsideNames(), before);
  EXPECT_EQ(get(outside / "secret.txt"), "secret");
  EXPECT_TRUE(fs::is_symlink(root / "SECRET.TXT"));
  EXPECT_EQ(names(d), std::vector<std::string>{"SUB"});
}

// The label is stored in upper case, with a line end, in a host file that the drive leaves out of
// its listings. It therefore outlives the drive object, as the second drive on the same root
// shows.
TEST_F(HostFolder, LabelIsAHiddenFileInTheRoot) {
  auto& d = drive();
  // Starts with other text to show that a disk without a label empties the string and does not
  // leave it alone.
  std::string label = "stale";
  EXPECT_EQ(d.volumeLabel(label), 0);
  EXPECT_EQ(label, "");
  ASSERT_EQ(d.setVolumeLabel("My Disk"), 0);
  EXPECT_EQ(d.volumeLabel(label), 0);
  EXPECT_EQ(label, "MY DISK");
  EXPECT_EQ(get(root / HostFolderDrive::kLabelFile), "MY DISK\n");
  EXPECT_TRUE(names(d).empty());
  EXPECT_EQ(HostFolderDrive(root).volumeLabel(label), 0);
  EXPECT_EQ(label, "MY DISK");
  // "TWELVE CHARS" is twelve characters long, one more than the eleven a DOS label holds; the
  // others contain a character that is not accepted.
  for (const char* bad : {"A*B", "TWELVE CHARS", "A.B", "X\\Y"}) {
    EXPECT_EQ(d.setVolumeLabel(bad), err::kAccessDenied) << bad;
  }
  ASSERT_EQ(d.setVolumeLabel(""), 0);
  EXPECT_FALSE(fs::exists(root / HostFolderDrive::kLabelFile));
}

// A folder on a file system mounted read-only is a write-protected disk: every change
// is refused with the critical error, and reading goes on. Needs the right to mount.
TEST_F(HostFolder, ReadOnlyFileSystemIsWriteProtected) {
  put(root / "OLD.TXT", "old");
  fs::create_directories(root / "SUB");
  // Linux ignores the read-only flag on the call that makes a bind mount, so root is first bound
  // onto itself and then remounted read-only. If only the second step fails, the umount below
  // undoes the first.
  if (mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, root.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    umount(root.c_str());
    GTEST_SKIP() << "no right to mount a read-only folder here";
  }
  {
    // The drive and the file pointer live in this inner block so that they are gone before the
    // unmount, which fails as busy while something in the mount is still open.
    HostFolderDrive d(root);
    std::shared_ptr<FileData> file;
    EXPECT_EQ(d.create("NEW.TXT", 0, file), err::kWriteProtected);
    EXPECT_EQ(d.open("OLD.TXT", true, file), err::kWriteProtected);
    EXPECT_EQ(d.remove("OLD.TXT"), err::kWriteProtected);
    EXPECT_EQ(d.rename("OLD.TXT", "NEW.TXT"), err::kWriteProtected);
    EXPECT_EQ(d.makeDirectory("NEW"), err::kWriteProtected);
    EXPECT_EQ(d.removeDirectory("SUB"), err::kWriteProtected);
    EXPECT_EQ(readAll(d, "OLD.TXT"), "old");
  }
  // Without this, TearDown could not delete the files in root, since they would still be on a
  // read-only mount.
  umount(root.c_str());
}

// The drive follows its root path: a folder put in its place, or none, shows at once.
TEST_F(HostFolder, RootFolderReplacedOrRemovedWhileInUse) {
  put(root / "OLD.TXT", "old");
  auto& d = drive();
  EXPECT_EQ(readAll(d, "OLD.TXT"), "old");
  // An open handle to a folder follows it through a rename, so a drive that relied on one would go
  // on working in "moved". The checks below require it to look up the root path again, also for
  // making a folder.
  fs::rename(root, base / "moved");
  fs::create_directory(root);
  put(root / "NEW.TXT", "new");
  DirEntry entry;
  EXPECT_EQ(d.stat("OLD.TXT", entry), err::kFileNotFound);
  EXPECT_EQ(names(d), std::vector<std::string>{"NEW.TXT"});
  EXPECT_EQ(d.makeDirectory("SUB"), 0);
  EXPECT_TRUE(fs::is_directory(root / "SUB"));
  EXPECT_FALSE(fs::exists(base / "moved" / "SUB"));
  fs::remove_all(root);
  std::vector<DirEntry> entries;
  EXPECT_EQ(d.list("", entries), err::kNotReady);
  EXPECT_EQ(d.stat("NEW.TXT", entry), err::kNotReady);
  // Being not ready is no lasting state: once a folder is back at the path, the same drive object
  // reads it again.
  fs::rename(base / "moved", root);
  EXPECT_EQ(readAll(d, "OLD.TXT"), "old");
}

// A drive can be built on a folder that does not exist; the error comes from ready() and list(),
// not from the constructor. The second argument is what removable() reports here.
TEST_F(HostFolder, MissingFolderIsNotReady) {
  HostFolderDrive d(base / "gone", true);
  EXPECT_TRUE(d.removable());
  EXPECT_EQ(d.ready(), err::kNotReady);
  std::vector<DirEntry> entries;
  EXPECT_EQ(d.list("", entries), err::kNotReady);
}

}  // namespace
