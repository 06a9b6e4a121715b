#include "files/file_commands.h"

#include "dos/file_io.h"
#include "files/copy_move.h"
#include "files/listing.h"
#include "notes/data_file_commands.h"
#include "notes/note_editor.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "screen/field_editor.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/drive_info.h"
#include "tree/tree_model.h"
#include "tree/viewer.h"

namespace zantu {

namespace {

constexpr const char* diskFullText = "Disk is full";
constexpr const char* notReadyText = "Disk is not ready";
constexpr const char* accessDeniedText = "Access denied";
constexpr const char* rootNotesFileName = "FILEINFO.NTZ";
constexpr const char* notesExtension = ".NTZ";
// A path of this many characters or fewer is a root (C:\).
constexpr uint16_t rootPathLength = 3;

// The file menu: 18-character items; the hot letter is each item's first capital.
constexpr const char* fileMenuItems[] = {
    " set Attributes . ", " Copy   file(s) . ", " Delete file(s) . ", " Move   file(s) . ",
    " reName file(s) . ", " View text file   ", " drive/dir Info   ", " note File      . ",
};
constexpr uint16_t fileMenuItemCount = 8;
constexpr BoxSpec fileMenuBox{10, 34, 22, 8, 0};
constexpr int16_t itemView = 6;
constexpr int16_t itemInfo = 7;
constexpr int16_t itemNoteFile = 8;

// The runner's messages.
constexpr const char* readOnlySuffix = " is Read-Only";
constexpr const char* unableToChange = "Unable to delete or change";
constexpr const char* individualQuestion = "Do you want individual confirmations ?";
constexpr const char* deleteQuestion = "DELETE the following ?";
constexpr const char* unableToDelete = "Unable to delete ";
constexpr const char* renameQuestion = "RENAME the following ?";
constexpr const char* renameRetry = "File already exists or invalid, try again";
constexpr const char* unableToRename = "Unable to rename ";
constexpr const char* unableToSetAttributes = "Unable to set attributes";
constexpr const char* successReport = "Operation(s) successfully completed";
constexpr const char* partialReport = "Operation(s) not completed for all files";
constexpr const char* partialReportLine3 = "See the messages shown before";
constexpr const char* notesExtensionKey = "NTZ";

// The new name's field, on line 3 of the inverse message box.
constexpr int16_t renameRow = 16, renameCol = 26, renameWidth = 12;
constexpr uint16_t baseNameBytes = 8, extensionBytes = 3;

// The attribute dialog: 17-character items with the mark at character 15.
constexpr const char* attributeItems[] = {
    " Hidden      ( ) ",
    " Read-Only   ( ) ",
    " Archive     ( ) ",
};
constexpr uint8_t attributeBits[] = {attrHidden, attrReadOnly, attrArchive};
constexpr uint16_t attributeItemCount = 3;
constexpr uint16_t markIndex = 14;
constexpr BoxSpec attributeBox{13, 26, 42, 5, 0};
constexpr BoxSpec attributeMenuBox{15, 35, 0, 3, 0};
constexpr int16_t attributeTitleRow = 14, attributeTitleCol = 28;
constexpr const char* singleTitle = "Set attributes for ";
constexpr const char* taggedTitle = "Set attributes for all tagged files ";
constexpr char markSet = '*', markAdd = '+', markRemove = '-', markKeep = ' ';
// The bits a file's attributes may be set to (DOS refuses the volume and directory bits).
constexpr uint16_t settableAttributes = attrReadOnly | attrHidden | attrSystem | attrArchive;
constexpr int16_t menuCheckList = -1;

constexpr int16_t yes = -1;

FileCommandsState& state() {
  return program().fileCommands;
}

bool anyTagged() {
  for (uint16_t n = 1; n <= fileCount(); ++n) {
    if (isTagged(n)) return true;
  }
  return false;
}

// The runner's state for one command.
struct Runner {
  int16_t command;
  common::Text targetDir;        // where the files go; the listed directory for rename
  common::Text targetNotesFile;  // the notes data file of targetDir
  bool done;                     // at least one file was handled: the final report
  bool refused;                  // a chosen file was refused: the report says not all were done
  bool changed;                  // the listed directory must be read again
  bool individual;               // delete: ask before each file
  uint16_t own;                  // the entry that is the active notes data file, or 0
};

// Deletes the file, after asking when the user wants each file confirmed.
void deleteAction(Runner& r, const common::Text& name, bool& succeeded) {
  if (r.individual) {
    setMessageLine(1, deleteQuestion);
    setMessageLine(3, name);
    setMessageLine(5, textLine(lineConfirm));
    if (inverseMessageBox(yes) != keyEnter) return;
  }
  common::Text source = program().listing.panelDir;
  source.append(name);
  r.changed = true;
  if (deleteFile(source)) {
    r.done = true;
    succeeded = true;
    return;
  }
  // Said at once; the final report then says that not every file was done.
  r.refused = true;
  uint16_t error = errorNumber();
  common::Text line(unableToDelete);
  line.append(name);
  failureBox(errorText(error), line, false);
}

// A new name DOS can take: a base name of 1 to 8 characters, one dot, an extension of
// up to 3, no blanks or wildcards.
bool validNewName(const common::Text& name) {
  uint16_t dot = name.find(".");
  if (dot <= 1) return false;  // no dot, or the dot first
  uint16_t baseLength = static_cast<uint16_t>(dot - 1);
  uint16_t extLength = static_cast<uint16_t>(name.length() - dot);
  if (baseLength > baseNameBytes || extLength > extensionBytes) return false;
  for (uint16_t i = 0; i < name.length(); ++i) {
    char c = name[i];
    if (c == ' ' || c == '*' || c == '?' || (c == '.' && i != dot - 1)) return false;
  }
  return true;
}

// Entry n under newName ("NAME.EXT").
FileEntry renamedEntry(uint16_t n, const common::Text& newName) {
  FileEntry entry = fileEntry(n);
  uint16_t dot = newName.find(".");
  for (uint16_t i = 0; i < baseNameBytes; ++i) {
    entry.name[i] = i + 1 < dot ? newName[i] : ' ';
  }
  for (uint16_t i = 0; i < extensionBytes; ++i) {
    uint16_t at = static_cast<uint16_t>(dot + i);
    entry.ext[i] = at < newName.length() ? newName[at] : ' ';
  }
  return entry;
}

// What became of a rename: done, refused by DOS (a name that may be typed again), or
// not tried because the file's note could not go ahead (its box has said why).
enum class RenameOutcome { renamed, refused, noteNotCarried };

// Renames the file on the disk. A note goes ahead under the new name, so that a cut
// between the two leaves a record for a name no file has, never a file without its
// note; when DOS refuses, an empty record takes it back. The old record becomes
// garbage once the file has its new name.
RenameOutcome renameWithNote(Runner& r, uint16_t n, const common::Text& newName,
                             const common::Text& source, const common::Text& target) {
  FileEntry old = fileEntry(n);
  bool carried = false;
  if (old.notePosition() != 0 && n != r.own) {
    storeFileEntry(n, renamedEntry(n, newName));
    carried = carryNoteTo(n, r.targetNotesFile);
    if (!carried) {
      storeFileEntry(n, old);
      return RenameOutcome::noteNotCarried;
    }
  }
  bool renamed = renameFile(source, target);
  uint16_t renameError = errorNumber();
  if (carried && !renamed) takeBackNote(n, r.targetNotesFile);
  setErrorNumber(renameError);  // the caller reads why the rename failed
  storeFileEntry(n, old);
  if (carried && renamed) retireNote(old.notePosition());
  return renamed ? RenameOutcome::renamed : RenameOutcome::refused;
}

void renameAction(Runner& r, uint16_t n, const common::Text& name, bool& succeeded) {
  const common::Text& dir = program().listing.panelDir;
  common::Text newName = name;
  bool retry = false;
  for (;;) {
    if (retry) beep();
    setMessageLine(1, retry ? renameRetry : renameQuestion);
    setMessageLine(5, textLine(lineConfirm));
    inverseMessageBox(0);
    int16_t width = renameWidth;
    if (editField(newName, renameRow, renameCol, width, inverseAttr()) != keyEnter) return;
    retry = true;
    if (!validNewName(newName)) continue;
    common::Text target = dir;
    target.append(newName);
    if (pathExists(target, false)) continue;
    common::Text source = dir;
    source.append(name);
    r.changed = true;
    RenameOutcome outcome = renameWithNote(r, n, newName, source, target);
    if (outcome == RenameOutcome::renamed) break;
    if (outcome == RenameOutcome::noteNotCarried) return;  // the file keeps its name
    // A name DOS refuses may be typed again; a disk that cannot be written ends it.
    if (errorNumber() != errorDriveNotReady) continue;
    common::Text line4(unableToRename);
    line4.append(name);
    failureBox(errorText(errorDriveNotReady), line4, false);
    return;
  }
  r.done = true;
  succeeded = true;
  FileEntry entry = renamedEntry(n, newName);
  if (n != r.own) entry.setNotePosition(0);  // its note went ahead under the new name
  storeFileEntry(n, entry);
}

}  // namespace

const char* errorText(uint16_t errorNumber) {
  if (errorNumber == errorShortWrite) return diskFullText;
  if (errorNumber == errorDriveNotReady) return notReadyText;
  return accessDeniedText;
}

common::Text noteTextAt(int16_t handle, uint32_t notePos) {
  common::Text text;
  if (handle == noHandle || notePos == 0) return text;
  if (seekFile(handle, seekFromStart, static_cast<int32_t>(notePos - 1)) < 0) return text;
  uint8_t* buffer = state().noteBuffer;
  uint16_t count = readFile(handle, buffer, noteReadBytes);
  uint16_t end = count;
  for (uint16_t i = 0; i + 1 < count; ++i) {
    if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
      end = i;
      break;
    }
  }
  text.assign(reinterpret_cast<const char*>(buffer), end);
  return text;
}

