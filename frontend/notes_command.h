// `zantu notes`: the notes of the PC's drives from the host's shell. It builds the PC
// of the launcher's options and runs ZANTU's own notes code on its DOS: the listing
// and the index read a directory's data file exactly as a pop-up does (the last
// record of a name wins, "*" marks garbage, a damaged file is reported and left as it
// is), and a changed note is one more record appended, the old one marked as garbage.
//
//   list [DIR] [--orphans]      the notes of DIR (default C:\); with --orphans the
//                               notes of files that are gone
//   show FILE                   the note of FILE
//   search TEXT [DIR] [-r]      notes that hold TEXT (any case), -r in subdirectories too
//   set FILE [TEXT]             writes the note (TEXT, else standard input; "" deletes it)
//   export --format tsv|json|descript [DIR]   the notes of DIR on standard output
//   import DIR\DESCRIPT.ION [--overwrite]     the descriptions become notes
//
// DIR and FILE are DOS paths (C:\DOC, c:/doc/readme.txt; without a letter on C:); a
// long host name is accepted for the file it names. --format json (list, search,
// show) is for scripts; the default is a table. Host names are shown with the DOS
// alias beside them when they differ.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "machine/core/pc.h"

namespace frontend {

// Exit codes of `zantu notes`.
constexpr int kNotesOk = 0;
constexpr int kNotesNoMatch = 1;     // search found nothing, show found no note
constexpr int kNotesUsage = 2;       // a bad command line, no such folder or file
constexpr int kNotesFault = 3;       // the machine stopped with a fault
constexpr int kNotesDamaged = 4;     // a damaged notes data file (left as it is)
constexpr int kNotesNotWritten = 5;  // the note could not be written (read-only, disk full)

int runNotesCommand(const machine::PcOptions& pcOptions, const std::vector<std::string>& arguments,
                    std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace frontend
