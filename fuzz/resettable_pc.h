// The PC of the fuzz targets that run ZANTU's code: TableFixture's PC and program
// record, with drive C: a FAT disk in memory, made once per process. save() keeps the
// PC and the disk as the target set them up; reset() brings memory, BIOS, devices, DOS
// and the disk back to that before each input, so every input meets the same machine
// as if it had been made for it, without the cost of making one.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/table_fixture.h"
#include "machine/drives/fat_drive.h"
#include "machine/drives/image_file.h"
#include "machine/drives/memory_disk.h"
#include "resident/startup.h"

namespace fuzzsupport {

class ResettablePc : public testsupport::TableFixture {
 public:
  static constexpr uint32_t kDiskKilobytes = 720;
  // The clock of the disk's new dates (1 January 1995, noon), the same for every input.
  static constexpr int64_t kClock = 788961600;

  explicit ResettablePc(uint16_t tableSize = 200)
      : TableFixture(tableSize),
        disk(std::make_shared<machine::MemoryDisk>(blankDisk())),
        drive(std::make_shared<machine::FatDrive>(disk, false)) {
    drive->setClock([] { return kClock; });
    pc.dos->mount('C', drive);
    pc.diskettes->setFixedDiskSectors(disk->sectorCount());
  }

  // A blank disk whose serial number does not depend on when it was made, so that every
  // process's disk is the same bytes.
  static std::vector<uint8_t> blankDisk() {
    std::vector<uint8_t> image = machine::blankFatImage(kDiskKilobytes);
    const uint8_t serial[] = {0x19, 0x95, 0x01, 0x01};
    std::copy(serial, serial + sizeof serial, image.begin() + 0x27);
    return image;
  }

  // A file on drive C: (path relative to its root, '/' between components) with the
  // directories above it, made through the drive as a program would make it.
  void file(const std::string& path, const std::string& content = "x") {
    std::shared_ptr<machine::FileData> data;
    uint16_t error = drive->create(dosPath(path), machine::attribute::kArchive, data);
    size_t slash = path.rfind('/');
    if (error == machine::dos_error::kPathNotFound && slash != std::string::npos) {
      folder(path.substr(0, slash));
      error = drive->create(dosPath(path), machine::attribute::kArchive, data);
    }
    uint32_t done = 0;
    if (error != 0 ||
        data->write(0, content.data(), static_cast<uint32_t>(content.size()), done) != 0 ||
        done != content.size() || data->commit() != 0) {
      throw machine::Fault("the fuzz disk cannot hold " + path);
    }
  }
  // A directory on drive C: with the ones above it.
  void folder(const std::string& path) {
    std::string made;
    for (const std::string& part : machine::splitDosPath(dosPath(path))) {
      made += (made.empty() ? "" : "\\") + part;
      machine::DirEntry entry;
      if (drive->stat(made, entry) != 0 && drive->makeDirectory(made) != 0) {
        throw machine::Fault("the fuzz disk cannot hold " + path);
      }
    }
  }

  void save() {
    saved = pc.snapshot();
    disk->save();
    // Mounted and its root read, so that no input has to do either again.
    std::vector<machine::DirEntry> root;
    drive->list("", root);
    drive->save();
  }
  void reset() {
    pc.restore(*saved);
    disk->restore();
    drive->restore();
    onIdle = nullptr;
  }

  std::shared_ptr<machine::MemoryDisk> disk;
  std::shared_ptr<machine::FatDrive> drive;

 private:
  static std::string dosPath(std::string path) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }

  std::optional<machine::Pc::Snapshot> saved;
};

// Four files in C:\DOC, listed in the panel with every file shown, and the message
// lines their questions need: the folder the targets over notes work in.
inline void listedDocFolder(ResettablePc& f) {
  for (const char* name : {"A.TXT", "LETTER.DOC", "README.TXT", "ZED"}) {
    f.file("DOC/" + std::string(name));
  }
  zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
  zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
  f.data().listing.currentFilter = 0;
  f.data().listing.panelDir.assign("C:\\DOC\\");
}

// The PC of a fuzz target, made and set up by setUp (then saved) at the first input,
// reset before every input.
inline ResettablePc& pcForInput(void (*setUp)(ResettablePc&)) {
  static ResettablePc& pc = [setUp]() -> ResettablePc& {
    static ResettablePc made;
    setUp(made);
    made.save();
    return made;
  }();
  pc.reset();
  return pc;
}

}  // namespace fuzzsupport
