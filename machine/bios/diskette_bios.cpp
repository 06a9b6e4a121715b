/*
 * Answers INT 13h for two emulated diskette drives whose media are image files held in memory, and
 * offers DOS a sector device on top of that interrupt. A device read or write becomes an INT 13h
 * call, which service() checks and run() hands on; prepare(), seek() and wait() then charge the
 * time a real drive would take. Both sides meet in the registers, a transfer buffer in machine
 * memory and the count of media changes. A drive has to be installed before a diskette can be
 * inserted, and written sectors go to the host file straight away.
 */
#include "machine/bios/diskette_bios.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "machine/bios/bios_data.h"

namespace machine {

using platform::carryFlag;
using platform::highByte;
using platform::lowByte;
using platform::setFlag;
using platform::setHighByte;
using platform::setLowByte;
namespace status = diskette_status;

namespace {

constexpr uint16_t kSectorBytes = 512;
// Offsets in segment 0040h, where service() leaves the running motor's bit and its switch-off
// countdown.
constexpr uint16_t kMotorStatus = 0x3F, kMotorCount = 0x40;
// What a time-out costs: the controller waits this long for a drive that does not answer.
constexpr uint64_t kTimeOutMicroseconds = 500'000;
// MFM track layout: the bytes around each sector besides its gap (sync, address marks,
// ID, CRCs, gap 2) and the bytes of each track before its first sector.
constexpr uint32_t kSectorOverhead = 62, kTrackOverhead = 146;

// The parameter table for each media type, in the order of DisketteSize's kinds below.
constexpr uint8_t kTables[4][11] = {
    {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08},  // 360 KB
    {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08},  // 720 KB
    {0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08},  // 1.2 MB
    {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08},  // 1.44 MB
};

// The index is used twice: for the row in kTables and for the place of that row's copy in ROM, so
// the order here and there must agree.
int kindOf(DisketteSize size) {
  switch (size) {
    case DisketteSize::k360:
      return 0;
    case DisketteSize::k720:
      return 1;
    case DisketteSize::k1200:
      return 2;
    case DisketteSize::k1440:
      return 3;
  }
  throw Fault("unknown diskette size");
}

// The tables lie 11 bytes apart in ROM: the one for 1.2 MB, kind 2, starts 22 bytes after
// kMediaTablesOffset.
uint16_t mediaTableOffset(DisketteSize size) {
  return static_cast<uint16_t>(DisketteBios::kMediaTablesOffset + 11 * kindOf(size));
}

// Raw bytes one track holds at the medium's data rate and the drive's speed.
uint32_t trackCapacity(DisketteSize media) {
  // For example, 500,000 bits a second over a 200 ms turn are 100,000 bits, or 12,500 bytes.
  // format() uses this to limit how many sectors fit on a track.
  switch (media) {
    case DisketteSize::k1200:
      return 10416;  // 500 kbit/s at 360 rpm
    case DisketteSize::k1440:
      return 12500;  // 500 kbit/s at 300 rpm
    default:
      return 6250;  // 250 kbit/s at 300 rpm, or 300 kbit/s at 360 rpm
  }
}

}  // namespace

// Cylinders, heads and sectors per track; 1.44 MB gives 80 x 2 x 18 = 2880 sectors. The offsets
// into an image and the checks on a requested track rest on these numbers.
DisketteGeometry geometryOf(DisketteSize size) {
  switch (size) {
    case DisketteSize::k360:
      return {40, 2, 9};
    case DisketteSize::k720:
      return {80, 2, 9};
    case DisketteSize::k1200:
      return {80, 2, 15};
    case DisketteSize::k1440:
      return {80, 2, 18};
  }
  throw Fault("unknown diskette size");
}

// Only an exact length counts: 737,280 bytes is a 720 KB diskette, and one byte more or less is no
// diskette at all.
std::optional<DisketteSize> disketteSizeOfBytes(uint64_t bytes) {
  for (DisketteSize size :
       {DisketteSize::k360, DisketteSize::k720, DisketteSize::k1200, DisketteSize::k1440}) {
    if (geometryOf(size).bytes() == bytes) return size;
  }
  return std::nullopt;
}

// The cast relies on each enumerator having its kilobyte count as its value; insert() casts the
// other way for its message.
std::optional<DisketteSize> disketteSizeOfKilobytes(unsigned kilobytes) {
  switch (kilobytes) {
    case 360:
    case 720:
    case 1200:
    case 1440:
      return static_cast<DisketteSize>(kilobytes);
    default:
      return std::nullopt;
  }
}

// The codes do not follow capacity: 1.2 MB is 2 and 720 KB is 3. driveParameters() returns the
// code in BL and learnGeometry() chooses its candidates from it, so both ends must keep to this
// numbering.
uint8_t biosDriveType(DisketteSize drive) {
  switch (drive) {
    case DisketteSize::k360:
      return 1;
    case DisketteSize::k1200:
      return 2;
    case DisketteSize::k720:
      return 3;
    case DisketteSize::k1440:
      return 4;
  }
  throw Fault("unknown diskette size");
}

// Besides its own format, a high-density drive takes the lower density of the same diskette width:
// 360 KB in a 1.2 MB drive, 720 KB in a 1.44 MB drive. No drive takes a higher density than its
// own.
bool driveAccepts(DisketteSize drive, DisketteSize media) {
  return drive == media || (drive == DisketteSize::k1200 && media == DisketteSize::k360) ||
         (drive == DisketteSize::k1440 && media == DisketteSize::k720);
}

// Puts a table for each format into ROM plus one current table, at first that for 1.44 MB, and
// claims vectors 1Eh and 13h. The equipment word starts with no diskette drives.
DisketteBios::DisketteBios(Machine& machine) : machine_(machine) {
  Memory& memory = machine_.memory();
  for (DisketteSize size :
       {DisketteSize::k360, DisketteSize::k720, DisketteSize::k1200, DisketteSize::k1440}) {
    memory.write(Memory::linear(Machine::kRomSegment, mediaTableOffset(size)),
                 kTables[kindOf(size)], 11);
  }
  memory.write(Memory::linear(Machine::kRomSegment, kParameterTableOffset),
               kTables[kindOf(DisketteSize::k1440)], 11);
  // Timing and format details are read through this vector at each use, so a program that points
  // it at its own table changes how the drives behave.
  machine_.setVector(0x1E, {kParameterTableOffset, Machine::kRomSegment});
  entry_ = machine_.installRom("diskette BIOS", [this](Registers& regs) { service(regs); });
  machine_.setVector(0x13, entry_);
  bios::setByte(memory, kBiosStatus, 0);
  updateEquipment();
}

// Starts the slot afresh, so a diskette, bad tracks or write protection set earlier are gone. The
// size of drive 0 also decides the current parameter table; drive 1 leaves that table alone.
void DisketteBios::installDrive(int drive, DisketteSize size) {
  if (drive < 0 || drive > 1) throw Fault("diskette drive " + std::to_string(drive));
  drives_[drive] = DriveSlot{};
  drives_[drive].size = size;
  if (drive == 0) {
    machine_.memory().write(Memory::linear(Machine::kRomSegment, kParameterTableOffset),
                            kTables[kindOf(size)], 11);
  }
  updateEquipment();
}

void DisketteBios::removeDrive(int drive) {
  if (drive < 0 || drive > 1) throw Fault("diskette drive " + std::to_string(drive));
  drives_[drive] = DriveSlot{};
  updateEquipment();
}

bool DisketteBios::installed(int drive) const {
  return drive >= 0 && drive <= 1 && drives_[drive].size.has_value();
}

std::optional<DisketteSize> DisketteBios::driveSize(int drive) const {
  return installed(drive) ? drives_[drive].size : std::nullopt;
}

// Bit 0 says that there are diskette drives and bits 6–7 hold their number less one. Two drives
// give 0041h; with none, all three bits stay clear. The other bits belong to other devices and are
// kept.
void DisketteBios::updateEquipment() {
  int count = (drives_[0].size ? 1 : 0) + (drives_[1].size ? 1 : 0);
  uint16_t word = bios::word(machine_.memory(), bios::kEquipment);
  word = static_cast<uint16_t>(word & ~0x00C1);
  if (count > 0) word = static_cast<uint16_t>(word | 0x0001 | ((count - 1) << 6));
  bios::setWord(machine_.memory(), bios::kEquipment, word);
}

// Everything that can be refused is checked before the slot is touched, so a failed insertion
// leaves the diskette already in the drive where it was.
void DisketteBios::insert(int drive, const std::string& imagePath) {
  if (!installed(drive)) {
    throw std::runtime_error("there is no diskette drive " + std::string(1, char('A' + drive)) +
                             ":");
  }
  std::ifstream file(imagePath, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the diskette image " + imagePath);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  std::optional<DisketteSize> size = disketteSizeOfBytes(bytes.size());
  if (!size) {
    throw std::runtime_error("the image " + imagePath + " has " + std::to_string(bytes.size()) +
                             " bytes, which is not the size of a 360 KB, 720 KB, 1.2 MB or "
                             "1.44 MB diskette");
  }
  DriveSlot& slot = drives_[drive];
  if (!driveAccepts(*slot.size, *size)) {
    throw std::runtime_error("a " + std::to_string(static_cast<unsigned>(*size)) +
                             " KB diskette does not go into a " +
                             std::to_string(static_cast<unsigned>(*slot.size)) + " KB drive");
  }
  Diskette diskette;
  diskette.path = imagePath;
  diskette.size = *size;
  diskette.bytes = std::move(bytes);
  DisketteGeometry geometry = geometryOf(*size);
  // Tracks are indexed by cylinder * 2 + head, the order of the image's bytes too: track 5 is
  // cylinder 2, head 1.
  diskette.tracks.resize(size_t{geometry.cylinders} * 2);
  // An image has no address marks, so each track is taken as fully formatted with sectors 1 up to
  // the format's count. Size code 2 means 512 bytes.
  for (size_t track = 0; track < diskette.tracks.size(); ++track) {
    for (uint8_t sector = 1; sector <= geometry.sectors; ++sector) {
      diskette.tracks[track].push_back(
          {static_cast<uint8_t>(track / 2), static_cast<uint8_t>(track % 2), sector, 2});
    }
  }
  // Opening for reading and writing without truncation tests whether the file can be written and
  // leaves its contents alone.
  diskette.readOnlyFile = !std::fstream(imagePath, std::ios::binary | std::ios::in | std::ios::out);
  slot.diskette = std::move(diskette);
  slot.formatMedia.reset();
  // The change line makes the next operation report the new diskette to programs, while the serial
  // tells a DisketteDevice that holds this object.
  slot.changeLine = true;
  ++slot.serial;
}

// An empty drive is left as it is, so the serial rises only when a diskette really comes out.
// Nothing has to be saved here, because writes have already gone to the image file.
void DisketteBios::eject(int drive) {
  if (!installed(drive)) return;
  DriveSlot& slot = drives_[drive];
  if (!slot.diskette) return;
  slot.diskette.reset();
  slot.formatMedia.reset();
  slot.changeLine = true;
  ++slot.serial;
}

bool DisketteBios::hasDiskette(int drive) const {
  return installed(drive) && drives_[drive].diskette.has_value();
}

std::optional<DisketteSize> DisketteBios::mediaSize(int drive) const {
  if (!hasDiskette(drive)) return std::nullopt;
  return drives_[drive].diskette->size;
}

void DisketteBios::setWriteProtected(int drive, bool on) {
  if (!installed(drive)) throw Fault("write protection on a drive that is not installed");
  drives_[drive].writeProtected = on;
}

// Bad tracks belong to the drive slot, not to the diskette: they stay through eject() and insert()
// until the drive is installed anew or removed.
void DisketteBios::addBadTrack(int drive, uint8_t cylinder, uint8_t head) {
  if (!installed(drive)) throw Fault("bad track on a drive that is not installed");
  drives_[drive].badTracks.insert({cylinder, head});
}

// Rises with each insertion, removal and completed track format. Callers compare it with a value
// kept earlier; the number itself means nothing.
uint32_t DisketteBios::mediaSerial(int drive) const {
  return installed(drive) ? drives_[drive].serial : 0;
}

// Follows vector 1Eh afresh on each call. The code here uses byte 0 (step rate, high four bits), 2
// (motor-off ticks), 3 (size code), 4 (sectors per track), 7 (format gap), 8 (fill byte), 9 (head
// settle, ms), 10 (motor start) and 12 (data rate).
std::vector<uint8_t> DisketteBios::parameterTable() const {
  FarPointer at = machine_.vector(0x1E);
  std::vector<uint8_t> table(13);  // the extended table: maximum track and data rate after 11
  machine_.memory().read(Memory::linear(at.segment, at.offset), table.data(), table.size());
  return table;
}

// One turn at 360 rpm takes 60 s / 360 = 166,667 microseconds, and at 300 rpm 200,000.
uint64_t DisketteBios::revolutionMicroseconds(DisketteSize media) const {
  return media == DisketteSize::k1200 ? 166'667 : 200'000;
}

// The time a disk operation takes passes with interrupts enabled, as the BIOS waits
// for the controller with STI: timer ticks (and resident code behind them) run meanwhile.
void DisketteBios::wait(uint64_t microseconds) {
  bool wasEnabled = machine_.interruptsEnabled();
  machine_.enableInterrupts();
  // Slices of at most a millisecond let due interrupts run close to their time: 2500 microseconds
  // pass as 1000, 1000 and 500.
  while (microseconds > 0) {
    uint64_t step = std::min<uint64_t>(microseconds, 1000);
    machine_.spend(step);
    machine_.deliverInterrupts();
    microseconds -= step;
  }
  // The caller's interrupt flag comes back, so code that called with interrupts off does not find
  // them on afterwards.
  if (!wasEnabled) machine_.disableInterrupts();
}

// The entry of INT 13h. The result of run() goes to AH, to carry and to the status byte in the
// BIOS data area; functions 01h and 15h answer in their own way and return early.
void DisketteBios::service(Registers& regs) {
  uint8_t function = highByte(regs.ax);
  uint8_t drive = lowByte(regs.dx);
  Memory& memory = machine_.memory();
  // Reports how the previous call ended. It returns before the common ending so that asking does
  // not replace the status asked for.
  if (function == 0x01) {
    uint8_t last = bios::byte(memory, kBiosStatus);
    setHighByte(regs.ax, last);
    setFlag(regs, carryFlag, last != 0);
    return;
  }
  if (function == 0x15) {
    // The type answer is not a status: carry stays clear.
    uint8_t type = diskType(regs);
    setHighByte(regs.ax, type);
    setFlag(regs, carryFlag, false);
    bios::setByte(memory, kBiosStatus, 0);
    return;
  }
  uint8_t result;
  // The functions behind run() index drives_ with DL unchecked, so numbers from 2 up must stop
  // here. Reset is let through because it takes all drives and ignores DL.
  if (drive >= 2 && function != 0x00) {
    result = status::kBadCommand;
  } else {
    result = run(regs);
  }
  setHighByte(regs.ax, result);
  setFlag(regs, carryFlag, result != 0);
  bios::setByte(memory, kBiosStatus, result);
  if (drive < 2 && installed(drive)) {
    // Motor bookkeeping the way the BIOS keeps it for the timer interrupt.
    bios::setByte(memory, kMotorStatus, static_cast<uint8_t>(1 << drive));
    // With the standard table this is 25h, 37 ticks or about two seconds.
    bios::setByte(memory, kMotorCount, parameterTable()[2]);
  }
  // prepare() measures from here whether the motor has stopped since the last operation.
  motorIdleSince_ = machine_.now();
}

uint8_t DisketteBios::run(Registers& regs) {
  switch (highByte(regs.ax)) {
    case 0x00:  // reset: recalibrates; the change line stays as it is
      // Only the remembered head positions go back to cylinder 0; no time is charged.
      for (DriveSlot& slot : drives_) slot.cylinder = 0;
      return status::kOk;
    case 0x02:
    case 0x03:
    // Verify takes the same path as read and write, with the same checks and waits, but moves no
    // data.
    case 0x04:
      return transfer(regs, highByte(regs.ax));
    case 0x05:
      return format(regs);
    case 0x08:
      return driveParameters(regs);
    case 0x16: {
      // This query leaves the change line set, so the next transfer still reports the change.
      DriveSlot& slot = drives_[lowByte(regs.dx)];
      if (!slot.size) return status::kTimeOut;
      if (*slot.size == DisketteSize::k360 || !slot.diskette || slot.changeLine) {
        return status::kChangeLine;  // a drive without a change line always says "changed"
      }
      return status::kOk;
    }
    case 0x17:
      // With the media type functions switched off, 17h and 18h are unknown commands and format()
      // works out the medium from the parameter table instead.
      return mediaTypeFunctions_ ? setMediaForFormat(regs) : status::kBadCommand;
    case 0x18:
      return mediaTypeFunctions_ ? setMediaType(regs) : status::kBadCommand;
    default:
      return status::kBadCommand;
  }
}

// The common start of each operation that needs a diskette. The order matters: a missing drive or
// diskette times out before the change line is looked at, so the line stays set while the drive is
// empty, and a change is reported ahead of write protection.
uint8_t DisketteBios::prepare(DriveSlot& slot, bool writing) {
  if (!slot.size) {
    wait(kTimeOutMicroseconds);
    return status::kTimeOut;
  }
  std::vector<uint8_t> table = parameterTable();
  uint64_t motorOffAfter =
      static_cast<uint64_t>(table[2] * Machine::kTickMicroseconds);  // motor-off delay in ticks
  // One motor state serves both drives. The start-up wait is charged only if the motor never ran
  // or the motor-off delay has passed since the last call; with a table value of 8 it lasts one
  // second.
  if (!motorOn_ || machine_.now() - motorIdleSince_ > motorOffAfter) {
    wait(uint64_t{table[10]} * 125'000);  // motor start-up, in eighths of a second
  }
  motorOn_ = true;
  if (!slot.diskette) {
    wait(kTimeOutMicroseconds);
    return status::kTimeOut;
  }
  // A change is reported once: the first call fails with kChangeLine and a repeat of it goes
  // through. A 360 KB drive has no such line and carries on at once.
  if (slot.changeLine) {
    slot.changeLine = false;  // the step of the seek resets it now that a diskette is in
    if (*slot.size != DisketteSize::k360) return status::kChangeLine;
  }
  if (writing && (slot.writeProtected || slot.diskette->readOnlyFile)) {
    return status::kWriteProtected;
  }
  return status::kOk;
}

// The high four bits of byte 0 give the step time as 16 less their value. With DFh that is 16 - 13
// = 3 ms, so ten cylinders and 15 ms of settling take 45 ms. Staying on the cylinder costs
// nothing.
void DisketteBios::seek(DriveSlot& slot, uint8_t cylinder) {
  if (cylinder == slot.cylinder) return;
  std::vector<uint8_t> table = parameterTable();
  uint64_t stepMilliseconds = 16u - (table[0] >> 4);
  uint64_t distance =
      cylinder > slot.cylinder ? cylinder - slot.cylinder : slot.cylinder - cylinder;
  wait((distance * stepMilliseconds + table[9]) * 1000);
  slot.cylinder = cylinder;
}

// Read (02h), write (03h) and verify (04h) of sectors on one track. The count asked for is saved
// before AL is cleared, so an early error reports no sectors moved.
uint8_t DisketteBios::transfer(Registers& regs, uint8_t function) {
  DriveSlot& slot = drives_[lowByte(regs.dx)];
  uint8_t count = lowByte(regs.ax);
  setLowByte(regs.ax, 0);
  uint8_t result = prepare(slot, function == 0x03);
  if (result != 0) return result;
  if (count == 0) return status::kBadCommand;
  uint8_t cylinder = static_cast<uint8_t>(highByte(regs.cx) | ((regs.cx & 0xC0) << 2));
  uint8_t first = static_cast<uint8_t>(regs.cx & 0x3F);
  uint8_t head = highByte(regs.dx);
  Diskette& diskette = *slot.diskette;
  DisketteGeometry geometry = geometryOf(diskette.size);
  uint64_t revolution = revolutionMicroseconds(diskette.size);
  wait(revolution / 2);  // on average half a turn until the first sector comes round
  if (cylinder >= geometry.cylinders || head > 1) return status::kSectorNotFound;
  seek(slot, cylinder);
  if (slot.badTracks.count({cylinder, head})) return status::kAddressMarkNotFound;
  const std::vector<AddressField>& track = diskette.tracks[size_t{cylinder} * 2 + head];
  // After a change of density a track has no address fields until it is formatted itself.
  if (track.empty()) return status::kAddressMarkNotFound;
  // The byte offset of the track in the image: on 1.44 MB, cylinder 1, head 0 is (1 * 2 + 0) * 18
  // * 512 = 18,432.
  uint32_t trackStart = (uint32_t{cylinder} * 2 + head) * geometry.sectors * kSectorBytes;
  uint32_t buffer = Memory::linear(regs.es, regs.bx);
  uint8_t done = 0;
  result = status::kOk;
  // Stops at the first sector that is not there and does not go on to the other head. Four sectors
  // from sector 17 of an 18-sector track move two, then fail with kSectorNotFound and AL = 2.
  for (; done < count; ++done) {
    uint8_t sector = static_cast<uint8_t>(first + done);
    // A sector is found by its address field, as a controller does it, so one formatted with
    // another cylinder or head number cannot be read although its bytes are in the image.
    bool found = std::any_of(track.begin(), track.end(), [&](const AddressField& field) {
      return field.cylinder == cylinder && field.head == head && field.sector == sector &&
             field.sizeCode == 2;
    });
    if (!found) {
      result = status::kSectorNotFound;
      break;
    }
    uint32_t at = trackStart + (sector - 1u) * kSectorBytes;
    uint32_t memoryAt = buffer + done * uint32_t{kSectorBytes};
    if (function == 0x02) {
      machine_.memory().write(memoryAt, &diskette.bytes[at], kSectorBytes);
    } else if (function == 0x03) {
      machine_.memory().read(memoryAt, &diskette.bytes[at], kSectorBytes);
      writeBack(diskette, at, kSectorBytes);
      // writeBack() sets this flag when the host file refuses the write. The loop ends before the
      // sector is counted in AL.
      if (diskette.readOnlyFile) {
        result = status::kWriteProtected;
        break;
      }
    }
  }
  // Charges only the part of a turn that passed under the head: nine of 18 sectors at 300 rpm take
  // 100,000 microseconds.
  wait(revolution * done / geometry.sectors);
  setLowByte(regs.ax, done);
  return result;
}

// Lays out one track from the address fields at ES:BX. Size code, sector count, gap and fill byte
// come from the parameter table, while the medium comes from an earlier 17h or 18h call, from the
// diskette itself, or, with those functions off, from the table.
uint8_t DisketteBios::format(Registers& regs) {
  DriveSlot& slot = drives_[lowByte(regs.dx)];
  uint8_t result = prepare(slot, true);
  if (result != 0) return result;
  Diskette& diskette = *slot.diskette;
  DisketteSize media = slot.formatMedia.value_or(diskette.size);
  if (!mediaTypeFunctions_) {
    std::optional<DisketteSize> described = mediaFromTable(*slot.size);
    if (!described) return status::kMediaTypeNotFound;
    media = *described;
  }
  DisketteGeometry geometry = geometryOf(media);
  uint8_t cylinder = highByte(regs.cx);
  uint8_t head = highByte(regs.dx);
  if (cylinder >= geometry.cylinders || head > 1) return status::kSectorNotFound;
  seek(slot, cylinder);
  uint64_t revolution = revolutionMicroseconds(media);
  wait(revolution + revolution / 2);  // wait for the index hole, then one turn
  if (slot.badTracks.count({cylinder, head})) return status::kSectorNotFound;
  if (media != diskette.size) {
    // Another density: what was on the diskette cannot be read any more.
    diskette.size = media;
    // All tracks lose their address fields here, so each one stays unreadable until its own format
    // call. The host file is rewritten whole because its length changes too.
    diskette.bytes.assign(geometry.bytes(), 0);
    diskette.tracks.assign(size_t{geometry.cylinders} * 2, {});
    writeWhole(diskette);
  }
  std::vector<uint8_t> table = parameterTable();
  uint8_t sizeCode = table[3], sectors = table[4], gap = table[7], fill = table[8];
  // How many sectors fit with the gap asked for. On 1.44 MB with gap 6Ch: (12500 - 146) / (512 +
  // 62 + 108) = 18. A larger gap or a table asking for more sectors cannot exceed this.
  uint32_t fits = (trackCapacity(media) - kTrackOverhead) / (kSectorBytes + kSectorOverhead + gap);
  uint32_t laid = std::min<uint32_t>(sectors, fits);
  std::vector<AddressField> track;
  uint32_t trackStart = (uint32_t{cylinder} * 2 + head) * geometry.sectors * kSectorBytes;
  uint32_t fields = Memory::linear(regs.es, regs.bx);
  for (uint32_t i = 0; i < laid; ++i) {
    AddressField field;
    // Each entry is four bytes: cylinder, head, sector and size code, in the order of
    // AddressField.
    machine_.memory().read(fields + 4 * i, &field, 4);
    // An image holds 512-byte sectors numbered 1 to the format's sectors per track.
    bool storable = sizeCode == 2 && field.sizeCode == 2 && field.sector >= 1 &&
                    field.sector <= geometry.sectors;
    bool twice = std::any_of(track.begin(), track.end(),
                             [&](const AddressField& f) { return f.sector == field.sector; });
    // A field left out is no error for the caller; reading that sector later gives
    // kSectorNotFound. Of two fields with the same number the first counts.
    if (!storable || twice) continue;
    track.push_back(field);
    std::fill_n(diskette.bytes.begin() + trackStart + (field.sector - 1u) * kSectorBytes,
                kSectorBytes, fill);
  }
  diskette.tracks[size_t{cylinder} * 2 + head] = std::move(track);
  writeBack(diskette, trackStart, uint32_t{geometry.sectors} * kSectorBytes);
  // The format of the diskette may be another now, so a device must drop the geometry it
  // remembers.
  ++slot.serial;
  return diskette.readOnlyFile ? status::kWriteProtected : status::kOk;
}

// The registers are cleared first, so for a missing drive the caller gets success with nothing but
// the number of drives in DL.
uint8_t DisketteBios::driveParameters(Registers& regs) {
  DriveSlot& slot = drives_[lowByte(regs.dx)];
  uint8_t count = static_cast<uint8_t>((drives_[0].size ? 1 : 0) + (drives_[1].size ? 1 : 0));
  regs.ax = 0;
  regs.bx = 0;
  regs.cx = 0;
  regs.dx = count;
  regs.es = 0;
  regs.di = 0;
  if (!slot.size) return status::kOk;  // no drive: no geometry
  DisketteGeometry geometry = geometryOf(*slot.size);
  regs.bx = biosDriveType(*slot.size);
  // CH holds the highest cylinder number, not the count, and CL the sectors per track: 80
  // cylinders of 18 sectors give 4F12h. DH below is the highest head in the same way.
  regs.cx = static_cast<uint16_t>(((geometry.cylinders - 1) << 8) | geometry.sectors);
  setHighByte(regs.dx, 1);
  regs.es = Machine::kRomSegment;
  regs.di = mediaTableOffset(*slot.size);
  return status::kOk;
}

// Returns 0 for no drive, 1 for a diskette drive without a change line, 2 for one with it and 3
// for the fixed disk. Only the fixed disk changes CX:DX, to its sector count: 1440 sectors give CX
// = 0 and DX = 05A0h.
uint8_t DisketteBios::diskType(Registers& regs) {
  uint8_t drive = lowByte(regs.dx);
  if (drive >= 0x80) {
    if (drive != 0x80 || fixedDiskSectors_ == 0) return 0;
    regs.cx = static_cast<uint16_t>(fixedDiskSectors_ >> 16);
    regs.dx = static_cast<uint16_t>(fixedDiskSectors_);
    return 3;
  }
  if (!installed(drive)) return 0;
  return *drives_[drive].size == DisketteSize::k360 ? 1 : 2;
}

uint8_t DisketteBios::setMediaForFormat(Registers& regs) {
  DriveSlot& slot = drives_[lowByte(regs.dx)];
  uint8_t type = lowByte(regs.ax);
  if (type < 1 || type > 4) return status::kBadCommand;
  uint8_t result = prepare(slot, false);
  // Only a time-out ends the call. A pending change is used up by prepare() and passed over, so
  // the format that follows does not fail on it. Past this line the slot has a size and a
  // diskette.
  if (result == status::kTimeOut) return result;
  struct Choice {
    uint8_t type;
    DisketteSize drive, media;
  };
  // Type 4 stands for 720 KB media in either drive that takes them, so drive and type must both
  // match.
  constexpr Choice kChoices[] = {
      {1, DisketteSize::k360, DisketteSize::k360},   {2, DisketteSize::k1200, DisketteSize::k360},
      {3, DisketteSize::k1200, DisketteSize::k1200}, {4, DisketteSize::k720, DisketteSize::k720},
      {4, DisketteSize::k1440, DisketteSize::k720},
  };
  for (const Choice& choice : kChoices) {
    if (choice.type == type && choice.drive == *slot.size) {
      // Remembered until a diskette is inserted or removed, or another type is set.
      slot.formatMedia = choice.media;
      return status::kOk;
    }
  }
  return status::kMediaTypeNotFound;
}

uint8_t DisketteBios::setMediaType(Registers& regs) {
  DriveSlot& slot = drives_[lowByte(regs.dx)];
  uint8_t result = prepare(slot, false);
  if (result == status::kTimeOut) return result;
  // CH and the top two bits of CL hold the highest cylinder number, hence the one added: CH = 79
  // and CL = 18 ask for 80 cylinders of 18 sectors, which is 1.44 MB.
  unsigned cylinders = (highByte(regs.cx) | ((regs.cx & 0xC0) << 2)) + 1u;
  unsigned sectors = regs.cx & 0x3F;
  for (DisketteSize media :
       {DisketteSize::k360, DisketteSize::k720, DisketteSize::k1200, DisketteSize::k1440}) {
    DisketteGeometry geometry = geometryOf(media);
    if (geometry.cylinders == cylinders && geometry.sectors == sectors &&
        driveAccepts(*slot.size, media)) {
      slot.formatMedia = media;
      // ES:DI returns the ROM table for this medium. Vector 1Eh is left alone, so format() uses
      // the table only once the caller has pointed the vector at it.
      regs.es = Machine::kRomSegment;
      regs.di = mediaTableOffset(media);
      return status::kOk;
    }
  }
  return status::kMediaTypeNotFound;
}

// Finds the medium by sectors per track among those the drive accepts; this also separates 360 KB
// from 720 KB, which both have nine sectors.
std::optional<DisketteSize> DisketteBios::mediaFromTable(DisketteSize drive) const {
  std::vector<uint8_t> table = parameterTable();
  bool twoDensities = drive == DisketteSize::k1200 || drive == DisketteSize::k1440;
  for (DisketteSize media :
       {DisketteSize::k360, DisketteSize::k720, DisketteSize::k1200, DisketteSize::k1440}) {
    if (!driveAccepts(drive, media) || geometryOf(media).sectors != table[4]) continue;
    // Rate codes: 0 is 500 kbit/s, 1 is 300 and 2 is 250. A 360 KB diskette needs 300 in a 1.2 MB
    // drive because that drive turns faster. Drives with a single density skip the comparison.
    uint8_t rate = media == DisketteSize::k1200 || media == DisketteSize::k1440 ? 0
                   : drive == DisketteSize::k1200                               ? 1
                                                                                : 2;
    if (twoDensities && table[12] != rate) continue;
    return media;
  }
  return std::nullopt;
}

void DisketteBios::writeBack(const Diskette& diskette, uint32_t offset, uint32_t length) {
  if (diskette.readOnlyFile) return;
  // Opened for reading as well as writing, since writing alone would truncate the image to
  // nothing.
  std::fstream file(diskette.path, std::ios::binary | std::ios::in | std::ios::out);
  if (file) {
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(&diskette.bytes[offset]), length);
    file.flush();
  }
  // Catches a failed open as well as a failed write or flush, as both leave the stream in error.
  if (!file) {
    // The host file went away or became read-only: the diskette is protected from now on.
    const_cast<Diskette&>(diskette).readOnlyFile = true;
  }
}

// Truncates on purpose: going from 1.44 MB to 720 KB must shorten the file, or its length would no
// longer name its format at the next insertion.
void DisketteBios::writeWhole(Diskette& diskette) {
  if (diskette.readOnlyFile) return;
  std::ofstream file(diskette.path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(diskette.bytes.data()),
             static_cast<std::streamsize>(diskette.bytes.size()));
  file.flush();
  if (!file) diskette.readOnlyFile = true;
}

// DisketteDevice

DisketteDevice::DisketteDevice(Machine& machine, int drive, const DisketteBios* bios)
    : machine_(machine), drive_(drive), bios_(bios) {
  if (drive < 0 || drive > 1) throw Fault("diskette device for drive " + std::to_string(drive));
  // Starts from the present count, so a diskette already in the drive is not taken for a change.
  if (bios_) seenSerial_ = bios_->mediaSerial(drive);
}

// One sector per INT 13h call, through a buffer of its own for each drive: drive 1 uses offset
// 200h. AH counts as an error only with carry set.
uint8_t DisketteDevice::call(uint8_t function, uint8_t cylinder, uint8_t head,
                             uint8_t sectorNumber) const {
  Registers regs{};
  regs.ax = static_cast<uint16_t>((function << 8) | 1);
  regs.cx = static_cast<uint16_t>((cylinder << 8) | (sectorNumber & 0x3F));
  regs.dx = static_cast<uint16_t>((head << 8) | drive_);
  regs.es = kBufferSegment;
  regs.bx = static_cast<uint16_t>(drive_ * kSectorBytes);
  machine_.interrupt(0x13, regs);
  return platform::carrySet(regs) ? highByte(regs.ax) : 0;
}

// Finds the geometry from the boot sector's BIOS parameter block or, failing that, by probing the
// first track. Returns a BIOS status; on an error geometry_ stays empty, so the next use tries
// again.
uint8_t DisketteDevice::learnGeometry() const {
  geometry_.reset();
  uint8_t result = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    result = call(0x02, 0, 0, 1);
    // The first read after a change fails by design and clears the line, so it is repeated at once
    // without a reset and without using up an attempt.
    if (result == status::kChangeLine) {
      changeSeen_ = true;
      result = call(0x02, 0, 0, 1);
    }
    // A time-out is not tried again: an empty drive would only cost the full wait each time.
    if (result == 0 || result == status::kTimeOut) break;
    Registers reset{};
    reset.dx = static_cast<uint16_t>(drive_);
    machine_.interrupt(0x13, reset);
  }
  if (result != 0) return result;
  const uint8_t* boot = machine_.memory().at(
      Memory::linear(kBufferSegment, static_cast<uint16_t>(drive_ * kSectorBytes)), kSectorBytes);
  auto word = [&](int at) { return static_cast<uint16_t>(boot[at] | (boot[at + 1] << 8)); };
  uint16_t bytesPerSector = word(0x0B), sectors = word(0x18), heads = word(0x1A),
           total = word(0x13);
  // The block must describe one or two sides of 512-byte sectors and whole cylinders: 2880 / (18 *
  // 2) = 80. The tests for at least one sector and head come first because the later ones divide
  // by their product.
  if (bytesPerSector == kSectorBytes && sectors >= 1 && sectors <= 63 && heads >= 1 && heads <= 2 &&
      total > 0 && total % (sectors * heads) == 0 && total / (sectors * heads) <= 255) {
    geometry_ = DisketteGeometry{static_cast<uint8_t>(total / (sectors * heads)),
                                 static_cast<uint8_t>(heads), static_cast<uint8_t>(sectors)};
    return 0;
  }
  // No usable BPB: find the format from the sectors the first track has.
  Registers parameters{};
  parameters.ax = 0x0800;
  parameters.dx = static_cast<uint16_t>(drive_);
  machine_.interrupt(0x13, parameters);
  std::vector<DisketteSize> candidates;
  // The codes of biosDriveType(). The higher density comes first, because its last sector does not
  // exist on the lower one: sector 18 is found on 1.44 MB but not on 720 KB.
  switch (lowByte(parameters.bx)) {
    case 4:
      candidates = {DisketteSize::k1440, DisketteSize::k720};
      break;
    case 2:
      candidates = {DisketteSize::k1200, DisketteSize::k360};
      break;
    case 3:
      candidates = {DisketteSize::k720};
      break;
    default:
      candidates = {DisketteSize::k360};
      break;
  }
  for (DisketteSize size : candidates) {
    DisketteGeometry geometry = geometryOf(size);
    // The last candidate is taken even if its read fails, so geometry_ is set when this loop ends.
    if (call(0x02, 0, 0, geometry.sectors) == 0 || size == candidates.back()) {
      geometry_ = geometry;
      break;
    }
  }
  return 0;
}

// Gives 0 if the drive is empty or its first sector cannot be read.
uint32_t DisketteDevice::sectorCount() const {
  if (!geometry_) learnGeometry();
  return geometry_ ? geometry_->totalSectors() : 0;
}

uint8_t DisketteDevice::transfer(uint8_t function, uint32_t sector) const {
  if (!geometry_) {
    uint8_t result = learnGeometry();
    if (result != 0) return result;
  }
  if (sector >= geometry_->totalSectors()) return status::kSectorNotFound;
  // With 18 sectors and two heads, sector 100 is cylinder 100 / 36 = 2, head 100 / 18 % 2 = 1, and
  // sector 100 % 18 + 1 = 11, since sectors count from 1.
  uint32_t perCylinder = uint32_t{geometry_->sectors} * geometry_->heads;
  auto cylinder = static_cast<uint8_t>(sector / perCylinder);
  auto head = static_cast<uint8_t>(sector / geometry_->sectors % geometry_->heads);
  auto number = static_cast<uint8_t>(sector % geometry_->sectors + 1);
  uint8_t result = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    result = call(function, cylinder, head, number);
    if (result == status::kChangeLine) {
      changeSeen_ = true;
      result = call(function, cylinder, head, number);
    }
    // A reset helps against read errors but not against an empty drive or write protection, so
    // those end the attempts at once.
    if (result == 0 || result == status::kTimeOut || result == status::kWriteProtected) break;
    Registers reset{};
    reset.dx = static_cast<uint16_t>(drive_);
    machine_.interrupt(0x13, reset);
  }
  return result;
}

