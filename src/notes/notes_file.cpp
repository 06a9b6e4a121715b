#include "notes/notes_file.h"

#include "dos/file_io.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "notes/data_file_commands.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "resident/startup.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"

namespace zantu {

namespace {

constexpr const char* accessFailedLine4 = "Unable to access notes";
constexpr const char* saveFailedLine4 = "Unable to save note";
constexpr const char* corruptLine1Start = "Data file: (";
constexpr const char* corruptLine1End = ") is corrupt.";
constexpr const char* corruptLine2End = " % read.";
constexpr const char* corruptLine3 = "Amputate corruption ?";
constexpr const char* recoveredLine2 = "Notes recovered from ZANTU.TMP";

// A record needs more than this many bytes in the window before its header is read:
// a tail this short is read again with the next window, or ignored at the end.
constexpr uint16_t shortestRecordTail = 14;

// Extended file control block: FFh, five reserved bytes, the attribute, then the FCB.
constexpr uint16_t fcbPrefix = 7;
constexpr uint16_t fcbName = 1, fcbExt = 9, fcbRecordSize = 0x0E, fcbRandomRecord = 0x21;

bool isLineEnd(const uint8_t* b, uint16_t at, uint16_t count) {
  return at + 1 < count && b[at] == '\r' && b[at + 1] == '\n';
}

// The offset of the first CR LF at or after from, or count when there is none.
uint16_t findLineEnd(const uint8_t* b, uint16_t from, uint16_t count) {
  for (uint16_t i = from; i + 1 < count; ++i) {
    if (isLineEnd(b, i, count)) return i;
  }
  return count;
}

// Where the whole records at the start of the file open on handle end, read window by
// window; tailOnly tells that what follows them is only a record the file ends inside
// (what a cut write leaves), not damage. -1 when the file cannot be read.
int32_t scanWholeRecords(int16_t handle, bool& tailOnly) {
  tailOnly = false;
  int32_t fileLength = noteFileLength(handle);
  if (fileLength < 0) return -1;
  uint32_t length = static_cast<uint32_t>(fileLength);
  uint8_t* b = notesState().indexWindow;
  uint32_t start = 0;
  for (;;) {
    uint32_t left = length - start;
    uint16_t count = left < noteIndexWindow ? static_cast<uint16_t>(left) : noteIndexWindow;
    bool last = start + count >= length;
    if (seekFile(handle, seekFromStart, static_cast<int32_t>(start)) < 0) return -1;
    if (readFile(handle, b, count) != count) return -1;
    uint16_t k = 0;
    for (;;) {
      uint16_t held = static_cast<uint16_t>(count - k);
      if (held == 0) break;
      if (held >= noteHeaderBytes && !isLineEnd(b, k + noteNameBytes + noteExtBytes, count)) {
        return static_cast<int32_t>(start + k);
      }
      uint16_t e = held < noteHeaderBytes ? count : findLineEnd(b, k + noteHeaderBytes, count);
      if (e == count) {
        tailOnly = last;
        if (last || k == 0) return static_cast<int32_t>(start + k);
        break;
      }
      k = static_cast<uint16_t>(e + 2);
    }
    if (last) return static_cast<int32_t>(start + k);
    start += k;
  }
}

// A data file missing from dir while the pack's temporary file holds whole records is
// a pack cut between the removal of the old file and the renaming of the new one: the
// new file gets its name. True when it was taken back.
bool recoverCutPack(const common::Text& dir, const common::Text& path) {
  common::Text temp = dir;
  temp.append(packTempFileName);
  if (!pathExists(temp, false)) return false;
  int16_t handle = openFile(temp, openRead);
  if (handle == noHandle) return false;
  bool tailOnly = false;
  bool whole = scanWholeRecords(handle, tailOnly) == noteFileLength(handle);
  closeFile(handle);
  if (!whole || !renameFile(temp, path)) return false;
  setMessageLine(2, recoveredLine2);
  setMessageLine(5, textLine(lineContinue));
  messageBox(-1);
  return true;
}

// Sets the length of the file at path (in the current directory after the caller
// changed to it) through a file control block: open, a random block write of no
// records at record number length with a record size of 1, close. False when the
// control block cannot be opened; the file is then unchanged.
bool cutWithControlBlock(const common::Text& fileName, uint32_t length) {
  uint8_t* x = notesState().fcb;
  for (uint16_t i = 0; i < extendedFcbBytes; ++i) x[i] = 0;
  x[0] = 0xFF;
  uint8_t* f = x + fcbPrefix;
  for (uint16_t i = 0; i < noteNameBytes + noteExtBytes; ++i) f[fcbName + i] = ' ';
  uint16_t i = 0, out = 0;
  for (; i < fileName.length() && fileName[i] != '.' && out < noteNameBytes; ++i, ++out) {
    f[fcbName + out] = static_cast<uint8_t>(fileName[i]);
  }
  while (i < fileName.length() && fileName[i] != '.') ++i;
  if (i < fileName.length()) ++i;  // the dot
  for (out = 0; i < fileName.length() && out < noteExtBytes; ++i, ++out) {
    f[fcbExt + out] = static_cast<uint8_t>(fileName[i]);
  }
  platform::Registers regs = dosRegisters(0x0F);
  regs.dx = platform::nearOffset(x);
  platform::interrupt(0x21, regs);
  if (platform::lowByte(regs.ax) != 0) return false;
  f[fcbRecordSize] = 1;
  f[fcbRecordSize + 1] = 0;
  for (uint16_t k = 0; k < 4; ++k) {
    f[fcbRandomRecord + k] = static_cast<uint8_t>((length >> (8 * k)) & 0xFF);
  }
  regs = dosRegisters(0x28);
  regs.cx = 0;
  regs.dx = platform::nearOffset(x);
  platform::interrupt(0x21, regs);
  regs = dosRegisters(0x10);
  regs.dx = platform::nearOffset(x);
  platform::interrupt(0x21, regs);
  return true;
}

// Cuts the active data file of dir back to length bytes (the records before the
// damage) and opens it again.
void cutDataFile(const common::Text& dir, uint32_t length) {
  common::Text path = dir;
  path.append(notesState().dataFileName);
  common::Text fileDrive;
  fileDrive.assign(path.chars(), 2);
  common::Text savedCurrent = currentDirectory(common::Text());
  common::Text savedOnFileDrive = currentDirectory(fileDrive);
  uint16_t slash = lastBackslash(path);
  common::Text folder;
  folder.assign(path.chars(), slash);
  common::Text fileName;
  fileName.assign(path.chars() + slash, static_cast<uint16_t>(path.length() - slash));
  if (changeDirectory(folder) == 0) cutWithControlBlock(fileName, length);
  changeDirectory(savedOnFileDrive);
  changeDirectory(savedCurrent);
  openNotesFile(dir, false);
}

// The dialog for a data file damaged at byte offset cut of its length bytes.
void damageDialog(const common::Text& dir, uint32_t cut, uint32_t length) {
  NotesState& notes = notesState();
  uint32_t percent = length == 0 ? 0 : cut * 100 / length;
  closeNotesHandle();
  common::Text line(corruptLine1Start);
  line.append(notes.dataFileName);
  line.append(corruptLine1End);
  setMessageLine(1, line);
  line.assign(" ");
  line.appendDecimal(percent);
  line.append(corruptLine2End);
  setMessageLine(2, line);
  setMessageLine(3, corruptLine3);
  setMessageLine(5, textLine(lineConfirm));
  bool confirmed = inverseMessageBox(-1) == keyEnter;
  // Every whole record before the damage stays, however small a part of the file.
  if (confirmed && cut > 0) {
    // The records before the damage stay, and so do their positions.
    cutDataFile(dir, cut);
    if (!notesActive()) clearNoteLinks(true);
    return;
  }
  if (confirmed) {
    common::Text path = dir;
    path.append(notes.dataFileName);
    deleteFile(path);
  }
  // Declined or deleted: no position found so far names a record any more.
  deactivateNotes();
  clearNoteLinks(true);
  // A damaged file that is kept is closed: a note appended after the damage would
  // never be read. Ins offers the cut again.
  if (!confirmed && samePath(dir, program().listing.panelDir)) notes.notesClosed = -1;
}

uint16_t failedWriteError() {
  return errorNumber() != 0 ? errorNumber() : errorShortWrite;
}

uint16_t saveFailed(uint16_t error) {
  failureBox(errorText(error), saveFailedLine4, false);
  setErrorNumber(error);
  return error;
}

}  // namespace

uint16_t findEntry(const char* key) {
  int32_t lo = 1, hi = fileCount();
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    char midKey[11];
    nameKey(fileEntry(static_cast<uint16_t>(mid)), midKey);
    int16_t order = compareKeys(midKey, key);
    if (order < 0) {
      lo = mid + 1;
    } else if (order > 0) {
      hi = mid - 1;
    } else {
      return static_cast<uint16_t>(mid);
    }
  }
  return 0;
}

