#include "tree/format.h"

#include "dos/file_io.h"
#include "files/file_commands.h"
#include "notes/note_editor.h"
#include "platform/bios_area.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "screen/field_editor.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"

namespace zantu {

namespace bios_area = platform::bios_area;

namespace {

// Boot sector bytes 0 to 31 of one capacity: the jump over the parameter blocks,
// the OEM name and the BIOS parameter block.
#define ZANTU_BOOT_START(bytesLow, bytesHigh)                                                   \
  0xEB, static_cast<uint8_t>(bootCodeOffset - 2), 0x90, 'K', 'E', 'S', 'T', 'R', 'I', 'M', 'O', \
      bytesLow, bytesHigh

constexpr FormatTemplate formatTemplates[] = {
    // 360 KB: 40 cylinders of 9 sectors, 2 sectors a cluster, media FDh.
    {0x50, 40, 7, {ZANTU_BOOT_START(0x00, 0x02),
                   2,
                   1,
                   0,
                   2,
                   112,
                   0,
                   0xD0,
                   0x02,
                   0xFD,
                   2,
                   0,
                   9,
                   0,
                   2,
                   0,
                   0,
                   0,
                   0,
                   0}},
    // 1.2 MB: 80 cylinders of 15 sectors, media F9h.
    {0x54, 80, 14, {ZANTU_BOOT_START(0x00, 0x02),
                    1,
                    1,
                    0,
                    2,
                    224,
                    0,
                    0x60,
                    0x09,
                    0xF9,
                    7,
                    0,
                    15,
                    0,
                    2,
                    0,
                    0,
                    0,
                    0,
                    0}},
    // 720 KB: 80 cylinders of 9 sectors, 2 sectors a cluster, media F9h.
    {0x50, 80, 7, {ZANTU_BOOT_START(0x00, 0x02),
                   2,
                   1,
                   0,
                   2,
                   112,
                   0,
                   0xA0,
                   0x05,
                   0xF9,
                   3,
                   0,
                   9,
                   0,
                   2,
                   0,
                   0,
                   0,
                   0,
                   0}},
    // 1.44 MB: 80 cylinders of 18 sectors, media F0h.
    {0x6C, 80, 14, {ZANTU_BOOT_START(0x00, 0x02),
                    1,
                    1,
                    0,
                    2,
                    224,
                    0,
                    0x40,
                    0x0B,
                    0xF0,
                    9,
                    0,
                    18,
                    0,
                    2,
                    0,
                    0,
                    0,
                    0,
                    0}},
};
#undef ZANTU_BOOT_START
constexpr uint16_t templateCapacities[] = {360, 1200, 720, 1440};

constexpr bool templatesAgree() {
  for (uint16_t k = 0; k < 4; ++k) {
    const FormatTemplate& t = formatTemplates[k];
    uint32_t sectors = uint32_t{t.cylinders} * t.heads() * t.sectorsPerTrack();
    if (t.totalSectors() != sectors || t.rootSectors * 512u != t.word(0x11) * 32u) return false;
    if (uint32_t{t.totalSectors()} * 512u != templateCapacities[k] * 1024u) return false;
    if (uint32_t{t.bytesPerSector()} * t.sectorsPerFat() + 4u * t.sectorsPerTrack() >
        formatBufferBytes) {
      return false;
    }
  }
  return true;
}
static_assert(templatesAgree(), "each template describes its capacity and fits the buffer");

// The code at bootCodeOffset: interrupts off while the stack is set to 0000:7C00,
// then the message at bootMessageOffset through the BIOS teletype service, a key,
// the warm-boot flag 1234h at 0000:0472h and a jump to the BIOS start at FFFF:0000.
constexpr uint8_t bootCode[] = {
    0xFA,        // cli
    0x33, 0xC0,  // xor ax, ax
    0x8E, 0xD0,  // mov ss, ax
    0xBC, 0x00,
    0x7C,        // mov sp, 7C00h
    0xFB,        // sti
    0x8E, 0xD8,  // mov ds, ax
    0xFC,        // cld
    0xBE, 0x00 + bootMessageOffset,
    0x7C,  // mov si, 7C00h + message
    0xB9, bootMessageLength,
    0x00,        // mov cx, length
    0xAC,        // next: lodsb
    0xB4, 0x0E,  // mov ah, 0Eh
    0xBB, 0x07,
    0x00,        // mov bx, 0007h
    0xCD, 0x10,  // int 10h
    0xE2, 0xF6,  // loop next
    0x32, 0xE4,  // xor ah, ah
    0xCD, 0x16,  // int 16h
    0xC7, 0x06,
    0x72, 0x04,
    0x34, 0x12,  // mov word [0472h], 1234h
    0xEA, 0x00,
    0x00, 0xFF,
    0xFF,  // jmp far FFFF:0000
};
static_assert(sizeof(bootCode) == 43);
static_assert(bootCodeOffset + sizeof(bootCode) == bootMessageOffset);

// Starts on a fresh line; 11h D9h show as an Enter-key symbol.
constexpr char bootMessage[] =
    "\r\n"
    "You cannot boot from this disk; it does\r\n"
    "not contain the DOS system files.\r\n"
    "Replace or remove the diskette and \r\n"
    "press Enter \x11\xD9 to reboot.\r\n";
static_assert(sizeof(bootMessage) - 1 == bootMessageLength);

// The extended parameter block, at 24h: drive 0, signature, serial at 27h, the label
// at 2Bh (kept equal to the root directory's label by DOS) and the type at 36h.
constexpr uint16_t bootDriveNumber = 0x24, bootSignature = 0x26, bootSerial = 0x27,
                   bootLabel = 0x2B, bootFileSystem = 0x36;
constexpr const char* bootNoLabel = "NO NAME    ";
constexpr const char* bootFat12 = "FAT12   ";

constexpr uint16_t sectorBytes = 512;
constexpr uint8_t sizeCode512 = 2;
constexpr uint16_t badCluster = 0xFF7;
constexpr uint8_t statusBadCommand = 0x01;
// Places in the diskette parameter table; the last two are those of the extended table.
constexpr uint8_t tableSectorsPerTrack = 4, tableGapLength = 7, tableLastTrack = 11,
                  tableDataRate = 12;

// What the dialog shows.
constexpr const char* driveQuestion = "Type drive letter to FORMAT: ";
constexpr const char* fixedRefused = "Unable to format fixed disk";
constexpr const char* notRecognized = "DRIVE NOT RECOGNIZED";
constexpr const char* formattingDrive = "Formatting drive: ";
constexpr const char* pleaseWait = "PLEASE WAIT";
constexpr const char* formatFailed = "Format was unsuccessful";
constexpr const char* failedHint1 = "Make sure that diskette is ready before";
constexpr const char* failedHint2 = "attempting format again";
constexpr const char* labelQuestion = "Enter volume label for diskette";
constexpr const char* labelFailed = "Unable to write volume label";
constexpr const char* capacityTitle = "Select capacity to format diskette";
constexpr const char* capacity1200 = " 1.2 M  ";
constexpr const char* capacity360 = " 360 K  ";
constexpr const char* capacity1440 = " 1.44 M ";
constexpr const char* capacity720 = "  720 K ";

constexpr int16_t promptRow = 15;  // line 3 of the message box
constexpr int16_t letterCol = 43;  // just after the drive question
constexpr int16_t labelCol = 14;
constexpr int16_t labelWidth = 11;
constexpr BoxSpec capacityBox{9, 20, 40, 4, 1};
constexpr BoxSpec capacityMenu{11, 32, 0, 2, 1};
constexpr uint8_t hiddenCursor = 0x20;

// The work buffer is the title cache's string memory, emptied first.
static_assert(titlePoolBytes >= formatBufferBytes);

// One format in progress: the drive, its template, the buffer, and where the next
// writeSectors call goes on.
struct Job {
  uint8_t drive;
  uint8_t type;
  uint16_t capacity;
  const FormatTemplate* t;
  platform::FarPointer buffer;
  uint16_t fatBytes;  // the FAT image; the address table follows it
  uint8_t cylinder, head, sector;
  uint16_t result;
};

// INT 13h: 0 on success, otherwise the status (never 0).
uint8_t diskCall(platform::Registers& regs) {
  platform::interrupt(0x13, regs);
  if (!platform::carrySet(regs)) return 0;
  uint8_t status = platform::highByte(regs.ax);
  return status != 0 ? status : 0xFF;
}

void resetDiskettes(uint8_t drive) {
  platform::Registers regs{};
  regs.dx = drive;
  diskCall(regs);
}

void fillFar(platform::FarPointer at, uint16_t length, uint8_t value) {
  uint8_t block[64];
  for (uint8_t& b : block) b = value;
  while (length > 0) {
    uint16_t n = length < sizeof(block) ? length : static_cast<uint16_t>(sizeof(block));
    platform::copyToFar(at.segment, at.offset, block, n);
    at.offset = static_cast<uint16_t>(at.offset + n);
    length = static_cast<uint16_t>(length - n);
  }
}

platform::FarPointer advanced(platform::FarPointer at, uint16_t bytes) {
  at.offset = static_cast<uint16_t>(at.offset + bytes);
  return at;
}

// The diskette's DMA cannot cross a 64 KB boundary of physical memory: a BIOS
// refuses such a transfer (status 09h). The bytes from at up to the next boundary.
uint32_t dmaRoom(platform::FarPointer at) {
  uint32_t physical = (uint32_t{at.segment} << 4) + at.offset;
  return 0x10000 - (physical & 0xFFFF);
}

// Of the 2 x bytes at place, the half that no 64 KB boundary crosses.
platform::FarPointer dmaSafeHalf(uint8_t* place, uint16_t bytes) {
  platform::FarPointer at{platform::nearOffset(place), platform::dataSegment()};
  return dmaRoom(at) >= bytes ? at : advanced(at, bytes);
}

// Tells the BIOS the media type with function 18h, or with the older 17h where 18h
// is missing. A BIOS with neither (status 01h) formats what the parameter table
// describes, which formatDrive has set for the capacity.
uint16_t setMediaType(const Job& job) {
  platform::Registers regs{};
  regs.ax = 0x1800;
  regs.dx = job.drive;
  regs.cx = static_cast<uint16_t>(((job.t->cylinders - 1) << 8) | job.t->sectorsPerTrack());
  uint8_t status = diskCall(regs);
  if (status != statusBadCommand) return status;
  if (job.capacity == 1440) return 0;  // function 17h has no type for it
  uint8_t type = job.type;
  if (job.type == drive720) {
    type = 4;
  } else if (job.type == drive1200 && job.capacity == 1200) {
    type = 3;
  }
  regs = platform::Registers{};
  regs.ax = static_cast<uint16_t>(0x1700 | type);
  regs.dx = job.drive;
  status = diskCall(regs);
  return status == statusBadCommand ? 0 : status;
}

// Formats (function 05h) or verifies (04h) one track, up to attempts times, with a
// reset and a new media-type setting after each failure.
uint16_t trackOperation(const Job& job, uint8_t function, uint8_t cylinder, uint8_t head,
                        uint16_t attempts) {
  uint8_t sectors = static_cast<uint8_t>(job.t->sectorsPerTrack());
  constexpr uint16_t tableBytes = 4 * 18;
  uint8_t spare[2 * tableBytes] = {};
  platform::FarPointer table = advanced(job.buffer, job.fatBytes);
  if (dmaRoom(table) < tableBytes) table = dmaSafeHalf(spare, tableBytes);
  // A verify moves no memory, but the BIOS checks the sectors' bytes from ES:BX
  // against the boundary too: it gets the next boundary itself when they cross.
  platform::FarPointer checked = table;
  if (function == 0x04 && dmaRoom(table) < uint32_t{sectors} * sectorBytes) {
    uint32_t next = (uint32_t{table.segment} << 4) + table.offset + dmaRoom(table);
    checked = {0, static_cast<uint16_t>(next >> 4)};
  }
  for (uint8_t s = 1; s <= sectors; ++s) {
    uint8_t field[4] = {cylinder, head, s, sizeCode512};
    platform::copyToFar(table.segment, static_cast<uint16_t>(table.offset + 4 * (s - 1)), field, 4);
  }
  uint16_t status = 0;
  for (uint16_t attempt = 1; attempt <= attempts; ++attempt) {
    platform::Registers regs{};
    regs.ax = static_cast<uint16_t>((function << 8) | sectors);
    regs.cx = static_cast<uint16_t>((cylinder << 8) | 1);
    regs.dx = static_cast<uint16_t>((head << 8) | job.drive);
    regs.es = checked.segment;
    regs.bx = checked.offset;
    status = diskCall(regs);
    if (status == 0) return 0;
    resetDiskettes(job.drive);
    uint16_t media = setMediaType(job);
    if (media != 0) return media;
  }
  return status;
}

uint16_t formatTrack(const Job& job, uint8_t cylinder, uint8_t head, uint16_t attempts) {
  return trackOperation(job, 0x05, cylinder, head, attempts);
}

uint16_t verifyTrack(const Job& job, uint8_t cylinder, uint8_t head, uint16_t attempts) {
  return trackOperation(job, 0x04, cylinder, head, attempts);
}

// Marks the clusters that hold any sector of the track as bad in the FAT image.
// Clusters past the last one of the diskette are left alone.
void markBadTrack(Job& job, uint8_t cylinder, uint8_t head) {
  job.result = formatBadTracksMarked;
  const FormatTemplate& t = *job.t;
  uint16_t firstLogical = static_cast<uint16_t>((2 * cylinder + head) * t.sectorsPerTrack());
  uint16_t firstData =
      static_cast<uint16_t>(t.sectorsPerFat() * t.fatCount() + t.reservedSectors() + t.rootSectors);
  uint16_t first = static_cast<uint16_t>((firstLogical - firstData) / t.sectorsPerCluster() + 2);
  uint16_t count = static_cast<uint16_t>((t.sectorsPerTrack() + 1) / t.sectorsPerCluster());
  uint16_t last = static_cast<uint16_t>((t.totalSectors() - firstData) / t.sectorsPerCluster() + 1);
  for (uint16_t n = first; n < first + count && n <= last; ++n) {
    uint16_t at = static_cast<uint16_t>(job.buffer.offset + n * 3 / 2);
    uint16_t word = platform::peekWord(job.buffer.segment, at);
    word = static_cast<uint16_t>(word | ((n & 1) ? badCluster << 4 : badCluster));
    platform::pokeWord(job.buffer.segment, at, word);
  }
}

// Writes count sectors from data on, track by track, from the job's position on;
// the position afterwards is where the next call continues.
// A run that would cross a 64 KB boundary stops before it; a sector across one
// goes through a copy that does not cross.
uint16_t writeSectors(Job& job, uint16_t count, platform::FarPointer data) {
  uint8_t sectors = static_cast<uint8_t>(job.t->sectorsPerTrack());
  uint8_t spare[2 * sectorBytes] = {};
  while (count > 0) {
    uint16_t room = static_cast<uint16_t>(sectors - job.sector + 1);
    uint16_t n = count < room ? count : room;
    uint32_t before = dmaRoom(data) / sectorBytes;
    if (before < n) n = before > 0 ? static_cast<uint16_t>(before) : 1;
    platform::FarPointer from = data;
    if (before == 0) {
      from = dmaSafeHalf(spare, sectorBytes);
      platform::copyFarToFar(from.segment, from.offset, data.segment, data.offset, sectorBytes);
    }
    platform::Registers regs{};
    regs.ax = static_cast<uint16_t>(0x0300 | n);
    regs.cx = static_cast<uint16_t>((job.cylinder << 8) | job.sector);
    regs.dx = static_cast<uint16_t>((job.head << 8) | job.drive);
    regs.es = from.segment;
    regs.bx = from.offset;
    uint8_t status = diskCall(regs);
    if (status != 0) return status;
    count = static_cast<uint16_t>(count - n);
    data = advanced(data, static_cast<uint16_t>(n * sectorBytes));
    job.sector = static_cast<uint8_t>(job.sector + n);
    if (job.sector > sectors) {
      job.sector = 1;
      if (++job.head >= job.t->heads()) {
        job.head = 0;
        ++job.cylinder;
      }
    }
  }
  return 0;
}

// A serial number from the BIOS tick count (read from the data area, so the
// midnight flag of the clock service stays DOS's).
uint32_t serialNumber() {
  uint16_t low = platform::peekWord(bios_area::segment, bios_area::tickCount);
  uint16_t high = platform::peekWord(bios_area::segment, bios_area::tickCount + 2);
  return (uint32_t{static_cast<uint16_t>(high + low)} << 16) | static_cast<uint16_t>(low ^ 0x5A4B);
}

void buildBootSector(const Job& job) {
  platform::FarPointer b = job.buffer;
  fillFar(b, sectorBytes, 0);
  platform::copyToFar(b.segment, b.offset, job.t->boot, sizeof(job.t->boot));
  platform::pokeByte(b.segment, static_cast<uint16_t>(b.offset + bootDriveNumber), 0);
  platform::pokeByte(b.segment, static_cast<uint16_t>(b.offset + bootSignature), 0x29);
  uint32_t serial = serialNumber();
  platform::pokeWord(b.segment, static_cast<uint16_t>(b.offset + bootSerial),
                     static_cast<uint16_t>(serial));
  platform::pokeWord(b.segment, static_cast<uint16_t>(b.offset + bootSerial + 2),
                     static_cast<uint16_t>(serial >> 16));
  platform::copyToFar(b.segment, static_cast<uint16_t>(b.offset + bootLabel), bootNoLabel, 11);
  platform::copyToFar(b.segment, static_cast<uint16_t>(b.offset + bootFileSystem), bootFat12, 8);
  platform::copyToFar(b.segment, static_cast<uint16_t>(b.offset + bootCodeOffset), bootCode,
                      sizeof(bootCode));
  platform::copyToFar(b.segment, static_cast<uint16_t>(b.offset + bootMessageOffset), bootMessage,
                      bootMessageLength);
  platform::pokeByte(b.segment, static_cast<uint16_t>(b.offset + 0x1FE), 0x55);
  platform::pokeByte(b.segment, static_cast<uint16_t>(b.offset + 0x1FF), 0xAA);
}

// Everything between setting and restoring the parameter table.
uint16_t formatWithTable(Job& job) {
  resetDiskettes(job.drive);
  if (uint16_t media = setMediaType(job)) return media;
  fillFar(job.buffer, job.fatBytes, 0);

  // Cylinder 0 holds the boot sector, the FATs and the root directory: it must be good.
  for (uint8_t head = 0; head < 2; ++head) {
    uint16_t status = formatTrack(job, 0, head, 5);
    if (status == 0) status = verifyTrack(job, 0, head, 5);
    if (status != 0) {
      return status == formatWriteProtected || status == formatTimeOut ? status
                                                                       : formatCylinderZeroFailed;
    }
  }
  for (uint8_t cylinder = 1; cylinder < job.t->cylinders; ++cylinder) {
    for (uint8_t head = 0; head < 2; ++head) {
      uint16_t status = formatTrack(job, cylinder, head, 3);
      if (status == 0) status = verifyTrack(job, cylinder, head, 3);
      if (status != 0) markBadTrack(job, cylinder, head);
    }
  }

  // Both FATs from sector 2 on, then the empty root directory.
  platform::pokeByte(job.buffer.segment, job.buffer.offset, job.t->media());
  platform::pokeByte(job.buffer.segment, static_cast<uint16_t>(job.buffer.offset + 1), 0xFF);
  platform::pokeByte(job.buffer.segment, static_cast<uint16_t>(job.buffer.offset + 2), 0xFF);
  job.cylinder = 0;
  job.head = 0;
  job.sector = 2;
  for (uint8_t copy = 0; copy < job.t->fatCount(); ++copy) {
    if (uint16_t status = writeSectors(job, job.t->sectorsPerFat(), job.buffer)) return status;
  }
  fillFar(job.buffer, sectorBytes, 0);
  for (uint8_t s = 0; s < job.t->rootSectors; ++s) {
    if (uint16_t status = writeSectors(job, 1, job.buffer)) return status;
  }

  buildBootSector(job);
  job.cylinder = 0;
  job.head = 0;
  job.sector = 1;
  if (uint16_t status = writeSectors(job, 1, job.buffer)) return status;
  return job.result;
}

void report(uint16_t line, const char* text) {
  beep();
  setMessageLine(line, text);
  messageBox(-1);
}

// Where the label's boot sector is read and written: the buffer's second sector, or
// its third when a 64 KB boundary crosses the second.
platform::FarPointer bootSectorPlace(platform::FarPointer buffer) {
  platform::FarPointer second = advanced(buffer, sectorBytes);
  return dmaRoom(second) >= sectorBytes ? second : advanced(second, sectorBytes);
}

// Reads (function 02h) or writes (03h) the boot sector at place, with the retries of
// a diskette just spun up; the BIOS status.
uint8_t bootSectorCall(uint8_t drive, uint8_t function, platform::FarPointer place) {
  uint8_t status = 0;
  for (uint16_t attempt = 0; attempt < 3; ++attempt) {
    platform::Registers regs{};
    regs.ax = static_cast<uint16_t>((function << 8) | 1);
    regs.cx = 1;
    regs.dx = drive;
    regs.es = place.segment;
    regs.bx = place.offset;
    status = diskCall(regs);
    if (status == 0) break;
    resetDiskettes(drive);
  }
  return status;
}

// Puts the label (11 bytes, blank-padded) into the boot sector's label field.
uint8_t writeBootLabel(uint8_t drive, const uint8_t* label, platform::FarPointer buffer) {
  platform::FarPointer place = bootSectorPlace(buffer);
  if (uint8_t status = bootSectorCall(drive, 0x02, place)) return status;
  platform::copyToFar(place.segment, static_cast<uint16_t>(place.offset + bootLabel), label, 11);
  return bootSectorCall(drive, 0x03, place);
}

// Writes the label as the root directory's volume label entry through DOS (an
// extended FCB with attribute 08h, created with function 16h) and into the boot
// sector, so that both say the same. The boot sector goes first: when DOS then
// cannot write the entry, it gets "NO NAME" back, and the failure is said.
void writeVolumeLabel(char letter, const common::Text& label, platform::FarPointer buffer) {
  uint8_t* fcb = static_cast<uint8_t*>(platform::nearPointer(buffer.offset));
  for (uint16_t i = 0; i < 44; ++i) fcb[i] = 0;
  fcb[0] = 0xFF;
  fcb[6] = 0x08;
  fcb[7] = static_cast<uint8_t>(letter - 64);
  for (uint16_t i = 0; i < 11; ++i) {
    fcb[8 + i] = i < label.length() ? static_cast<uint8_t>(label[i]) : ' ';
  }
  uint8_t drive = static_cast<uint8_t>(letter - 'A');
  // A disk the BIOS cannot write is one the session's handler reports as not ready.
  setErrorNumber(errorDriveNotReady);
  bool written = writeBootLabel(drive, fcb + 8, buffer) == 0;
  if (written) {
    clearErrorNumber();
    platform::Registers regs = dosRegisters(0x16);
    regs.dx = buffer.offset;
    platform::interrupt(0x21, regs);
    written = platform::lowByte(regs.ax) == 0;
    if (!written) {
      uint16_t error = errorNumber();
      writeBootLabel(drive, reinterpret_cast<const uint8_t*>(bootNoLabel), buffer);
      setErrorNumber(error);
    }
  }
  if (!written) failureBox(errorText(errorNumber()), labelFailed, false);
}

}  // namespace

const FormatTemplate* formatTemplate(uint16_t capacity) {
  for (uint16_t k = 0; k < 4; ++k) {
    if (templateCapacities[k] == capacity) return &formatTemplates[k];
  }
  return nullptr;
}

uint8_t driveType(uint8_t drive) {
  platform::Registers regs{};
  regs.ax = 0x0800;
  regs.dx = drive;
  if (diskCall(regs) == 0) {
    if (regs.cx == 0) return driveNone;
    uint8_t type = static_cast<uint8_t>(platform::lowByte(regs.ax) + platform::lowByte(regs.bx));
    if (type != 0) return type;
    switch (regs.cx) {
      case 0x4F24:
        return 5;
      case 0x4F12:
        return drive1440;
      case 0x4F09:
        return drive720;
      case 0x4F0F:
        return drive1200;
      default:
        return drive360;
    }
  }
  regs = platform::Registers{};
  regs.ax = 0x1500;
  regs.dx = drive;
  if (diskCall(regs) != 0) return drive360;
  return platform::highByte(regs.ax);
}

uint16_t formatDrive(uint8_t drive, uint16_t capacity, platform::FarPointer buffer) {
  Job job{};
  job.drive = drive;
  job.capacity = capacity;
  job.buffer = buffer;
  job.type = driveType(drive);
  if (job.type == driveNone) return formatNoDrive;
  bool suits = false;
  switch (job.type) {
    case drive360:
      suits = capacity == 360;
      break;
    case drive1200:
      suits = capacity == 1200 || capacity == 360;
      break;
    case drive720:
      suits = capacity == 720;
      break;
    default:
      suits = capacity == 1440 || capacity == 720;
      break;
  }
  if (!suits) return formatWrongCapacity;
  job.t = formatTemplate(capacity);
  job.fatBytes = static_cast<uint16_t>(job.t->bytesPerSector() * job.t->sectorsPerFat());

  // The BIOS's own table stays as it is: the format runs on a copy in the buffer.
  platform::FarPointer saved = platform::readVector(0x1E);
  platform::FarPointer table = advanced(buffer, formatParameterTableAt);
  uint8_t bytes[formatParameterTableBytes];
  platform::copyFromFar(bytes, saved.segment, saved.offset, tableLastTrack);  // the 11 of IBM's
  bytes[tableSectorsPerTrack] = static_cast<uint8_t>(job.t->sectorsPerTrack());
  bytes[tableGapLength] = job.t->gapLength;
  bytes[tableLastTrack] = static_cast<uint8_t>(job.t->cylinders - 1);
  // 500 kbit/s for the high densities, 300 for 360 KB in a 1.2 MB drive, else 250.
  bytes[tableDataRate] = job.t->sectorsPerTrack() > 9 ? 0 : job.type == drive1200 ? 1 : 2;
  platform::copyToFar(table.segment, table.offset, bytes, sizeof(bytes));
  platform::writeVector(0x1E, table);
  uint16_t result = formatWithTable(job);
  platform::writeVector(0x1E, saved);
  return result;
}

uint16_t chooseCapacity(uint8_t type) {
  drawBox(capacityBox);
  putText(capacityTitle, 10, 22, normalAttr());
  bool big = type == drive1200;
  menuItem(1).assign(big ? capacity1200 : capacity1440);
  menuItem(2).assign(big ? capacity360 : capacity720);
  boxSpec() = capacityMenu;
  int16_t key = menuPlain;
  int16_t item = runMenu(key);
  if (item == 1) return big ? 1200 : 1440;
  if (item == 2) return big ? 360 : 720;
  return 0;
}

void formatDiskette() {
  setMessageLine(3, driveQuestion);
  messageBox(0);
  setTypingCursor(true, cursorBottomLine());
  placeCursor(promptRow, letterCol);
  int16_t key = getKey(0);
  setCursorShape(hiddenCursor, 0);
  if (key == keyEsc) return;
  // Only a letter can name a drive; anything else is no removable drive either.
  char letter = key >= 'a' && key <= 'z'   ? static_cast<char>(key - 32)
                : key >= 'A' && key <= 'Z' ? static_cast<char>(key)
                                           : '?';
  char echo[2] = {letter, 0};
  putText(echo, promptRow, letterCol, inverseAttr());
  if (letter == '?' || isRemovableDrive(letter) != -1) {
    report(3, fixedRefused);
    return;
  }

  uint8_t drive = static_cast<uint8_t>(letter - 'A');
  uint8_t type = driveType(drive);
  uint16_t capacity = 0;
  switch (type) {
    case drive360:
      capacity = 360;
      break;
    case drive720:
      capacity = 720;
      break;
    case drive1200:
    case drive1440:
      capacity = chooseCapacity(type);
      break;
    default:
      report(3, notRecognized);
      return;
  }
  if (capacity == 0) return;

  char* pool = borrowTitlePool();
  platform::FarPointer buffer{platform::nearOffset(pool), platform::dataSegment()};

  common::Text line(formattingDrive);
  line.append(letter);
  setMessageLine(2, line);
  setMessageLine(4, pleaseWait);
  messageBox(0);
  uint16_t result = formatDrive(drive, capacity, buffer);
  if (result != formatDone && result != formatBadTracksMarked) {
    beep();
    setMessageLine(2, formatFailed);
    setMessageLine(4, failedHint1);
    setMessageLine(5, failedHint2);
    messageBox(-1);
    setCursorShape(hiddenCursor, 0);
    return;
  }

  setMessageLine(1, labelQuestion);
  setMessageLine(5, textLine(lineConfirm));
  messageBox(0);
  common::Text label;
  int16_t width = labelWidth;
  key = editField(label, promptRow, labelCol, width, normalAttr());
  while (label.length() > 0 && label[static_cast<uint16_t>(label.length() - 1)] == ' ') {
    label.truncate(static_cast<uint16_t>(label.length() - 1));
  }
  if (key == keyEnter && !label.empty()) writeVolumeLabel(letter, label, buffer);
  setCursorShape(hiddenCursor, 0);
}

}  // namespace zantu