// Statuses not named here, such as kBadCommand or a change line still set after the repeat, become
// a general failure.
uint16_t DisketteDevice::dosError(uint8_t result) const {
  switch (result) {
    case 0:
      return 0;
    case status::kTimeOut:
      return dos_error::kNotReady;
    case status::kWriteProtected:
      return dos_error::kWriteProtected;
    case status::kAddressMarkNotFound:
    case status::kSectorNotFound:
      return dos_error::kSectorNotFound;
    default:
      return dos_error::kGeneralFailure;
  }
}

// The caller's buffer is filled only on success and keeps its contents after an error.
uint16_t DisketteDevice::readSector(uint32_t sector, uint8_t* buffer) {
  uint8_t result = transfer(0x02, sector);
  if (result == 0) {
    machine_.memory().read(
        Memory::linear(kBufferSegment, static_cast<uint16_t>(drive_ * kSectorBytes)), buffer,
        kSectorBytes);
  }
  return dosError(result);
}

// The data must be in the machine's buffer before transfer() runs; its repeated attempts send the
// same buffer again.
uint16_t DisketteDevice::writeSector(uint32_t sector, const uint8_t* buffer) {
  machine_.memory().write(
      Memory::linear(kBufferSegment, static_cast<uint16_t>(drive_ * kSectorBytes)), buffer,
      kSectorBytes);
  return dosError(transfer(0x03, sector));
}

// Answers once per change: both ways of noticing one are used up by asking. The remembered
// geometry goes with it, so the next transfer learns that of the new diskette.
bool DisketteDevice::mediaChanged() {
  // With the BIOS at hand its count is the whole truth; the change line met by a
  // transfer only matters without it.
  bool changed = !bios_ && changeSeen_;
  changeSeen_ = false;
  if (bios_) {
    uint32_t serial = bios_->mediaSerial(drive_);
    if (serial != seenSerial_) {
      seenSerial_ = serial;
      changed = true;
    }
  } else {
    Registers regs{};
    regs.ax = 0x1600;
    regs.dx = static_cast<uint16_t>(drive_);
    machine_.interrupt(0x13, regs);
    // Another error, such as the time-out of a missing drive, is no change. A 360 KB drive gives
    // this answer each time, so without bios_ each query there reports a change.
    if (platform::carrySet(regs) && highByte(regs.ax) == status::kChangeLine) {
      changed = true;
      learnGeometry();  // its read resets the change line
      changeSeen_ = false;
      return true;
    }
  }
  if (changed) geometry_.reset();
  return changed;
}

}  // namespace machine
