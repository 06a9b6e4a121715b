// The file menu of the file panel (Alt in the file list) and the commands it runs
// on the tagged files or on the file under the cursor: delete, rename and the
// attribute dialog, with the runner that walks the tagged files one by one. Also
// the small note helpers many parts use: the message for an error number, the note
// text of a file, the default notes data file name of a directory, and the clearing
// of the note links of the file table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// Command codes, as the file menu numbers them.
constexpr int16_t commandAttributes = 1, commandCopy = 2, commandDelete = 3, commandMove = 4,
                  commandRename = 5;

// Bytes read at a note's text when looking for its end (the longest note record
// fits with room to spare).
constexpr uint16_t noteReadBytes = 320;

// The part of the program record the file commands own.
struct FileCommandsState {
  int16_t singleFile;  // true (-1): no file was tagged; the command works on currentFile
  uint8_t noteBuffer[noteReadBytes];
};

// ---- Helpers used by other parts.

// The message shown for an error number: "Disk is full" (61), "Disk is not ready"
// (71), "Access denied" for any other.
const char* errorText(uint16_t errorNumber);
// The note text of entry n: the cached title when its titleSlot is set, otherwise the
// text at its notePos in the active notes data file up to the first CR LF; empty for
// a file without a note.
common::Text noteText(uint16_t n);
// The note text at 1-based position notePos of the file open on handle, up to the
// first CR LF within the noteReadBytes read from there (what was read when there is
// none). Empty when nothing can be read. The file pointer is left after the bytes read.
common::Text noteTextAt(int16_t handle, uint32_t notePos);
// The default notes data file of a directory path ending in a backslash: FILEINFO.NTZ
// in a root, otherwise the last directory name + ".NTZ".
common::Text notesFileName(const common::Text& directory);
// Forgets the cached note titles: titleSlot of entries 1..fileCount becomes 0; with
// clearPositions set their notePos too, so that the list shows no notes.
void clearNoteLinks(bool clearPositions);

// A file with the read-only bit is neither deleted, moved nor renamed: beeps and says
// "<name> is Read-Only" / "Unable to delete or change" in the inverse box, waiting
// for a key.
void refuseReadOnly(const common::Text& name);
// The entry of the listed directory that is the active notes data file; 0 when there
// is none (or no data file is active).
uint16_t activeNotesEntry();

// The report at the end of a command on chosen files, when at least one was done:
// "Operation(s) successfully completed" when none was refused, otherwise that not all
// were done. Waits for a key.
void finalReport(bool done, bool refused);

// ---- The file menu and its commands.

// The file menu: 0 redraw only; 1 redraw the panel frame and the note titles; any
// other value: read the directory again.
int16_t fileMenu();
// Runs a command (commandCopy to commandRename) on the tagged entries; true (-1)
// when the directory has to be read again, otherwise 0.
int16_t fileCommand(int16_t command, int16_t singleFile);
// The attribute dialog for the tagged entries: true (-1) after Enter, 0 after Esc.
int16_t attributeDialog(int16_t singleFile);

}  // namespace zantu
