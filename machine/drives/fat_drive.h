// A FAT12 or FAT16 volume on a block device (an image file or a diskette) as a
// DOS drive.
//
// The boot sector's BPB gives the layout (512-byte sectors); the FAT type
// follows from the cluster count (below 4085 clusters FAT12). Every call is
// written through: when it returns, the data, both FAT copies and the
// directory entry are on the device, so the medium is consistent between calls
// (data first, then the FATs, then the directory entry). A device error (19
// write protected, 21 not ready, 31 general failure) is passed up unchanged,
// and the drive then rereads the FAT so that nothing half-done stays in memory.
// A medium that is not a FAT volume answers 31.
//
// mediaChanged() on the device is asked before every call; a changed medium is
// read afresh, and files still open from the old one answer 21 rather than
// writing onto the new one.
//
// A write that does not fit writes what fits (whole free clusters) and reports
// the count. A write past the end of a file fills the gap with zeros. Entries
// other tools leave (long-name entries, deleted entries) are skipped.
// New and written files get the date and time of clock() (host local time by
// default) and the archive bit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "machine/drives/drive.h"

namespace machine {

class FatVolume;

class FatDrive : public Drive {
 public:
  FatDrive(std::shared_ptr<BlockDevice> device, bool removable);
  ~FatDrive() override;

  // Seconds since the epoch for new dates (default: the host clock).
  void setClock(std::function<int64_t()> now);
  // After a successful ready(): whether the volume is FAT16 and its cluster count.
  bool isFat16() const;
  uint32_t clusterCount() const;

  // Keeps what the drive knows of its medium (the FAT, the kept directories), for a
  // caller that keeps the medium's bytes with it (MemoryDisk::save). No file may be
  // open on the drive then.
  void save();
  // Puts back what save() kept, once the medium holds again what it held then
  // (MemoryDisk::restore): the drive goes on without mounting it afresh.
  void restore();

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

 private:
  std::shared_ptr<FatVolume> volume_;
  std::unique_ptr<FatVolume> kept_;
  bool removable_;
};

// FAT12 packing: entry n of a FAT12 table in fat (bytes), and setting it.
uint16_t fat12Entry(const uint8_t* fat, uint32_t n);
void setFat12Entry(uint8_t* fat, uint32_t n, uint16_t value);

}  // namespace machine
