#include "files/copy_move.h"

#include "dos/file_io.h"
#include "files/browser.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"
#include "tree/tree_panel.h"

namespace zantu {

namespace {

constexpr const char* ontoItself = "Unable to COPY or MOVE a file onto itself";
constexpr const char* existsReadOnly = "already exists and is read-only";
constexpr const char* unableToOverwrite = "Unable to Overwrite";
constexpr const char* existsOverwrite = "already exists.  Overwrite ?";
constexpr const char* copyingPrefix = "Copying: ";
constexpr const char* toPrefix = "to ";
constexpr const char* withNote = "with indexed note";
constexpr const char* withoutNote = "No note is indexed";
constexpr const char* continueCopy1 = "To continue with COPY, prepare or select";
constexpr const char* continueCopy2 = "a new target destination";
constexpr const char* cancelledText = "Operation(s) cancelled";
constexpr const char* sourceNotFound = "Source file not found";
constexpr const char* sourceNotCopied = "Unable to COPY this file";
// DOS's "file not found" (code 2) as the file layer records it.
constexpr uint16_t errorFileNotFound = 53;

// The attribute byte of the entry a find left in a DOS disk transfer area.
constexpr uint16_t findAttributeOffset = 21;
// The bits a file's attributes may be set to (DOS refuses the volume and directory bits).
constexpr uint16_t settableAttributes = attrReadOnly | attrHidden | attrSystem | attrArchive;

constexpr int16_t yes = -1;

CopyMoveState& state() {
  return program().copyMove;
}

void continueLine() {
  setMessageLine(5, textLine(lineContinue));
}

// The notes data files of one command: the listed directory's active one on the notes
// handle, where the note texts come from, and the target directory's on the second
// handle, where they go. Each is opened when the first note needs it and stays open
// for the files after it, until the command ends or waits for the user.
struct CarriedNotes {
  const common::Text& targetNotesFile;
  uint32_t targetEnd;  // the target's length, where its file pointer stands
};

void closeCarriedNotes() {
  closeSecondHandle();
  closeNotesHandle();
}

// The listed directory's data file open on the notes handle; false when none is active.
bool openSourceNotes() {
  if (notesHandle() == noHandle) openNotesFile(program().listing.panelDir, true);
  return notesHandle() != noHandle;
}

// The target's data file open on the second handle, created when missing if create is
// set; false when it cannot be opened.
bool openTargetNotes(CarriedNotes& c, bool create) {
  if (secondHandle() != noHandle) return true;
  int16_t handle = openFile(c.targetNotesFile, openReadWrite);
  if (handle == noHandle && create) handle = createFile(c.targetNotesFile, 0);
  if (handle == noHandle) return false;
  setSecondHandle(handle);
  // Nothing is appended after a record the file ends inside.
  int32_t length = endOnWholeRecord(handle);
  if (length < 0) {
    closeSecondHandle();
    return false;
  }
  c.targetEnd = static_cast<uint32_t>(length);
  return true;
}

// Whether the target's data file is the active one of the listed directory (a rename).
bool targetIsSourceNotes(const CarriedNotes& c) {
  common::Text active = program().listing.panelDir;
  active.append(notesState().dataFileName);
  return samePath(active, c.targetNotesFile);
}

// Appends the note of entry n to the target's data file. True when the new record was
// written.
bool carry(uint16_t n, CarriedNotes& c) {
  if (!openSourceNotes()) return false;
  bool written = false;
  if (targetIsSourceNotes(c)) {
    // One file: the record goes through the notes handle, never through a second one
    // that would keep another idea of the file's length.
    written = appendNoteRecord(notesHandle(), n, noteText(n)) == 0;
  } else {
    if (!openTargetNotes(c, true)) return false;
    written = appendNoteRecordAt(secondHandle(), c.targetEnd, n, noteText(n)) == 0;
  }
  return written;
}

// A file without a note that replaced one with a note: an empty record in the target's
// data file ends the old file's note, which would otherwise pass to the new content.
void endReplacedNote(uint16_t n, CarriedNotes& c) {
  if (!openTargetNotes(c, false)) return;  // no data file there: no note to end
  appendNoteRecordAt(secondHandle(), c.targetEnd, n, common::Text(""));
}

// A file of the same name at the target: a read-only one is kept (refused is set);
// another one is deleted once the user confirms with Enter. True when the file may go
// on. A target that cannot be deleted (a directory of that name) is left to the copy
// or rename, which then fails and says so.
bool clearTarget(const common::Text& target, bool& replaced, bool& refused) {
  replaced = false;
  if (!pathExists(target, false)) return true;
  bool readOnly = (findBuffer(1)[findAttributeOffset] & attrReadOnly) != 0;
  // Nothing stays open while the user is asked (a diskette may be changed meanwhile).
  closeCarriedNotes();
  beep();
  setMessageLine(2, target);
  if (readOnly) {
    setMessageLine(3, existsReadOnly);
    setMessageLine(4, unableToOverwrite);
    continueLine();
    messageBox(yes);
    refused = true;
    return false;
  }
  setMessageLine(3, existsOverwrite);
  setMessageLine(5, textLine(lineConfirm));
  if (messageBox(yes) != keyEnter) return false;
  deleteFile(target);
  replaced = true;
  return true;
}

// A source that has gone since the listing, or that may not be read, is said with its
// path and skipped before anything happens to a target of its name: a new target
// would not help, and a confirmed overwrite would lose the old file for nothing.
bool sourceReadable(const common::Text& source) {
  int16_t handle = openFile(source, openRead);
  if (handle != noHandle) {
    closeFile(handle);
    return true;
  }
  uint16_t e = errorNumber();
  closeCarriedNotes();
  setMessageLine(3, e == errorFileNotFound ? sourceNotFound : errorText(e));
  failureBox(source, sourceNotCopied, false);
  return false;
}

// The box that stays on screen while a file is copied.
void showCopying(const common::Text& name, const common::Text& targetDir, bool noted) {
  common::Text line(copyingPrefix);
  line.append(name);
  setMessageLine(1, line);
  line.assign(toPrefix);
  line.append(shortPath(targetDir));
  setMessageLine(3, line);
  setMessageLine(5, noted ? withNote : withoutNote);
  messageBox(0);
}

// The tree the listed directory belongs to, as it was before the target was chosen
// (a copy may have chosen its target in the tree of another drive).
struct SavedTree {
  common::Text drive;
  int16_t entry;
};

void restoreTree(const SavedTree& saved) {
  TreeState& tree = program().tree;
  if (samePath(tree.treeDrive, saved.drive)) {
    tree.currentTreeEntry = saved.entry;
    return;
  }
  tree.treeDrive = saved.drive;
  loadTree();
  tree.currentTreeEntry = saved.entry;
}

}  // namespace

bool chooseTarget(common::Text& targetDir, common::Text& targetNotesFile) {
  ProgramData& data = program();
  drawMainFrame(promptTarget);
  int16_t entry = browseList(browseTarget);
  data.treePanel.choosingMoveTarget = 0;
  eraseFramePrompt();
  if (entry < 1) return false;
  targetDir = treePath(static_cast<uint16_t>(entry));
  if (samePath(targetDir, data.listing.panelDir)) {
    beep();
    setMessageLine(2, ontoItself);
    continueLine();
    messageBox(yes);
    return false;
  }
  targetNotesFile = targetDir;
  targetNotesFile.append(notesFileName(targetDir));
  return true;
}

uint16_t copyFileData(const common::Text& source, const common::Text& target, uint16_t n,
                      bool& done) {
  FileEntry entry = fileEntry(n);
  int16_t in = openFile(source, openRead);
  uint16_t e = errorNumber();
  int16_t out = noHandle;
  if (e == 0) {
    out = createFile(target, 0);
    e = errorNumber();
  }
  if (in != noHandle && out != noHandle) {
    // The length as the file has it now, not as it was listed.
    int32_t length = seekFile(in, seekFromEnd, 0);
    if (length < 0 || seekFile(in, seekFromStart, 0) < 0) e = errorNumber();
    uint32_t copied = 0;
    uint8_t* buffer = state().copyBuffer;
    while (e == 0) {
      uint32_t remaining = static_cast<uint32_t>(length) - copied;
      bool last = remaining <= copyBufferBytes;
      uint16_t block = last ? static_cast<uint16_t>(remaining) : copyBufferBytes;
      // A source that gives fewer bytes than it has would make a short copy look whole.
      if (readFile(in, buffer, block) != block) {
        e = errorNumber();
        break;
      }
      writeFile(out, buffer, block);
      e = errorNumber();
      copied += block;
      if (last) break;
    }
  }
  if (in != noHandle) closeFile(in);
  if (out == noHandle) return e;
  if (e == 0) {
    setFileDateTime(out, entry.date, entry.time);
    // DOS writes the last sectors and the directory entry at the close; a failure
    // there means the copy is not whole.
    if (!closeFile(out)) return errorNumber();
    setAttributes(target, static_cast<uint16_t>(entry.attr & settableAttributes));
    done = true;
    return 0;
  }
  closeFile(out);
  return e;
}

bool carryNoteTo(uint16_t n, const common::Text& targetNotesFile) {
  CarriedNotes c{targetNotesFile, 0};
  bool written = carry(n, c);
  closeCarriedNotes();
  return written;
}

void takeBackNote(uint16_t n, const common::Text& targetNotesFile) {
  CarriedNotes c{targetNotesFile, 0};
  if (targetIsSourceNotes(c)) {
    if (openSourceNotes()) appendNoteRecord(notesHandle(), n, common::Text(""));
  } else {
    endReplacedNote(n, c);
  }
  closeCarriedNotes();
}

void retireNote(uint32_t notePos) {
  if (openSourceNotes()) markGarbage(notesHandle(), notePos);
  closeNotesHandle();
}

int16_t copyMoveCommand(int16_t command) {
  ProgramData& data = program();
  const bool copy = command == commandCopy;
  bool changed = false, refused = false;
  uint16_t from = 1;
  SavedTree saved{data.tree.treeDrive, data.tree.currentTreeEntry};
  // Preparation; a copy that failed half-way comes back here with the failed entry.
  for (;;) {
    bool done = false;
    common::Text targetDir, targetNotesFile;
    uint16_t own = activeNotesEntry();
    if (!copy) data.treePanel.choosingMoveTarget = yes;
    bool chosen = chooseTarget(targetDir, targetNotesFile);
    if (!chosen) break;
    CarriedNotes notes{targetNotesFile, 0};
    // Note texts come from the data file from here on, not from the title cache.
    if (copy) clearNoteLinks(false);
    bool restart = false, cancelled = false;
    // The active notes data file goes last: moved earlier, it would take the notes of
    // the files after it away before they were carried.
    for (uint16_t pass = 0; pass < 2 && !restart && !cancelled; ++pass) {
      for (uint16_t n = from; n <= fileCount(); ++n) {
        if (!isTagged(n) || (n == own) != (pass == 1)) continue;
        common::Text name = entryFileName(n);
        common::Text source = data.listing.panelDir;
        source.append(name);
        common::Text target = targetDir;
        target.append(name);
        if (!copy && (fileEntry(n).attr & attrReadOnly)) {
          closeCarriedNotes();
          refuseReadOnly(name);
          refused = true;
          continue;
        }
        // A data file that is itself copied, moved or replaced is not held open.
        if (samePath(target, targetNotesFile)) closeSecondHandle();
        if (n == own) closeNotesHandle();
        if (copy && !sourceReadable(source)) {
          refused = true;
          continue;
        }
        bool replaced = false;
        if (!clearTarget(target, replaced, refused)) continue;
        bool noted = fileEntry(n).notePosition() != 0;
        // The replaced file's note ends before the new content arrives, so that a cut
        // never hands it on.
        if (!noted && replaced) endReplacedNote(n, notes);
        if (copy) {
          showCopying(name, targetDir, noted);
          uint16_t e = copyFileData(source, target, n, done);
          if (e != 0) {
            // Nothing half-written stays behind looking like a whole file.
            closeCarriedNotes();
            deleteFile(target);
            beep();
            setMessageLine(1, errorText(e));
            setMessageLine(3, continueCopy1);
            setMessageLine(4, continueCopy2);
            messageBox(yes);
            from = n;
            restart = true;
            break;
          }
          setTag(n, 0);
        } else {
          changed = true;
          // The note reaches the target before the file does: a cut between the two
          // leaves a record for a file that is not there (garbage to the next pack),
          // never a file without its note.
          bool carried = noted && n != own && carry(n, notes);
          if (noted && !carried) closeCarriedNotes();
          if (!renameFile(source, target)) {
            uint16_t e = errorNumber();
            if (carried) endReplacedNote(n, notes);
            closeCarriedNotes();
            failureBox(errorText(e), cancelledText, false);
            cancelled = true;
            break;
          }
          done = true;
          if (carried) markGarbage(notesHandle(), fileEntry(n).notePosition());
          if (n == own) {
            // The active notes data file itself has gone: forget its notes.
            clearNoteLinks(true);
            deactivateNotes();
            own = 0;
          }
          noted = false;
        }
        // A failure was said: nothing stays open past a wait for the user.
        if (noted && !carry(n, notes)) closeCarriedNotes();
      }
    }
    closeCarriedNotes();
    if (restart) continue;
    if (!cancelled) finalReport(done, refused);
    break;
  }
  data.treePanel.choosingMoveTarget = 0;
  closeCarriedNotes();
  restoreTree(saved);
  return changed ? yes : 0;
}

}  // namespace zantu
