/*
 * Puts drives, block devices and the files that drives open behind a shared switch that stops
 * their changes after a set number. Reads and queries pass straight through, while a changing call
 * first asks PowerSwitch::change(). The call that exceeds the allowance throws PowerCut before the
 * inner object is reached; later changes are dropped, and except for create they answer success.
 */
#include "machine/drives/power_cut.h"

#include <string>
#include <utility>
#include <vector>

namespace machine {

bool PowerSwitch::change() {
  // After the cut this answers false instead of throwing again, so a destructor that still writes
  // while PowerCut unwinds the stack does not raise a second exception. With allowed_ at 2, two
  // changes pass, the third throws and the fourth gets false.
  if (cut_) return false;
  if (changes_ >= allowed_) {
    cut_ = true;
    throw PowerCut();
  }
  ++changes_;
  return true;
}

namespace {

// A call counts as one change whatever its length, so the cut falls between calls: a write is
// handed on whole or not at all.
class SwitchedFile : public FileData {
 public:
  SwitchedFile(std::shared_ptr<FileData> file, std::shared_ptr<PowerSwitch> power)
      : file_(std::move(file)), power_(std::move(power)) {}
  uint32_t size() const override { return file_->size(); }
  uint16_t read(uint32_t offset, void* buffer, uint32_t length, uint32_t& done) override {
    return file_->read(offset, buffer, length, done);
  }
  uint16_t write(uint32_t offset, const void* data, uint32_t length, uint32_t& done) override {
    // Set before the switch is asked, because a write dropped after the cut returns 0 without
    // reaching the inner file, and the caller still reads done.
    done = 0;
    if (!power_->change()) return 0;
    return file_->write(offset, data, length, done);
  }
  uint16_t truncate(uint32_t size) override {
    if (!power_->change()) return 0;
    return file_->truncate(size);
  }
  void dateTime(uint16_t& date, uint16_t& time) const override { file_->dateTime(date, time); }
  uint16_t setDateTime(uint16_t date, uint16_t time) override {
    if (!power_->change()) return 0;
    return file_->setDateTime(date, time);
  }
  uint16_t commit() override {
    if (!power_->change()) return 0;
    return file_->commit();
  }

 private:
  std::shared_ptr<FileData> file_;
  std::shared_ptr<PowerSwitch> power_;
};

// The change is counted before the inner drive is asked, so a call that the drive then refuses has
// used up one as well.
class SwitchedDrive : public Drive {
 public:
  SwitchedDrive(std::shared_ptr<Drive> drive, std::shared_ptr<PowerSwitch> power)
      : drive_(std::move(drive)), power_(std::move(power)) {}
  bool removable() const override { return drive_->removable(); }
  uint16_t ready() override { return drive_->ready(); }
  uint16_t list(const std::string& directory, std::vector<DirEntry>& entries) override {
    return drive_->list(directory, entries);
  }
  uint16_t stat(const std::string& path, DirEntry& entry) override {
    return drive_->stat(path, entry);
  }
  uint16_t open(const std::string& path, bool forWriting,
                std::shared_ptr<FileData>& file) override {
    // Opening is not a change, even for writing; the wrapped file counts its own. wrap takes file
    // by reference and so sees what the inner open stored there.
    return wrap(drive_->open(path, forWriting, file), file);
  }
  uint16_t create(const std::string& path, uint8_t attributes,
                  std::shared_ptr<FileData>& file) override {
    // Unlike the other changes this one fails after the cut, since success would need a file to
    // hand back.
    if (!power_->change()) return dos_error::kAccessDenied;
    return wrap(drive_->create(path, attributes, file), file);
  }
  uint16_t remove(const std::string& path) override {
    if (!power_->change()) return 0;
    return drive_->remove(path);
  }
  uint16_t rename(const std::string& from, const std::string& to) override {
    if (!power_->change()) return 0;
    return drive_->rename(from, to);
  }
  uint16_t makeDirectory(const std::string& path) override {
    if (!power_->change()) return 0;
    return drive_->makeDirectory(path);
  }
  uint16_t removeDirectory(const std::string& path) override {
    if (!power_->change()) return 0;
    return drive_->removeDirectory(path);
  }
  uint16_t setAttributes(const std::string& path, uint8_t attributes) override {
    if (!power_->change()) return 0;
    return drive_->setAttributes(path, attributes);
  }
  uint16_t space(Space& space) override { return drive_->space(space); }
  uint16_t volumeLabel(std::string& label) override { return drive_->volumeLabel(label); }
  uint16_t setVolumeLabel(const std::string& label) override {
    if (!power_->change()) return 0;
    return drive_->setVolumeLabel(label);
  }

 private:
  uint16_t wrap(uint16_t error, std::shared_ptr<FileData>& file) {
    if (error == 0 && file) file = std::make_shared<SwitchedFile>(file, power_);
    return error;
  }
  std::shared_ptr<Drive> drive_;
  std::shared_ptr<PowerSwitch> power_;
};

// The unit here is one sector. An operation that writes several sectors can thus be cut between
// two of them, where SwitchedDrive lets a whole drive call through or stops it.
class SwitchedDevice : public BlockDevice {
 public:
  SwitchedDevice(std::shared_ptr<BlockDevice> device, std::shared_ptr<PowerSwitch> power)
      : device_(std::move(device)), power_(std::move(power)) {}
  uint32_t sectorCount() const override { return device_->sectorCount(); }
  uint16_t readSector(uint32_t sector, uint8_t* buffer) override {
    return device_->readSector(sector, buffer);
  }
  uint16_t writeSector(uint32_t sector, const uint8_t* buffer) override {
    if (!power_->change()) return 0;
    return device_->writeSector(sector, buffer);
  }
  bool mediaChanged() override { return device_->mediaChanged(); }

 private:
  std::shared_ptr<BlockDevice> device_;
  std::shared_ptr<PowerSwitch> power_;
};

}  // namespace

// The wrapper shares ownership of the switch, so one switch given to several drives and devices
// counts all their changes together.
std::shared_ptr<Drive> behindSwitch(std::shared_ptr<Drive> drive,
                                    std::shared_ptr<PowerSwitch> power) {
  return std::make_shared<SwitchedDrive>(std::move(drive), std::move(power));
}

std::shared_ptr<BlockDevice> behindSwitch(std::shared_ptr<BlockDevice> device,
                                          std::shared_ptr<PowerSwitch> power) {
  return std::make_shared<SwitchedDevice>(std::move(device), std::move(power));
}

}  // namespace machine
