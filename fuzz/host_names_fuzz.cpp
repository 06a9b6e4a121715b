// A host folder drive over files, folders and links of any names, attributes and
// volume label: the listing shows only valid DOS names, every name seen can be
// read, and no call with a host name as its path reaches outside the root.
#include <dirent.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/drives/host_folder_drive.h"
#include "support/run_zantu.h"

namespace fs = std::filesystem;

namespace {

// Builds a host folder from the input, mounts it as a HostFolderDrive and calls the drive with
// listed, host and arbitrary names. The input is used in order: the label, the number of entries,
// the entries, then the paths. The listing is checked and read through useName before
// changeWithName alters the folder. Root and its sibling "outside" share one temporary home, whose
// names and sibling's content are compared at the end to detect an escape.
bool hostNameUsable(const std::string& name) {
  // The explicit length 2 keeps the NUL in the set; built from the literal alone, the string would
  // end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Calls visit(name, type) for each entry of the open folder dirfd from its position on,
// but "." and "..", straight from the read buffer: a directory stream costs a large
// buffer each time. The target reads folders on its own, not through the drive's code
// under test.
template <typename Visit>
void eachEntry(int dirfd, Visit visit) {
  alignas(struct dirent64) char buffer[4096];
  for (ssize_t got; (got = getdents64(dirfd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        visit(e->d_name, e->d_type);
      }
    }
  }
}

// The names in the open folder dirfd, read from its start, sorted, into names (kept by
// the caller with its room): to see that nothing was made or removed outside the root.
const std::vector<std::string>& contents(int dirfd, std::vector<std::string>& names) {
  names.clear();
  if (lseek(dirfd, 0, SEEK_SET) != 0) return names;
  eachEntry(dirfd, [&names](const char* name, unsigned char) { names.emplace_back(name); });
  std::sort(names.begin(), names.end());  // a folder made anew may list in another order
  return names;
}

// Whether the host file holds exactly the one byte text: a second byte read shows
// anything written after it.
bool holdsOneByte(const char* path, char text) {
  int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[2];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got == 1 && buffer[0] == text;
}

// Removes what the open folder dirfd holds, links themselves and never what they name.
// Each batch of names is removed as it is read, straight from the buffer.
void emptyFolder(int dirfd) {
  eachEntry(dirfd, [dirfd](const char* name, unsigned char type) {
    if (type != DT_DIR && unlinkat(dirfd, name, 0) == 0) return;
    int sub = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return;
    emptyFolder(sub);
    ::close(sub);
    unlinkat(dirfd, name, AT_REMOVEDIR);
  });
}

// A host file of text in the open folder dirfd, written with plain calls (a file stream
// costs a buffer each); its attribute set through the open file when there is one.
void writeHostFile(int dirfd, const char* name, const std::string& text,
                   const std::string* attribute = nullptr) {
  int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
  if (attribute != nullptr) {
    fsetxattr(fd, machine::HostFolderDrive::kAttributeName, attribute->data(), attribute->size(),
              0);
  }
  ::close(fd);
}

// The host entries an input made in the root, so that they need not be listed again.
struct MadeEntries {
  std::vector<std::string> names;
  std::vector<std::string> folders;
};

// What the target fills for each input, kept from one input to the next with its room:
// under the sanitizers every allocation costs a stack trace. Emptied at the end of each
// input, so that an input frees what it allocated (else libFuzzer suspects a leak and
// runs the input again).
struct Scratch {
  MadeEntries made;
  std::vector<std::string> paths;  // paths asked of the drive
  std::vector<std::string> listed;
  std::vector<machine::DirEntry> rootEntries;
  std::vector<machine::DirEntry> entries;  // each name's own listing
  std::string hostPath;

  void clear() {
    made.names.clear();
    made.folders.clear();
    paths.clear();
    listed.clear();
    rootEntries.clear();
    entries.clear();
  }
};

// Makes one host entry in the root (open as rootFd, at rootPath) with calls relative to
// the root's descriptor: no walk of the whole path for each.
void makeHostEntry(FuzzedDataProvider& input, int rootFd, const std::string& rootPath,
                   const std::string& outsidePath, Scratch& scratch) {
  MadeEntries& made = scratch.made;
  std::string madeName = input.ConsumeRandomLengthString(20);
  if (!hostNameUsable(madeName)) return;
  // The root starts each input empty, so what is there is what this input made;
  // a name made already is left as it is (never written through a link).
  if (std::find(made.names.begin(), made.names.end(), madeName) != made.names.end()) return;
  made.names.push_back(std::move(madeName));
  const std::string& name = made.names.back();
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      std::string text = input.ConsumeRandomLengthString(40);
      std::string attribute = input.ConsumeRandomLengthString(8);
      writeHostFile(rootFd, name.c_str(), text, &attribute);
      return;
    }
    case 1: {
      bool madeFolder = mkdirat(rootFd, name.c_str(), 0777) == 0;
      std::string attribute = input.ConsumeRandomLengthString(8);
      if (!madeFolder) return;
      made.folders.push_back(name);
      std::string& path = scratch.hostPath;
      path.assign(rootPath).append(1, '/').append(name);
      setxattr(path.c_str(), machine::HostFolderDrive::kAttributeName, attribute.data(),
               attribute.size(), 0);
      return;
    }
    case 2:
      symlinkat("..", rootFd, name.c_str());
      return;
    default:
      symlinkat(outsidePath.c_str(), rootFd, name.c_str());
      return;
  }
}