common::Text notesFileName(const common::Text& directory) {
  common::Text name;
  uint16_t length = directory.length();
  if (length <= rootPathLength) {
    name.assign(rootNotesFileName);
    return name;
  }
  // The text between the last two backslashes (the path ends in one).
  uint16_t end = directory[static_cast<uint16_t>(length - 1)] == '\\'
                     ? static_cast<uint16_t>(length - 1)
                     : length;
  uint16_t start = end;
  while (start > 0 && directory[static_cast<uint16_t>(start - 1)] != '\\') --start;
  name.assign(directory.chars() + start, static_cast<uint16_t>(end - start));
  name.append(notesExtension);
  return name;
}

void clearNoteLinks(bool clearPositions) {
  uint16_t count = fileCount();
  for (uint16_t n = 1; n <= count; ++n) {
    FileEntry entry = fileEntry(n);
    entry.titleSlot = 0;
    if (clearPositions) entry.setNotePosition(0);
    storeFileEntry(n, entry);
  }
  emptyTitleCache();
  NotePreviewState& preview = program().input.preview;
  preview.titleSlot = 0;
  if (clearPositions) preview.hasNote = 0;
}

common::Text noteText(uint16_t n) {
  FileEntry entry = fileEntry(n);
  if (entry.titleSlot != 0) return titleCache(entry.titleSlot);
  uint32_t position = entry.notePosition();
  if (position == 0) return common::Text();
  int16_t handle = notesHandle();
  if (handle != noHandle) return noteTextAt(handle, position);
  // Called outside an operation on the data file: open it for this one read.
  if (!notesActive()) return common::Text();
  openNotesFile(program().listing.panelDir, false);
  common::Text text = noteTextAt(notesHandle(), position);
  closeNotesHandle();
  return text;
}

