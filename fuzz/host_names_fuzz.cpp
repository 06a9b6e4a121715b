// A host folder drive over files, folders and links of any names, attributes and
// volume label: the listing shows only valid DOS names, every name seen can be
// read, and no call with a host name as its path reaches outside the root.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/host_folder_drive.h"
#include "support/run_zantu.h"

namespace fs = std::filesystem;

namespace {

bool hostNameUsable(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// The names in the folder, to see that nothing was made or removed outside the root.
std::vector<std::string> contents(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());  // a folder made anew may list in another order
  return names;
}

void makeHostEntry(FuzzedDataProvider& input, const fs::path& root) {
  std::string name = input.ConsumeRandomLengthString(20);
  if (!hostNameUsable(name)) return;
  fs::path path = root / name;
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(path, ignored))) return;  // never write through a link
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      std::ofstream(path, std::ios::binary) << input.ConsumeRandomLengthString(40);
      break;
    case 1:
      fs::create_directory(path, ignored);
      break;
    case 2:
      fs::create_symlink("..", path, ignored);
      return;
    default:
      fs::create_symlink(root.parent_path() / "outside", path, ignored);
      return;
  }
  std::string attribute = input.ConsumeRandomLengthString(8);
  setxattr(path.c_str(), machine::HostFolderDrive::kAttributeName, attribute.data(),
           attribute.size(), 0);
}

// Dates the folders back to a fixed day long past, as a user's folders are when a
// program starts on them. The drive trusts its kept names of a folder only once the
// folder has gone unchanged for a while, so folders made just now would be read
// again at every lookup; its own changes still make them fresh again.
void settleFolders(const fs::path& root) {
  const struct timespec past[2] = {{788961600, 0}, {788961600, 0}};
  utimensat(AT_FDCWD, root.c_str(), past, AT_SYMLINK_NOFOLLOW);
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) {
      utimensat(AT_FDCWD, entry.path().c_str(), past, AT_SYMLINK_NOFOLLOW);
    }
  }
}

void useName(machine::HostFolderDrive& drive, const std::string& name) {
  machine::DirEntry entry;
  drive.stat(name, entry);
  std::shared_ptr<machine::FileData> file;
  if (drive.open(name, false, file) == 0) {
    char buffer[64];
    uint32_t done = 0;
    file->read(0, buffer, sizeof buffer, done);
  }
  std::vector<machine::DirEntry> entries;
  drive.list(name, entries);
}

void changeWithName(machine::HostFolderDrive& drive, const std::string& name) {
  std::shared_ptr<machine::FileData> file;
  drive.create(name, 0, file);
  drive.makeDirectory(name);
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
  const fs::path root = home / "root";
  fs::create_directory(root);
  static const std::vector<std::string> outside = [] {
    std::ofstream(home / "outside", std::ios::binary) << "x";
    return contents(home);
  }();

  FuzzedDataProvider input(data, size);
  std::ofstream(root / machine::HostFolderDrive::kLabelFile, std::ios::binary)
      << input.ConsumeRandomLengthString(20);
  int count = input.ConsumeIntegralInRange(1, 12);
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) makeHostEntry(input, root);
  std::vector<std::string> names;  // paths asked of the drive
  while (input.remaining_bytes() > 0) names.push_back(input.ConsumeRandomLengthString(24));
  settleFolders(root);

  {
    machine::HostFolderDrive drive(root);
    std::vector<machine::DirEntry> entries;
    drive.list("", entries);
    for (const machine::DirEntry& entry : entries) {
      if (!machine::isDosName(entry.name)) __builtin_trap();
      useName(drive, entry.name);
    }
    for (const fs::directory_entry& host : fs::directory_iterator(root)) {
      useName(drive, host.path().filename().string());
      useName(drive, machine::upperAscii(host.path().filename().string()));
    }
    std::string label;
    drive.volumeLabel(label);
    for (const std::string& name : names) {
      useName(drive, name);
      changeWithName(drive, name);
    }
    drive.setVolumeLabel(names.empty() ? "" : names.front());
  }

  // Nothing outside the root was made, removed or written.
  if (contents(home) != outside || testsupport::readWholeFile(home / "outside") != "x") {
    __builtin_trap();
  }
  fs::remove_all(root);
  return 0;
}
