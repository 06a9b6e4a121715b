// A disk held in memory: a block device of 512-byte sectors for a FAT drive that
// needs no host file, and that can be put back as it was saved at once (only the
// sectors written since are copied back; a drive on it reads it afresh).
#pragma once

#include <cstdint>
#include <vector>

#include "machine/drives/drive.h"

namespace machine {

class MemoryDisk : public BlockDevice {
 public:
  static constexpr uint32_t kSectorBytes = 512;

  // image: whole sectors (blankFatImage makes one).
  explicit MemoryDisk(std::vector<uint8_t> image);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Keeps the disk as it is now (at first: the image it was made with).
  void save();
  // Puts back what save() kept; the next mediaChanged() answers true.
  void restore();

  uint32_t sectorCount() const override;
  uint16_t readSector(uint32_t sector, uint8_t* buffer) override;
  uint16_t writeSector(uint32_t sector, const uint8_t* buffer) override;
  bool mediaChanged() override;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> saved_;
  std::vector<uint32_t> written_;  // the sectors written since save() or restore()
  std::vector<bool> isWritten_;
  bool changed_ = false;
};

}  // namespace machine
