// The diskette services of the BIOS (INT 13h) over image files, and a block device
// that reaches a diskette through INT 13h for the DOS kernel's FAT drives.
//
// A diskette is held as a flat image of its geometry (cylinders × 2 heads × sectors
// of 512 bytes); every write goes to the image file at once. Each track also keeps
// the address fields it was formatted with, so a track formatted with fewer sectors,
// with a wrong cylinder in its address fields, or not at all reads as it would on a
// real drive. Formatting lays down the sectors that the diskette parameter table at
// vector 1Eh asks for (sectors per track, size code, format gap, fill byte); a
// track that the chosen gap makes too long for the medium gets only the sectors
// that fit. The media type set with functions 17h/18h decides the density a format
// lays down: formatting a 1.44 MB image as 720 KB turns it into a 720 KB image.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "machine/core/machine.h"
#include "machine/drives/drive.h"

namespace machine {

// A diskette drive's size, and a diskette's format, in kilobytes.
enum class DisketteSize : uint16_t { k360 = 360, k720 = 720, k1200 = 1200, k1440 = 1440 };

struct DisketteGeometry {
  uint8_t cylinders;
  uint8_t heads;
  uint8_t sectors;  // per track
  uint32_t totalSectors() const { return uint32_t{cylinders} * heads * sectors; }
  uint32_t bytes() const { return totalSectors() * 512; }
};

DisketteGeometry geometryOf(DisketteSize size);
// The size whose image has exactly this many bytes.
std::optional<DisketteSize> disketteSizeOfBytes(uint64_t bytes);
// 360, 720, 1200 or 1440 as a size.
std::optional<DisketteSize> disketteSizeOfKilobytes(unsigned kilobytes);
// The drive type that INT 13h function 08h reports in BL: 1 = 360 KB, 2 = 1.2 MB,
// 3 = 720 KB, 4 = 1.44 MB.
uint8_t biosDriveType(DisketteSize drive);
// The media a drive reads and formats: its own, and 360 KB in a 1.2 MB drive and
// 720 KB in a 1.44 MB drive.
bool driveAccepts(DisketteSize drive, DisketteSize media);

namespace diskette_status {
constexpr uint8_t kOk = 0x00, kBadCommand = 0x01, kAddressMarkNotFound = 0x02,
                  kWriteProtected = 0x03, kSectorNotFound = 0x04, kChangeLine = 0x06,
                  kMediaTypeNotFound = 0x0C, kTimeOut = 0x80;
}  // namespace diskette_status

// The members of DisketteBios that change while the PC runs (the drives, their
// diskettes' bytes, the motor), kept apart so that a snapshot of the PC can copy them
// in one.
struct DisketteBiosState {
  struct AddressField {
    uint8_t cylinder, head, sector, sizeCode;
  };
  struct Diskette {
    std::string path;
    DisketteSize size;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<AddressField>> tracks;  // cylinder × 2 + head
    bool readOnlyFile = false;
  };
  struct DriveSlot {
    std::optional<DisketteSize> size;  // empty: not installed
    std::optional<Diskette> diskette;
    std::optional<DisketteSize> formatMedia;  // set by 17h/18h
    bool writeProtected = false;
    bool changeLine = true;
    std::set<std::pair<uint8_t, uint8_t>> badTracks;
    uint32_t serial = 0;
    uint8_t cylinder = 0;  // where the head is
  };

  FarPointer entry_{};
  DriveSlot drives_[2];
  uint32_t fixedDiskSectors_ = 0;
  bool mediaTypeFunctions_ = true;
  uint64_t motorIdleSince_ = 0;
  bool motorOn_ = false;
};

class DisketteBios : private DisketteBiosState {
 public:
  using State = DisketteBiosState;
  const State& state() const { return *this; }
  void restore(const State& saved) { static_cast<State&>(*this) = saved; }

  // Where the BIOS keeps its diskette parameter tables: the one vector 1Eh points to at
  // start, and one per media type that function 18h hands out.
  static constexpr uint16_t kParameterTableOffset = 0xEFC7;  // in the ROM segment
  static constexpr uint16_t kMediaTablesOffset = 0xEF90;
  static constexpr uint16_t kBiosStatus = 0x41;  // BIOS data area: status of the last call

  // Installs INT 13h and the parameter table (vector 1Eh) in ROM. No drive is installed.
  explicit DisketteBios(Machine& machine);
  DisketteBios(const DisketteBios&) = delete;
  DisketteBios& operator=(const DisketteBios&) = delete;

