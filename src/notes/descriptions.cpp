/*
 * Carries notes between the DESCRIPT.ION of the listed directory and its notes data file, in both
 * directions. A reader hands out raw lines, splitDescriptionLine finds name, text and data as
 * offsets in them, and entryNamed matches the name to a file entry. Import goes over the file
 * twice, first to count files that already have a note and then to append records; export copies
 * the file to ZANTU.TMP with the noted files' descriptions replaced, then swaps it in. Both share
 * one work buffer in the index window and a bit map there of the entries already dealt with, which
 * prepareListing has to clear before each pass.
 */
#include "notes/descriptions.h"

#include "dos/file_io.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "notes/data_file_commands.h"
#include "notes/note_editor.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "resident/startup.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"

namespace zantu {

namespace {

// Serves both as the argument of inverseMessageBox and as the result of the two commands once
// files may have changed.
constexpr int16_t yes = -1;
// In UTF-8 this character of a note goes out as U+00A0; on the way in U+00A0 becomes
// noteLineBreak.
constexpr uint8_t joiner437 = 0xFF;
constexpr uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t crlf[2] = {'\r', '\n'};

// The Latin-1 character of each code page 437 character 80h to AFh (0: none).
constexpr uint8_t latin1Of437[48] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0,    0,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0,    0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
};
// Further pairs: a code page 437 character above AFh and its Latin-1 character.
constexpr uint8_t latin1Pairs[14] = {0xE1, 0xDF, 0xE6, 0xB5, 0xF1, 0xB1, 0xF6,
                                     0xF7, 0xF8, 0xB0, 0xFA, 0xB7, 0xFD, 0xB2};

// Messages.
constexpr const char* noFileLine3 = "No DESCRIPT.ION in this directory";
constexpr const char* haveNotesLine2 = " of these files have notes already";
constexpr const char* overwriteLine3 = "Overwrite them with the descriptions ?";
constexpr const char* importedText = " notes imported, ";
constexpr const char* keptText = " kept, ";
constexpr const char* cutText = " cut";
constexpr const char* writtenText = " descriptions written";
constexpr const char* readOnlyLine2 = "DESCRIPT.ION is read-only";
constexpr const char* writeAnywayLine3 = "Write it all the same ?";
constexpr const char* tooLongLine2 = "DESCRIPT.ION has a line too long";
constexpr const char* tempInWayLine2 = "A file ZANTU.TMP is in the way";
constexpr const char* exportFailedLine4 = "DESCRIPT.ION is left as it was";
constexpr const char* tempKeptLine4 = "The descriptions are kept in ZANTU.TMP";

// The work buffers, in the index window (no index runs meanwhile).
constexpr uint16_t blockBytes = 1024, lineCapacity = 2048, writtenBytes = 256;
// The areas lie one after another: file block at 0, current line at 1024, entry bits at 3072,
// encoded text at 3328. The line has its own area because a refill of the block may fall in the
// middle of it.
constexpr uint16_t lineOffset = blockBytes, writtenOffset = lineOffset + lineCapacity;
constexpr uint16_t outOffset = writtenOffset + writtenBytes;
// The encoded text needs a leading blank and at most two bytes per note character, which 2 *
// kCapacity + 2 covers.
constexpr uint16_t constantOffset = outOffset + 2 * common::Text::kCapacity + 2;
static_assert(constantOffset + 4 <= noteIndexWindow);

// Results stay below 100h, so encodeNoteDescription never needs more than two UTF-8 bytes for a
// character. 80h gives C7h; 9Eh has a 0 in the table and gives '?'.
uint16_t unicodeOf437(uint8_t c) {
  if (c < 0x80) return c;
  if (c <= 0xAF) return latin1Of437[c - 0x80] != 0 ? latin1Of437[c - 0x80] : '?';
  for (uint16_t i = 0; i < sizeof latin1Pairs; i += 2) {
    if (latin1Pairs[i] == c) return latin1Pairs[i + 1];
  }
  return '?';
}

// The reverse of unicodeOf437. The code is 32 bits wide because three- and four-byte sequences
// arrive here too; whatever has no match becomes '?'. E9h is found at index 2 and gives 82h.
uint8_t cp437Of(uint32_t code) {
  if (code < 0x80) return static_cast<uint8_t>(code);
  for (uint16_t i = 0; i < sizeof latin1Of437; ++i) {
    if (latin1Of437[i] != 0 && latin1Of437[i] == code) return static_cast<uint8_t>(0x80 + i);
  }
  for (uint16_t i = 0; i < sizeof latin1Pairs; i += 2) {
    if (latin1Pairs[i + 1] == code) return latin1Pairs[i];
  }
  return '?';
}

bool isBlank(uint8_t c) {
  return c == ' ' || c == '\t';
}

// ---- Reading the file line by line.

struct DescriptionReader {
  int16_t handle;
  uint32_t left;  // bytes of the file not yet in the block
  // The block is used up when at equals fill; both start at 0, so the first peek reads from the
  // file.
  uint16_t fill, at;
  // Once set it stays set, and peekByte then reports the end of the file. A caller that must tell
  // a read error from the real end has to test it after the last line.
  bool failed;
  bool first;  // the next line is the file's first
  // Found by openAndCheckDescriptions; a plain openDescriptions resets it, so the caller has to
  // put it back.
  bool utf8;
  bool bom;
};

uint8_t* workBuffer() {
  return notesState().indexWindow;
}

// Gives the next byte without consuming it, or -1 at the end or after a failure; the caller
// advances at. A file of 1500 bytes comes in as blocks of 1024 and 476.
int16_t peekByte(DescriptionReader& r) {
  if (r.at == r.fill) {
    if (r.left == 0 || r.failed) return -1;
    uint16_t count = r.left < blockBytes ? static_cast<uint16_t>(r.left) : blockBytes;
    // The count never exceeds what the file length promised, so a short read is an error and not
    // the end.
    if (readFile(r.handle, workBuffer(), count) != count) {
      r.failed = true;
      return -1;
    }
    r.left -= count;
    r.fill = count;
    r.at = 0;
  }
  return workBuffer()[r.at];
}

// One line as it lies in the file.
struct RawLine {
  uint8_t* bytes;    // the line, CR and LF included, after a byte order mark
  uint16_t length;   // bytes held, CR and LF included
  uint16_t content;  // bytes before the CR or LF
  bool tooLong;      // longer than the buffer: only its start is held
};

// A line ends at LF, at CR LF or at a CR alone. "A.TXT x" with CR LF gives content 7 and length 9.
// The bytes stay valid only until the next call, which fills the same area.
bool readLine(DescriptionReader& r, RawLine& line) {
  line.bytes = workBuffer() + lineOffset;
  line.length = 0;
  line.content = 0;
  line.tooLong = false;
  bool ended = false, cr = false;
  for (;;) {
    int16_t c = peekByte(r);
    // After a CR only an LF still belongs to the line; any other byte is left unread for the next
    // call.
    if (c < 0 || (cr && c != '\n')) break;
    ++r.at;
    // Bytes beyond the buffer are consumed but not held, so the next call still begins at a real
    // line start.
    if (line.length < lineCapacity) {
      line.bytes[line.length++] = static_cast<uint8_t>(c);
    } else {
      line.tooLong = true;
    }
    if (!ended && (c == '\r' || c == '\n')) {
      ended = true;
      line.content = static_cast<uint16_t>(line.length - 1);
    }
    if (c == '\n') break;
    cr = c == '\r';
  }
  if (!ended) line.content = line.length;
  // The mark is stepped over so that the first name starts at bytes[0]; r.bom remembers it for the
  // export, which has to write it again.
  if (r.first && line.content >= 3 && line.bytes[0] == bom[0] && line.bytes[1] == bom[1] &&
      line.bytes[2] == bom[2]) {
    r.bom = true;
    line.bytes += 3;
    line.length = static_cast<uint16_t>(line.length - 3);
    line.content = static_cast<uint16_t>(line.content - 3);
  }
  r.first = false;
  return line.length > 0 || line.tooLong;
}

// Only a mark in the first column ends the list; further along a line it merely ends that line's
// text.
bool atEndMark(const RawLine& line) {
  return line.content > 0 && line.bytes[0] == descriptionEndMark;
}

common::Text descriptionPath() {
  common::Text path = program().listing.panelDir;
  path.append(descriptionFileName);
  return path;
}

// Opens the listed directory's DESCRIPT.ION for reading from its start; false when
// there is none or it cannot be read.
bool openDescriptions(DescriptionReader& r) {
  // Clears utf8 and bom as well as the position, so results of an earlier reading do not survive a
  // new open.
  r = DescriptionReader{};
  r.first = true;
  r.handle = openFile(descriptionPath(), openRead);
  if (r.handle == noHandle) return false;
  // The length fixes how many bytes peekByte may ask for. If a seek fails the handle is closed
  // here, so a false result leaves nothing open.
  int32_t length = seekFile(r.handle, seekFromEnd, 0);
  if (length < 0 || seekFile(r.handle, seekFromStart, 0) < 0) {
    closeFile(r.handle);
    return false;
  }
  r.left = static_cast<uint32_t>(length);
  return true;
}

// Reads the file once to tell its encoding, and opens it again for the caller.
bool openAndCheckDescriptions(DescriptionReader& r) {
  if (!openDescriptions(r)) return false;
  Utf8Check check{};
  RawLine line;
  while (readLine(r, line) && !atEndMark(line)) {
    DescriptionLine d = splitDescriptionLine(line.bytes, line.content);
    // Only name and text are checked, up to the 04h mark, as the data behind it need not be text.
    // The check runs on across lines.
    checkUtf8(check, line.bytes, d.dataStart);
  }
  bool hadBom = r.bom, failed = r.failed;
  closeFile(r.handle);
  // The check has used up the handle, so reading starts over with a fresh one; on success it is
  // left open and the caller closes it.
  if (failed || !openDescriptions(r)) return false;
  r.bom = hadBom;
  // A file with plain ASCII only and no byte order mark counts as not UTF-8, so an export to it
  // writes note characters as single code page 437 bytes.
  r.utf8 = hadBom || isUtf8(check);
  return true;
}

// The entry (1-based, in the name-ordered table) named by a line's name; 0 for none.
uint16_t entryNamed(const RawLine& line, const DescriptionLine& d, bool utf8) {
  common::Text name;
  // Backslash pairs are left alone in a name. A name too long for the text is treated as not
  // listed.
  if (!appendDescription(name, line.bytes + d.nameStart, d.nameLength, utf8, false)) return 0;
  // The key is the base name and the extension, each padded with blanks, without the dot.
  char key[11];
  for (char& c : key) c = ' ';
  // The last dot separates the extension, and dot ends up one past it: READ.ME gives dot 5, base
  // length 4 and extension length 2. Without a dot it reaches 0 and the whole name is the base.
  uint16_t dot = name.length();
  while (dot > 0 && name[static_cast<uint16_t>(dot - 1)] != '.') --dot;
  uint16_t baseEnd = dot > 0 ? static_cast<uint16_t>(dot - 1) : name.length();
  uint16_t extLength = dot > 0 ? static_cast<uint16_t>(name.length() - dot) : 0;
  // A long name is refused and not shortened, since a shortened one could match a different file.
  if (baseEnd == 0 || baseEnd > noteNameBytes || extLength > noteExtBytes) return 0;
  for (uint16_t i = 0; i < baseEnd; ++i) key[i] = name[i];
  for (uint16_t i = 0; i < extLength; ++i) key[noteNameBytes + i] = name[dot + i];
  return findEntry(key);
}

// One bit per file entry: its description was met (import) or written (export).
bool takeEntry(uint16_t n) {
  // Entry 10 is bit 2 of byte 1. True comes only the first time an entry is taken, so the first of
  // several lines for one file counts and new lines are added only for files not yet written.
  uint8_t* bits = workBuffer() + writtenOffset;
  uint8_t bit = static_cast<uint8_t>(1 << (n & 7));
  if (bits[n >> 3] & bit) return false;
  bits[n >> 3] |= bit;
  return true;
}

void prepareListing() {
  // entryNamed searches a name-ordered table and the bits are indexed by entry number, so the
  // order must be settled before a pass and stay the same during it.
  if (program().listing.sortOrder != sortName) sortByName();
  uint8_t* bits = workBuffer() + writtenOffset;
  for (uint16_t i = 0; i < writtenBytes; ++i) bits[i] = 0;
  // 256 bytes hold 2048 bits, more than the 1600 required here.
  static_assert(writtenBytes * 8 > 2 * 800);
}

// A question: only Enter means yes.
bool confirmed(const common::Text& line2, const char* line3) {
  setMessageLine(2, line2);
  setMessageLine(3, line3);
  setMessageLine(5, textLine(lineConfirm));
  return inverseMessageBox(yes) == keyEnter;
}

void showReport(const common::Text& line) {
  setMessageLine(3, line);
  setMessageLine(5, textLine(lineContinue));
  inverseMessageBox(yes);
}

// ---- Import.

struct ImportCounts {
  // The first pass fills noted, the second the other three. A shortened note counts under both
  // imported and cut.
  uint16_t imported, kept, cut, noted;
  bool failed;
};

// The description of the entry under way, with its continuation lines.
struct PendingNote {
  uint16_t entry;  // 0: no listed file, or one met before
  common::Text text;
  // Text was dropped for lack of room, so the note counts as cut even if what is left fits.
  bool overflow;
};

// Runs when the next entry line arrives or the pass ends, because until then continuation lines
// may still add text.
void importPending(PendingNote& p, bool overwrite, ImportCounts& counts) {
  if (p.entry == 0 || counts.failed) return;
  FileEntry entry = fileEntry(p.entry);
  bool cut = fitDescriptionToNote(p.text, p.overflow);
  // With fewer than two characters left nothing is stored, and a note the file already has stays.
  if (p.text.length() < 2) return;
  uint32_t old = entry.notePosition();
  if (old != 0 && !overwrite) {
    ++counts.kept;
    return;
  }
  int16_t handle = notesHandle();
  // The record is appended at the end of the data file, so its place is the length taken before
  // the append.
  int32_t end = noteFileLength(handle);
  if (end < 0 || appendNoteRecord(handle, p.entry, p.text) != 0) {
    counts.failed = true;
    return;
  }
  // The old record becomes garbage only after the new one is written; a failed append therefore
  // leaves the old note in force.
  if (old != 0) {
    markGarbage(handle, old);
    ++notesState().garbageNoteCount;
  }
  entry.setNotePosition(static_cast<uint32_t>(end) + notePosFromRecord);
  entry.titleSlot = 0;
  // entry is a local copy, so the new position takes hold only when it is stored back.
  storeFileEntry(p.entry, entry);
  ++counts.imported;
  if (cut) ++counts.cut;
}

// One pass over the file: with apply the notes are written, otherwise only the files
// that have a note and a description are counted.
void importPass(DescriptionReader& r, bool apply, bool overwrite, ImportCounts& counts) {
  PendingNote p{};
  RawLine line;
  while (readLine(r, line) && !atEndMark(line)) {
    DescriptionLine d = splitDescriptionLine(line.bytes, line.content);
    if (d.continuation) {
      // Continuation lines of an unlisted or repeated file are skipped, and blank ones add no line
      // break.
      if (p.entry == 0 || d.textLength == 0) continue;
      p.text.append(static_cast<char>(noteLineBreak));
    } else {
      // The previous entry is complete now and has to be written before p is reused.
      if (apply) importPending(p, overwrite, counts);
      p.entry = entryNamed(line, d, r.utf8);
      p.text.clear();
      p.overflow = false;
      // For a repeated file the entry becomes 0, which also drops the continuation lines that
      // follow.
      if (p.entry != 0 && !takeEntry(p.entry)) p.entry = 0;
      if (p.entry != 0 && !apply && fileEntry(p.entry).notePosition() != 0 && d.textLength > 0)
        ++counts.noted;
    }
    if (p.entry != 0 && !appendDescription(p.text, line.bytes + d.textStart, d.textLength, r.utf8,
                                           d.backslashBreaks)) {
      p.overflow = true;
    }
  }
  // No further entry line follows the last one, so it is written here.
  if (apply) importPending(p, overwrite, counts);
  closeFile(r.handle);
}

// ---- Export.

struct ExportState {
  DescriptionReader reader;
  int16_t target;
  uint16_t written;  // descriptions written
  uint16_t lines;    // lines with anything on them in the new file
  bool lineOpen;     // the last line copied had no CR LF
  bool writeFailed;
};

void put(ExportState& s, const uint8_t* bytes, uint16_t count) {
  // After the first failure nothing more is written; callers need not test each call, as copyLines
  // looks at writeFailed at the end.
  if (count > 0 && !s.writeFailed && writeFile(s.target, bytes, count) != count) {
    s.writeFailed = true;
  }
}

// Constant bytes go out through the data segment, as DOS reads them from there.
void putConstant(ExportState& s, const uint8_t* bytes, uint16_t count) {
  uint8_t* at = workBuffer() + constantOffset;
  for (uint16_t i = 0; i < count; ++i) at[i] = bytes[i];
  put(s, at, count);
}

// Writes the note of entry n as a description, after name (as it was written) and
// before tail (the line's 04h data and its end, or CR LF when null).
void putDescription(ExportState& s, uint16_t n, const uint8_t* name, uint16_t nameLength,
                    const uint8_t* tail, uint16_t tailLength) {
  uint8_t* out = workBuffer() + outOffset;
  put(s, name, nameLength);
  // The blank between name and text shares the buffer with the text and goes out in the same
  // write.
  out[0] = ' ';
  uint16_t count = encodeNoteDescription(noteText(n), s.reader.utf8, out + 1);
  put(s, out, static_cast<uint16_t>(count + 1));
  if (tail != nullptr) {
    put(s, tail, tailLength);
  } else {
    putConstant(s, crlf, 2);
  }
  ++s.written;
  ++s.lines;
}

bool hasNote(uint16_t n) {
  return n != 0 && fileEntry(n).notePosition() != 0;
}

// New lines for the files with a note that the file had no line for.
void appendNewLines(ExportState& s) {
  // Without this the first new name would run on from the end of an unfinished last line.
  if (s.lineOpen) putConstant(s, crlf, 2);
  s.lineOpen = false;
  for (uint16_t n = 1; n <= fileCount(); ++n) {
    if (!hasNote(n) || !takeEntry(n)) continue;
    common::Text name = entryFileName(n);
    if (name[static_cast<uint16_t>(name.length() - 1)] == '.') name.truncate(name.length() - 1);
    // The copy shares its place with putConstant; that works because putDescription writes the
    // name out before it asks for the CR LF.
    uint8_t* copy = workBuffer() + constantOffset;
    for (uint16_t i = 0; i < name.length(); ++i) copy[i] = static_cast<uint8_t>(name[i]);
    putDescription(s, n, copy, name.length(), nullptr, 0);
  }
}

int16_t exportRefused(const char* line2) {
  failureBox(common::Text(line2), common::Text(exportFailedLine4), true);
  return 0;
}

// Copies the lines of the open DESCRIPT.ION (when it existed) to the temporary file,
// the noted files' lines replaced, and adds lines for the other noted files: null, or
// what went wrong.
const char* copyLines(ExportState& s, bool existed) {
  if (s.reader.bom) putConstant(s, bom, sizeof bom);
  // True while the last entry line belonged to a file with a note. Its continuation lines, and
  // further lines for the same file, are left out because the note replaces the whole description.
  bool replacing = false;
  RawLine line;
  while (existed && readLine(s.reader, line)) {
    // Only the start of such a line is held, so copying it would lose the rest; the export stops
    // instead.
    if (line.tooLong) return tooLongLine2;
    if (atEndMark(line)) {
      // What follows the end mark stays after the new lines.
      appendNewLines(s);
      do {
        put(s, line.bytes, line.length);
      } while (readLine(s.reader, line));
      break;
    }
    DescriptionLine d = splitDescriptionLine(line.bytes, line.content);
    if (d.continuation && replacing) continue;
    uint16_t n = d.continuation ? 0 : entryNamed(line, d, s.reader.utf8);
    replacing = hasNote(n);
    if (replacing && takeEntry(n)) {
      // The name keeps its quotes and spelling, and only the text between is exchanged. For "A.TXT
      // old", a 04h, one data byte and CR LF, nameEnd is 5 and dataStart 9, so the tail is 4
      // bytes.
      putDescription(s, n, line.bytes, d.nameEnd, line.bytes + d.dataStart,
                     static_cast<uint16_t>(line.length - d.dataStart));
    } else if (!replacing) {
      put(s, line.bytes, line.length);
      if (line.content > 0) ++s.lines;
    }
    s.lineOpen = line.content == line.length;
  }
  // After an end mark this adds nothing, since the noted entries have been taken already.
  appendNewLines(s);
  // The new file is committed before the caller deletes the old one.
  if (!s.writeFailed && !commitFile(s.target)) s.writeFailed = true;
  return s.reader.failed || s.writeFailed ? errorText(errorNumber()) : nullptr;
}

}  // namespace