void refuseReadOnly(const common::Text& name) {
  beep();
  common::Text line = name;
  line.append(readOnlySuffix);
  setMessageLine(2, line);
  setMessageLine(3, unableToChange);
  setMessageLine(5, textLine(lineContinue));
  inverseMessageBox(yes);
}

uint16_t activeNotesEntry() {
  if (!notesActive()) return 0;
  const common::Text& active = notesState().dataFileName;
  char key[11];
  for (uint16_t i = 0; i < 11; ++i) key[i] = ' ';
  for (uint16_t i = 0; i < baseNameBytes && i < active.length() && active[i] != '.'; ++i) {
    key[i] = active[i];
  }
  for (uint16_t i = 0; i < extensionBytes; ++i) key[baseNameBytes + i] = notesExtensionKey[i];
  char entryKey[11];
  for (uint16_t n = 1; n <= fileCount(); ++n) {
    nameKey(fileEntry(n), entryKey);
    if (compareKeys(entryKey, key) == 0) return n;
  }
  return 0;
}

void finalReport(bool done, bool refused) {
  if (!done) return;
  setMessageLine(2, refused ? partialReport : successReport);
  if (refused) setMessageLine(3, partialReportLine3);
  setMessageLine(5, textLine(lineContinue));
  messageBox(yes);
}

}  // namespace zantu