  // Drives 0 (A:) and 1 (B:). Installing one sets the equipment word (bit 0 and the
  // count in bits 6–7); the parameter table at vector 1Eh suits drive 0's size.
  void installDrive(int drive, DisketteSize size);
  void removeDrive(int drive);
  bool installed(int drive) const;
  std::optional<DisketteSize> driveSize(int drive) const;

  // Puts an image file into the drive (the change line goes active). Throws
  // std::runtime_error with a message for the user when the file cannot be read, its
  // size is not a diskette's, or the drive does not take that format. A file that
  // cannot be written is a write-protected diskette.
  void insert(int drive, const std::string& imagePath);
  void eject(int drive);
  bool hasDiskette(int drive) const;
  // The format of the diskette in the drive (changes when it is formatted anew).
  std::optional<DisketteSize> mediaSize(int drive) const;
  // The write-protect tab and the bad tracks belong to the drive's slot: they hold for
  // whatever diskette is in it.
  void setWriteProtected(int drive, bool on);
  void addBadTrack(int drive, uint8_t cylinder, uint8_t head);
  // Counts every insert, eject and format of the drive's diskette: what DOS learns from
  // the change line and from a formatter that tells it the diskette is new.
  uint32_t mediaSerial(int drive) const;

  // The fixed disk 80h that function 15h reports (0 sectors: none).
  void setFixedDiskSectors(uint32_t sectors) { fixedDiskSectors_ = sectors; }
  // Without them functions 17h and 18h answer 01h (not supported), as some BIOSes do,
  // and a format lays down what the parameter table at vector 1Eh describes: its
  // sectors per track (byte 4) and, in a 1.2 MB or 1.44 MB drive, its data rate
  // (byte 0Ch of the extended table: 0 = 500, 1 = 300, 2 = 250 kbit/s).
  void setMediaTypeFunctions(bool present) { mediaTypeFunctions_ = present; }

  FarPointer entry() const { return entry_; }
  void service(Registers& regs);

 private:
  uint8_t run(Registers& regs);
  uint8_t transfer(Registers& regs, uint8_t function);
  uint8_t format(Registers& regs);
  uint8_t driveParameters(Registers& regs);
  uint8_t diskType(Registers& regs);
  uint8_t setMediaForFormat(Registers& regs);
  uint8_t setMediaType(Registers& regs);
  std::optional<DisketteSize> mediaFromTable(DisketteSize drive) const;
  // The checks every operation on a diskette makes first (and the time they cost).
  uint8_t prepare(DriveSlot& slot, bool writing);
  void seek(DriveSlot& slot, uint8_t cylinder);
  void wait(uint64_t microseconds);
  std::vector<uint8_t> parameterTable() const;
  uint64_t revolutionMicroseconds(DisketteSize media) const;
  void writeBack(const Diskette& diskette, uint32_t offset, uint32_t length);
  void writeWhole(Diskette& diskette);
  void updateEquipment();

  Machine& machine_;
};

// A diskette drive as the DOS kernel's FAT drives see it. Every transfer goes through
// INT 13h by the vector table (so resident hooks see it) into a buffer in upper memory.
// The geometry comes from the boot sector's BPB, or from probing the first track when
// the BPB is not usable. BIOS status becomes a DOS critical error: time-out → 21 (not
// ready), write protected → 19, a sector or address mark not found (a bad track) →
// 27 (sector not found), anything else → 31 (general failure) after the retries DOS
// makes.
class DisketteDevice : public BlockDevice {
 public:
  // 512-byte transfer buffers, one per drive, at kBufferSegment:drive × 200h.
  static constexpr uint16_t kBufferSegment = 0xDFA0;

  // bios, when given, tells of formats and changes on drives without a change line;
  // without it the device asks INT 13h function 16h.
  DisketteDevice(Machine& machine, int drive, const DisketteBios* bios = nullptr);

  uint32_t sectorCount() const override;
  uint16_t readSector(uint32_t sector, uint8_t* buffer) override;
  uint16_t writeSector(uint32_t sector, const uint8_t* buffer) override;
  bool mediaChanged() override;

 private:
  // INT 13h function 02h/03h on one sector with DOS's retries; the BIOS status.
  uint8_t transfer(uint8_t function, uint32_t sector) const;
  uint8_t call(uint8_t function, uint8_t cylinder, uint8_t head, uint8_t sectorNumber) const;
  // Reads the boot sector (with retries) and learns the geometry; the BIOS status.
  uint8_t learnGeometry() const;
  uint16_t dosError(uint8_t status) const;

  Machine& machine_;
  int drive_;
  const DisketteBios* bios_;
  uint32_t seenSerial_ = 0;
  mutable bool changeSeen_ = false;  // a transfer met the change line
  mutable std::optional<DisketteGeometry> geometry_;
};

}  // namespace machine
