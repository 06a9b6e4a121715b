#include "tree/viewer.h"

#include "common/text.h"
#include "dos/file_io.h"
#include "files/browser.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "notes/note_editor.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "resident/startup.h"
#include "screen/input.h"
#include "screen/screen.h"

namespace zantu {

namespace {

constexpr const char* titlePrefix = " VIEW: ";
constexpr const char* unableToView = "Unable to view ";

constexpr BoxSpec viewBox{5, 1, 76, viewLines, 1};
constexpr int16_t firstTextRow = 6, textCol = 3;
constexpr int16_t titleRow = 5, titleCentre = 38, titleMinCol = 3;
// The title stays inside the box's top border (columns 3 to 75).
constexpr uint16_t titleMaxLength = 73;
constexpr int16_t vBarCol = 76, vBarTop = 6, vBarBottom = 23, vBarSpan = 17;
constexpr int16_t hBarRow = 24, hBarCol = 62, hBarCells = 13, hBarRightCol = 74;
// A line longer than the shift plus this many bytes shows the right mark.
constexpr int16_t hBarRightReach = 71;
constexpr int16_t hBarThumbStep = 18;
constexpr char shadeLight = '\xB1', shadeDark = '\xB2';
constexpr char arrowUp = '\x1E', arrowDown = '\x1F', arrowLeft = '\x11', arrowRight = '\x10';

// The strip of columns 1 to 9 on rows 5 to 24 that the box covers outside the file panel.
constexpr int16_t stripTopRow = 5, stripRows = 20, stripCells = 9;
constexpr uint16_t stripRowBytes = stripCells * 2;
constexpr uint16_t stripBytes = stripRowBytes * stripRows;
constexpr uint16_t screenRowBytes = 160;

// The read guard: a search stops once this many reads in a row were at one position.
constexpr int16_t guardLimit = 8;
constexpr int16_t guardFresh = -1;

constexpr uint8_t cr = 0x0D, lf = 0x0A;

// The window's bytes take the place of the note title cache's texts.
static_assert(titlePoolBytes >= viewBufferBytes,
              "the view buffer shares the title cache's string memory");
// Eighteen lines of at most 256 characters and CR LF fit in one buffer.
static_assert(viewLines * (viewLineReach + 2) <= viewBufferBytes);

// One view. Offsets into the buffer (lineStart, n) are 1-based; lineStart[20] is 0.
struct Viewer {
  int16_t handle;
  int32_t fileLength;
  int32_t bufferStart;  // file position (1-based) of the buffer's first byte
  int16_t n;            // bytes held
  bool atEnd;           // the buffer reaches the end of the file
  uint16_t lineStart[viewLines + 3];
  int16_t columnShift;
  int16_t readCount;
  int32_t lastRead;
  bool startReached;  // set by a search that reached the start of the file
  uint8_t* buffer;
};

uint8_t byteAt(const Viewer& v, int32_t k) {
  return v.buffer[k - 1];
}

bool isLineEnd(uint8_t b) {
  return b == cr || b == lf;
}

bool guardTripped(const Viewer& v) {
  return v.readCount > guardLimit;
}

// Reads the buffer from bufferStart; polls the keyboard once (Esc arms the guard).
// A buffer that reaches the end of the file holds every byte up to the last one.
void readBuffer(Viewer& v) {
  v.n = static_cast<int16_t>(viewBufferBytes);
  v.atEnd = false;
  if (v.bufferStart + static_cast<int32_t>(viewBufferBytes) > v.fileLength) {
    int32_t rest = v.fileLength - v.bufferStart + 1;
    v.n = static_cast<int16_t>(rest > 0 ? rest : 0);
    v.atEnd = true;
  }
  if (v.bufferStart == v.lastRead) {
    ++v.readCount;
  } else {
    v.readCount = guardFresh;
  }
  v.lastRead = v.bufferStart;
  if (pollKey() == keyEsc) v.readCount = guardLimit;
  if (v.n == 0) return;
  if (seekFile(v.handle, seekFromStart, v.bufferStart - 1) < 0) {
    v.n = 0;
    v.atEnd = true;
    return;
  }
  uint16_t got = readFile(v.handle, v.buffer, static_cast<uint16_t>(v.n));
  if (got < static_cast<uint16_t>(v.n)) {
    // What could not be read is not shown: the window ends where the data does.
    v.n = static_cast<int16_t>(got);
    v.atEnd = true;
  }
}

// The highest of lines 1 to 19 that has a start.
int16_t lastLine(const Viewer& v) {
  for (int16_t k = viewLines + 1; k >= 1; --k) {
    if (v.lineStart[k] != 0) return k;
  }
  return 1;
}

// Computes lineStart[i + 1] from lineStart[i], reading further into the file when
// the buffer holds no end for the line.
void nextLine(Viewer& v, int16_t i) {
  int32_t limit = v.lineStart[i] + viewLineReach;
  int32_t p = 0;
  for (;;) {
    int32_t searchEnd = limit < v.n ? limit : v.n;
    p = 0;
    for (int32_t k = v.lineStart[i]; k <= searchEnd; ++k) {
      if (isLineEnd(byteAt(v, k))) {
        p = k;
        break;
      }
    }
    if (p != 0) {
      if (p + 1 <= v.n && byteAt(v, p + 1) == lf) ++p;
      break;
    }
    if (v.n > limit) {
      p = limit;
      break;
    }
    if (v.atEnd) {
      p = v.n;
      break;
    }
    // Move the buffer so that the top line starts at its first byte.
    int32_t d = v.lineStart[1] - 1;
    v.bufferStart += d;
    readBuffer(v);
    for (int16_t k = 1; k <= i; ++k) v.lineStart[k] = static_cast<uint16_t>(v.lineStart[k] - d);
    limit -= d;
    if (guardTripped(v)) {
      p = v.lineStart[i] - 1;
      break;
    }
  }
  v.lineStart[i + 1] = static_cast<uint16_t>(p + 1);
}

// Moves the buffer back so that the line after the window ends it, lines i to the
// last following.
void moveBack(Viewer& v, int16_t i) {
  int16_t last = lastLine(v);
  int32_t end = v.lineStart[last];
  if (end > static_cast<int32_t>(viewBufferBytes)) end = viewBufferBytes;
  int32_t newStart = v.bufferStart + end - static_cast<int32_t>(viewBufferBytes);
  if (newStart < 1) newStart = 1;
  int32_t d = v.bufferStart - newStart;
  v.bufferStart = newStart;
  readBuffer(v);
  for (int16_t k = i; k <= last; ++k) v.lineStart[k] = static_cast<uint16_t>(v.lineStart[k] + d);
}

// Computes lineStart[i - 1] from lineStart[i]; sets startReached at the file's start.
void previousLine(Viewer& v, int16_t i) {
  for (;;) {
    // Past the line end of the line before (CR LF as a rule). The file's last line
    // may have no line end: then the search starts at its last byte.
    int32_t before = static_cast<int32_t>(v.lineStart[i]) - 1;
    int32_t q = before - 2;
    bool lastByte = v.atEnd && before == v.n && before >= 1;
    if (lastByte && !isLineEnd(byteAt(v, before))) q = before;
    if (q >= 1) {
      int32_t limit = q - viewLineReach;
      int32_t stop = limit < 1 ? 1 : limit;
      int32_t p = 0;
      for (int32_t k = q; k >= stop; --k) {
        if (isLineEnd(byteAt(v, k))) {
          p = k;
          break;
        }
      }
      // A line with no end within reach is cut, as going down cuts it.
      if (p == 0 && limit >= 1) p = limit;
      if (p != 0) {
        v.lineStart[i - 1] = static_cast<uint16_t>(p + 1);
        return;
      }
    }
    // No line end found before this line in the buffer: at the file's start the line
    // is the first; otherwise the buffer moves back and the search runs again.
    if (v.bufferStart == 1) {
      v.startReached = true;
      v.lineStart[i - 1] = 1;
      return;
    }
    moveBack(v, i);
    if (guardTripped(v)) break;
  }
  v.lineStart[i - 1] = v.lineStart[i];
}

void layOutDown(Viewer& v) {
  for (int16_t i = 1; i <= viewLines; ++i) {
    nextLine(v, i);
    if (guardTripped(v)) return;
  }
  v.lineStart[viewLines + 2] = 0;
}

void layOutUp(Viewer& v) {
  v.startReached = false;
  for (int16_t i = viewLines + 1; i >= 2; --i) {
    previousLine(v, i);
    if (guardTripped(v)) return;
    if (v.startReached) {
      v.lineStart[1] = 1;
      layOutDown(v);
      return;
    }
  }
  v.lineStart[viewLines + 2] = 0;
}

// True while the line after the window starts at a byte of the file.
bool canDown(const Viewer& v) {
  return v.bufferStart + v.lineStart[lastLine(v)] - 1 <= v.fileLength;
}

bool canUp(const Viewer& v) {
  return v.bufferStart + v.lineStart[1] > 2;
}

int16_t lineLength(const Viewer& v, int16_t i) {
  return static_cast<int16_t>(v.lineStart[i + 1] - v.lineStart[i]);
}

void showLines(const Viewer& v) {
  uint8_t attr = platform::lowByte(normalAttr());
  for (int16_t i = 1; i <= viewLines; ++i) {
    uint8_t cells[viewColumns * 2];
    uint16_t length = 0;
    int32_t from = static_cast<int32_t>(v.lineStart[i]) + v.columnShift;
    int32_t to = static_cast<int32_t>(v.lineStart[i + 1]) - 1;
    if (to > v.n) to = v.n;
    for (int32_t k = from; k <= to && length < viewColumns; ++k, ++length) {
      uint8_t b = byteAt(v, k);
      cells[2 * length] = b < ' ' ? ' ' : b;
      cells[2 * length + 1] = attr;
    }
    for (; length < viewColumns; ++length) {
      cells[2 * length] = ' ';
      cells[2 * length + 1] = attr;
    }
    putCells(cells, viewColumns, static_cast<int16_t>(firstTextRow + i - 1), textCol);
  }
}

// The thumb's row: the window's end within the file, over rows 6 to 23.
int16_t thumbRow(const Viewer& v) {
  uint32_t position = static_cast<uint32_t>(v.bufferStart + v.lineStart[lastLine(v)]);
  uint32_t length = static_cast<uint32_t>(v.fileLength);
  if (length == 0) return vBarTop;
  // Kept in 32 bits for files of any DOS size.
  while (length > 0x07FFFFFF) {
    length >>= 4;
    position >>= 4;
  }
  if (length == 0) length = 1;
  uint32_t row = vBarTop + position * vBarSpan / length;
  if (row == static_cast<uint32_t>(vBarTop) && canUp(v)) row = vBarTop + 1;
  if (row > static_cast<uint32_t>(vBarBottom)) row = vBarBottom;
  return static_cast<int16_t>(row);
}

void showScrollBars(const Viewer& v) {
  char cell[2] = {shadeLight, 0};
  for (int16_t row = vBarTop; row <= vBarBottom; ++row) putText(cell, row, vBarCol, brightAttr());
  cell[0] = arrowUp;
  if (canUp(v)) putText(cell, vBarTop, vBarCol, inverseAttr());
  cell[0] = arrowDown;
  if (canDown(v)) putText(cell, vBarBottom, vBarCol, inverseAttr());
  cell[0] = shadeDark;
  putText(cell, thumbRow(v), vBarCol, brightAttr());

  common::Text bar;
  bar.append(arrowLeft);
  while (bar.length() < hBarCells) bar.append(shadeLight);
  putText(bar, hBarRow, hBarCol, inverseAttr());
  for (int16_t i = 1; i <= viewLines; ++i) {
    if (lineLength(v, i) > v.columnShift + hBarRightReach) {
      cell[0] = arrowRight;
      putText(cell, hBarRow, hBarRightCol, inverseAttr());
      break;
    }
  }
  cell[0] = shadeDark;
  putText(cell, hBarRow, static_cast<int16_t>(hBarCol + v.columnShift / hBarThumbStep),
          brightAttr());
}

void display(const Viewer& v) {
  showLines(v);
  showScrollBars(v);
}

void saveStrip(uint8_t* strip) {
  for (int16_t r = 0; r < stripRows; ++r) {
    uint16_t offset = static_cast<uint16_t>((stripTopRow - 1 + r) * screenRowBytes);
    platform::copyFromFar(strip + r * stripRowBytes, outputSegment(), offset, stripRowBytes);
  }
}

void restoreStrip(const uint8_t* strip) {
  for (int16_t r = 0; r < stripRows; ++r) {
    uint16_t offset = static_cast<uint16_t>((stripTopRow - 1 + r) * screenRowBytes);
    platform::copyToFar(outputSegment(), offset, strip + r * stripRowBytes, stripRowBytes);
  }
}

void drawFrame(const common::Text& path) {
  BoxSpec& box = boxSpec();
  box = viewBox;
  drawBox(box);
  common::Text title(titlePrefix);
  title.append(path);
  title.append(' ');
  title.truncate(titleMaxLength);
  int16_t col = static_cast<int16_t>(titleCentre - title.length() / 2);
  if (col < titleMinCol) col = titleMinCol;
  putText(title, titleRow, col, brightAttr());
}

// Handles one key: true when the window changed.
bool handleKey(Viewer& v, int16_t key) {
  switch (key) {
    case keyDown:
      if (!canDown(v)) return false;
      for (int16_t k = 1; k <= viewLines; ++k) v.lineStart[k] = v.lineStart[k + 1];
      nextLine(v, viewLines);
      return true;
    case keyUp:
      if (!canUp(v)) return false;
      for (int16_t k = viewLines; k >= 1; --k) v.lineStart[k + 1] = v.lineStart[k];
      v.startReached = false;
      previousLine(v, 2);
      return true;
    case keyPgDn:
      if (!canDown(v)) return false;
      v.lineStart[1] = v.lineStart[viewLines + 1];
      layOutDown(v);
      return true;
    case keyPgUp:
      if (!canUp(v)) return false;
      v.lineStart[viewLines + 1] = v.lineStart[1];
      layOutUp(v);
      return true;
    case keyHome:
      if (!canUp(v)) return false;
      v.bufferStart = 1;
      v.lineStart[1] = 1;
      readBuffer(v);
      layOutDown(v);
      return true;
    case keyEnd: {
      if (!canDown(v)) return false;
      // The last buffer of the file: it ends with the file's last byte.
      int32_t start = v.fileLength - static_cast<int32_t>(viewBufferBytes) + 1;
      v.bufferStart = start < 1 ? 1 : start;
      readBuffer(v);
      // The line after the window starts just past the last byte held, where
      // scrolling down would put it, so the last line shows in full.
      v.lineStart[viewLines + 1] = static_cast<uint16_t>(v.n + 1);
      layOutUp(v);
      return true;
    }
    case keyLeft:
      if (v.columnShift <= 0) return false;
      v.columnShift = static_cast<int16_t>(v.columnShift - viewShiftStep);
      return true;
    case keyRight:
      if (v.columnShift >= viewShiftMax) return false;
      v.columnShift = static_cast<int16_t>(v.columnShift + viewShiftStep);
      return true;
    default:
      return false;
  }
}

void reportUnreadable(const common::Text& name) {
  uint16_t error = errorNumber();
  common::Text line(unableToView);
  line.append(name);
  failureBox(errorText(error), line, false);
}

}  // namespace

void viewTextFile() {
  ProgramData& data = program();
  common::Text name = entryFileName(data.browser.currentFile);
  common::Text path = data.listing.panelDir;
  path.append(name);
  Viewer v{};
  v.handle = openFile(path, openRead);
  if (v.handle == noHandle) {
    reportUnreadable(name);
    return;
  }
  v.buffer = reinterpret_cast<uint8_t*>(borrowTitlePool());
  int32_t length = seekFile(v.handle, seekFromEnd, 0);
  v.fileLength = length > 0 ? length : 0;
  v.bufferStart = 1;
  v.lineStart[1] = 1;
  v.columnShift = 0;
  v.readCount = guardFresh;
  v.lastRead = 0;
  readBuffer(v);
  layOutDown(v);

  uint8_t strip[stripBytes];
  saveStrip(strip);
  drawFrame(path);
  if (!guardTripped(v)) {
    display(v);
    for (;;) {
      if (guardTripped(v)) break;
      int16_t key = getKey(0);
      if (key == keyEsc) break;
      // The guard counts the reads of one key's searches; an Esc taken during a
      // read keeps it armed for the next one.
      if (v.readCount < guardLimit) v.lastRead = 0;
      bool changed = handleKey(v, key);
      if (guardTripped(v)) break;
      if (changed) display(v);
    }
  }
  closeFile(v.handle);
  restoreStrip(strip);
}

}  // namespace zantu