// All results are offsets and lengths in b; nothing is copied. "READ.ME  Hello " gives nameLength
// 7, textStart 9, textLength 5 and dataStart 15. A line that begins with a blank or tab is a
// continuation and has an empty name.
DescriptionLine splitDescriptionLine(const uint8_t* b, uint16_t length) {
  DescriptionLine d{};
  uint16_t i = 0;
  d.continuation = length > 0 && isBlank(b[0]);
  // nameStart and nameLength leave out the quotes while nameEnd includes them. Without a closing
  // quote the rest of the line is the name.
  if (!d.continuation && length > 0 && b[0] == '"') {
    i = 1;
    while (i < length && b[i] != '"') ++i;
    d.nameStart = 1;
    d.nameLength = static_cast<uint16_t>(i - 1);
    if (i < length) ++i;
  } else if (!d.continuation) {
    while (i < length && !isBlank(b[i]) && b[i] != descriptionDataMark &&
           b[i] != descriptionEndMark) {
      ++i;
    }
    d.nameLength = i;
  }
  d.nameEnd = i;
  while (i < length && isBlank(b[i])) ++i;
  d.textStart = i;
  while (i < length && b[i] != descriptionDataMark && b[i] != descriptionEndMark) ++i;
  d.dataStart = i;
  // Trailing blanks are taken off the text only; dataStart stays at the mark.
  uint16_t end = i;
  while (end > d.textStart && isBlank(b[end - 1])) --end;
  d.textLength = static_cast<uint16_t>(end - d.textStart);
  d.backslashBreaks = i + 1 < length && b[i] == descriptionDataMark && b[i + 1] == backslashBreakId;
  return d;
}

