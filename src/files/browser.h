// The list browser shared by the tree panel, the file panel and the choice of a
// target directory, and the file panel around it: the window of rows with its
// cursor bar and scroll bar, the keys that move, search and tag, and the commands
// reached from it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// Browser modes.
constexpr int16_t browseTree = 0, browseFiles = 1, browseTarget = 2;

// What the browser publishes of its cursor in the file list.
struct BrowserState {
  uint16_t currentFile;     // the file under the cursor (1-based)
  uint16_t currentFileRow;  // its row within the window, 0 to 15
};

// The file panel for the directory of currentTreeEntry: reads, sorts and browses it.
// 1: leave the pop-up; -1: Esc (back to the tree); 0: the drive was not ready.
int16_t filePanel();
// The browser. Tree mode: 0 after Enter on a directory, 1 to leave the pop-up, -1 on
// Esc. File mode: 1 to leave the pop-up, -1 on Esc, 0 to read the directory again.
// Target mode: the chosen tree entry, or -1 on Esc.
int16_t browseList(int16_t mode);
// The file panel's box, its path line with the filter, and the line under it.
void drawFilePanelFrame();
// True for the root and for an entry whose directory exists; otherwise says so,
// waits for a key and gives false.
bool checkTreeDir(uint16_t entry);

// One row of each list as the browser draws it, for entry n at a screen row.
void drawFileLine(uint16_t n, int16_t row, bool cursor);
void drawTreeLine(uint16_t n, int16_t row, bool cursor);
// The attribute text of a file line before it is right-justified ("Hid, R-O, Archive ").
common::Text attributeText(uint16_t attr);

}  // namespace zantu
