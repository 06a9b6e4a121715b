// The file table, the filters and the sort orders of the file panel. For now:
// the ten filter slots and their file FILTERS.ZTC, and the table segments.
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
};

// Fills the filter slots: slot 0 "*", slots 1 to 9 from FILTERS.ZTC in the program's
// directory, "*" for each slot the file has no line for. A missing file gives nine "*".
void loadFilters();
// Writes slots 1 to 9 to FILTERS.ZTC (an empty slot as "*"), unless the program's
// drive is removable. Errors are not reported.
void saveFilters();

}  // namespace zantu