// The state in check lets a text be passed in pieces. E2h 82h ACh sets pending to 2, 1 and 0; a
// lone 82h, as code page 437 text may have, is invalid.
void checkUtf8(Utf8Check& check, const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t c = bytes[i];
    if (check.pending > 0) {
      if ((c & 0xC0) == 0x80) {
        --check.pending;
        continue;
      }
      // The byte that broke the sequence is not skipped but goes on to be judged as a start of its
      // own.
      check.invalid = true;
      check.pending = 0;
    }
    if (c < 0x80) continue;
    check.highSeen = true;
    // C0h and C1h could only begin overlong forms, and bytes above F4h lie beyond Unicode, so they
    // fall through to invalid.
    if (c >= 0xC2 && c <= 0xDF) {
      check.pending = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      check.pending = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      check.pending = 3;
    } else {
      check.invalid = true;
    }
  }
}

bool isUtf8(const Utf8Check& check) {
  // pending must be 0, or a sequence broken off at the end would pass.
  return check.highSeen && !check.invalid && check.pending == 0;
}

// False means the note was full; what was appended until then stays in it.
bool appendDescription(common::Text& note, const uint8_t* b, uint16_t length, bool utf8,
                       bool backslashBreaks) {
  for (uint16_t i = 0; i < length; ++i) {
    uint32_t c = b[i];
    if (backslashBreaks && c == '\\' && i + 1 < length && b[i + 1] == 'n') {
      c = noteLineBreak & 0xFF;
      ++i;
    } else if (utf8 && c >= 0xC0) {
      uint16_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      // Keeps the payload bits of the lead byte. C3h A9h has one byte more: C3h leaves 3, and 3
      // shifted by six with 29h added gives E9h, stored as 82h.
      c &= 0x3F >> more;
      // Stops at the first byte that is not a continuation byte, so a damaged sequence does not
      // swallow the character after it.
      for (uint16_t k = 0; k < more && i + 1 < length && (b[i + 1] & 0xC0) == 0x80; ++k) {
        c = (c << 6) | (b[++i] & 0x3F);
      }
      c = c == 0xA0 ? noteLineBreak & 0xFF : cp437Of(c);
    } else if (utf8 && c >= 0x80) {
      c = '?';
    } else if (c < ' ') {
      c = ' ';
    }
    if (note.length() == common::Text::kCapacity) return false;
    note.append(static_cast<char>(c));
  }
  return true;
}