NotesState& notesState() {
  return program().notes;
}

bool notesActive() {
  return notesState().notesActive != 0;
}

void deactivateNotes() {
  NotesState& notes = notesState();
  notes.notesActive = 0;
  notes.dataFileName.clear();
}

int16_t notesHandle() {
  const NotesState& notes = notesState();
  return notes.notesHandleOpen ? notes.notesHandle : noHandle;
}

void closeNotesHandle() {
  NotesState& notes = notesState();
  if (!notes.notesHandleOpen) return;
  notes.notesHandleOpen = 0;
  closeFile(notes.notesHandle);
}

void setSecondHandle(int16_t handle) {
  closeSecondHandle();
  NotesState& notes = notesState();
  notes.secondHandle = handle;
  notes.secondHandleOpen = handle != noHandle ? -1 : 0;
}

int16_t secondHandle() {
  const NotesState& notes = notesState();
  return notes.secondHandleOpen ? notes.secondHandle : noHandle;
}

void closeSecondHandle() {
  NotesState& notes = notesState();
  if (!notes.secondHandleOpen) return;
  notes.secondHandleOpen = 0;
  closeFile(notes.secondHandle);
}

int32_t noteFileLength(int16_t handle) {
  return seekFile(handle, seekFromEnd, 0);
}

