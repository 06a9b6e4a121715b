#include "notes/data_file_commands.h"

#include "dos/file_io.h"
#include "files/browser.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "notes/descriptions.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "resident/startup.h"
#include "screen/field_editor.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"

namespace zantu {

namespace {

constexpr int16_t yes = -1;

// The data-file menu.
constexpr BoxSpec menuBox{13, 46, 29, 9, 0};
constexpr BoxSpec menuPlace{15, 52, 0, 7, 0};
constexpr int16_t activeRow = 14, activeCol = 48;
constexpr const char* activePrefix = "Active file: ";
constexpr const char* noActiveFile = "None";
constexpr const char* menuItems[] = {
    " Close  data file   ", " Pack   data file . ", " Select data file . ", " Import notes   ... ",
    " create New file  . ", " import Descriptions", " Export descriptions",
};
constexpr uint16_t menuItemTotal = 7;
constexpr int16_t itemClose = 1, itemPack = 2, itemSelect = 3, itemImport = 4, itemNew = 5;
constexpr int16_t itemImportDescriptions = 6, itemExportDescriptions = 7;

// A new data file.
constexpr const char* newFileTemplate = ".NTZ";
constexpr const char* newFileLine1 = "Enter the new file name";
constexpr const char* existsLine2 = "File already exists";
constexpr const char* existsLine4 = "Try again";
constexpr int16_t newFileRow = 16, newFileCol = 24;

// The selection of a data file.
constexpr BoxSpec selectBox{9, 26, 24, 11, 0};
constexpr int16_t selectTitleRow = 10, selectTitleCol = 28;
constexpr int16_t selectMenuRow = 11, selectMenuCol = 30;
constexpr const char* selectTitle = "Select source file";
constexpr const char* noDataFilesLine3 = "No data (.NTZ) files found";
constexpr const char* dataFileExtension = ".NTZ";

// The import.
constexpr BoxSpec importChoiceBox{5, 16, 48, 5, 1};
constexpr BoxSpec importChoicePlace{7, 18, 0, 2, 1};
constexpr int16_t importTitleRow = 6, importTitleCol = 18;
constexpr const char* importTitle = "Choose which notes to import";
constexpr const char* importTagged = " only notes of Tagged files ";
constexpr const char* importAll = " All notes in selected data file ";
constexpr int16_t choiceTagged = 1;
constexpr const char* importFailedLine4 = "Unable to complete Import";
constexpr const char* sameFileLine2 = "The source is the target data file";

// The pack.
constexpr BoxSpec packBox{9, 20, 40, 8, 0};
constexpr BoxSpec packPlace{14, 22, 0, 2, 0};
constexpr int16_t packCountRow = 11, packCountCol = 22;
constexpr const char* totalLine = " Total number of notes:    ";
constexpr const char* garbageLine = " Number of garbage notes:  ";
constexpr const char* indexedLine = " Number of indexed notes:  ";
constexpr const char* packGarbage = " remove Garbage notes ";
constexpr const char* packAllButIndexed = " remove All except indexed notes ";
constexpr int16_t methodGarbage = 1;
constexpr const char* tempFailedLine4 = "Operation cancelled";
constexpr const char* tempExistsLine2 = "A file ZANTU.TMP is in the way";
constexpr const char* packFailedLine4 = "Packing operation cancelled";
constexpr const char* damagedLine2 = "A record of the data file is damaged";
constexpr const char* replaceFailedLine4 = "The packed notes are kept in ZANTU.TMP";

uint16_t failedError() {
  return errorNumber() != 0 ? errorNumber() : errorShortWrite;
}

// Appends the notes of the tagged files from the data file of srcDir (active by
// name) to the file open on the second handle: 0, or the error number.
uint16_t importTaggedNotes(const common::Text& srcDir) {
  if (program().listing.sortOrder != sortName) sortByName();
  // The links and titles of the listed directory's own data file are forgotten, so
  // that only notes found in the source are imported (an empty source attaches
  // nothing at all).
  clearNoteLinks(true);
  indexNotes(srcDir);
  int16_t target = secondHandle();
  for (uint16_t n = 1; n <= fileCount(); ++n) {
    FileEntry entry = fileEntry(n);
    if (entry.notePosition() == 0 || entry.tag != tagMark) continue;
    uint16_t error = appendNoteRecord(target, n, noteText(n));
    if (error != 0) return error;
  }
  return 0;
}

// The end (offset after its CR LF) of the record at b[k] among the count bytes held;
// 0 when more bytes are needed to tell; -1 when it cannot be copied whole: no CR LF
// after its header, none within the longest bytes of a record, or a file that ends
// inside it (last).
int16_t wholeRecordEnd(const uint8_t* b, uint16_t k, uint16_t count, bool last, uint16_t longest) {
  uint16_t held = static_cast<uint16_t>(count - k);
  if (held < noteHeaderBytes + 2) return last ? -1 : 0;
  if (b[k + 11] != '\r' || b[k + 12] != '\n') return -1;
  uint16_t limit = held < longest ? held : longest;
  for (uint16_t i = noteHeaderBytes; i + 1 < limit; ++i) {
    if (b[k + i] == '\r' && b[k + i + 1] == '\n') return static_cast<int16_t>(k + i + 2);
  }
  return held >= longest || last ? -1 : 0;
}

// How records are copied from one data file to another.
struct RecordCopy {
  bool keepGarbage;       // the import takes garbage records too; the pack leaves them out
  bool commitEachWindow;  // the import commits each window, so that a cut leaves whole records
  uint16_t longest;       // the longest record that can be copied whole
  uint32_t written;       // bytes that reached the target
};

// Copies the records of the data file open on source (length bytes) to target,
// reading in windows of 4,096 bytes: the records of a window move together to its
// start and go out in one write, so the target only ever grows by whole records.
// 0, the error number, or -1 for a record that is not whole.
int16_t copyRecords(int16_t source, int16_t target, uint32_t length, RecordCopy& copy) {
  uint8_t* b = notesState().indexWindow;
  static_assert(noteHeaderBytes + packReadBytes <= noteIndexWindow);
  if (seekFile(source, seekFromStart, 0) < 0) return static_cast<int16_t>(failedError());
  uint32_t read = 0;
  uint16_t held = 0;  // the start of a record that the window before ended inside
  for (;;) {
    uint32_t left = length - read;
    uint16_t room = static_cast<uint16_t>(noteIndexWindow - held);
    uint16_t want = left < room ? static_cast<uint16_t>(left) : room;
    if (want > 0 && readFile(source, b + held, want) != want) {
      return static_cast<int16_t>(failedError());
    }
    read += want;
    uint16_t count = static_cast<uint16_t>(held + want);
    bool last = read == length;
    uint16_t k = 0, kept = 0;
    int16_t end = 0;
    while (k < count) {
      end = wholeRecordEnd(b, k, count, last, copy.longest);
      if (end <= 0) break;
      if (copy.keepGarbage || b[k] != static_cast<uint8_t>(garbageMark)) {
        for (uint16_t i = k; i < static_cast<uint16_t>(end); ++i) b[kept++] = b[i];
      }
      k = static_cast<uint16_t>(end);
    }
    if (kept > 0) {
      if (writeFile(target, b, kept) != kept) return static_cast<int16_t>(failedError());
      if (copy.commitEachWindow && !commitFile(target)) return static_cast<int16_t>(failedError());
      copy.written += kept;
    }
    if (end < 0) return -1;
    held = static_cast<uint16_t>(count - k);
    for (uint16_t i = 0; i < held; ++i) b[i] = b[k + i];
    if (last) break;
  }
  return copy.commitEachWindow || commitFile(target) ? 0 : static_cast<int16_t>(failedError());
}

// Appends the whole data file of srcDir (active by name), garbage and all, to the
// file open on the second handle: 0, or the error number. The target grows by whole
// records only: a source that ends inside a record or is damaged gives the records
// before that, and after a failed write the target is cut back to what it had.
uint16_t importWholeFile(const common::Text& srcDir) {
  int16_t target = secondHandle();
  int32_t start = seekFile(target, seekFromEnd, 0);
  if (start < 0) return failedError();
  openNotesFile(srcDir, false);
  int16_t source = notesHandle();
  if (source == noHandle) return 0;
  int32_t length = noteFileLength(source);
  if (length < 0) return failedError();
  RecordCopy copy{true, true, noteIndexWindow, 0};
  int16_t result = copyRecords(source, target, static_cast<uint32_t>(length), copy);
  if (result <= 0) return 0;
  cutNoteFile(target, static_cast<uint32_t>(start) + copy.written);
  commitFile(target);
  return static_cast<uint16_t>(result);
}

// One record for each listed file with a note, in the list's order, committed once at
// the end: 0, or the error number.
uint16_t copyIndexedNotes(int16_t target) {
  uint16_t count = 0;
  for (uint16_t n = 1; n <= fileCount(); ++n) {
    if (fileEntry(n).notePosition() == 0) continue;
    if (!writeNoteRecord(target, n, noteText(n), count)) return failedError();
  }
  return commitFile(target) ? 0 : failedError();
}

}  // namespace

int16_t dataFileMenu() {
  BoxSpec& box = boxSpec();
  box = menuBox;
  drawBox(box);
  common::Text line(activePrefix);
  if (notesActive()) {
    line.append(notesState().dataFileName);
  } else {
    line.append(noActiveFile);
  }
  putText(line, activeRow, activeCol, inverseAttr());
  for (uint16_t k = 0; k < menuItemTotal; ++k) {
    menuItem(static_cast<uint16_t>(k + 1)).assign(menuItems[k]);
  }
  box = menuPlace;
  int16_t key = menuPlain;
  int16_t item = runMenu(key);
  if (item == itemClose) return closeDataFile();
  if (item == itemPack) return packDataFile();
  if (item == itemSelect) return selectDataFile(program().listing.panelDir, 0);
  if (item == itemImport) return importNotes();
  if (item == itemNew) return newDataFile();
  if (item == itemImportDescriptions) return importDescriptions();
  if (item == itemExportDescriptions) return exportDescriptions();
  return 0;
}

int16_t closeDataFile() {
  closeNotesHandle();
  closeSecondHandle();
  deactivateNotes();
  clearNoteLinks(true);
  notesState().notesClosed = yes;
  return 0;
}

int16_t newDataFile() {
  const common::Text& dir = program().listing.panelDir;
  common::Text name(newFileTemplate);
  for (;;) {
    setMessageLine(1, newFileLine1);
    setMessageLine(5, textLine(lineConfirm));
    inverseMessageBox(0);
    int16_t width = fieldNameExtension;
    if (editField(name, newFileRow, newFileCol, width, inverseAttr()) != keyEnter) return 0;
    if (name.empty() || name[0] == '.') {
      // ".NTZ" alone names no file.
      beep();
      continue;
    }
    common::Text path = dir;
    path.append(name);
    if (pathExists(path, false)) {
      setMessageLine(2, existsLine2);
      setMessageLine(4, existsLine4);
      setMessageLine(5, textLine(lineContinue));
      inverseMessageBox(yes);
      continue;
    }
    NotesState& notes = notesState();
    notes.dataFileName = name;
    notes.notesActive = yes;
    // Creates the empty file; a failure is said there and leaves none active.
    openNotesFile(dir, true);
    closeNotesHandle();
    if (notesActive()) notes.notesClosed = 0;
    return yes;
  }
}

int16_t selectDataFile(const common::Text& dir, int16_t style) {
  for (uint16_t k = 1; k <= menuItemCount; ++k) menuItem(k).clear();
  ListingState& listing = program().listing;
  int16_t filter = listing.currentFilter;
  listing.currentFilter = dataFileFilter;
  readDirectory(dir);
  listing.currentFilter = filter;
  BoxSpec& box = boxSpec();
  box = selectBox;
  box.style = style;
  drawBox(box);
  putText(selectTitle, selectTitleRow, selectTitleCol, style != 0 ? normalAttr() : inverseAttr());
  int16_t count = 0;
  while (count < static_cast<int16_t>(dataFileCapacity) &&
         !menuItem(static_cast<uint16_t>(count + 1)).empty()) {
    ++count;
  }
  if (count == 0) {
    setMessageLine(3, noDataFilesLine3);
    setMessageLine(5, textLine(lineContinue));
    if (style != 0) {
      messageBox(yes);
    } else {
      inverseMessageBox(yes);
    }
    return 0;
  }
  box = BoxSpec{selectMenuRow, selectMenuCol, 0, count, style};
  int16_t key = menuPlain;
  int16_t item = runMenu(key);
  if (item == 0) return 0;
  const common::Text& chosen = menuItem(static_cast<uint16_t>(item));
  uint16_t first = 0, end = 0;
  while (end < chosen.length() && chosen[end] != '.') ++end;
  while (first < end && chosen[first] == ' ') ++first;
  while (end > first && chosen[static_cast<uint16_t>(end - 1)] == ' ') --end;
  NotesState& notes = notesState();
  notes.dataFileName.assign(chosen.chars() + first, static_cast<uint16_t>(end - first));
  notes.dataFileName.append(dataFileExtension);
  notes.notesActive = yes;
  // A data file the user chose is read even after Close.
  notes.notesClosed = 0;
  return yes;
}

int16_t importNotes() {
  ProgramData& data = program();
  NotesState& notes = data.notes;
  const common::Text& panelDir = data.listing.panelDir;
  // The tree menu may show another drive's tree while the source is chosen; the
  // tree of the listed directory comes back afterwards.
  TreeState& tree = data.tree;
  common::Text savedDrive = tree.treeDrive;
  int16_t savedEntry = tree.currentTreeEntry;
  drawMainFrame(promptImport);
  int16_t picked = browseList(browseTarget);
  common::Text srcDir;
  if (picked >= 1) srcDir = treePath(static_cast<uint16_t>(picked));
  if (!samePath(tree.treeDrive, savedDrive)) {
    tree.treeDrive = savedDrive;
    loadTree();
  }
  tree.currentTreeEntry = savedEntry;
  int16_t result = 0;
  bool targetOpen = false, targetCreated = false;
  common::Text targetName, targetPath;
  if (picked >= 1) {
    result = yes;
    targetName = notesActive() ? notes.dataFileName : notesFileName(panelDir);
    targetPath = panelDir;
    targetPath.append(targetName);
    int16_t choice = 0;
    if (selectDataFile(srcDir, 1)) {
      BoxSpec& box = boxSpec();
      box = importChoiceBox;
      drawBox(box);
      putText(importTitle, importTitleRow, importTitleCol, normalAttr());
      menuItem(1).assign(importTagged);
      menuItem(2).assign(importAll);
      box = importChoicePlace;
      int16_t key = menuPlain;
      choice = runMenu(key);
    }
    common::Text sourcePath = srcDir;
    sourcePath.append(notes.dataFileName);
    if (choice != 0 && samePath(sourcePath, targetPath)) {
      // Appending a data file to itself would only double its records.
      failureBox(sameFileLine2, importFailedLine4, false);
    } else if (choice != 0) {
      bool existed = pathExists(targetPath, false);
      int16_t handle = existed ? openFile(targetPath, openReadWrite) : createFile(targetPath, 0);
      uint16_t error = 0;
      if (handle == noHandle) {
        error = failedError();
      } else {
        setSecondHandle(handle);
        targetOpen = true;
        targetCreated = !existed;
        // Nothing is appended after a record the target ends inside.
        if (existed && endOnWholeRecord(handle) < 0) {
          error = failedError();
        } else {
          error = choice == choiceTagged ? importTaggedNotes(srcDir) : importWholeFile(srcDir);
        }
      }
      if (error != 0) failureBox(errorText(error), importFailedLine4, false);
    }
  }
  eraseFramePrompt();
  if (targetOpen) {
    if (noteFileLength(secondHandle()) > 0) {
      notes.dataFileName = targetName;
      notes.notesActive = yes;
      notes.notesClosed = 0;
      closeSecondHandle();
    } else {
      closeSecondHandle();
      // Nothing came in: a target made for the import does not stay behind empty.
      if (targetCreated) deleteFile(targetPath);
    }
  }
  closeSecondHandle();
  closeNotesHandle();
  return result;
}

int16_t packDataFile() {
  if (!notesActive()) return 0;
  ProgramData& data = program();
  NotesState& notes = data.notes;
  const common::Text& dir = data.listing.panelDir;
  // Note texts are read from the data file, not from the title cache.
  clearNoteLinks(false);
  uint16_t indexed = 0;
  for (uint16_t n = 1; n <= fileCount(); ++n) {
    if (fileEntry(n).notePosition() != 0) ++indexed;
  }
  BoxSpec& box = boxSpec();
  box = packBox;
  drawBox(box);
  const char* labels[] = {totalLine, garbageLine, indexedLine};
  const uint32_t counts[] = {notes.noteRecordCount, notes.garbageNoteCount, indexed};
  for (int16_t k = 0; k < 3; ++k) {
    common::Text line(labels[k]);
    line.appendDecimal(counts[k]);
    putText(line, static_cast<int16_t>(packCountRow + k), packCountCol, inverseAttr());
  }
  menuItem(1).assign(packGarbage);
  menuItem(2).assign(packAllButIndexed);
  box = packPlace;
  int16_t key = menuPlain;
  int16_t method = runMenu(key);
  if (method == 0) return 0;

  common::Text dataPath = dir;
  dataPath.append(notes.dataFileName);
  common::Text tempPath = dir;
  tempPath.append(packTempFileName);
  // A ZANTU.TMP of whole note records is what a pack cut before its end left behind,
  // beside the data file it did not replace: it is written afresh. Any other may be
  // the user's own file and is left alone.
  int16_t existing = openFile(tempPath, openRead);
  if (existing != noHandle) {
    bool leftOver = wholeRecordsLength(existing) == noteFileLength(existing);
    closeFile(existing);
    if (!leftOver) {
      failureBox(common::Text(tempExistsLine2), common::Text(tempFailedLine4), true);
      return 0;
    }
  }
  openNotesFile(dir, false);
  int16_t source = notesHandle();
  if (source == noHandle) return yes;  // openNotesFile said why, or the file is gone
  int32_t length = noteFileLength(source);
  // Created afresh, so that nothing of an older ZANTU.TMP stays at its end.
  int16_t temp = createFile(tempPath, 0);
  if (length < 0 || temp == noHandle) {
    uint16_t error = failedError();
    if (temp != noHandle) {
      closeFile(temp);
      deleteFile(tempPath);
    }
    closeNotesHandle();
    failureBox(errorText(error), tempFailedLine4, true);
    return yes;
  }
  setSecondHandle(temp);
  RecordCopy copy{false, false, noteHeaderBytes + packReadBytes, 0};
  int16_t copyResult = method == methodGarbage
                           ? copyRecords(source, temp, static_cast<uint32_t>(length), copy)
                           : static_cast<int16_t>(copyIndexedNotes(temp));
  bool saved = copyResult == 0;
  closeSecondHandle();
  closeNotesHandle();
  if (saved) {
    if (!deleteFile(dataPath)) {
      uint16_t error = failedError();
      deleteFile(tempPath);
      failureBox(errorText(error), packFailedLine4, true);
      return yes;
    }
    if (!renameFile(tempPath, dataPath)) {
      // The original is gone already: the packed records stay in the temporary file
      // rather than be lost with it.
      failureBox(errorText(failedError()), replaceFailedLine4, true);
    }
    return yes;
  }
  deleteFile(tempPath);
  failureBox(copyResult < 0 ? damagedLine2 : errorText(static_cast<uint16_t>(copyResult)),
             packFailedLine4, true);
  return yes;
}

}  // namespace zantu