// Shortens the note to what noteFitLength allows, at a word boundary where there is one. With
// "read the manual" and a fit of 11 the cut falls inside "manual", goes back to 9, and trimming
// leaves "read the". Trimming alone does not count as a cut in the result.
bool fitDescriptionToNote(common::Text& note, bool cut) {
  uint16_t fit = noteFitLength(note);
  bool dropped = cut || fit < note.length();
  if (dropped) {
    uint16_t keep = fit;
    // Inside a word: back to the last blank or line break before it.
    bool inWord = fit < note.length() ? note[fit] != ' ' && note[fit] != noteLineBreak : cut;
    if (inWord) {
      uint16_t k = keep;
      while (k > 0 && note[static_cast<uint16_t>(k - 1)] != ' ' &&
             note[static_cast<uint16_t>(k - 1)] != noteLineBreak) {
        --k;
      }
      // A single word longer than the room has no earlier blank, so it is cut in the middle and
      // not lost altogether.
      if (k > 0) keep = k;
    }
    note.truncate(keep);
  }
  uint16_t end = note.length();
  while (end > 0 && (note[static_cast<uint16_t>(end - 1)] == ' ' ||
                     note[static_cast<uint16_t>(end - 1)] == noteLineBreak)) {
    --end;
  }
  note.truncate(end);
  return dropped;
}

