// The file table, the filters and the sort orders of the file panel: reading a
// directory through DOS find first and next with the active filter, the three
// orders, the ten filter slots with their file FILTERS.ZTC, the filter line and
// the "Sort by ..." dialog.
//
// The file table lives in a block obtained from DOS at start-up: entry 0 (the blank
// template, always zero), entries 1 to 2 x tableSize, then one scratch record with
// the same layout for look-ups by name.
//
// A filter text has one of three forms: without a dot it is a DOS wildcard for the
// extension ("*" lists all); with a dot it is a list of extensions to keep
// ("BAS.EXE.COM"), or with "EXCEPT" a list to leave out ("EXCEPT.BAK.TMP"). A list
// keeps a file when "." and its extension occur in the list text, so a beginning of
// a listed extension matches too.
//
// FILTERS.ZTC lies in the program's directory and holds filter slots 1 to 9, one
// per line, each line ending in CR LF, with no header and nothing else. Slot 0 is
// never stored; it starts as "*".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

constexpr uint16_t filterSlotCount = 10;
constexpr uint16_t storedFilterSlots = 9;
constexpr const char* filterFileName = "FILTERS.ZTC";
constexpr uint16_t fileEntryBytes = 28;
constexpr char tagMark = '*';
constexpr uint8_t attrReadOnly = 0x01, attrHidden = 0x02, attrSystem = 0x04, attrArchive = 0x20;
constexpr int16_t sortName = 0, sortExtension = 1, sortDate = 2;
constexpr int16_t dataFileFilter = -1;  // currentFilter while readDirectory collects *.NTZ
constexpr uint16_t dataFileCapacity = 9;
constexpr uint16_t filterFieldWidth = 24;

// One file of the listed directory. notePos is two words because it lies at offset
// 22; use notePosition()/setNotePosition().
struct FileEntry {
  char name[8];  // blank-padded base name
  char ext[3];   // blank-padded extension, three blanks for none
  char tag;      // tagMark when tagged, 0 otherwise
  int32_t size;
  uint16_t date;  // DOS packed date
  uint16_t time;  // DOS packed time
  uint16_t attr;
  uint16_t notePos[2];  // low word first; 0 = the file has no note
  uint16_t titleSlot;   // 0 = the note's title is not cached

  uint32_t notePosition() const {
    return static_cast<uint32_t>(notePos[0]) | (static_cast<uint32_t>(notePos[1]) << 16);
  }
  void setNotePosition(uint32_t position) {
    notePos[0] = static_cast<uint16_t>(position & 0xFFFF);
    notePos[1] = static_cast<uint16_t>(position >> 16);
  }
};
static_assert(sizeof(FileEntry) == fileEntryBytes);
static_assert(offsetof(FileEntry, tag) == 11 && offsetof(FileEntry, size) == 12 &&
              offsetof(FileEntry, date) == 16 && offsetof(FileEntry, time) == 18 &&
              offsetof(FileEntry, attr) == 20 && offsetof(FileEntry, notePos) == 22 &&
              offsetof(FileEntry, titleSlot) == 26);
// Read buffer for the filter file: nine full lines of the 24-character filter field
// with their line ends fit with room to spare.
constexpr uint16_t filterFileBufferBytes = 512;

// The part of the program record the listing owns.
struct ListingState {
  common::Text filterSlots[filterSlotCount];
  int16_t currentFilter;
  int16_t sortOrder;      // 0 name, 1 extension, 2 date
  int16_t listHidden;     // boolean
  int16_t saveNewFilter;  // boolean
  // Obtained from DOS at start-up: the file table (entry 0 the blank template,
  // entries 1 to 2 x tableSize, then the scratch key) and the sort stack.
  uint16_t fileTableSegment;
  uint16_t sortStackSegment;
  uint8_t filterFileBuffer[filterFileBufferBytes];
  uint16_t fileCount;
  common::Text panelDir;    // the directory of the file panel, ending in a backslash
  common::Text searchPath;  // the ASCIIZ pattern handed to find first
};

// ---- The file table.

// Entry n (0 to 2 x tableSize, and the scratch record after them).
FileEntry fileEntry(uint16_t n);
void storeFileEntry(uint16_t n, const FileEntry& entry);
uint16_t fileCount();
// Whether entry n is tagged, and its tag set (tagMark) or cleared (0).
bool isTagged(uint16_t n);
void setTag(uint16_t n, char tag);
// The number of the scratch record.
uint16_t scratchEntry();
uint16_t fileTableCapacity();

// Reads the directory (a full path ending in a backslash) with the current filter
// into the table, unsorted; with currentFilter = dataFileFilter it fills menu items
// 1 to 9 with the directory's notes data files instead and leaves the table alone.
void readDirectory(const common::Text& directory);

// Compares two 11-byte keys byte by byte, a-z folded to A-Z, unsigned: -1, 0 or 1.
int16_t compareKeys(const char* first, const char* second);
// The keys of an entry: name + ext, and ext + name.
void nameKey(const FileEntry& entry, char (&key)[11]);
void extensionKey(const FileEntry& entry, char (&key)[11]);
// Entries 1 to fileCount in place.
void sortByName();
void sortByExtension();
void sortByDate();
// Entries 1 to fileCount in the order the listing settings choose (sortOrder).
void sortInChosenOrder();

// The file name DOS expects: name, a dot, extension (README. for a file without one).
common::Text entryFileName(uint16_t n);
// A path of up to 36 characters as it is, a longer one shortened with "..." in the
// middle for the panel's path line.
common::Text shortPath(const common::Text& path);

// The filter line on the panel's path line (Tab in the file list): non-zero when the
// directory must be read again.
int16_t filterLine();
// The "Sort by ..." dialog. reread: in, whether the caller reads the directory again
// anyway; out, also set when "List hidden files" changed.
void sortDialog(int16_t& reread);

// Fills the filter slots: slot 0 "*", slots 1 to 9 from FILTERS.ZTC in the program's
// directory, "*" for each slot the file has no line for. A missing file gives nine "*".
void loadFilters();
// Writes slots 1 to 9 to FILTERS.ZTC (an empty slot as "*"), unless the program's
// drive is removable. A file that cannot be written whole is deleted again and
// "Unable to save filters" is said.
void saveFilters();

}  // namespace zantu
