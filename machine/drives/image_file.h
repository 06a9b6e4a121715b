// A host image file as a block device, and blank FAT images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "machine/drives/drive.h"

namespace machine {

// The whole file is the medium, in 512-byte sectors. A write-protected image (or
// one the host does not let us write) answers every write with error 19.
class ImageFile : public BlockDevice {
 public:
  // Throws std::runtime_error naming the file when it cannot be opened.
  ImageFile(std::filesystem::path path, bool writeProtected);
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool writeProtected() const { return writeProtected_ || !hostWritable_; }
  void setWriteProtected(bool on) { writeProtected_ = on; }
  // The next mediaChanged() answers true (a diskette swapped or formatted anew).
  void signalChange() { changed_ = true; }
  // A sector that can be neither read nor written any more: it answers error 27.
  void addBadSector(uint32_t sector) { badSectors_.insert(sector); }

  uint32_t sectorCount() const override { return sectors_; }
  uint16_t readSector(uint32_t sector, uint8_t* buffer) override;
  uint16_t writeSector(uint32_t sector, const uint8_t* buffer) override;
  bool mediaChanged() override;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool writeProtected_;
  bool hostWritable_ = true;
  bool changed_ = false;
  uint32_t sectors_ = 0;
  std::set<uint32_t> badSectors_;
};

// The layout of a blank FAT volume.
struct FatGeometry {
  uint32_t totalSectors = 0;
  uint16_t sectorsPerCluster = 1;
  uint16_t reservedSectors = 1;
  uint8_t fatCount = 2;
  uint16_t rootEntries = 224;
  uint16_t sectorsPerFat = 0;
  uint8_t media = 0xF0;
  uint16_t sectorsPerTrack = 18;
  uint16_t heads = 2;
  bool fat16 = false;
};

// "360", "360K", "720K", "1.2M", "1200", "1.44M", "1440" ... to kilobytes; 0 when unknown.
uint32_t parseFloppySize(const std::string& text);
// The standard diskette layouts (360, 720, 1200, 1440 KB); other sizes from 64 KB to
// about 2 GB (2096000 KB) get a fixed-disk layout (FAT12 below 4085 clusters, else FAT16). Throws
// std::invalid_argument for a size outside that.
FatGeometry fatGeometry(uint32_t kilobytes);
// A formatted, empty volume: boot sector with BPB, both FATs, an empty root.
std::vector<uint8_t> blankFatImage(uint32_t kilobytes);
// Writes blankFatImage to a new file; never overwrites (throws std::runtime_error
// when the file exists or cannot be written).
void createBlankImage(const std::filesystem::path& path, uint32_t kilobytes);

}  // namespace machine