// Returns the number of bytes written to out, which needs room for two per character. In UTF-8,
// 82h becomes E9h and goes out as C3h A9h; otherwise characters from blank upwards go out
// unchanged.
uint16_t encodeNoteDescription(const common::Text& note, bool utf8, uint8_t* out) {
  uint16_t count = 0;
  for (uint16_t i = 0; i < note.length(); ++i) {
    uint8_t c = static_cast<uint8_t>(note[i]);
    if (c < ' ') c = ' ';
    uint16_t code = !utf8 || c < 0x80 ? c : c == joiner437 ? 0xA0 : unicodeOf437(c);
    if (!utf8 || code < 0x80) {
      out[count++] = static_cast<uint8_t>(code);
    } else {
      out[count++] = static_cast<uint8_t>(0xC0 | (code >> 6));
      out[count++] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    }
  }
  return count;
}

int16_t importDescriptions() {
  const common::Text& dir = program().listing.panelDir;
  DescriptionReader r;
  if (!openAndCheckDescriptions(r)) {
    showReport(noFileLine3);
    return 0;
  }
  // This opening only proved that the file can be read and found its encoding; each pass opens it
  // again.
  closeFile(r.handle);
  // Fresh links to the data file, which must be sound: a record appended after a
  // damaged part would never be read.
  if (program().listing.sortOrder != sortName) sortByName();
  indexNotes(dir);
  if (!notesActive()) {
    common::Text path = dir;
    path.append(notesFileName(dir));
    // A data file that exists but did not become active ends the import, and nothing is appended
    // to it.
    if (pathExists(path, false)) return yes;
    openNotesFile(dir, true);
    if (!notesActive()) return yes;
  }
  clearNoteLinks(false);
  notesState().notesClosed = 0;
  bool utf8 = r.utf8;
  ImportCounts counts{};
  bool overwrite = false;
  // The first pass changes no note, so the question about overwriting comes before anything is
  // written. When no file has a note yet, the second pass follows without a question.
  for (int16_t pass = 0; pass < 2; ++pass) {
    if (!openDescriptions(r)) break;
    r.utf8 = utf8;
    // Clears the bits the first pass set; otherwise takeEntry would refuse every file in the
    // second.
    prepareListing();
    importPass(r, pass == 1, overwrite, counts);
    if (pass == 1 || counts.noted == 0) continue;
    common::Text line;
    line.appendDecimal(counts.noted);
    line.append(haveNotesLine2);
    overwrite = confirmed(line, overwriteLine3);
  }
  closeNotesHandle();
  // Notes appended before the failure remain, so the directory still has to be read again.
  if (counts.failed) return yes;
  common::Text report;
  const uint16_t numbers[] = {counts.imported, counts.kept, counts.cut};
  const char* words[] = {importedText, keptText, cutText};
  for (uint16_t k = 0; k < 3; ++k) {
    report.appendDecimal(numbers[k]);
    report.append(words[k]);
  }
  showReport(report);
  return yes;
}

