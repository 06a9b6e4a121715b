// What the DOS kernel asks of a drive. Paths here are already normalised by the
// kernel: the components below the drive's root, upper-case 8.3 names joined by
// backslashes, "" for the root itself. Every call answers with a DOS error code
// (0 = done). Errors 19 (write protected), 21 (not ready), 27 (sector not found),
// 29 (write fault) and 30 (read fault) are critical: the kernel turns them into
// INT 24h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

namespace dos_error {
constexpr uint16_t kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4, kAccessDenied = 5,
                   kInvalidHandle = 6, kInsufficientMemory = 8, kInvalidBlock = 9,
                   kInvalidFunction = 1, kInvalidDrive = 15, kCurrentDirectory = 16,
                   kNotSameDevice = 17, kNoMoreFiles = 18, kWriteProtected = 19, kNotReady = 21,
                   kSectorNotFound = 27, kWriteFault = 29, kReadFault = 30, kGeneralFailure = 31;

// The errors DOS reports through INT 24h; the handler's DI is the code less 19.
constexpr bool isCritical(uint16_t error) {
  return error == kWriteProtected || error == kNotReady || error == kSectorNotFound ||
         error == kWriteFault || error == kReadFault;
}
}  // namespace dos_error

namespace attribute {
constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kVolumeLabel = 0x08,
                  kDirectory = 0x10, kArchive = 0x20;
}  // namespace attribute

// One directory entry as DOS sees it. time and date are in DOS's packed form.
struct DirEntry {
  std::string name;  // "NAME.EXT" or "NAME", upper case
  uint8_t attributes = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;
};

// The contents of one open file. Handles that share it (duplicates) share one object.
class FileData {
 public:
  virtual ~FileData() = default;
  virtual uint32_t size() const = 0;
  virtual uint16_t read(uint32_t offset, void* buffer, uint32_t length, uint32_t& done) = 0;
  // A write that does not fit writes what fits, sets done, and still answers 0 (disk full).
  virtual uint16_t write(uint32_t offset, const void* data, uint32_t length, uint32_t& done) = 0;
  virtual uint16_t truncate(uint32_t size) = 0;
  virtual void dateTime(uint16_t& date, uint16_t& time) const = 0;
  virtual uint16_t setDateTime(uint16_t date, uint16_t time) = 0;
  // Brings what was written to the backing store (host file or image).
  virtual uint16_t commit() = 0;
};

// The components of a normalised path ("DOC\\LETTERS" -> DOC, LETTERS; "" -> none).
std::vector<std::string> splitDosPath(const std::string& path);
// The same into parts, whose room is kept for the next path: no allocation for most paths.
void splitDosPath(const std::string& path, std::vector<std::string>& parts);
// ASCII letters in upper case, everything else as it is.
std::string upperAscii(std::string text);
// A character of a name in upper case as DOS makes it with code page 437: ASCII letters,
// and the accented letters to their capitals (ä to Ä) or, without one, to the plain
// letter (é to E).
char upperDosChar(char c);
// base (a name without extension, upper case) names a character device: CON, NUL …,
// which DOS finds in every directory and under every extension.
bool isDeviceName(std::string_view base);

class Drive {
 public:
  struct Space {
    uint16_t sectorsPerCluster = 0;
    uint16_t bytesPerSector = 0;
    uint16_t freeClusters = 0;
    uint16_t totalClusters = 0;
  };

  virtual ~Drive() = default;
  virtual bool removable() const = 0;
  // 0 when the drive can be read now, else a critical error (21 not ready).
  virtual uint16_t ready() = 0;
  // The entries of a directory in one stable order, without "." and ".." and the label.
  virtual uint16_t list(const std::string& directory, std::vector<DirEntry>& entries) = 0;
  virtual uint16_t stat(const std::string& path, DirEntry& entry) = 0;
  virtual uint16_t open(const std::string& path, bool forWriting,
                        std::shared_ptr<FileData>& file) = 0;
  // Creates the file, or empties it when it exists (error 5 for a read-only one).
  virtual uint16_t create(const std::string& path, uint8_t attributes,
                          std::shared_ptr<FileData>& file) = 0;
  virtual uint16_t remove(const std::string& path) = 0;
  // Renames or moves a file or directory within the drive.
  virtual uint16_t rename(const std::string& from, const std::string& to) = 0;
  virtual uint16_t makeDirectory(const std::string& path) = 0;
  virtual uint16_t removeDirectory(const std::string& path) = 0;
  virtual uint16_t setAttributes(const std::string& path, uint8_t attributes) = 0;
  virtual uint16_t space(Space& space) = 0;
  // The volume label as DOS shows it (up to 11 characters), "" when there is none.
  virtual uint16_t volumeLabel(std::string& label) = 0;
  virtual uint16_t setVolumeLabel(const std::string& label) = 0;
};

// A device of 512-byte sectors that a FAT drive lives on: an image file or a diskette.
class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  virtual uint32_t sectorCount() const = 0;
  // 0, or a critical DOS error (19 write protected, 21 not ready, 27 a sector that
  // cannot be found, 29 or 30 one that cannot be written or read).
  virtual uint16_t readSector(uint32_t sector, uint8_t* buffer) = 0;
  virtual uint16_t writeSector(uint32_t sector, const uint8_t* buffer) = 0;
  // True once after the medium was changed (a diskette taken out or formatted anew).
  virtual bool mediaChanged() = 0;
};

}  // namespace machine
