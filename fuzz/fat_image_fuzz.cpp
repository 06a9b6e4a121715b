// A FAT drive over an image of any bytes (zeros after them, up to the size its boot
// sector claims): every directory is listed and every file read, then files and
// directories are made, written, renamed and removed.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/drives/fat_drive.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kMaxSectors = 8192;  // 4 MB: diskettes and a small FAT16 volume
constexpr int kMaxDepth = 8;
// Directories listed per walk: a corrupt directory may hold itself many times over.
constexpr int kMaxListings = 64;

// The image in memory; past its end it answers as an image file does.
class MemoryDevice : public machine::BlockDevice {
 public:
  MemoryDevice(const uint8_t* data, size_t size) {
    // Rounds up, so a partial last sector counts: 513 bytes give 2 sectors, and empty input gives
    // none, so every read then fails.
    uint32_t sectors = static_cast<uint32_t>((size + kSector - 1) / kSector);
    // The 16-bit count ends at byte 0x14 and the 32-bit one, used when the first is zero, at 0x23;
    // each size check keeps the reads inside the input.
    if (size >= 0x15) {
      uint32_t claimed = data[0x13] | data[0x14] << 8;
      if (claimed == 0 && size >= 0x24) {
        // The top byte is widened first, since as an int a value of 0x80 or more shifted by 24
        // would reach the sign bit.
        claimed = data[0x20] | data[0x21] << 8 | data[0x22] << 16 | uint32_t{data[0x23]} << 24;
      }
      // A claim can only enlarge the image, so the copy below always fits: a 512-byte input
      // claiming 2880 sectors gets 2880, one claiming 65535 gets 8192.
      sectors = std::max(sectors, std::min(claimed, kMaxSectors));
    }
    bytes_.assign(size_t{sectors} * kSector, 0);
    std::copy(data, data + size, bytes_.begin());
  }
  uint32_t sectorCount() const override { return static_cast<uint32_t>(bytes_.size() / kSector); }
  uint16_t readSector(uint32_t sector, uint8_t* buffer) override {
    if (sector >= sectorCount()) return machine::dos_error::kGeneralFailure;
    std::memcpy(buffer, &bytes_[size_t{sector} * kSector], kSector);
    return 0;
  }
  uint16_t writeSector(uint32_t sector, const uint8_t* buffer) override {
    if (sector >= sectorCount()) return machine::dos_error::kGeneralFailure;
    std::memcpy(&bytes_[size_t{sector} * kSector], buffer, kSector);
    return 0;
  }
  bool mediaChanged() override { return false; }

 private:
  std::vector<uint8_t> bytes_;
};

std::string joinPath(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "\\" + name;
}

// depth limits one branch, while listings is shared by the whole walk and limits its total; a
// failed listing counts too.
void readTree(machine::FatDrive& drive, const std::string& directory, int depth, int& listings) {
  std::vector<machine::DirEntry> entries;
  if (++listings > kMaxListings || drive.list(directory, entries) != 0) return;
  for (const machine::DirEntry& entry : entries) {
    std::string path = joinPath(directory, entry.name);
    machine::DirEntry again;
    drive.stat(path, again);
    if (entry.attributes & machine::attribute::kDirectory) {
      if (depth < kMaxDepth) readTree(drive, path, depth + 1, listings);
      continue;
    }
    std::shared_ptr<machine::FileData> file;
    if (drive.open(path, false, file) != 0) continue;
    // The size comes from the image and may be far more than it holds, so the buffer stops at 64
    // KB.
    std::vector<uint8_t> buffer(std::min<uint32_t>(file->size(), 64 * 1024));
    uint32_t done = 0;
    file->read(0, buffer.data(), static_cast<uint32_t>(buffer.size()), done);
    // A read reporting more than was asked for stops the run as a crash, so the fuzzer keeps the
    // input.
    if (done > buffer.size()) __builtin_trap();
  }
}

void changeTree(machine::FatDrive& drive) {
  std::vector<machine::DirEntry> entries;
  // Listed before anything is made, so the loop below works from the names the image came with.
  drive.list("", entries);
  std::shared_ptr<machine::FileData> file;
  if (drive.create("NEW.TXT", 0, file) == 0) {
    std::vector<uint8_t> text(3000, 'x');
    uint32_t done = 0;
    file->write(0, text.data(), static_cast<uint32_t>(text.size()), done);
    // Starts beyond the 3000 bytes written, leaving a gap from 3000 to 9000; the truncation then
    // cuts back into the first write.
    file->write(9000, text.data(), 10, done);
    file->truncate(100);
    file->commit();
  }
  drive.makeDirectory("NEWDIR");
  drive.rename("NEW.TXT", "NEWDIR\\MOVED.TXT");
  for (const machine::DirEntry& entry : entries) {
    if (entry.attributes & machine::attribute::kDirectory) {
      drive.removeDirectory(entry.name);
    } else {
      // Clears a read-only attribute, which could make the removal fail.
      drive.setAttributes(entry.name, 0);
      drive.remove(entry.name);
    }
  }
  drive.setVolumeLabel("FUZZED");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxSectors * kSector) return -1;
  machine::FatDrive drive(std::make_shared<MemoryDevice>(data, size), true);
  // A fixed time makes the same input give the same run.
  drive.setClock([] { return int64_t{315532800}; });
  if (drive.ready() != 0) return 0;
  machine::Drive::Space space;
  drive.space(space);
  std::string label;
  drive.volumeLabel(label);
  int listings = 0;
  readTree(drive, "", 0, listings);
  changeTree(drive);
  // The first walk may have used up the limit, which would end this one at once.
  listings = 0;
  readTree(drive, "", 0, listings);
  return 0;
}
