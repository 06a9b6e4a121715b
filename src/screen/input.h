// The key reader with its mouse emulation and note preview, the pick-list menu,
// and the two five-line message boxes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// Key codes: the character code, or minus the BIOS scan code for keys without one.
constexpr int16_t keyNone = 0, keyBackspace = 8, keyTab = 9, keyEnter = 13, keyEsc = 27,
                  keySpace = 32;
constexpr int16_t keyUp = -72, keyDown = -80, keyLeft = -75, keyRight = -77, keyPgUp = -73,
                  keyPgDn = -81, keyHome = -71, keyEnd = -79, keyIns = -82, keyDel = -83,
                  keyF1 = -59, keyF10 = -68;
constexpr int16_t keyAlt = 256;          // an Alt key is held
constexpr int16_t keyShiftSpace = 257;   // Space with a Shift key held
constexpr int16_t keyInsDismissed = -1;  // Ins after Del dismissed the preview: no command

constexpr uint16_t menuItemCount = 10;

// Menu modes.
constexpr int16_t menuPlain = 0;      // Enter or a hot letter chooses; Space does nothing
constexpr int16_t menuSeparator = 1;  // check-list whose item 4 is a separator the bar skips

// What the key reader knows of the file under the browser's cursor and of the
// note preview window. The browser sets the file's note link as the cursor moves;
// the note editor draws and removes the window.
struct NotePreviewState {
  int16_t hasNote;     // boolean: the current file has a note
  uint16_t titleSlot;  // its slot in the title cache (0 = title not loaded)
  int16_t windowOpen;
  uint16_t opens, closes, titleLoads;
};

// The part of the program record the key reader and the menus own.
struct InputState {
  common::Text menuItems[menuItemCount];
  int16_t menuResumeItem;   // where the next menu puts its bar; 0 = item 1
  int16_t lastExtendedKey;  // the last negative code getKey returned
  NotePreviewState preview;
};

// The note preview window of the file list (the title cache and the window itself
// belong to the note editor).
void loadPreviewTitles();
void openPreviewWindow();
void closePreviewWindow();

// 0 when no key waits; otherwise takes one key and returns its code.
int16_t pollKey();
// Waits for a key, a mouse button or a mouse movement; never 0. previewFlag is
// non-zero only in the file list, where resting on a file with a note opens its preview.
int16_t getKey(int16_t previewFlag);

// Item k (1 to 10) of the menu the next runMenu shows.
common::Text& menuItem(uint16_t k);
// The menu placed by boxSpec (height = number of items). key holds the mode on
// entry and the last key read on return. The chosen item, or 0 for Esc.
int16_t runMenu(int16_t& key);

// Line n (1 to 5) of the message boxes: the text left-justified, cut or padded to 46.
void setMessageLine(uint16_t n, const common::Text& text);
void setMessageLine(uint16_t n, const char* text);
// The five-line boxes. With waitFlag non-zero they wait for a key and return it;
// afterwards the message lines are blank again.
int16_t messageBox(int16_t waitFlag);
int16_t inverseMessageBox(int16_t waitFlag);
// A failure told to the user: a beep, line2 (the error text) and line4 (what did not
// happen), "Type any key to continue" on line 5, and the message box, the inverse one
// when inverse is set, waiting for a key.
void failureBox(const common::Text& line2, const common::Text& line4, bool inverse);

}  // namespace zantu
