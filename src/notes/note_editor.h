// The note editor of the file list (Ins), the note preview window that shows a note
// when the cursor rests on its file, and the title cache that keeps the notes of the
// files near the cursor in memory.
//
// A note is shown on eight lines of 32 columns in a box of 36 x 10 cells next to the
// cursor. Lines break at a character 255 (a line break the user typed, shown as a
// blank), or at the last blank from column 33 down to column 23 of a long line, or
// else after 32 characters.
//
// The title cache holds slots 1 to 100, each the whole text of one note (an empty
// slot is free) and slot 0 for scratch; the titleSlot of a FileEntry names its slot.
// The texts share one pool of string memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

constexpr uint16_t noteLines = 8, noteColumns = 32;
constexpr int16_t noteWindowWidth = 36, noteWindowHeight = 10;
constexpr uint16_t titleSlotCount = 100;
// Loading stops, and the editor reloads, once the cached texts pass this total.
constexpr uint16_t titleCacheLimit = 4096;
constexpr uint16_t titleLoadLimit = 90;   // loading stops after more notes than this
constexpr uint16_t titleReloadSlot = 98;  // the editor reloads after using a slot above
// The pool holds the limit, one note past it, one being edited and the scratch slot.
constexpr uint16_t titlePoolBytes = titleCacheLimit + 3 * 256;
constexpr uint16_t noteWindowSaveBytes = noteWindowHeight * noteWindowWidth * 2;

// The part of the program record the note editor owns.
struct NoteEditorState {
  uint16_t titleStart[titleSlotCount + 1];  // offset of each slot's text in the pool
  uint8_t titleLength[titleSlotCount + 1];  // 0 = free
  uint16_t titlePoolUsed;
  uint16_t titleCacheTotal;
  uint16_t lineStart[noteLines + 2];  // 1-based text positions; see showNoteText
  int16_t insertMode;                 // boolean
  int16_t windowRow, windowCol;       // where the open window was saved from
  uint8_t windowSave[noteWindowSaveBytes];
  char titlePool[titlePoolBytes];
};

// ---- The title cache.

// The text of slot k (0 to 100); empty when the slot is free.
common::Text titleCache(uint16_t slot);
// False when the pool has no room left; the slot is then free.
bool setTitleCache(uint16_t slot, const common::Text& text);
// Frees every slot.
void emptyTitleCache();
uint16_t titleCacheTotal();
// Empties the cache, unlinking the files from their slots (they keep their note
// positions), and lends its string memory, titlePoolBytes long, to the one operation
// that needs a large buffer (the viewer's window, the formatter's work buffer).
char* borrowTitlePool();
// Fills the cache with the notes around currentFile, one below and one above in
// turn. With fileOpen the active data file is open on the notes handle already;
// otherwise it is opened here. Closes the notes handle at the end.
void loadNoteTitles(bool fileOpen);

// ---- The window.

// The top-left corner of the note window for the browser's cursor.
void noteWindowPosition(int16_t& row, int16_t& col);
// Saves the screen under the window and draws its box; with show, the cached note
// of the current file in it.
void openNoteWindow(bool show);
// Puts back what the window covered (call before the cursor moves).
void closeNoteWindow();
// Lays text out from window line firstLine (at least 1) to line 8 into the window at
// (row, col), fills lineStart and hides the text cursor.
void showNoteText(const common::Text& text, int16_t firstLine, int16_t row, int16_t col,
                  uint16_t attr);
// lineStart(k) after the last layout.
uint16_t lineStart(uint16_t k);
// How many characters of text the eight lines of the window hold (its length when
// all of it fits).
uint16_t noteFitLength(const common::Text& text);

// ---- The editor.

// Edits text in place in the open note window until Esc.
void noteEditor(common::Text& text);
// Ins in the file list: edits the note of currentFile and saves it as a new record.
void editNote();

}  // namespace zantu
