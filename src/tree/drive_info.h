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
// the right: 999, 2,048, 1,234,567, 4,294,967,295.
common::Text withThousands(uint32_t value);

// Shows both boxes, waits for a key and blanks the five message lines; the caller
// redraws the file panel.
void showDriveInfo();

}  // namespace zantu
