#include "tree/tree_panel.h"

#include "dos/file_io.h"
#include "files/browser.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "platform/bios_area.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "screen/field_editor.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/format.h"
#include "tree/tree_model.h"

namespace zantu {

namespace bios_area = platform::bios_area;

namespace {

constexpr const char* treeMenuItems[treeMenuItemCount] = {
    " Drive . ",
    " Format  diskette . ",
    " Make   directory . ",
    " reName directory . ",
    " Remove directory . ",
    " reScan tree ",
    " chdir and eXit ",
};
constexpr BoxSpec treeMenuBox{7, 28, 24, treeMenuItemCount, 1};

constexpr const char* drivePrompt = "Type drive letter: ";
constexpr int16_t promptRow = 15;  // line 3 of the message box
constexpr int16_t promptCol = 14;
constexpr int16_t driveLetterCol = 33;  // just after the drive prompt

constexpr const char* makeTitle = "MAKE a new directory ?";
constexpr const char* renameTitle = "RENAME the following directory ?";
constexpr const char* removeTitle = "REMOVE this directory ?";

constexpr const char* removeFailed = "Unable to REMOVE current/occupied directory";
constexpr const char* alreadyExists = "Directory already exists";
constexpr const char* renameCurrentFailed = "Unable to RENAME current directory";
constexpr const char* cancelled = "Operation cancelled";

constexpr uint16_t errorExists = 75;  // DOS "access denied" for a name already taken
constexpr uint8_t hiddenCursor = 0x20;

bool isLetter(int16_t key) {
  return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

// The text without its leading and trailing blanks.
common::Text trimmed(const common::Text& text) {
  uint16_t first = 0, last = text.length();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[static_cast<uint16_t>(last - 1)] == ' ') --last;
  common::Text out;
  out.assign(text.chars() + first, static_cast<uint16_t>(last - first));
  return out;
}

// True when dir is path itself or lies below it (both without a trailing backslash).
bool isSameOrBelow(const common::Text& dir, const common::Text& path) {
  if (dir.length() < path.length()) return false;
  for (uint16_t i = 0; i < path.length(); ++i) {
    if (dir[i] != path[i]) return false;
  }
  return dir.length() == path.length() || dir[path.length()] == '\\';
}

// Make (39h) or remove (3Ah) a directory through the file layer's path buffer.
void directoryCall(uint8_t function, const common::Text& path) {
  common::Text& holder = program().files.path;
  holder = path;
  platform::Registers regs = dosRegisters(function);
  regs.dx = platform::nearOffset(holder.asciiz());
  dosCall(regs);
}

void showPrompt(const char* title, const common::Text& shown) {
  setMessageLine(1, title);
  setMessageLine(3, shown);
  setMessageLine(5, textLine(lineConfirm));
}

// Reports the failed command; the tree and its cache stay as they were.
void reportFailure(int16_t operation, uint16_t error) {
  const char* line4 = cancelled;
  if (operation == treeItemRemove) {
    line4 = removeFailed;
  } else if (error == errorExists) {
    line4 = alreadyExists;
  } else if (error == errorRenameCurrent) {
    line4 = renameCurrentFailed;
  }
  failureBox(errorText(error), line4, false);
}

// Makes the directory current in DOS for the interrupted program. A stale entry is
// reported and changes nothing, so the pop-up is not left in some other directory.
bool chdirToEntry(int16_t entry) {
  if (!checkTreeDir(static_cast<uint16_t>(entry))) return false;
  common::Text before = currentDirectory(common::Text(""));
  uint16_t error = changeDirectory(treePath(static_cast<uint16_t>(entry)));
  if (error == 0) return true;
  changeDirectory(before);
  reportFailure(treeItemChdirExit, error);
  return false;
}

}  // namespace

bool selectDrive() {
  TreeState& tree = program().tree;
  common::Text remembered = tree.treeDrive;
  for (;;) {
    setMessageLine(3, drivePrompt);
    messageBox(0);
    setTypingCursor(true, cursorBottomLine());
    placeCursor(promptRow, driveLetterCol);
    int16_t key = getKey(0);
    // Only a letter can name a drive; any other key but Esc is refused.
    while (key != keyEsc && !isLetter(key)) {
      beep();
      key = getKey(0);
    }
    setCursorShape(hiddenCursor, 0);
    if (key == keyEsc) return false;
    char letter = static_cast<char>(key >= 'a' ? key - 32 : key);
    tree.treeDrive.clear();
    tree.treeDrive.append(letter);
    putText(tree.treeDrive, promptRow, driveLetterCol, normalAttr());
    tree.treeDrive.append(':');
    if (driveReady(tree.treeDrive)) return true;
    tree.treeDrive = remembered;
  }
}

bool directoryCommand(int16_t operation, int16_t entry) {
  const char* title = operation == treeItemMake     ? makeTitle
                      : operation == treeItemRename ? renameTitle
                                                    : removeTitle;
  common::Text path = treePath(static_cast<uint16_t>(entry));
  if (operation != treeItemMake) path.truncate(static_cast<uint16_t>(path.length() - 1));
  common::Text shown = shortPath(path);
  if (operation == treeItemRemove) {
    showPrompt(title, shown);
    if (messageBox(-1) != keyEnter) return false;
    directoryCall(0x3A, path);
  } else {
    uint16_t nameStart = operation == treeItemMake ? shown.length() : lastBackslash(shown);
    // The root has no name to edit.
    if (nameStart == 0) {
      beep();
      return false;
    }
    common::Text name;
    int16_t key = keyBackspace;
    while (key == keyBackspace) {
      showPrompt(title, shown);
      messageBox(0);
      if (operation == treeItemMake) {
        name.assign(" ");
      } else {
        name.assign(shown.chars() + nameStart, static_cast<uint16_t>(shown.length() - nameStart));
      }
      int16_t width = operation == treeItemMake ? fieldName : 8;
      key = editField(name, promptRow, static_cast<int16_t>(promptCol + nameStart), width,
                      normalAttr());
      // Backspace at the start of the make field asks again for the same parent.
      if (operation != treeItemMake && key == keyBackspace) key = keyEsc;
    }
    name = trimmed(name);
    if (key != keyEnter || name.empty()) return false;
    if (operation == treeItemMake) {
      common::Text made = path;
      made.append(name);
      directoryCall(0x39, made);
    } else {
      common::Text current = currentDirectory(path);
      if (isSameOrBelow(current, path)) {
        // Renaming it would leave DOS in a directory that no longer exists.
        setErrorNumber(errorRenameCurrent);
      } else {
        common::Text renamed;
        renamed.assign(path.chars(), lastBackslash(path));
        renamed.append(name);
        renameFile(path, renamed);
      }
    }
  }
  uint16_t error = errorNumber();
  if (error != 0) {
    reportFailure(operation, error);
    return false;
  }
  deleteTreeCache();
  return true;
}

int16_t treeMenu(int16_t mode, int16_t entry) {
  for (int16_t k = 1; k <= treeMenuItemCount; ++k) {
    menuItem(static_cast<uint16_t>(k)).assign(treeMenuItems[k - 1]);
  }
  boxSpec() = treeMenuBox;
  int16_t key = menuPlain;
  int16_t item = runMenu(key);
  bool treeMode = mode == browseTree;
  switch (item) {
    case treeItemDrive:
      if (program().treePanel.choosingMoveTarget) break;
      return selectDrive() ? -1 : 0;
    case treeItemFormat:
      // The tree is not reloaded, even when it shows the formatted drive.
      formatDiskette();
      return 0;
    case treeItemMake:
    case treeItemRemove:
      return directoryCommand(item, entry) ? -1 : 0;
    case treeItemRename:
      if (!treeMode) break;
      return directoryCommand(item, entry) ? -1 : 0;
    case treeItemRescan:
      deleteTreeCache();
      return -1;
    case treeItemChdirExit:
      if (!treeMode) break;
      return chdirToEntry(entry) ? 1 : 0;
    default:
      return 0;
  }
  beep();
  return 0;
}

}  // namespace zantu
