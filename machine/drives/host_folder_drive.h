// A host folder as a DOS drive: the folder is the drive's root.
//
// Names: DOS sees every host file and folder. A host name that is a DOS 8.3 name
// once upper-cased in code page 437 ("readme.txt", "Été.doc" as ÉTE.DOC) is seen
// under that name; of several host names with the same DOS form (case twins) the
// bytewise smallest keeps it. Every other name is seen under an alias that depends
// on the host name alone: its first two characters, "~", five characters of a hash
// of the whole name, and the first three of its extension ("CMakeLists.txt" is
// CM~BPLIU.TXT); the rare two that still meet are told apart in bytewise order of
// their host names. So an alias stays while other files come and go. A host name
// that starts with a dot is hidden unless user.DOSATTRIB says otherwise. Listings
// come sorted by DOS name. Files and folders created or renamed through DOS get
// their DOS name on the host (code page 437 as UTF-8).
//
// Sandbox: every path is walked component by component from the root with
// O_NOFOLLOW; symbolic links, devices, sockets and pipes are neither shown nor
// followed, nor replaced by a create or a rename, and a component that is not a
// valid 8.3 name (".", "..", anything with a separator or a wildcard) reaches nothing.
//
// Attributes: read-only of a file is the host owner write bit. Hidden, system
// and archive live in the extended attribute user.DOSATTRIB as the text "0x"
// and the attribute in hexadecimal ("0x22"); a trailing NUL and anything after
// it is tolerated on read. A file without the attribute counts as archive, a
// folder without it has 10h alone. A folder's read-only bit is kept in
// user.DOSATTRIB too (a folder without host write permission still shows 10h,
// so a read-only host tree stays usable). Where the host file system has no
// extended attributes, setting hidden, system or a cleared archive bit answers
// access denied and diagnostic() says why; nothing is dropped silently.
//
// Dates and times are the host modification time in local time, clamped to
// 1980-01-01 .. 2107-12-31.
//
// The volume label is the first line of the file ".dos-volume-label" in the
// root (invisible to DOS); no such file, no label.
//
// Free space comes from statvfs, in 512-byte sectors and clusters of up to 64
// sectors, with at most 65535 clusters (about 2 GB, as DOS reports).
//
// A missing root folder makes the drive not ready (error 21).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "machine/drives/drive.h"

namespace machine {

class HostFolderDrive : public Drive {
 public:
  static constexpr const char* kLabelFile = ".dos-volume-label";
  static constexpr const char* kAttributeName = "user.DOSATTRIB";

  explicit HostFolderDrive(std::filesystem::path root, bool removable = false);
  ~HostFolderDrive() override;

  const std::filesystem::path& root() const { return root_; }
  // Whether the root's file system keeps extended attributes (probed when made).
  bool extendedAttributes() const { return xattrs_; }
  // The host spelling of the last component of a DOS path ("DOC\\README.TXT"): "" when it
  // is not there or names the root.
  std::string hostName(const std::string& path);
  // Why the last call failed, when the DOS error alone does not say it.
  const std::string& diagnostic() const { return diagnostic_; }

  bool removable() const override { return removable_; }
  uint16_t ready() override;
  uint16_t list(const std::string& directory, std::vector<DirEntry>& entries) override;
  uint16_t stat(const std::string& path, DirEntry& entry) override;
  uint16_t open(const std::string& path, bool forWriting, std::shared_ptr<FileData>& file) override;
  uint16_t create(const std::string& path, uint8_t attributes,
                  std::shared_ptr<FileData>& file) override;
  uint16_t remove(const std::string& path) override;
  uint16_t rename(const std::string& from, const std::string& to) override;
  uint16_t makeDirectory(const std::string& path) override;
  uint16_t removeDirectory(const std::string& path) override;
  uint16_t setAttributes(const std::string& path, uint8_t attributes) override;
  uint16_t space(Space& space) override;
  uint16_t volumeLabel(std::string& label) override;
  uint16_t setVolumeLabel(const std::string& label) override;

  // The DOS names of the host directories read lately (kept by the drive).
  struct NameCache;

 private:
  struct Resolved;
  struct OpenRoot;
  // The root's descriptor and status as one call found them (fd -1: not looked at yet).
  struct RootNow {
    int fd = -1;
    struct stat st {};
  };
  int rootDescriptor(struct stat& st);
  // root: the root as the call found it for an earlier path, else looked at now.
  uint16_t resolve(const std::string& path, Resolved& out, uint16_t missingError,
                   RootNow* root = nullptr);
  const std::string& hostPathOf(const Resolved& r);
  uint16_t entryOf(const Resolved& r, const std::string& hostPath, DirEntry& entry);
  uint16_t storeDosBits(const Resolved& r, const std::string& hostName, int fd, bool directory,
                        uint8_t bits, bool fresh = false);
  uint16_t fail(uint16_t error, const std::string& why);

  std::filesystem::path root_;
  bool removable_;
  bool xattrs_ = true;
  std::string diagnostic_;
  std::unique_ptr<NameCache> names_;
  std::unique_ptr<OpenRoot> openRoot_;
  std::vector<std::string> parts_;  // the components of the path being resolved
  std::string hostPath_;            // the host path hostPathOf put together last
};

// Shared with the FAT drive: DOS names, labels and packed dates.

// name is an upper-case DOS name "NAME.EXT" / "NAME" with characters DOS accepts
// (not a device name, no wildcards, no "." or "..").
bool isDosName(const std::string& name);
// The 11-byte directory form ("NAME    EXT") of a valid DOS name.
std::string dosNameToFcb(const std::string& name);
// label upper-cased, or "" when it has characters a DOS label refuses or is too long.
std::string normaliseLabel(const std::string& label, bool& ok);
// Host time (seconds since the epoch) to DOS date and time in local time, clamped.
void toDosDateTime(int64_t seconds, uint16_t& date, uint16_t& time);
int64_t fromDosDateTime(uint16_t date, uint16_t time);

}  // namespace machine