void openNotesFile(const common::Text& dir, bool create, bool forSave) {
  NotesState& notes = notesState();
  common::Text name = notes.notesActive ? notes.dataFileName : notesFileName(dir);
  common::Text path = dir;
  path.append(name);
  // Only an open that reads takes a cut pack back: a file made on purpose (a new data
  // file, a note's first) starts empty.
  bool exists = pathExists(path, false) || (!create && recoverCutPack(dir, path));
  deactivateNotes();
  // One data file at a time: a handle left open by an earlier step is given back.
  closeNotesHandle();
  if (!create && !exists) return;
  int16_t handle = exists ? openFile(path, openReadWrite) : createFile(path, 0);
  if (handle == noHandle) {
    uint16_t error = errorNumber();
    failureBox(errorText(error), forSave ? saveFailedLine4 : accessFailedLine4, true);
    return;
  }
  notes.notesHandle = handle;
  notes.notesHandleOpen = -1;
  notes.dataFileName = name;
  notes.notesActive = -1;
}

bool writeNoteRecord(int16_t handle, uint16_t n, const common::Text& text, uint16_t& count) {
  uint8_t* record = notesState().recordBuffer;
  FileEntry entry = fileEntry(n);
  count = 0;
  for (uint16_t i = 0; i < noteNameBytes; ++i)
    record[count++] = static_cast<uint8_t>(entry.name[i]);
  for (uint16_t i = 0; i < noteExtBytes; ++i) record[count++] = static_cast<uint8_t>(entry.ext[i]);
  record[count++] = '\r';
  record[count++] = '\n';
  for (uint16_t i = 0; i < text.length(); ++i) record[count++] = static_cast<uint8_t>(text[i]);
  uint16_t length = text.length();
  if (length < 2 || text[static_cast<uint16_t>(length - 2)] != '\r' ||
      text[static_cast<uint16_t>(length - 1)] != '\n') {
    record[count++] = '\r';
    record[count++] = '\n';
  }
  return writeFile(handle, record, count) == count && errorNumber() == 0;
}

uint16_t appendNoteRecordAt(int16_t handle, uint32_t& end, uint16_t n, const common::Text& text) {
  uint16_t count = 0;
  if (writeNoteRecord(handle, n, text, count) && commitFile(handle)) {
    end += count;
    return 0;
  }
  uint16_t error = failedWriteError();
  // A part of a record at the end would make the file look damaged: take it back.
  cutNoteFile(handle, end);
  return saveFailed(error);
}