// Dates the folders back to a fixed day long past, as a user's folders are when a
// program starts on them. The drive trusts its kept names of a folder only once the
// folder has gone unchanged for a while, so folders made just now would be read
// again at every lookup; its own changes still make them fresh again.
void settleFolders(int rootFd, const MadeEntries& made) {
  const struct timespec past[2] = {{788961600, 0}, {788961600, 0}};
  futimens(rootFd, past);
  for (const std::string& folder : made.folders) {
    utimensat(rootFd, folder.c_str(), past, AT_SYMLINK_NOFOLLOW);
  }
}

void useName(machine::HostFolderDrive& drive, const std::string& name,
             std::vector<machine::DirEntry>& entries) {
  machine::DirEntry entry;
  drive.stat(name, entry);
  std::shared_ptr<machine::FileData> file;
  if (drive.open(name, false, file) == 0) {
    char buffer[64];
    uint32_t done = 0;
    file->read(0, buffer, sizeof buffer, done);
  }
  drive.list(name, entries);
}

void changeWithName(machine::HostFolderDrive& drive, const std::string& name) {
  std::shared_ptr<machine::FileData> file;
  drive.create(name, 0, file);
  drive.makeDirectory(name);
  // If this succeeds, the calls below look for a name that has moved away, and a later name's
  // rename can find RENAMED already taken.
  drive.rename(name, "RENAMED");
  drive.setAttributes(name, machine::attribute::kHidden);
  drive.remove(name);
  drive.removeDirectory(name);
}

// The folder the inputs' host entries go under. Host file calls are the target's
// work, so it lies in memory (/dev/shm) where the host has a file system there that
// keeps extended attributes, as the drive needs them to show every attribute.
fs::path makeHome() {
  std::error_code ignored;
  if (fs::is_directory("/dev/shm", ignored)) {
    std::string pattern = "/dev/shm/zantu-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      fs::path probe = fs::path(pattern) / "probe";
      std::ofstream(probe, std::ios::binary) << "x";
      if (setxattr(probe.c_str(), machine::HostFolderDrive::kAttributeName, "0x20", 4, 0) == 0) {
        fs::remove(probe, ignored);
        return pattern;
      }
      fs::remove_all(pattern, ignored);
    }
  }
  return testsupport::makeTempFolder("zantu-fuzz-");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path home = makeHome();
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(home, ignored);
    }
  } cleanup;
  static const std::string rootPath = (home / "root").native();
  static const std::string outsidePath = (home / "outside").native();
  // The root is made once and emptied after each input.
  static const int rootFd = [] {
    if (mkdir(rootPath.c_str(), 0777) != 0) __builtin_trap();
    return ::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }();
  if (rootFd < 0) __builtin_trap();
  static const int homeFd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  static Scratch scratch;
  static const std::vector<std::string> outside = [] {
    std::ofstream(outsidePath, std::ios::binary) << "x";
    return contents(homeFd, scratch.listed);
  }();

  FuzzedDataProvider input(data, size);
  MadeEntries& made = scratch.made;
  writeHostFile(rootFd, machine::HostFolderDrive::kLabelFile, input.ConsumeRandomLengthString(20));
  made.names.push_back(machine::HostFolderDrive::kLabelFile);
  int count = input.ConsumeIntegralInRange(1, 12);
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    makeHostEntry(input, rootFd, rootPath, outsidePath, scratch);
  }
  std::vector<std::string>& names = scratch.paths;
  while (input.remaining_bytes() > 0) names.push_back(input.ConsumeRandomLengthString(24));
  settleFolders(rootFd, made);

  {
    machine::HostFolderDrive drive(rootPath);
    std::vector<machine::DirEntry>& entries = scratch.entries;
    drive.list("", scratch.rootEntries);
    for (const machine::DirEntry& entry : scratch.rootEntries) {
      if (!machine::isDosName(entry.name)) __builtin_trap();
      useName(drive, entry.name, entries);
    }
    for (const std::string& host : made.names) {
      useName(drive, host, entries);
      useName(drive, machine::upperAscii(host), entries);
    }
    std::string label;
    drive.volumeLabel(label);
    for (const std::string& name : names) {
      useName(drive, name, entries);
      changeWithName(drive, name);
    }
    drive.setVolumeLabel(names.empty() ? "" : names.front());
  }

  // Nothing outside the root was made, removed or written.
  if (contents(homeFd, scratch.listed) != outside || !holdsOneByte(outsidePath.c_str(), 'x')) {
    __builtin_trap();
  }
  if (lseek(rootFd, 0, SEEK_SET) != 0) __builtin_trap();
  emptyFolder(rootFd);
  // A leftover would change the next input.
  if (!contents(rootFd, scratch.listed).empty()) __builtin_trap();
  scratch.clear();
  return 0;
}
