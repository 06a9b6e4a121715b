// The tree menu of the tree panel and the commands behind it: the drive prompt,
// make, rename and remove directory, rescan, and "chdir and eXit", which leaves
// the pop-up with the selected directory current for the interrupted program.
// The panel itself (rows, keys, scrolling) is the browser's tree mode.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// Menu items, the menu numbers of the directory commands.
constexpr int16_t treeItemDrive = 1, treeItemFormat = 2, treeItemMake = 3, treeItemRename = 4,
                  treeItemRemove = 5, treeItemRescan = 6, treeItemChdirExit = 7;
constexpr int16_t treeMenuItemCount = 7;

// The error number of a refused rename of the current directory of a drive.
constexpr uint16_t errorRenameCurrent = 64;

// The part of the program record the tree panel owns.
struct TreePanelState {
  // True (-1) while the tree is used to choose the target of a move: a move is a
  // DOS rename, which stays on one drive, so the Drive command is refused then.
  int16_t choosingMoveTarget;
};

// The tree menu, for the browser mode (tree or target) and the selected entry.
// 0: nothing changed; -1: the tree or its drive changed (reload it); 1: leave the
// pop-up (tree mode only).
int16_t treeMenu(int16_t mode, int16_t entry);
// Make (3), rename (4) or remove (5) a directory for entry: asks, acts and reports
// a failure. True when the directory was changed (the tree cache is then deleted).
bool directoryCommand(int16_t operation, int16_t entry);
// The drive prompt: true when treeDrive was set to a drive that answers; false
// after Esc, with treeDrive unchanged.
bool selectDrive();

}  // namespace zantu
