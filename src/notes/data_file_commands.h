// The data-file menu of the file list (" note File " in the file menu) and its
// commands on the notes data file of the listed directory: close it, pack it,
// select another data file of the directory, import notes from a data file of
// another directory, or create a new data file.
//
// Each command returns what the browser has to do: 0 = redraw only; -1 = read the
// directory again, which attaches the notes of the data file now active. Every
// command ends with both data-file handles closed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// The temporary file of the pack, in the listed directory.
constexpr const char* packTempFileName = "ZANTU.TMP";
// The pack reads a record's header and this many bytes after it.
constexpr uint16_t packReadBytes = 320;

// The menu; the result of the command run (0 after Esc or Close).
int16_t dataFileMenu();
// Close: no data file is active, the list shows no notes, and reading the directory
// again attaches none until the user next opens a directory from the tree.
int16_t closeDataFile();
// Asks for the name of a new data file of the listed directory and creates it: -1
// once a new file was tried (it is then the active one if it could be made), else 0.
int16_t newDataFile();
// Offers the data files of dir (at most nine) and makes the chosen one the active
// data file name: -1 when one was chosen, else 0. style 0 draws the selection in
// inverse colours, non-zero in normal colours.
int16_t selectDataFile(const common::Text& dir, int16_t style);
// Lets the user pick a directory in the tree and a data file there, and appends its
// notes (those of the tagged files, or the whole file) to the listed directory's
// data file: -1 once a source directory was picked, else 0.
int16_t importNotes();
// Rewrites the active data file without its garbage records, or with only the notes
// of the listed files, through ZANTU.TMP: -1 once a method was chosen, else 0. The
// data file is replaced only when every record reached the temporary file.
int16_t packDataFile();

}  // namespace zantu
