// Copy and move of the tagged files (or the file under the cursor) into a directory
// chosen in the tree: the target choice, the question for a file that exists at the
// target, the byte copy that keeps date, time and attributes, the move by DOS rename,
// the new start after a copy that failed half-way (a full diskette), and the note of
// each file following it into the notes data file of its new directory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// The copy loop moves the bytes through this buffer.
constexpr uint16_t copyBufferBytes = 4096;

// The part of the program record copy and move own.
struct CopyMoveState {
  uint8_t copyBuffer[copyBufferBytes];
};

// Lets the user choose the target directory in the tree (target mode of the
// browser). Sets targetDir (ending in a backslash) and targetNotesFile (targetDir +
// its default notes data file name). False after Esc, and when the choice is the
// listed directory itself (said to the user). Clears choosingMoveTarget.
bool chooseTarget(common::Text& targetDir, common::Text& targetNotesFile);

// Copies the bytes of source into target (created, or cut to nothing when present)
// through the copy buffer; on success the target gets the date, time and attributes
// of entry n and done is set. The error number of the first failing step, or 0. A
// failed copy leaves the partial target in place: the caller deletes it.
uint16_t copyFileData(const common::Text& source, const common::Text& target, uint16_t n,
                      bool& done);

// Appends the note of entry n (its notePos set in the listed directory's active data
// file, its name the one the file will have) as a new record to the data file
// targetNotesFile, created when missing; the old record stays until retireNote. True
// when the new record was written. A target data file that cannot be opened is passed
// over in silence; a failed write is said by the note layer.
bool carryNoteTo(uint16_t n, const common::Text& targetNotesFile);
// A note carried ahead of a rename or move that DOS then refused: an empty record
// under the name entry n has now ends it in targetNotesFile.
void takeBackNote(uint16_t n, const common::Text& targetNotesFile);
// Marks the old record of a carried note (at notePos of the listed directory's
// active data file) as garbage.
void retireNote(uint32_t notePos);

// The runner of commandCopy and commandMove over the tagged entries: true (-1) when
// the listed directory has to be read again (a move), otherwise 0.
int16_t copyMoveCommand(int16_t command);

}  // namespace zantu