uint16_t appendNoteRecord(int16_t handle, uint16_t n, const common::Text& text) {
  int32_t end = noteFileLength(handle);
  if (end < 0) return saveFailed(failedWriteError());
  uint32_t at = static_cast<uint32_t>(end);
  return appendNoteRecordAt(handle, at, n, text);
}

void cutNoteFile(int16_t handle, uint32_t length) {
  // DOS sets the length of a file to its position when asked to write no bytes there.
  if (seekFile(handle, seekFromStart, static_cast<int32_t>(length)) >= 0) {
    writeFile(handle, notesState().recordBuffer, 0);
  }
}

void markGarbage(int16_t handle, uint32_t notePos) {
  if (notePos < notePosFromRecord) return;
  if (seekFile(handle, seekFromStart, static_cast<int32_t>(notePos - notePosFromRecord)) < 0)
    return;
  uint8_t* mark = notesState().recordBuffer;
  mark[0] = static_cast<uint8_t>(garbageMark);
  writeFile(handle, mark, 1);
}

int32_t wholeRecordsLength(int16_t handle) {
  bool tailOnly = false;
  return scanWholeRecords(handle, tailOnly);
}

int32_t endOnWholeRecord(int16_t handle) {
  bool tailOnly = false;
  int32_t whole = scanWholeRecords(handle, tailOnly);
  if (whole < 0) return -1;
  if (tailOnly) cutNoteFile(handle, static_cast<uint32_t>(whole));
  return seekFile(handle, seekFromEnd, 0);
}

void indexNotes(const common::Text& dir) {
  openNotesFile(dir, false);
  if (!notesActive()) return;
  NotesState& notes = notesState();
  int16_t handle = notes.notesHandle;
  int32_t fileLength = noteFileLength(handle);
  if (fileLength < 1) return;
  uint32_t length = static_cast<uint32_t>(fileLength);
  clearNoteLinks(true);
  notes.noteRecordCount = 0;
  notes.garbageNoteCount = 0;
  uint8_t* b = notes.indexWindow;
  uint32_t start = 0;  // file offset of b[0]
  for (;;) {
    uint32_t left = length - start;
    uint16_t count = left < noteIndexWindow ? static_cast<uint16_t>(left) : noteIndexWindow;
    bool last = start + count >= length;
    if (seekFile(handle, seekFromStart, static_cast<int32_t>(start)) < 0) return;
    if (readFile(handle, b, count) != count) return;
    uint16_t k = 0;  // the record being read
    bool damaged = false;
    for (;;) {
      if (count - k <= shortestRecordTail) break;
      ++notes.noteRecordCount;
      if (findLineEnd(b, k, count) != k + noteNameBytes + noteExtBytes) {
        damaged = true;
        break;
      }
      char key[11];
      for (uint16_t i = 0; i < 11; ++i) key[i] = static_cast<char>(b[k + i]);
      bool garbage = key[0] == garbageMark;
      uint16_t t = static_cast<uint16_t>(k + noteHeaderBytes);
      uint16_t e = findLineEnd(b, t, count);
      if (e == count) {
        // The record goes on past the window: it is read again with the next one. One
        // that fills a whole window can never end and counts as damage.
        --notes.noteRecordCount;
        if (!last && k == 0) {
          ++notes.noteRecordCount;
          damaged = true;
        }
        break;
      }
      if (garbage) ++notes.garbageNoteCount;
      uint32_t pos = start + t + 1;
      uint16_t found = garbage ? 0 : findEntry(key);
      if (found != 0) {
        FileEntry entry = fileEntry(found);
        if (entry.notePosition() != 0) {
          markGarbage(handle, entry.notePosition());
          ++notes.garbageNoteCount;
        }
        entry.setNotePosition(pos);
        if (e < t + 2) entry.setNotePosition(0);
        storeFileEntry(found, entry);
      }
      if (e < t + 2 && !garbage) ++notes.garbageNoteCount;
      k = static_cast<uint16_t>(e + 2);
    }
    if (damaged) {
      damageDialog(dir, start + k, length);
      return;
    }
    // An incomplete record at the end is cut off, so that the next record appended
    // does not become part of its text.
    if (last && k < count) cutNoteFile(handle, start + k);
    if (last) return;
    start += k;
  }
}

}  // namespace zantu
