// File descriptions in DESCRIPT.ION, the file that DOS shells, file managers and
// archivers keep in a directory: one line per file, the name (in double quotes when
// it holds blanks), a blank and the description. A line ends at CR, LF or both; the
// description ends there or at 04h or 1Ah, and what follows a 04h up to the line's end
// belongs to other programs and is kept byte for byte. A line that starts with 1Ah
// ends the file.
//
// Multi-line descriptions come in three forms, all read as note lines: a literal
// "\n" when the line's 04h data starts with C2h; a joiner character, FFh in code page
// 437 files and U+00A0 in UTF-8 files; and continuation lines that start with a blank.
// Lines are written with the joiner. A file is read as UTF-8 when it starts with a
// byte order mark, or when the bytes above 7Fh of its names and descriptions are all
// whole UTF-8 sequences; otherwise as code page 437. UTF-8 characters outside the
// Latin-1 letters and signs that code page 437 holds become "?".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

constexpr const char* descriptionFileName = "DESCRIPT.ION";
constexpr uint8_t descriptionDataMark = 0x04, descriptionEndMark = 0x1A;
constexpr uint8_t backslashBreakId = 0xC2;  // the 04h data of the "\n" form
// DESCRIPT.ION is made hidden and archive.
constexpr uint16_t descriptionFileAttributes = 0x22;

// Where the parts of one line lie (offsets into the line, without its CR or LF).
struct DescriptionLine {
  uint16_t nameStart, nameLength;  // the name without its quotes
  uint16_t nameEnd;                // after the name as written, closing quote included
  uint16_t textStart, textLength;  // the description without blanks around it
  uint16_t dataStart;              // the 04h or 1Ah that ends the text, or the length
  bool continuation;               // starts with a blank: more of the description before
  bool backslashBreaks;            // "\n" in the text is a line break (04h C2h follows)
};

DescriptionLine splitDescriptionLine(const uint8_t* line, uint16_t length);

// Tells, byte by byte, whether the names and descriptions of a file are UTF-8.
struct Utf8Check {
  uint8_t pending;  // continuation bytes still expected
  bool highSeen;
  bool invalid;
};
void checkUtf8(Utf8Check& check, const uint8_t* bytes, uint16_t count);
bool isUtf8(const Utf8Check& check);

// Appends a description (or a name) to note in code page 437, line breaks as note line
// breaks (255) and control characters as blanks. False when note filled up first.
bool appendDescription(common::Text& note, const uint8_t* text, uint16_t length, bool utf8,
                       bool backslashBreaks);
// Cuts note to what the note window holds, at the last blank or line break within it
// when the cut falls inside a word; also drops trailing blanks and line breaks. cut
// says that more was there (a text that overflowed note counts too). True when
// characters were dropped for lack of room.
bool fitDescriptionToNote(common::Text& note, bool cut);
// The bytes of note as a description in out (room for 2 x 255 bytes): the joiner for
// line breaks, a blank for any control character, so that no 04h, 1Ah, CR or LF is
// ever written inside one. The count of bytes.
uint16_t encodeNoteDescription(const common::Text& note, bool utf8, uint8_t* out);

// The data-file menu's commands on the listed directory. Import fills the notes of its
// files from its DESCRIPT.ION (notes that are there stay unless the user lets them be
// overwritten); export writes their notes into it, keeping every other line, the
// other programs' data and the order. Both say what they did; -1 when the notes or the
// listing changed, else 0.
int16_t importDescriptions();
int16_t exportDescriptions();

}  // namespace zantu
