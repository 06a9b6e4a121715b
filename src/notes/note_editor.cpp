#include "notes/note_editor.h"

#include "dos/file_io.h"
#include "files/browser.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "notes/notes_file.h"
#include "platform/bios_area.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "screen/input.h"
#include "screen/screen.h"

namespace zantu {

namespace bios_area = platform::bios_area;

namespace {

constexpr uint8_t hiddenCursor = 0x20;
constexpr uint16_t textCapacity = common::Text::kCapacity;

NoteEditorState& state() {
  return program().noteEditor;
}

// ---- Layout.

// Lays text out from window line first to line 8 into lineStart (see showNoteText);
// calls line(g, start, end) for each line laid out. The number of the last line.
template <typename Line>
uint16_t layOut(const common::Text& text, uint16_t first, uint16_t (&ls)[noteLines + 2],
                Line line) {
  ls[0] = 1;
  uint16_t length = text.length();
  uint16_t g = first;
  for (; g <= noteLines; ++g) {
    uint16_t s = ls[g - 1];
    uint16_t limit = static_cast<uint16_t>(s + noteColumns);
    uint16_t end = 0;
    bool lastLine = false;
    bool broken = false;
    for (uint16_t m = s; m < limit && m <= length; ++m) {
      if (text[static_cast<uint16_t>(m - 1)] == noteLineBreak) {
        end = m;
        broken = true;
        break;
      }
    }
    if (!broken) {
      if (length < limit) {
        end = length;
        lastLine = true;
      } else {
        end = static_cast<uint16_t>(limit - 1);
        for (uint16_t m = limit; m >= s + 22; --m) {
          if (text[static_cast<uint16_t>(m - 1)] == ' ') {
            end = m;
            break;
          }
        }
      }
    }
    line(g, s, end);
    ls[g] = static_cast<uint16_t>(end + 1);
    for (uint16_t k = static_cast<uint16_t>(g + 1); k < noteLines + 2; ++k) ls[k] = 0;
    if (lastLine) break;
  }
  return g > noteLines ? noteLines : g;
}

void showTypingCursor() {
  setTypingCursor(state().insertMode != 0, program().session.cursorBottomLine);
}

void removeTrailingBlanks(common::Text& text) {
  uint16_t length = text.length();
  while (length > 0 && text[static_cast<uint16_t>(length - 1)] == ' ') --length;
  text.truncate(length);
}

// Room for one more character at pos. A full text gives up its last character when
// that is a blank at or after pos: trailing blanks go when the editor closes anyway,
// and a new note starts as a single blank.
bool makeRoom(common::Text& text, int16_t pos) {
  uint16_t length = text.length();
  if (length < textCapacity) return true;
  if (pos > static_cast<int16_t>(length) || text[static_cast<uint16_t>(length - 1)] != ' ')
    return false;
  text.truncate(static_cast<uint16_t>(length - 1));
  return true;
}

bool validEntry(uint16_t n) {
  return n >= 1 && n <= fileCount();
}

// The cache of slot k only: the entry's link to it.
void linkSlot(uint16_t n, uint16_t slot) {
  FileEntry entry = fileEntry(n);
  entry.titleSlot = slot;
  storeFileEntry(n, entry);
}

// Reads the notes of the active data file of dir into the file table, which is in
// the list's order: the index needs name order, so the table is sorted by name for
// it and put back in the list's order afterwards, with entry current (the file under
// the cursor) in its place again. Leaves the data file open.
void indexInListOrder(const common::Text& dir, uint16_t current) {
  const ListingState& listing = program().listing;
  char key[11];
  nameKey(fileEntry(current), key);
  if (listing.sortOrder != sortName) sortByName();
  indexNotes(dir);
  if (listing.sortOrder != sortName) sortInChosenOrder();
  // Only files of the same date can change places; the one under the cursor trades
  // back with the file that took its place.
  char other[11];
  for (uint16_t n = 1; n <= fileCount(); ++n) {
    nameKey(fileEntry(n), other);
    if (n == current || compareKeys(key, other) != 0) continue;
    FileEntry moved = fileEntry(n);
    storeFileEntry(n, fileEntry(current));
    storeFileEntry(current, moved);
    break;
  }
}

// Ins after Close: the directory's default data file becomes active again (created
// when missing) and its notes are read before anything is edited, so that the editor
// starts from the note the file has there. False when the file cannot be opened, or
// is damaged and the user keeps it so (both said).
bool reopenDefaultNotes(const common::Text& dir, uint16_t current) {
  NotesState& notes = program().notes;
  openNotesFile(dir, true);
  if (!notesActive()) return false;
  notes.notesClosed = 0;
  indexInListOrder(dir, current);
  bool active = notesActive();
  loadNoteTitles(true);
  return active;
}

}  // namespace

// ---- The title cache.

common::Text titleCache(uint16_t slot) {
  common::Text text;
  if (slot > titleSlotCount) return text;
  const NoteEditorState& s = state();
  text.assign(s.titlePool + s.titleStart[slot], s.titleLength[slot]);
  return text;
}

bool setTitleCache(uint16_t slot, const common::Text& text) {
  if (slot > titleSlotCount) return false;
  NoteEditorState& s = state();
  // Take the old text out of the pool and close the gap.
  uint16_t oldLength = s.titleLength[slot];
  if (oldLength != 0) {
    uint16_t from = s.titleStart[slot];
    for (uint16_t i = from; i + oldLength < s.titlePoolUsed; ++i) {
      s.titlePool[i] = s.titlePool[i + oldLength];
    }
    s.titlePoolUsed = static_cast<uint16_t>(s.titlePoolUsed - oldLength);
    for (uint16_t k = 0; k <= titleSlotCount; ++k) {
      if (s.titleLength[k] != 0 && s.titleStart[k] > from) {
        s.titleStart[k] = static_cast<uint16_t>(s.titleStart[k] - oldLength);
      }
    }
    s.titleLength[slot] = 0;
    if (slot != 0) s.titleCacheTotal = static_cast<uint16_t>(s.titleCacheTotal - oldLength);
  }
  uint16_t length = text.length();
  if (length == 0) return true;
  if (s.titlePoolUsed + length > titlePoolBytes) return false;
  s.titleStart[slot] = s.titlePoolUsed;
  for (uint16_t i = 0; i < length; ++i) s.titlePool[s.titlePoolUsed + i] = text[i];
  s.titlePoolUsed = static_cast<uint16_t>(s.titlePoolUsed + length);
  s.titleLength[slot] = static_cast<uint8_t>(length);
  if (slot != 0) s.titleCacheTotal = static_cast<uint16_t>(s.titleCacheTotal + length);
  return true;
}

void emptyTitleCache() {
  NoteEditorState& s = state();
  for (uint16_t k = 0; k <= titleSlotCount; ++k) s.titleLength[k] = 0;
  s.titlePoolUsed = 0;
  s.titleCacheTotal = 0;
}

uint16_t titleCacheTotal() {
  return state().titleCacheTotal;
}

char* borrowTitlePool() {
  clearNoteLinks(false);
  return state().titlePool;
}

void loadNoteTitles(bool fileOpen) {
  clearNoteLinks(false);
  emptyTitleCache();
  if (!notesActive()) {
    closeNotesHandle();
    return;
  }
  if (!fileOpen || notesHandle() == noHandle) openNotesFile(program().listing.panelDir, false);
  int16_t handle = notesHandle();
  uint16_t count = fileCount();
  uint16_t current = program().browser.currentFile;
  if (handle == noHandle || count == 0 || !validEntry(current)) {
    closeNotesHandle();
    return;
  }
  uint16_t cached = 0;
  auto cache = [&](uint16_t n) {
    common::Text text = noteTextAt(handle, fileEntry(n).notePosition());
    if (text.empty() || !setTitleCache(static_cast<uint16_t>(cached + 1), text)) return;
    ++cached;
    linkSlot(n, cached);
  };
  uint16_t fwd = static_cast<uint16_t>(current - 1), back = current;
  bool forwardDone = false, backwardDone = false;
  while (!(forwardDone && backwardDone)) {
    if (!forwardDone) {
      uint16_t i = static_cast<uint16_t>(fwd + 1);
      while (i <= count && fileEntry(i).notePosition() == 0) ++i;
      if (i > count) {
        forwardDone = true;
      } else {
        cache(i);
        fwd = i;
      }
    }
    if (!backwardDone) {
      uint16_t i = static_cast<uint16_t>(back - 1);
      while (i >= 1 && fileEntry(i).notePosition() == 0) --i;
      if (i < 1) {
        backwardDone = true;
      } else {
        cache(i);
        back = i;
      }
    }
    if (titleCacheTotal() > titleCacheLimit || cached > titleLoadLimit) break;
  }
  closeNotesHandle();
  NotePreviewState& preview = program().input.preview;
  preview.titleSlot = fileEntry(current).titleSlot;
}

// ---- The window.

void noteWindowPosition(int16_t& row, int16_t& col) {
  const BrowserState& browser = program().browser;
  row = static_cast<int16_t>(browser.currentFileRow / 3 + 8);
  col = static_cast<int16_t>((browser.currentFileRow % 3) * 3 + (browser.currentFile % 3) * 3 + 28);
}

void openNoteWindow(bool show) {
  NoteEditorState& s = state();
  noteWindowPosition(s.windowRow, s.windowCol);
  uint16_t segment = outputSegment();
  for (uint16_t k = 0; k < noteWindowHeight; ++k) {
    uint16_t offset = static_cast<uint16_t>((s.windowRow - 1 + k) * 160 + (s.windowCol - 1) * 2);
    platform::copyFromFar(s.windowSave + k * noteWindowWidth * 2, segment, offset,
                          noteWindowWidth * 2);
  }
  BoxSpec& box = boxSpec();
  box = BoxSpec{s.windowRow, s.windowCol, noteWindowWidth, noteLines, 1};
  drawBox(box);
  uint16_t current = program().browser.currentFile;
  if (show && validEntry(current)) {
    showNoteText(titleCache(fileEntry(current).titleSlot), 1, s.windowRow, s.windowCol,
                 normalAttr());
  }
}

void closeNoteWindow() {
  NoteEditorState& s = state();
  uint16_t segment = outputSegment();
  for (uint16_t k = 0; k < noteWindowHeight; ++k) {
    uint16_t offset = static_cast<uint16_t>((s.windowRow - 1 + k) * 160 + (s.windowCol - 1) * 2);
    platform::copyToFar(segment, offset, s.windowSave + k * noteWindowWidth * 2,
                        noteWindowWidth * 2);
  }
}

void showNoteText(const common::Text& text, int16_t firstLine, int16_t row, int16_t col,
                  uint16_t attr) {
  uint16_t first = firstLine < 1 ? 1 : static_cast<uint16_t>(firstLine);
  if (first > noteLines) first = noteLines;
  uint16_t last = layOut(text, first, state().lineStart, [&](uint16_t g, uint16_t s, uint16_t end) {
    common::Text line;
    for (uint16_t p = s; p <= end && line.length() < noteColumns; ++p) {
      char c = text[static_cast<uint16_t>(p - 1)];
      line.append(c == noteLineBreak ? ' ' : c);
    }
    while (line.length() < noteColumns) line.append(' ');
    putText(line, static_cast<int16_t>(row + g), static_cast<int16_t>(col + 2), attr);
  });
  if (last < noteLines) {
    common::Text blanks;
    while (blanks.length() < noteColumns) blanks.append(' ');
    putText(blanks, static_cast<int16_t>(row + last + 1), static_cast<int16_t>(col + 2), attr);
  }
  setCursorShape(hiddenCursor, 0);
}

uint16_t noteFitLength(const common::Text& text) {
  uint16_t ls[noteLines + 2];
  uint16_t last = layOut(text, 1, ls, [](uint16_t, uint16_t, uint16_t) {});
  uint16_t end = static_cast<uint16_t>(ls[last] - 1);
  return end < text.length() ? end : text.length();
}

uint16_t lineStart(uint16_t k) {
  return k < noteLines + 2 ? state().lineStart[k] : 0;
}

// ---- The editor.

void noteEditor(common::Text& text) {
  NoteEditorState& s = state();
  for (uint16_t k = 0; k < noteLines + 2; ++k) s.lineStart[k] = 0;
  s.lineStart[0] = 1;
  int16_t r = 0, c = 0;
  noteWindowPosition(r, c);
  s.insertMode = -1;
  int16_t pos = 1, line = 1, col = 1;
  const uint16_t* ls = s.lineStart;
  bool layout = true;
  for (;;) {
    if (layout) {
      showNoteText(text, line, r, c, normalAttr());
      showTypingCursor();
      if (line < static_cast<int16_t>(noteLines) && ls[line] <= pos && ls[line + 1] != 0) ++line;
      col = static_cast<int16_t>(pos - ls[line - 1] + 1);
    }
    layout = false;
    if (line > static_cast<int16_t>(noteLines)) line = noteLines;
    if (line < 1) line = 1;
    int16_t lineLength = ls[line] != 0 ? static_cast<int16_t>(ls[line] - ls[line - 1]) : 0;
    if (col > lineLength) col = lineLength;
    if (col < 1) col = 1;
    pos = static_cast<int16_t>(ls[line - 1] + col - 1);
    placeCursor(static_cast<int16_t>(r + line), static_cast<int16_t>(c + col + 1));
    showTypingCursor();
    int16_t length = text.length();
    int16_t key = getKey(0);
    if (key == keyUp) {
      if (line > 1) --line;
    } else if (key == keyDown) {
      if (line < static_cast<int16_t>(noteLines) && ls[line + 1] != 0) ++line;
    } else if (key == keyRight) {
      if (col < lineLength && col < static_cast<int16_t>(noteColumns)) {
        ++col;
      } else if (pos >= length) {
        bool room = length < textCapacity && !(line == static_cast<int16_t>(noteLines) &&
                                               col >= static_cast<int16_t>(noteColumns));
        // At the last column of line 8 the cursor stays where it is.
        if (room) {
          text.append(' ');
          ++pos;
          layout = true;
        }
      } else if (line < static_cast<int16_t>(noteLines)) {
        col = 1;
        ++line;
      }
    } else if (key == keyLeft) {
      if (col > 1) {
        --col;
      } else if (line > 1) {
        --line;
        col = noteColumns;
      }
    } else if (key == keyIns) {
      s.insertMode = s.insertMode ? 0 : -1;
    } else if (key == keyEsc) {
      break;
    } else if (key == keyDel) {
      if (length > 1) {
        if (pos == length) {
          text.erase(static_cast<uint16_t>(pos - 1));
          if (pos > 1) {
            --pos;
            if (col == 1 && line > 1) --line;
          }
        } else if (pos < length) {
          text.erase(static_cast<uint16_t>(pos - 1));
        }
      } else {
        text.assign(" ");
        pos = 1;
      }
      layout = true;
    } else if (key == keyBackspace) {
      if (pos > 1) {
        text.erase(static_cast<uint16_t>(pos - 2));
        --pos;
        if (col == 1 && line > 1) --line;
        layout = true;
      }
    } else if (key == keyEnter) {
      if (!makeRoom(text, pos)) {
        beep();
      } else {
        text.insert(static_cast<uint16_t>(pos - 1), noteLineBreak);
        ++pos;
        layout = true;
      }
    } else if (key >= 32 && key <= 122) {
      bool atLineEnd = col >= lineLength;
      bool inserting = s.insertMode || atLineEnd || pos > length;
      if (line == static_cast<int16_t>(noteLines) && col == static_cast<int16_t>(noteColumns)) {
        beep();
      } else if (inserting && !makeRoom(text, pos)) {
        beep();
      } else {
        if (inserting) {
          text.insert(static_cast<uint16_t>(pos - 1), static_cast<char>(key));
        } else {
          text.set(static_cast<uint16_t>(pos - 1), static_cast<char>(key));
        }
        ++pos;
        layout = true;
      }
    } else {
      beep();
    }
  }
  setCursorShape(hiddenCursor, 0);
  // What was pushed past line 8 is dropped.
  uint16_t full[noteLines + 2] = {};
  uint16_t last = layOut(text, 1, full, [](uint16_t, uint16_t, uint16_t) {});
  if (last == noteLines && full[noteLines] != 0)
    text.truncate(static_cast<uint16_t>(full[noteLines] - 1));
  removeTrailingBlanks(text);
}

void editNote() {
  ProgramData& data = program();
  uint16_t current = data.browser.currentFile;
  if (!validEntry(current)) return;
  const common::Text& dir = data.listing.panelDir;
  if (data.notes.notesClosed && !reopenDefaultNotes(dir, current)) return;
  FileEntry entry = fileEntry(current);
  uint16_t slot = entry.titleSlot <= titleSlotCount ? entry.titleSlot : 0;
  uint32_t oldPos = entry.notePosition();
  common::Text old;
  if (slot != 0) old = titleCache(slot);
  // A note the cache does not hold is read from the data file, so that the editor
  // never starts empty over an existing note.
  if (old.empty() && oldPos != 0) {
    openNotesFile(dir, false);
    old = noteTextAt(notesHandle(), oldPos);
    closeNotesHandle();
  }
  if (slot == 0) {
    const NoteEditorState& s = state();
    for (uint16_t k = 1; k <= titleSlotCount && slot == 0; ++k) {
      if (s.titleLength[k] == 0) slot = k;
    }
    linkSlot(current, slot);
  }
  common::Text text = old.empty() ? common::Text(" ") : old;
  openNoteWindow(false);
  noteEditor(text);
  closeNoteWindow();

  openNotesFile(dir, true, true);
  bool saved = false;
  uint32_t pos = 0;
  if (notesActive() && notesHandle() != noHandle) {
    int32_t length = noteFileLength(notesHandle());
    if (length >= 0) {
      pos = static_cast<uint32_t>(length) + notePosFromRecord;
      saved = appendNoteRecord(notesHandle(), current, text) == 0;
    }
  }
  entry = fileEntry(current);
  if (saved) {
    if (oldPos != 0) {
      markGarbage(notesHandle(), oldPos);
      ++notesState().garbageNoteCount;
    }
    entry.setNotePosition(text.empty() ? 0 : pos);
  }
  // The entry keeps the text it has now, or its old one when the save failed. An empty
  // slot left linked would later name another file's note.
  const common::Text& kept = saved ? text : old;
  if (!setTitleCache(slot, kept) || kept.empty()) entry.titleSlot = 0;
  storeFileEntry(current, entry);
  if (saved && (titleCacheTotal() > titleCacheLimit || slot > titleReloadSlot))
    loadNoteTitles(true);
  closeNotesHandle();
}

}  // namespace zantu

// ---- The key reader's preview of the note under the cursor.

namespace zantu {

void loadPreviewTitles() {
  NotePreviewState& preview = program().input.preview;
  ++preview.titleLoads;
  loadNoteTitles(false);
}

void openPreviewWindow() {
  NotePreviewState& preview = program().input.preview;
  preview.windowOpen = -1;
  ++preview.opens;
  openNoteWindow(true);
}

void closePreviewWindow() {
  NotePreviewState& preview = program().input.preview;
  preview.windowOpen = 0;
  ++preview.closes;
  closeNoteWindow();
}

}  // namespace zantu