namespace zantu {

int16_t fileCommand(int16_t command, int16_t singleFile) {
  Runner r{};
  r.command = command;
  r.targetDir = program().listing.panelDir;
  r.targetNotesFile = r.targetDir;
  r.targetNotesFile.append(notesFileName(r.targetDir));
  r.own = activeNotesEntry();
  if (command == commandDelete) {
    if (singleFile) {
      r.individual = true;
    } else {
      setMessageLine(2, individualQuestion);
      setMessageLine(5, textLine(lineConfirm));
      int16_t answer = inverseMessageBox(yes);
      // Enter asks file by file, other keys delete them all; Esc is a DOS user's
      // cancel and deletes nothing.
      if (answer == keyEsc) return 0;
      r.individual = answer == keyEnter;
    }
  } else if (command != commandRename) {
    // Copy and move have their own runner, with the choice of a target.
    return copyMoveCommand(command);
  }
  for (uint16_t n = 1; n <= fileCount(); ++n) {
    if (!isTagged(n)) continue;
    common::Text name = entryFileName(n);
    if (fileEntry(n).attr & attrReadOnly) {
      refuseReadOnly(name);
      r.refused = true;
      continue;
    }
    bool succeeded = false;
    if (command == commandDelete) {
      deleteAction(r, name, succeeded);
    } else {
      renameAction(r, n, name, succeeded);
    }
    if (succeeded && n == r.own) {
      // The active notes data file itself is gone or renamed: forget its notes.
      clearNoteLinks(true);
      deactivateNotes();
      r.own = 0;
    }
  }
  finalReport(r.done, r.refused);
  return r.changed ? yes : 0;
}

int16_t attributeDialog(int16_t singleFile) {
  ProgramData& data = program();
  common::Text items[attributeItemCount];
  uint16_t current = data.browser.currentFile;
  FileEntry currentEntry = fileEntry(current);
  for (uint16_t k = 0; k < attributeItemCount; ++k) {
    items[k].assign(attributeItems[k]);
    if (singleFile && (currentEntry.attr & attributeBits[k])) items[k].set(markIndex, markSet);
  }
  BoxSpec& box = boxSpec();
  box = attributeBox;
  drawBox(box);
  common::Text title;
  if (singleFile) {
    title.assign(singleTitle);
    title.append(entryFileName(current));
  } else {
    title.assign(taggedTitle);
  }
  putText(title, attributeTitleRow, attributeTitleCol, inverseAttr());
  int16_t key = keyNone;
  for (;;) {
    for (uint16_t k = 0; k < attributeItemCount; ++k) {
      menuItem(static_cast<uint16_t>(k + 1)) = items[k];
    }
    box = attributeMenuBox;
    key = menuCheckList;
    int16_t item = runMenu(key);
    if (key == keyEnter || key == keyEsc) break;
    // Space and the item's hot letter both change its mark.
    if (item < 1 || item > static_cast<int16_t>(attributeItemCount)) continue;
    common::Text& chosen = items[item - 1];
    char mark = chosen[markIndex];
    if (singleFile) {
      mark = mark == markSet      ? markRemove
             : mark == markRemove ? markSet
             : mark == markKeep   ? markAdd
                                  : markKeep;
    } else {
      mark = mark == markKeep ? markAdd : mark == markAdd ? markRemove : markKeep;
    }
    chosen.set(markIndex, mark);
  }
  if (key == keyEsc) return 0;
  for (uint16_t n = 1; n <= fileCount(); ++n) {
    if (!isTagged(n)) continue;
    uint16_t attr = fileEntry(n).attr;
    for (uint16_t k = 0; k < attributeItemCount; ++k) {
      char mark = items[k][markIndex];
      if (mark == markAdd) attr = static_cast<uint16_t>(attr | attributeBits[k]);
      if (mark == markRemove) attr = static_cast<uint16_t>(attr & ~attributeBits[k]);
    }
    common::Text path = data.listing.panelDir;
    path.append(entryFileName(n));
    // A refusal leaves the file as it was; the re-read shows what it has. A disk that
    // cannot be written is said, and refuses the other files too.
    if (setAttributes(path, static_cast<uint16_t>(attr & settableAttributes))) continue;
    if (errorNumber() != errorDriveNotReady) continue;
    failureBox(errorText(errorDriveNotReady), unableToSetAttributes, false);
    break;
  }
  return yes;
}

int16_t fileMenu() {
  ProgramData& data = program();
  for (uint16_t k = 0; k < fileMenuItemCount; ++k) {
    menuItem(static_cast<uint16_t>(k + 1)).assign(fileMenuItems[k]);
  }
  BoxSpec& box = boxSpec();
  box = fileMenuBox;
  int16_t key = menuPlain;
  int16_t item = runMenu(key);
  int16_t singleFile = 0;
  if (item < itemView) {
    if (!anyTagged()) {
      setTag(data.browser.currentFile, tagMark);
      singleFile = yes;
    }
  }
  data.fileCommands.singleFile = singleFile;
  int16_t result = 0;
  if (item == commandAttributes) {
    result = attributeDialog(singleFile);
  } else if (item >= commandCopy && item <= commandRename) {
    result = fileCommand(item, singleFile);
  }
  if (item == itemView) {
    viewTextFile();
    result = 1;  // the panel's frame and the note titles come back
  }
  if (item == itemInfo) showDriveInfo();
  // The commands on tagged files leave no tag behind.
  if (item < itemView) {
    for (uint16_t n = 1; n <= fileCount(); ++n) {
      if (isTagged(n)) setTag(n, 0);
    }
  }
  if (item == itemNoteFile) result = dataFileMenu();
  return result;
}

}  // namespace zantu
