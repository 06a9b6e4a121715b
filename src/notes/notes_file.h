// The notes data file of a directory and the index run over it.
//
// A data file (extension NTZ) holds note records one after another from offset 0,
// with no header:
//   0   8  file name, blank-padded (the first byte becomes "*" when the record is garbage)
//   8   3  extension, blank-padded
//  11   2  CR LF
//  13   n  note text, never CR LF; character 255 is a line break the user typed
//  13+n 2  CR LF
// Records are only appended. A changed note gets a new record and the old one is
// marked as garbage; the last record for a name is the note of that file. A record
// whose text has fewer than 2 characters says that the file has no note.
//
// notePos of a FileEntry is the 1-based position of the first text character in
// the active data file: for a record at offset p it is p + 14; 0 = no note.
//
// The active data file is open only while one operation runs, on the notes handle;
// a second handle serves for a second data file (the target of a copy, import or
// pack).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

constexpr char garbageMark = '*';
constexpr char noteLineBreak = '\xFF';
constexpr uint16_t noteNameBytes = 8, noteExtBytes = 3;
constexpr uint16_t noteHeaderBytes = 13;  // name, extension, CR LF
// notePos of a record = its offset + this.
constexpr uint32_t notePosFromRecord = noteHeaderBytes + 1;
// The index reads the data file in windows of this size; no record may be longer.
constexpr uint16_t noteIndexWindow = 4096;
// The longest record appendNoteRecord writes: a header, a full text, CR LF.
constexpr uint16_t noteRecordBufferBytes = noteHeaderBytes + common::Text::kCapacity + 2;
// An extended file control block: 7 bytes of prefix, then the 37-byte FCB.
constexpr uint16_t extendedFcbBytes = 44;

// The header of a note record as it lies in the file.
struct NoteRecordHeader {
  char name[noteNameBytes];
  char ext[noteExtBytes];
  char cr;
  char lf;
};
static_assert(sizeof(NoteRecordHeader) == noteHeaderBytes);
static_assert(offsetof(NoteRecordHeader, ext) == 8 && offsetof(NoteRecordHeader, cr) == 11);

// The part of the program record the notes data file owns.
struct NotesState {
  int16_t notesActive;  // boolean: a data file is active for the listed directory
  int16_t notesClosed;  // boolean: the user closed the data file; filePanel skips the index
  // 32 bits: a data file of a large disk holds more records than 16 bits count.
  uint32_t noteRecordCount;   // record headers examined by the last index run
  uint32_t garbageNoteCount;  // garbage, empty and superseded records, and marks made since
  int16_t notesHandle;        // the active data file while an operation runs
  int16_t notesHandleOpen;    // boolean
  int16_t secondHandle;       // a second data file (copy, import or pack target)
  int16_t secondHandleOpen;   // boolean
  common::Text dataFileName;  // name (no path) of the active data file; empty when none
  uint8_t recordBuffer[noteRecordBufferBytes];
  uint8_t fcb[extendedFcbBytes];
  uint8_t indexWindow[noteIndexWindow];
};

NotesState& notesState();
bool notesActive();
// No data file is active any more (filePanel on a new directory, Close).
void deactivateNotes();

// Makes the data file of dir (a path ending in a backslash) the active one and leaves
// it open on the notes handle: dataFileName when a file is active already, otherwise
// the directory's default name. Without create a missing file leaves none active;
// with create it is made. A failure says "Unable to access notes" ("Unable to save
// note" when it is opened for a note being saved) and leaves none active. Without
// create, a missing data file whose pack was cut between the removal of the old file
// and the renaming of the new one is first taken back from the pack's temporary file
// ZANTU.TMP, with a word to the user.
void openNotesFile(const common::Text& dir, bool create, bool forSave = false);
// Binary search of file entries 1..fileCount (in name order) for an 11-byte name key
// (name and extension, blank-padded); 0 when none matches.
uint16_t findEntry(const char* key);
// The notes handle, or noHandle when it is not open.
int16_t notesHandle();
void closeNotesHandle();
// The second handle, for a second data file; opened by its users.
void setSecondHandle(int16_t handle);
int16_t secondHandle();
void closeSecondHandle();
// The length of the file open on handle, or -1 when DOS cannot tell.
int32_t noteFileLength(int16_t handle);

// Ties the records of dir's data file to the entries of the file table (in name
// order): sets notePos of every entry with a note, clears all others, marks
// superseded records as garbage and counts records and garbage. A damaged file is
// offered to be cut back to its last whole record, and an incomplete record at its
// end is cut off. Leaves the data file open when one is active.
void indexNotes(const common::Text& dir);

// The length of the whole records at the start of the file open on handle: where a
// record may be appended. -1 when the file cannot be read.
int32_t wholeRecordsLength(int16_t handle);
// Cuts an incomplete record off the end of the file open on handle (a note appended
// after one would become part of its text) and leaves the pointer at the end. The
// new length, or -1 when the file cannot be read. A file damaged before its end is
// left to the damage dialog of the index.
int32_t endOnWholeRecord(int16_t handle);

// Appends the record of file entry n with text (CR LF is added unless the text ends
// in it) to the end of the data file open on handle and commits it. The error
// number, 0 on success; a failure says "Unable to save note" and takes back any
// part of the record that reached the file.
uint16_t appendNoteRecord(int16_t handle, uint16_t n, const common::Text& text);
// Writes the record of entry n with text (CR LF added as above) at the file pointer
// of handle, without a commit; count is the record's length. True when all of it was
// written; nothing is said.
bool writeNoteRecord(int16_t handle, uint16_t n, const common::Text& text, uint16_t& count);
// The same as appendNoteRecord for a file whose length is end and whose file pointer is there
// already (a data file kept open for several records): end grows by the record written, and after
// a failure the file and its pointer are back at end.
uint16_t appendNoteRecordAt(int16_t handle, uint32_t& end, uint16_t n, const common::Text& text);
// Cuts the file open on handle back to length bytes and leaves its pointer there.
void cutNoteFile(int16_t handle, uint32_t length);
// Writes the garbage mark over the first byte of the record whose text is at notePos.
void markGarbage(int16_t handle, uint32_t notePos);

}  // namespace zantu
