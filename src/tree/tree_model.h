// The directory tree of one drive and the small drive and path operations that
// the rest of the program calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// The part of the program record the tree owns.
struct TreeState {
  uint16_t treeTableSegment;  // obtained from DOS at start-up: tableSize + 1 entries
  int16_t treeCacheEnabled;   // true (-1) unless "/T" was given
};

// The 1-based position of the last "\" at position 3 or later, searching from the
// end; 0 when there is none.
uint16_t lastBackslash(const common::Text& path);

// The DOS IOCTL query whether the drive (a letter) is removable, as AX minus one:
// -1 removable, 0 fixed (also for the DOS error 1 that redirected drives give), a
// positive value for any other failure such as an invalid drive.
int16_t isRemovableDrive(char letter);

}  // namespace zantu
