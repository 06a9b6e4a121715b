/*
 * Runs one scrolling list with a cursor bar for both the directory tree and the files of a
 * directory, and turns keys into cursor moves, tags and commands. browseList keeps the window in a
 * local Browser: the key branches change it, the drawing helpers read it, and publish copies the
 * cursor to shared program state before each wait for a key. A branch either repaints the row it
 * leaves or asks for a full redraw. Command results pass through handleResult, which decides
 * whether the loop ends. Around it, filePanel reads, sorts and browses a directory again for as
 * long as the browser returns 0.
 */
#include "files/browser.h"

#include "files/file_commands.h"
#include "files/listing.h"
#include "files/macro_menu.h"
#include "notes/note_editor.h"
#include "notes/notes_file.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"
#include "tree/tree_panel.h"

namespace zantu {

namespace {

constexpr const char* noFilesLine2 = "No files found matching current filter";
constexpr const char* noDirectoryLine2 = "Directory does not exist";
constexpr const char* noDirectoryLine3 = "or drive is not ready";

// Tree connectors: a line passing by, a later sibling follows, the last child.
constexpr const char* treePassing = "\xB3    ";
constexpr const char* treeBlank = "     ";
constexpr const char* treeBranch = "\xC3\xC4\xC4\xC4 ";
constexpr const char* treeLastBranch = "\xC0\xC4\xC4\xC4 ";
constexpr int16_t treeLineCol = 7;
constexpr int16_t treeLineCells = 61;  // columns 7 to 67, up to the scroll bar

constexpr char scrollTrack = '\xB1', scrollThumb = '\xB2', scrollUp = '\x1E', scrollDown = '\x1F';

// File line columns.
constexpr int16_t tagCol = 11, nameCol = 12, extCol = 22, sizeCol = 25, dateCol = 34, timeCol = 47,
                  attrCol = 55;
constexpr uint16_t sizeWidth = 9, dateWidth = 13, timeWidth = 8, attrWidth = 20;
// One tag cell, 8 of name, 2 blank, 3 of extension, 50 of right-justified fields and a last blank:
// columns 11 to 75, right up to the scroll bar in column 76.
constexpr uint16_t fileLineWidth = 65;
// Sizes of more than eight digits are shown in kilobytes ("1953125K").
constexpr uint32_t largestPlainSize = 99999999;

// The file panel's frame.
constexpr BoxSpec filePanelBox{5, 10, 67, 18, 1};
constexpr int16_t pathRow = 6, pathCol = 12, ruleRow = 7;

// Screen rows and columns count from 1 here; scrollWindow converts them for the BIOS.
struct Geometry {
  int16_t firstRow;
  int16_t rows;  // H
  int16_t windowCol;
  int16_t barCol;
  uint16_t attr;
};

// One browser call: its mode, geometry and window.
struct Browser {
  int16_t mode;
  Geometry g;
  int16_t count;  // N
  // Entry shown on the first row, counted from 1.
  int16_t top;
  // Entry under the cursor. It must stay within top to top + rows - 1, or drawRow would paint
  // outside the window. In an empty list top and cur both stay 1.
  int16_t cur;
};

Geometry geometryOf(int16_t mode) {
  if (mode == browseFiles) return Geometry{8, 16, 11, 76, normalAttr()};
  return Geometry{4, 18, 4, 68, inverseAttr()};
}

int16_t entryCount(int16_t mode) {
  return static_cast<int16_t>(mode == browseFiles ? fileCount() : treeEntryCount());
}

// Puts target near the middle, except close to either end, where the first or last full window is
// used. With 16 rows and 100 entries, target 50 gives top 42, target 10 gives top 1 and target 90
// gives top 85. Target 0 matches no case and leaves the window as it was, which a failed search
// relies on.
void placeWindow(Browser& b, int16_t target) {
  int16_t h = b.g.rows, n = b.count;
  if (h + 1 <= target && target < n - h + 1) {
    b.top = static_cast<int16_t>(target - h / 2);
    b.cur = target;
  } else if (target > 0 && target < h + 1) {
    b.top = 1;
    b.cur = target;
  } else if (target > n - h - 1 && n > h) {
    b.top = static_cast<int16_t>(n - h + 1);
    b.cur = target;
  }
}

void drawRow(const Browser& b, int16_t entry, bool cursor) {
  int16_t row = static_cast<int16_t>(b.g.firstRow + entry - b.top);
  if (b.mode == browseFiles) {
    drawFileLine(static_cast<uint16_t>(entry), row, cursor);
  } else {
    drawTreeLine(static_cast<uint16_t>(entry), row, cursor);
  }
}

// Goes through all rows even when the list is shorter, because the line functions blank a row
// whose entry does not exist. The cursor row is left to the caller.
void redraw(const Browser& b) {
  for (int16_t i = 0; i < b.g.rows; ++i) drawRow(b, static_cast<int16_t>(b.top + i), false);
}

void putChar(char c, int16_t row, int16_t col, uint16_t attr) {
  char text[2] = {c, 0};
  putText(text, row, col, attr);
}

// Later characters overwrite earlier ones: track, then arrows where entries lie outside the
// window, then the thumb, which may cover an arrow.
void drawScrollBar(const Browser& b) {
  const Geometry& g = b.g;
  int16_t last = static_cast<int16_t>(g.firstRow + g.rows - 1);
  for (int16_t row = g.firstRow; row <= last; ++row) putChar(scrollTrack, row, g.barCol, g.attr);
  if (b.top > 1) putChar(scrollUp, g.firstRow, g.barCol, g.attr);
  if (b.top + g.rows - 1 < b.count) putChar(scrollDown, last, g.barCol, g.attr);
  int16_t thumb;
  if (g.rows >= b.count) {
    // The whole list fits, so the thumb stands beside the cursor.
    thumb = static_cast<int16_t>(g.firstRow + b.cur - b.top);
  } else {
    // Row 8, 16 rows, entry 50 of 100: 8 + 15 * 50 / 100 gives row 15. The product is taken in 32
    // bits because 15 * cur passes 32767 from entry 2185 on.
    thumb = static_cast<int16_t>(g.firstRow + (static_cast<int32_t>(g.rows - 1) * b.cur) / b.count);
    // The first row is kept for entry 1. Entry 6 of 100 would also round down to it, so it moves
    // one row lower.
    if (thumb == g.firstRow && b.cur > 1) ++thumb;
  }
  putChar(scrollThumb, thumb, g.barCol, g.attr);
}

// BIOS scroll of the window's rows and text columns by one row: up (06h) or down (07h).
void scrollWindow(const Browser& b, bool up) {
  platform::Registers regs{};
  regs.ax = static_cast<uint16_t>((up ? 0x0600 : 0x0700) | 1);
  // BH holds the attribute that fills the row freed by the scroll.
  platform::setHighByte(regs.bx, platform::lowByte(b.g.attr));
  // The BIOS counts from 0, hence the - 1 here and the - 2 for the inclusive bottom and right
  // edges. In file mode this is rows 7 to 22 and columns 10 to 74, which leaves the scroll bar in
  // place.
  platform::setHighByte(regs.cx, static_cast<uint8_t>(b.g.firstRow - 1));
  platform::setLowByte(regs.cx, static_cast<uint8_t>(b.g.windowCol - 1));
  platform::setHighByte(regs.dx, static_cast<uint8_t>(b.g.firstRow + b.g.rows - 2));
  platform::setLowByte(regs.dx, static_cast<uint8_t>(b.g.barCol - 2));
  platform::interrupt(0x10, regs);
}

void publish(const Browser& b) {
  if (b.mode == browseFiles) {
    BrowserState& browser = program().browser;
    browser.currentFile = static_cast<uint16_t>(b.cur);
    browser.currentFileRow = static_cast<uint16_t>(b.cur - b.top);
    // In an empty list cur is 1 while count is 0; entry 0 is then asked for instead of one past
    // the end.
    FileEntry entry = fileEntry(static_cast<uint16_t>(b.cur <= b.count ? b.cur : 0));
    NotePreviewState& preview = program().input.preview;
    preview.hasNote = entry.notePosition() != 0 ? -1 : 0;
    preview.titleSlot = entry.titleSlot;
  } else {
    program().tree.currentTreeEntry = b.cur;
  }
}

// The first entry after cur, wrapping round to cur itself, whose name starts with
// the key; 0 when there is none.
int16_t searchLetter(const Browser& b, int16_t key) {
  // Lower-case keys are folded to upper case; the names are compared as they are stored.
  char letter = static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
  for (int16_t step = 1; step <= b.count; ++step) {
    // With 5 entries and cur 4 the order is 5, 1, 2, 3, 4. An empty list never gets here, so there
    // is no division by zero.
    int16_t n = static_cast<int16_t>((b.cur - 1 + step) % b.count + 1);
    char first = b.mode == browseFiles ? fileEntry(static_cast<uint16_t>(n)).name[0]
                                       : treeEntry(static_cast<uint16_t>(n)).name[0];
    if (first == letter) return n;
  }
  return 0;
}

// A text wider than width is appended whole and pushes the fields after it to the right.
void appendRightJustified(common::Text& line, const common::Text& text, uint16_t width) {
  for (uint16_t i = text.length(); i < width; ++i) line.append(' ');
  line.append(text);
}

// The leading blank and at most eight digits fill sizeWidth exactly. The largest 32-bit size
// becomes 4194303K, which fits as well.
common::Text sizeText(uint32_t size) {
  common::Text text(" ");
  if (size > largestPlainSize) {
    text.appendDecimal(size / 1024);
    text.append('K');
  } else {
    text.appendDecimal(size);
  }
  return text;
}

// DOS packs the year since 1980 in the top 7 bits, the month in 4 and the day in 5: 0x1F77 gives
// 11-23-1995.
common::Text dateText(uint16_t date) {
  common::Text text;
  text.appendDecimal((date >> 5) & 0x0F, 2);
  text.append('-');
  text.appendDecimal(date & 0x1F, 2);
  text.append('-');
  text.appendDecimal(1980u + (date >> 9), 4);
  return text;
}

// Hours are in the top 5 bits and minutes in the next 6: 0x7460 gives 14:35. The low 5 bits,
// seconds in steps of two, are not shown.
common::Text timeText(uint16_t time) {
  common::Text text;
  text.appendDecimal(time >> 11, 2);
  text.append(':');
  text.appendDecimal((time >> 5) & 0x3F, 2);
  return text;
}

// Runs a command's result through the browser: true when the browser must return
// result (set here), false when it goes on after a full redraw.
bool handleResult(Browser& b, int16_t r, int16_t& result) {
  if (r == 0) return false;
  if (b.mode == browseFiles) {
    if (r == 1) {
      drawFilePanelFrame();
      loadNoteTitles(false);
      return false;
    }
    // browseList hands this 0 to filePanel, which then reads and sorts the directory again.
    result = 0;
    return true;
  }
  if (b.mode == browseTree && r == 1) {
    result = 1;
    return true;
  }
  // The old count and cursor may not fit the newly loaded tree, so both are set again after the
  // load. Starting from entry 1 gives a valid window even if placeWindow gets 0.
  loadTree();
  b.count = entryCount(b.mode);
  b.top = 1;
  b.cur = 1;
  placeWindow(b, findCurrentInTree());
  return false;
}

}  // namespace

// Both endings are 8 characters long, so the prefixes line up once right-justified. The longest
// text has 18 characters and fits attrWidth.
common::Text attributeText(uint16_t attr) {
  common::Text text;
  if (attr & attrHidden) text.append("Hid, ");
  if (attr & attrReadOnly) text.append("R-O, ");
  text.append((attr & attrArchive) ? "Archive " : " Normal ");
  return text;
}

void drawFileLine(uint16_t n, int16_t row, bool cursor) {
  uint16_t rowAttr = cursor ? inverseAttr() : normalAttr();
  // Serves the rows below the last file, and the cursor bar of an empty list, which is drawn as
  // blanks in the inverse attribute.
  if (n < 1 || n > fileCount()) {
    common::Text blanks;
    for (uint16_t i = 0; i < fileLineWidth; ++i) blanks.append(' ');
    putText(blanks, row, tagCol, rowAttr);
    return;
  }
  FileEntry entry = fileEntry(n);
  // A file with a note stands out by its bright name, except under the cursor, where the bar's
  // attribute wins.
  uint16_t nameAttr = !cursor && entry.notePosition() != 0 ? brightAttr() : rowAttr;
  common::Text field;
  field.append(entry.tag == tagMark ? tagMark : ' ');
  field.append(entry.name, 8);
  putText(field, row, tagCol, nameAttr);
  field.assign(entry.ext, 3);
  putText(field, row, extCol, nameAttr);
  common::Text line;
  appendRightJustified(line, sizeText(static_cast<uint32_t>(entry.size)), sizeWidth);
  appendRightJustified(line, dateText(entry.date), dateWidth);
  appendRightJustified(line, timeText(entry.time), timeWidth);
  appendRightJustified(line, attributeText(entry.attr), attrWidth);
  putText(line, row, sizeCol, rowAttr);
  // The columns between the fields keep the window's colour; blank them so that no
  // piece of a box drawn over the list stays there.
  putText("  ", row, static_cast<int16_t>(nameCol + 8), normalAttr());
  putText(" ", row, static_cast<int16_t>(tagCol + fileLineWidth - 1), normalAttr());
  // The four fields from sizeCol on are written as one string, so their widths alone decide the
  // columns. These checks stop the build when a width and a column no longer agree.
  static_assert(nameCol + 8 + 2 == extCol && attrCol + attrWidth == tagCol + fileLineWidth - 1);
  static_assert(sizeCol + sizeWidth == dateCol && dateCol + dateWidth == timeCol &&
                timeCol + timeWidth == attrCol && nameCol == tagCol + 1);
}

void drawTreeLine(uint16_t n, int16_t row, bool cursor) {
  uint16_t lineAttr = inverseAttr();
  if (n < 1 || n > treeEntryCount()) {
    common::Text blanks;
    for (uint16_t i = 0; i < treeLineCells; ++i) blanks.append(' ');
    putText(blanks, row, treeLineCol, lineAttr);
    return;
  }
  TreeEntry entry = treeEntry(n);
  int16_t col = treeLineCol;
  // One five-cell column for each ancestor level between the root and the parent; bit i of flags
  // tells whether a line passes there. At level 3 this covers columns 7 to 16, the connector
  // starts at 17 and the name's first letter is in 22.
  for (int16_t i = 0; i <= entry.level - 2; ++i) {
    putText((entry.flags & (1u << i)) ? treePassing : treeBlank, row, col, lineAttr);
    col = static_cast<int16_t>(col + 5);
  }
  if (entry.level >= 1) {
    putText((entry.flags & laterSiblingFlag) ? treeBranch : treeLastBranch, row, col, lineAttr);
    // Four, not five: the connector's trailing blank is overwritten by the blank that starts the
    // name.
    col = static_cast<int16_t>(col + 4);
  }
  common::Text name;
  // Entry 1 is the root and has no connector to be set apart from.
  if (n != 1) name.append(' ');
  name.append(entry.name, 8);
  putText(name, row, col, cursor ? normalAttr() : inverseAttr());
  // Blanks from right after the name to the row's end, so that no cell of a row
  // drawn there before stays.
  col = static_cast<int16_t>(col + name.length());
  common::Text blanks;
  while (col + blanks.length() < treeLineCol + treeLineCells) blanks.append(' ');
  putText(blanks, row, col, lineAttr);
}

void drawFilePanelFrame() {
  BoxSpec& box = boxSpec();
  // The box description is shared, so it is filled in again before each drawing.
  box = filePanelBox;
  drawBox(box);
  const ListingState& listing = program().listing;
  common::Text line = shortPath(listing.panelDir);
  line.append("*.");
  // A filter number outside 0 to 9 shows slot 0.
  int16_t slot =
      listing.currentFilter >= 0 && listing.currentFilter <= 9 ? listing.currentFilter : 0;
  line.append(listing.filterSlots[slot]);
  putText(line, pathRow, pathCol, normalAttr());
  common::Text rule;
  rule.append('\xC7');
  // As many cells as a file line, with a junction piece at each end to meet the double sides of
  // the frame.
  for (uint16_t i = 0; i < 65; ++i) rule.append('\xC4');
  rule.append('\xB6');
  putText(rule, ruleRow, filePanelBox.col, normalAttr());
}

bool checkTreeDir(uint16_t entry) {
  // The root is accepted without looking at the disk.
  if (entry == 1 || pathExists(treePath(entry), false)) return true;
  setMessageLine(2, noDirectoryLine2);
  setMessageLine(3, noDirectoryLine3);
  setMessageLine(5, textLine(lineContinue));
  messageBox(-1);
  return false;
}

// Each turn redraws if asked, publishes the cursor, draws it and waits for a key. A branch that
// moves the cursor must first repaint the old row without the bar or set full, otherwise two bars
// would be left on screen.
int16_t browseList(int16_t mode) {
  Browser b{};
  b.mode = mode;
  b.g = geometryOf(mode);
  b.count = entryCount(mode);
  b.top = 1;
  b.cur = 1;
  int16_t target = 0;
  TreeState& tree = program().tree;
  if (mode == browseTree) {
    target = tree.currentTreeEntry;
  } else if (mode == browseTarget) {
    const common::Text& dir = program().listing.panelDir;
    // The remembered tree entry is used only if the listed directory is on the tree's drive;
    // otherwise the entry is looked up.
    bool sameDrive = dir.length() >= 2 && dir[0] == tree.treeDrive[0] && dir[1] == ':';
    target = sameDrive ? tree.currentTreeEntry : findCurrentInTree();
  }
  placeWindow(b, target);
  const int16_t h = b.g.rows;
  bool full = true;
  for (;;) {
    if (full) redraw(b);
    full = false;
    // Comes before getKey so that the current entry and the note preview fields already match the
    // cursor during the wait, and commands find them set.
    publish(b);
    drawRow(b, b.cur, true);
    drawScrollBar(b);
    int16_t key = getKey(mode == browseFiles ? 1 : 0);
    int16_t result = 0;
    if (key == keyUp) {
      drawRow(b, b.cur, false);
      if (b.cur > 1) {
        --b.cur;
        if (b.cur < b.top) {
          // The scroll frees just the row that the new cursor entry needs, and the next turn draws
          // it there, so a full redraw is not necessary.
          scrollWindow(b, false);
          --b.top;
        }
      }
    } else if (key == keyDown) {
      drawRow(b, b.cur, false);
      if (b.cur < b.count) {
        ++b.cur;
        if (b.cur > b.top + h - 1) {
          scrollWindow(b, true);
          ++b.top;
        }
      }
    } else if (key == keyPgUp) {
      if (b.count < h || b.top == 1) {
        drawRow(b, b.cur, false);
        b.cur = 1;
      } else {
        // The cursor lands on the entry just above the old window.
        int16_t top = static_cast<int16_t>(b.top - h);
        int16_t row = static_cast<int16_t>(h - 1);
        if (top < 1) {
          // From top 10 with 16 rows, top becomes -6 and row 8, so the cursor lands on entry 9,
          // still the one above the old window.
          row = static_cast<int16_t>(h - 2 + top);  // h - 2 - |top|
          top = 1;
        }
        b.top = top;
        b.cur = static_cast<int16_t>(top + row);
        full = true;
      }
    } else if (key == keyPgDn && b.count > 0) {
      if (b.count < h || b.top == b.count - h + 1) {
        drawRow(b, b.cur, false);
        b.cur = b.count;
      } else {
        // The cursor lands on the entry just below the old window, or as far down as
        // the last full window lets it.
        int16_t top = static_cast<int16_t>(b.top + h);
        int16_t row = 0;
        if (top > b.count - h + 1) {
          top = static_cast<int16_t>(b.count - h + 1);
          // Relative to the new top this is the old cursor plus a full page, capped at the last
          // row. With 100 entries and the window at 80, cursor 80 goes to 96 and cursor 90 to 100.
          int16_t below = static_cast<int16_t>(b.cur - top + h);
          row = below < h - 1 ? below : static_cast<int16_t>(h - 1);
        }
        b.top = top;
        b.cur = static_cast<int16_t>(top + row);
        full = true;
      }
    } else if (key == keyHome) {
      if (b.cur > 1) {
        b.top = 1;
        b.cur = 1;
        full = true;
      }
    } else if (key == keyEnd) {
      if (b.cur < b.count) {
        b.cur = b.count;
        b.top = b.count > h ? static_cast<int16_t>(b.count - h + 1) : 1;
        full = true;
      }
    } else if (key >= '0' && key <= 'z') {
      // Without a match the search gives 0 and the cursor stays where it is.
      placeWindow(b, searchLetter(b, key));
      full = true;
    } else if (key == keySpace && mode == browseFiles) {
      if (b.count > 0) {
        FileEntry entry = fileEntry(static_cast<uint16_t>(b.cur));
        entry.tag = entry.tag == tagMark ? 0 : tagMark;
        // entry is a local copy, so the tag must be stored back. The cursor does not move, and
        // drawing it on the next turn shows the new mark.
        storeFileEntry(static_cast<uint16_t>(b.cur), entry);
      }
    } else if (key == keyShiftSpace && mode == browseFiles) {
      for (int16_t n = 1; n <= b.count; ++n) {
        FileEntry entry = fileEntry(static_cast<uint16_t>(n));
        entry.tag = tagMark;
        storeFileEntry(static_cast<uint16_t>(n), entry);
      }
      full = true;
    } else if (key == keyTab && mode == browseFiles) {
      if (handleResult(b, filterLine(), result)) return result;
      full = true;
    } else if (key == keyAlt && mode == browseFiles) {
      if (b.count > 0) {
        // A command may change the drive (the data-file menu); the tree follows it.
        const common::Text& dir = program().listing.panelDir;
        // dir refers to shared text that a command can change, so the drive is copied before the
        // menu runs, to be compared with the tree's afterwards.
        char drive[2] = {dir[0], dir[1]};
        int16_t r = fileMenu();
        drawFilePanelFrame();
        if (tree.treeDrive[0] != drive[0] || tree.treeDrive[1] != drive[1]) {
          tree.treeDrive.assign(dir.chars(), 2);
          loadTree();
        }
        if (handleResult(b, r, result)) return result;
        full = true;
      }
    } else if (key == keyAlt && mode != browseFiles) {
      // Choosing a target keeps its prompt (copy/move or import) on the redrawn frame.
      int16_t prompt = mode == browseTarget ? framePrompt() : promptNone;
      int16_t r = treeMenu(mode, b.cur);
      drawMainFrame(prompt);
      if (handleResult(b, r, result)) return result;
      full = true;
    } else if (key == keyIns && mode == browseFiles) {
      editNote();
      full = true;
    } else if (key == keyEnter && mode != browseFiles) {
      // If the directory is missing, the browser goes on, with a full redraw because the message
      // box was drawn over the list.
      if (checkTreeDir(static_cast<uint16_t>(b.cur))) return mode == browseTree ? 0 : b.cur;
      full = true;
    } else if (key == keyEnter && mode == browseFiles) {
      if (b.count > 0) {
        common::Text path = program().listing.panelDir;
        path.append(entryFileName(static_cast<uint16_t>(b.cur)));
        if (macroMenu(path)) return 1;
        full = true;
      }
    } else if (key == keyEsc) {
      return -1;
    }
  }
}

int16_t filePanel() {
  ProgramData& data = program();
  ListingState& listing = data.listing;
  listing.panelDir = treePath(static_cast<uint16_t>(data.tree.currentTreeEntry));
  deactivateNotes();
  data.browser.currentFile = 1;
  // Checked before any directory is read; the caller gets 0 and no panel is drawn.
  if (!driveReady(data.tree.treeDrive)) return 0;
  for (;;) {
    drawFilePanelFrame();
    showPleaseWait(inverseAttr());
    readDirectory(listing.panelDir);
    // An empty result does not end the panel: the empty list is still browsed, so Tab can be used
    // to change the filter.
    if (listing.fileCount == 0) {
      setMessageLine(2, noFilesLine2);
      setMessageLine(5, textLine(lineContinue));
      inverseMessageBox(-1);
    }
    sortByName();
    // The index looks the files up by name, so it runs before any other order.
    if (!data.notes.notesClosed) {
      indexNotes(listing.panelDir);
      loadNoteTitles(true);
    }
    if (listing.sortOrder != sortName) sortInChosenOrder();
    int16_t result = browseList(browseFiles);
    // Only 0 goes round again, for example after a command that changed the files; 1 and -1 go to
    // the caller.
    if (result != 0) return result;
  }
}

}  // namespace zantu
