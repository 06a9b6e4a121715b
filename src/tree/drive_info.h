// The drive and directory information of the file menu ("drive/dir Info"): two
// boxes over the file panel, one for the drive (its root and volume label, the
// directories of its tree, the bytes free) and one for the listed directory (its
// path, the files listed under the current filter, their bytes and how many of them
// have a note). They stay until a key is pressed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// The decimal text of value with a comma before every group of three digits from
// the right, as long as a character stays to its left; the minus sign counts as one:
// 999, 2,048, 1,234,567, -,123.
common::Text withThousands(int32_t value);
// The same for a count that may pass 2,147,483,647 (bytes free on a large disk).
common::Text withThousandsUnsigned(uint32_t value);

// Shows both boxes, waits for a key and blanks the five message lines; the caller
// redraws the file panel.
void showDriveInfo();

}  // namespace zantu