int16_t exportDescriptions() {
  const common::Text& dir = program().listing.panelDir;
  common::Text path = descriptionPath();
  common::Text tempPath = dir;
  tempPath.append(packTempFileName);
  int16_t attributes = getAttributes(path);
  bool existed = attributes >= 0;
  // Bit 0 of the DOS attributes is read-only.
  if (existed && (attributes & 1) != 0 &&
      !confirmed(common::Text(readOnlyLine2), writeAnywayLine3)) {
    return 0;
  }
  // An existing ZANTU.TMP is never overwritten: it may hold the only copy of the descriptions
  // after a rename that failed.
  int16_t inTheWay = openFile(tempPath, openRead);
  if (inTheWay != noHandle) {
    closeFile(inTheWay);
    return exportRefused(tempInWayLine2);
  }
  ExportState s{};
  if (existed && !openAndCheckDescriptions(s.reader))
    return exportRefused(errorText(errorNumber()));
  prepareListing();
  openNotesFile(dir, false);
  s.target = createFile(tempPath, 0);
  const char* failure = nullptr;
  if (s.target == noHandle) {
    failure = errorText(errorNumber());
  } else {
    failure = copyLines(s, existed);
    closeFile(s.target);
  }
  if (existed) closeFile(s.reader.handle);
  closeNotesHandle();
  // The old DESCRIPT.ION has not been touched up to here, so removing the temporary file is all
  // the cleaning up needed.
  if (failure != nullptr) {
    if (s.target != noHandle) deleteFile(tempPath);
    return exportRefused(failure);
  }
  if (existed) {
    // DOS neither deletes a read-only file nor renames onto an existing name, so the attributes
    // are cleared and the old file removed first.
    setAttributes(path, 0);
    deleteFile(path);
  }
  if (s.lines == 0) {
    // The last line went: no DESCRIPT.ION stays behind.
    deleteFile(tempPath);
  } else if (!renameFile(tempPath, path)) {
    // The old file is gone by now, so the temporary file is kept and the user is told where the
    // descriptions are.
    failureBox(errorText(errorNumber()), common::Text(tempKeptLine4), true);
    return yes;
  } else {
    setAttributes(path, existed ? static_cast<uint16_t>(attributes) : descriptionFileAttributes);
  }
  common::Text report;
  report.appendDecimal(s.written);
  report.append(writtenText);
  showReport(report);
  return yes;
}

}  // namespace zantu
