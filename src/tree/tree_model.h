// The directory tree of one drive and the small drive and path operations that
// the rest of the program calls.
//
// The tree table lives in a block obtained from DOS at start-up: tableSize + 1
// records of 12 bytes. Entry 0 stays all zero (the blank record); entries 1 to
// the entry count hold the tree in depth-first pre-order, the root first; every
// entry after the last used one is blank.
//
// TREEINFO.ZTC in the root of a fixed drive is the same sequence of records,
// entry 1 first, with no header: the number of entries is the file length divided
// by 12, and a partial record at the end is ignored.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// One directory: the blank-padded name (the root holds "X:\" and five blanks), its
// depth below the root (0 to 8) and the line flags of computeTreeLines.
struct TreeEntry {
  char name[8];
  int16_t level;
  uint16_t flags;
};
static_assert(sizeof(TreeEntry) == 12);
static_assert(offsetof(TreeEntry, level) == 8 && offsetof(TreeEntry, flags) == 10);

constexpr uint16_t treeEntryBytes = 12;
constexpr uint16_t laterSiblingFlag = 0x4000;
// Bit c-1 (c = 1 to 8): the row lies between an entry of level c and its next sibling.
constexpr uint16_t lineFlagsMask = 0x00FF;
constexpr int16_t deepestTreeLevel = 8;
constexpr uint16_t findBufferCount = 8;  // one per level of the walk, 0 to 7
constexpr uint16_t findBufferBytes = 43;
// Fields of a DOS find record.
constexpr uint16_t findAttribute = 21, findTime = 22, findDate = 24, findSize = 26, findName = 30;
constexpr uint8_t directoryAttribute = 0x10;
constexpr const char* treeCacheName = "TREEINFO.ZTC";

// The part of the program record the tree owns.
struct TreeState {
  uint16_t treeTableSegment;  // obtained from DOS at start-up: tableSize + 1 entries
  int16_t treeCacheEnabled;   // true (-1) unless "/T" was given
  common::Text treeDrive;     // letter and colon, e.g. "C:"
  int16_t currentTreeEntry;   // the selected entry (1 = the root)
  uint16_t entryCount;
  uint16_t scanCount;
  int16_t scanLevel;
  int16_t treeIncomplete;  // true (-1) once the walk met a directory the table cannot hold
  uint8_t findBuffer[findBufferCount][findBufferBytes];
  uint8_t directoryBuffer[80];  // DOS function 47h writes the current directory here
  common::Text searchPath;      // ASCIIZ patterns handed to find first
  common::Text scanPath;        // the directory the walk enters next
};

// ---- The tree table.

// Entry index (0 to tableSize) of the tree table; indexes past the table give the blank record.
TreeEntry treeEntry(uint16_t index);
void storeTreeEntry(uint16_t index, const TreeEntry& entry);
uint16_t treeEntryCount();
// A find buffer (1 to 8) as a DOS disk transfer area.
uint8_t* findBuffer(uint16_t number);
// Makes a find buffer (1 to 8) the DOS disk transfer area.
void selectFindBuffer(uint16_t number);

// Fills the tree table for treeDrive, from TREEINFO.ZTC on a fixed drive when caching
// is on and the file is sound, else by a scan (written to the cache on a fixed drive).
// The current drive and its directory are as before; after a scan of another drive
// that drive's current directory is its root.
void loadTree();
// The recursive walk of the current directory (first: the root call). A directory
// that the full table cannot hold brings the table-full message, once, and ends the
// walk; a table filled exactly brings none.
void scanTree(bool first);
// Sets the line flags of entries 1 to the entry count.
void computeTreeLines();
// The full path of an entry, ending in a backslash: X:\ for the root, X:\DOS\ ...
common::Text treePath(uint16_t index);
// The entry whose path is the current directory of treeDrive; 1 when none.
int16_t findCurrentInTree();
// Deletes X:\TREEINFO.ZTC of treeDrive when caching is on and the drive is fixed.
void deleteTreeCache();

// ---- Drive and path operations.

// The current directory of the drive (first character the letter; empty = the
// current drive) as X:\PATH, or X:\ at the root; the letter upper case.
common::Text currentDirectory(const common::Text& drive);
// Selects the drive when the path names one, drops a trailing backslash (not of a
// root) and changes directory. The program's error number: 0 on success.
uint16_t changeDirectory(const common::Text& path);
// DOS find first on path (path + "*.*" when it ends in a backslash) with the mask
// 37h, or 08h for a volume label, into find buffer 1, where the entry found stays.
bool pathExists(const common::Text& path, bool volume);

// The 1-based position of the last "\" at position 3 or later, searching from the
// end; 0 when there is none.
uint16_t lastBackslash(const common::Text& path);

// Two paths (or drives) the same, letters of either case alike.
bool samePath(const common::Text& a, const common::Text& b);

// The DOS IOCTL query whether the drive (a letter) is removable, as AX minus one:
// -1 removable, 0 fixed (also for the DOS error 1 that redirected drives give), a
// positive value for any other failure such as an invalid drive.
int16_t isRemovableDrive(char letter);

// True when the drive (a letter and colon) answers; otherwise beeps, shows
// "Drive is not ready" with the drive, waits for a key and gives false.
bool driveReady(const common::Text& drive);

}  // namespace zantu
