// The read-only text viewer of the file menu ("View text file"): a window of 18
// lines over the file under the file-list cursor, scrolled by line and by page, to
// the start and the end, and sideways in steps of 36 columns.
//
// The viewer never holds more than viewBufferBytes of the file: a sliding window
// read from a 1-based file position, and a table of the start of each screen line
// in it, so a file of any size opens at once. The window's bytes live in the string
// memory of the note title cache, which is emptied before the viewer takes it.
//
// A line ends at the first CR or LF; an LF right after it belongs to the same line
// end (CR LF, LF LF, a lone CR or LF each end one line). A line with no end within
// 256 bytes of its start is cut into pieces. Every byte of the file is shown, the
// last one included.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zantu {

constexpr uint16_t viewBufferBytes = 4680;
constexpr int16_t viewLines = 18;
constexpr int16_t viewColumns = 73;
constexpr int16_t viewShiftStep = 36, viewShiftMax = 216;
// The reach of a line-end search past a line's start.
constexpr int16_t viewLineReach = 256;

// Shows the file entryFileName(currentFile) of panelDir until Esc (or until the
// read guard stops a search that cannot lay out the window). The caller redraws the
// file panel; the note title cache is left empty.
void viewTextFile();

}  // namespace zantu
