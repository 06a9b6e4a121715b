// Diskette formatting from the tree menu: the dialog that asks for the drive, the
// capacity and the volume label, and the formatter that lays down every track
// through the BIOS disk services (INT 13h), marks the clusters of bad tracks, and
// writes both FATs, an empty root directory and a boot sector that only says the
// diskette cannot boot.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace zantu {

// The work buffer the caller hands to formatDrive: the largest FAT (9 sectors of
// 512 bytes), the largest track address table (18 entries of 4 bytes), and the
// diskette parameter table in force while formatting (13 bytes).
constexpr uint16_t formatParameterTableAt = 4680;
constexpr uint16_t formatParameterTableBytes = 13;
constexpr uint16_t formatBufferBytes = formatParameterTableAt + formatParameterTableBytes;

// The fixed description of one capacity: the values that go into the diskette
// parameter table and the first 32 bytes of the boot sector (jump, OEM name and
// the BIOS parameter block, little-endian).
struct FormatTemplate {
  uint8_t gapLength;  // byte 7 of the diskette parameter table while formatting
  uint8_t cylinders;
  uint8_t rootSectors;  // root directory sectors
  uint8_t boot[32];

  constexpr uint16_t word(uint16_t at) const {
    return static_cast<uint16_t>(boot[at] | (boot[at + 1] << 8));
  }
  constexpr uint16_t bytesPerSector() const { return word(0x0B); }
  constexpr uint8_t sectorsPerCluster() const { return boot[0x0D]; }
  constexpr uint16_t reservedSectors() const { return word(0x0E); }
  constexpr uint8_t fatCount() const { return boot[0x10]; }
  constexpr uint16_t totalSectors() const { return word(0x13); }
  constexpr uint8_t media() const { return boot[0x15]; }
  constexpr uint16_t sectorsPerFat() const { return word(0x16); }
  constexpr uint16_t sectorsPerTrack() const { return word(0x18); }
  constexpr uint16_t heads() const { return word(0x1A); }
};
static_assert(sizeof(FormatTemplate) == 35);
static_assert(offsetof(FormatTemplate, boot) == 3);

// The template of a capacity in K (360, 720, 1200, 1440); null for any other.
const FormatTemplate* formatTemplate(uint16_t capacity);

// Drive types as driveType reports them.
constexpr uint8_t driveNone = 0, drive360 = 1, drive1200 = 2, drive720 = 3, drive1440 = 4;

// formatDrive results; any other value is the BIOS status of a failed media-type
// setting or of a failed write of the FATs, root directory or boot sector.
constexpr uint16_t formatDone = 0;
constexpr uint16_t formatBadTracksMarked = 11;  // done; some tracks above cylinder 0 marked bad
constexpr uint16_t formatWriteProtected = 3;    // cylinder 0: write protected
constexpr uint16_t formatNoDrive = 5;
constexpr uint16_t formatWrongCapacity = 7;  // the capacity does not suit the drive
constexpr uint16_t formatCylinderZeroFailed = 10;
constexpr uint16_t formatTimeOut = 0x80;  // cylinder 0: the drive did not answer

// Places in the boot sector. The extended parameter block (drive number, signature
// 29h, serial number, label, file system type) lies at 24h to 3Dh, so the short
// jump at 0 leads over it to the code at 3Eh; the message it prints follows.
constexpr uint16_t bootCodeOffset = 0x3E;
constexpr uint16_t bootMessageOffset = 0x69;
constexpr uint16_t bootMessageLength = 142;

// The drive type of BIOS drive drive (0 = A): 0 none, 1 360 KB, 2 1.2 MB, 3 720 KB,
// 4 1.44 MB, 5 or more not supported.
uint8_t driveType(uint8_t drive);

// Formats drive (0 = A) to capacity K in the formatBufferBytes at buffer. While it
// formats, vector 1Eh points at a copy of the diskette parameter table in the buffer
// with the capacity's sectors per track, format gap, last cylinder and data rate, so
// that a BIOS that cannot be told the media type (functions 17h and 18h) formats the
// capacity all the same; the vector is put back afterwards.
uint16_t formatDrive(uint8_t drive, uint16_t capacity, platform::FarPointer buffer);

// The capacity menu of a 1.2 MB (type 2) or 1.44 MB (type 4) drive: the chosen
// capacity in K, or 0 after Esc.
uint16_t chooseCapacity(uint8_t type);

// The tree menu's "Format diskette": asks for the drive, formats it and asks for a
// volume label. The tree is not reloaded.
void formatDiskette();

}  // namespace zantu
