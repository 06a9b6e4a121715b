/*
 * Keeps the live bytes, a saved copy and a list of the sectors where the two may differ.
 * writeSector records the sectors it changes; save() and restore() copy just those, one way or the
 * other, and then empty the list, so their cost follows the sectors written and not the disk's
 * size.
 */
#include "machine/drives/memory_disk.h"

#include <cstring>
#include <utility>

#include "machine/core/fault.h"

namespace machine {

MemoryDisk::MemoryDisk(std::vector<uint8_t> image) : bytes_(std::move(image)) {
  if (bytes_.empty() || bytes_.size() % kSectorBytes != 0) {
    throw Fault("a memory disk of " + std::to_string(bytes_.size()) + " bytes: not whole sectors");
  }
  saved_ = bytes_;
  isWritten_.resize(sectorCount());
}

void MemoryDisk::save() {
  for (uint32_t sector : written_) {
    std::memcpy(&saved_[sector * kSectorBytes], &bytes_[sector * kSectorBytes], kSectorBytes);
    isWritten_[sector] = false;
  }
  written_.clear();
}

void MemoryDisk::restore() {
  for (uint32_t sector : written_) {
    std::memcpy(&bytes_[sector * kSectorBytes], &saved_[sector * kSectorBytes], kSectorBytes);
    isWritten_[sector] = false;
  }
  written_.clear();
  changed_ = true;
}

uint32_t MemoryDisk::sectorCount() const {
  return static_cast<uint32_t>(bytes_.size() / kSectorBytes);
}

uint16_t MemoryDisk::readSector(uint32_t sector, uint8_t* buffer) {
  if (sector >= sectorCount()) return dos_error::kGeneralFailure;
  std::memcpy(buffer, &bytes_[sector * kSectorBytes], kSectorBytes);
  return 0;
}

uint16_t MemoryDisk::writeSector(uint32_t sector, const uint8_t* buffer) {
  if (sector >= sectorCount()) return dos_error::kGeneralFailure;
  std::memcpy(&bytes_[sector * kSectorBytes], buffer, kSectorBytes);
  // The flag keeps a sector written many times from entering the list twice. It must be cleared
  // along with the list, or a later write would go unrecorded and restore() would miss it.
  if (!isWritten_[sector]) {
    isWritten_[sector] = true;
    written_.push_back(sector);
  }
  return 0;
}

bool MemoryDisk::mediaChanged() {
  return std::exchange(changed_, false);
}

}  // namespace machine
