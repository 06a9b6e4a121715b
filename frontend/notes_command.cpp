/*
 * Carries out the `notes` commands: a command line is parsed, a PC is built with a hand-filled
 * program record in its memory, and the zantu:: code reads or writes the notes there. Control runs
 * from runNotesCommand through parseNotesArguments to runCommand, which calls NotesPc and prints
 * the rows with writeRows. NotesPc::list comes first in each command: it sets the current
 * directory in the program record and numbers the files, and setNote and importDescriptions work
 * on that state. Notes stay in code page 437 inside the rows and become UTF-8 only on output.
 * Errors travel as NotesError, which carries the exit code.
 */
#include "frontend/notes_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "dos/file_io.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "machine/core/fault.h"
#include "machine/core/memory.h"
#include "machine/devices/screen_reader.h"
#include "machine/drives/host_folder_drive.h"
#include "machine/prompt/prompt.h"
#include "notes/descriptions.h"
#include "notes/notes_file.h"
#include "resident/program_data.h"
#include "resident/startup.h"
#include "screen/input.h"
#include "screen/screen.h"

namespace frontend {

namespace {

// Where the program record and its tables lie in the PC's memory: free memory above
// the prompt's process, as start-up would place them.
constexpr uint16_t kDataSegment = 0x6000, kTreeSegment = 0x7000, kSortStackSegment = 0x7400,
                   kFileTableSegment = 0x8000;
constexpr uint16_t kTableSize = 800;
// BIOS key words: the scan code in the high byte, the ASCII code in the low one (0x1C and 0x0D for
// Enter).
constexpr uint16_t kEnterKey = 0x1C0D, kEscKey = 0x011B;
constexpr uint8_t kDirectoryAttribute = 0x10;

// Kept in step by hand with parseNotesArguments, which holds the formats and the argument counts,
// and with the exit codes that the commands return or throw.
constexpr const char* kNotesHelp =
    "Usage: zantu [OPTION]... notes COMMAND\n"
    "The notes of the PC's drives, read and written by ZANTU's own notes code.\n\n"
    "  list [DIR] [--orphans]         the notes of DIR (default C:\\); --orphans: of files gone\n"
    "  show FILE                      the note of FILE\n"
    "  search TEXT [DIR] [-r]         notes holding TEXT (any case); -r: subdirectories too\n"
    "  set FILE [TEXT]                writes the note (TEXT, else standard input; \"\" deletes)\n"
    "  export --format tsv|json|descript [DIR]   the notes of DIR\n"
    "  import DIR\\DESCRIPT.ION [--overwrite]     its descriptions become notes\n\n"
    "DIR and FILE are DOS paths (C:\\DOC, c:/doc/readme.txt; C: when no letter is given).\n"
    "--format json (list, search, show) is for scripts; the default is a table.\n\n"
    "Exit codes: 0 done, 1 no note found (search, show), 2 a bad command line or no such\n"
    "folder or file, 3 the PC stopped with a fault, 4 a damaged notes data file (left as\n"
    "it is), 5 the note could not be written (read-only, disk full).\n";

// Thrown anywhere below and caught in runNotesCommand, which prints message after "zantu: " and
// returns code as the exit code. It has no base class, so the handler for std::runtime_error does
// not catch it.
struct NotesError {
  int code;
  std::string message;
};

constexpr const char* kTooLong = "the text is longer than a note holds (8 lines of 32 characters)";

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// bytes from 0x80 up are where char is signed. In the C locale only a to z change, so UTF-8
// sequences and the upper half of code page 437 pass through unaltered.
std::string upperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string fromText(const common::Text& text) {
  return std::string(text.chars(), text.length());
}

// A note (code page 437, 255 = line break) as UTF-8 lines.
std::vector<std::string> noteLines(const std::string& note) {
  // Starts with one line, so an empty note gives one empty line and never an empty vector. "A",
  // 0xFF, "B" gives two lines.
  std::vector<std::string> lines(1);
  for (char c : note) {
    uint8_t code = static_cast<uint8_t>(c);
    if (code == 0xFF) {
      lines.emplace_back();
    } else {
      lines.back() += machine::cp437ToUtf8(code);
    }
  }
  return lines;
}

// The separator depends on the output: a real newline for JSON and `show`, a backslash and an n
// for TSV, a UTF-8 no-break space for DESCRIPT.ION. The last two keep a note on one line of the
// file.
std::string joinedLines(const std::string& note, const std::string& separator) {
  std::string text;
  for (const std::string& line : noteLines(note)) text += (text.empty() ? "" : separator) + line;
  return text;
}

// Host text (UTF-8, newlines for line breaks) as a note in code page 437.
std::string noteOfHostText(const std::string& text) {
  // Each host line is converted on its own and the lines are joined with 0xFF, so "one\r\ntwo\n"
  // becomes "one", 0xFF, "two". Empty lines in the middle are kept. Both `set` and `search` come
  // through here, so a search text is in the same code page as the notes it is compared with.
  std::string note;
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    common::Text part;
    // The size is tested first: it keeps an over-long line from being cut by the cast to 16 bits
    // and passing as a short one.
    if (line.size() > common::Text::kCapacity ||
        !zantu::appendDescription(part, reinterpret_cast<const uint8_t*>(line.data()),
                                  static_cast<uint16_t>(line.size()), true, false)) {
      throw NotesError{kNotesUsage, kTooLong};
    }
    if (!first) note += '\xFF';
    note += fromText(part);
    first = false;
  }
  while (!note.empty() && (note.back() == ' ' || note.back() == '\xFF')) note.pop_back();
  return note;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    uint8_t code = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (code < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One file of a listed directory.
struct NoteRow {
  std::string directory;  // C:\DOC\ (its DOS path)
  std::string dosName;    // README.TXT
  std::string hostName;   // the host spelling, or dosName on a FAT image
  std::string note;       // code page 437, empty for none
};

// A DOS path taken apart: the drive letter and the path from the root with a
// backslash at either end ("\DOC\").
struct DosPath {
  char drive = 'C';
  std::string path = "\\";
  std::string text() const { return std::string(1, drive) + ":" + path; }
};

// Makes an absolute directory of whatever is given: "c:/doc" becomes drive C with "\DOC\", and ""
// becomes the root of C. A path without a leading backslash is also taken from the root. Empty
// parts are skipped, so doubled or trailing separators do no harm, and the result has a backslash
// at either end, which isDirectory and subdirectories count on when they strip them.
DosPath parseDosDirectory(const std::string& argument) {
  DosPath p;
  std::string rest = argument;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    p.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    rest = rest.substr(2);
  }
  std::replace(rest.begin(), rest.end(), '/', '\\');
  rest = upperAscii(rest);
  p.path.clear();
  std::string part;
  std::istringstream parts(rest);
  while (std::getline(parts, part, '\\')) {
    if (!part.empty()) p.path += "\\" + part;
  }
  p.path += "\\";
  return p;
}

// The positions in the result no longer match the entry numbers of the listing, so entryOf and
// setNote need the unfiltered rows.
std::vector<NoteRow> withNotes(const std::vector<NoteRow>& rows) {
  std::vector<NoteRow> kept;
  for (const NoteRow& r : rows) {
    if (!r.note.empty()) kept.push_back(r);
  }
  return kept;
}

// "README  TXT" as README.TXT.
std::string nameOfKey(const std::string& key) {
  // The key must hold 11 characters: 8 of name and 3 of extension, padded with spaces. An
  // extension of spaces gives a name without a dot, "MAKEFILE" and not "MAKEFILE.", which is also
  // how list() writes such names; isListed compares the two.
  std::string base = key.substr(0, 8), ext = key.substr(8, 3);
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') == std::string::npos ? 0 : ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}

bool isListed(const std::vector<NoteRow>& listed, const std::string& key) {
  std::string name = upperAscii(nameOfKey(key));
  for (const NoteRow& row : listed) {
    if (row.dosName == name) return true;
  }
  return false;
}

// The PC with ZANTU's program record in its memory, ready for the notes code. Every
// box that waits for a key is read (its text kept in boxes) and answered: Esc, or
// Enter for a box that holds enterFor.
class NotesPc {
 public:
  explicit NotesPc(const machine::PcOptions& options) : pc_(options) {
    platform::setDataSegment(kDataSegment);
    // The record is cleared before the fields below are filled in, as the order the other way
    // round would wipe them. Fields not set here start at zero.
    pc_.machine.memory().fill(machine::Memory::linear(kDataSegment, 0), 0,
                              sizeof(zantu::ProgramData));
    zantu::ProgramData& d = zantu::program();
    d.startup.tableSize = kTableSize;
    d.tree.treeTableSegment = kTreeSegment;
    d.listing.sortStackSegment = kSortStackSegment;
    d.listing.fileTableSegment = kFileTableSegment;
    d.tree.treeDrive.assign("C:");
    d.startup.programDir.assign("Z:\\");
    d.listing.filterSlots[0].assign("*");
    d.listing.listHidden = -1;
    d.screen.normalAttr = 0x17;
    d.screen.inverseAttr = 0x71;
    d.screen.brightAttr = 0x1F;
    zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
    zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
    // The segment must be the one answerBox reads: it finds the boxes by looking at the characters
    // in this text memory.
    zantu::setOutputSegment(0xB800);
    for (uint16_t n = 1; n <= 5; ++n) zantu::setMessageLine(n, "");
    pc_.dos->setCurrentDrive('C');
    prompt_ = std::make_unique<machine::Prompt>(*pc_.dos);
    // Set once more after the prompt is built, so the notes code starts with its own data segment
    // whatever the prompt's construction left there.
    platform::setDataSegment(kDataSegment);
    // Installed last, so that answerBox sees only the waits of the notes code and not those of the
    // set-up. The handler keeps this, so the object must stay where it was built.
    pc_.machine.setIdleHandler([this] { answerBox(); });
  }

  std::string enterFor;            // a box holding this text gets Enter
  std::vector<std::string> boxes;  // the screens of the boxes answered

  // Looks only at the boxes since the last boxes.clear(), which list, setNote and
  // importDescriptions each do before they start.
  bool shown(const std::string& text) const {
    for (const std::string& box : boxes) {
      if (box.find(text) != std::string::npos) return true;
    }
    return false;
  }

  bool isDirectory(const DosPath& dir) {
    machine::Drive* drive = pc_.dos->drive(dir.drive);
    if (drive == nullptr) return false;
    // The root has no directory entry of its own to look up, so a ready drive is enough. Other
    // paths lose the backslash at either end: "\DOC\SUB\" is looked up as "DOC\SUB".
    if (dir.path == "\\") return drive->ready() == 0;
    machine::DirEntry entry;
    return drive->stat(dir.path.substr(1, dir.path.size() - 2), entry) == 0 &&
           (entry.attributes & kDirectoryAttribute) != 0;
  }

  // A drive that is absent or cannot be listed gives no names and no error. "." and ".." are left
  // out, or searchTree would descend into the same directories without end.
  std::vector<std::string> subdirectories(const DosPath& dir) {
    std::vector<machine::DirEntry> entries;
    std::vector<std::string> names;
    machine::Drive* drive = pc_.dos->drive(dir.drive);
    std::string inner = dir.path == "\\" ? "" : dir.path.substr(1, dir.path.size() - 2);
    if (drive == nullptr || drive->list(inner, entries) != 0) return names;
    for (const machine::DirEntry& e : entries) {
      if ((e.attributes & kDirectoryAttribute) != 0 && e.name != "." && e.name != "..") {
        names.push_back(e.name);
      }
    }
    return names;
  }

  // Reads, sorts and indexes dir as the file panel does and gives its files. A
  // damaged data file is declined (left as it is) and reported.
  std::vector<NoteRow> list(const DosPath& dir) {
    // Checked before the program record is touched. On return panelDir names dir and the entries 1
    // to fileCount() are its files in sorted order; orphans, entryOf, setNote and
    // importDescriptions rely on both until the next call.
    if (!isDirectory(dir)) throw NotesError{kNotesUsage, "no such folder: " + dir.text()};
    zantu::ProgramData& d = zantu::program();
    d.listing.panelDir.assign(dir.text().c_str());
    zantu::deactivateNotes();
    d.notes.notesClosed = 0;
    boxes.clear();
    zantu::readDirectory(d.listing.panelDir);
    zantu::sortByName();
    zantu::indexNotes(d.listing.panelDir);
    // The box about a damaged file was answered with Esc, because enterFor is empty here. Its text
    // is then the sign that the index failed, and the percentage for the message is taken from the
    // same box.
    if (shown("is corrupt.")) {
      throw NotesError{kNotesDamaged, dir.text() +
                                          fromText(zantu::notesFileName(d.listing.panelDir)) +
                                          ": the notes data file is damaged (" +
                                          rowWith("% read.") + "); it is left as it is"};
    }
    std::vector<NoteRow> rows;
    // Entries count from 1 and rows from 0, so rows[i] is entry i + 1. No entry may be skipped
    // here, or entryOf would give the number of another file.
    for (uint16_t n = 1; n <= zantu::fileCount(); ++n) {
      NoteRow row;
      row.directory = dir.text();
      row.dosName = fromText(zantu::entryFileName(n));
      if (!row.dosName.empty() && row.dosName.back() == '.') row.dosName.pop_back();
      row.hostName = row.dosName;
      row.note = fromText(zantu::noteText(n));
      rows.push_back(row);
    }
    zantu::closeNotesHandle();
    return rows;
  }

  // The notes of files that are gone: the last record of each name that no listed
  // file bears, its text read by ZANTU's reader of one note. The records are walked
  // only once the index found the data file sound.
  std::vector<NoteRow> orphans(const DosPath& dir) {
    // list() comes first for two reasons: it throws on a damaged data file before the walk begins,
    // and its rows tell which names still have a file. It also closes the handle, so the file is
    // opened anew below.
    std::vector<NoteRow> listed = list(dir);
    zantu::ProgramData& d = zantu::program();
    zantu::openNotesFile(d.listing.panelDir, false);
    int16_t handle = zantu::notesHandle();
    std::vector<NoteRow> rows;
    // Without a data file to open there are no orphans, and that is no error.
    if (handle == zantu::noHandle) return rows;
    int32_t length = zantu::noteFileLength(handle);
    uint8_t* header = d.notes.recordBuffer;
    std::map<std::string, size_t> rowOf;
    // p is the start of a record: a header with the 11-character name followed by CR LF, then the
    // text, then two more bytes. The loop needs room for a header and an empty text, and a
    // negative length keeps it from running at all. A text of 20 characters moves p on by
    // noteHeaderBytes + 22.
    for (uint32_t p = 0;
         length >= 0 && p + zantu::noteHeaderBytes + 2 <= static_cast<uint32_t>(length);) {
      if (zantu::seekFile(handle, zantu::seekFromStart, static_cast<int32_t>(p)) < 0 ||
          zantu::readFile(handle, header, zantu::noteHeaderBytes) != zantu::noteHeaderBytes ||
          header[11] != '\r' || header[12] != '\n') {
        break;
      }
      // Copied out of recordBuffer before the text is read, since that buffer belongs to the
      // shared program record.
      std::string key(reinterpret_cast<const char*>(header), 11);
      std::string text = fromText(zantu::noteTextAt(handle, p + zantu::notePosFromRecord));
      // p moves on before the test below, so a skipped record cannot hold the loop in place.
      p += zantu::noteHeaderBytes + static_cast<uint32_t>(text.size()) + 2;
      if (key[0] == zantu::garbageMark || isListed(listed, key)) continue;
      // A name seen before keeps its row and the later record replaces the text, so the last one
      // wins. A last text of fewer than two characters counts as no note: after "abc" and then ""
      // for the same name, the row is empty and withNotes drops it.
      auto [at, added] = rowOf.emplace(upperAscii(key), rows.size());
      if (added) rows.push_back(NoteRow{dir.text(), nameOfKey(key), nameOfKey(key), ""});
      rows[at->second].note = text.size() < 2 ? "" : text;
    }
    zantu::closeNotesHandle();
    return withNotes(rows);
  }

  // Gives the rows of a host folder their host spellings.
  void addHostNames(std::vector<NoteRow>& rows) {
    for (NoteRow& row : rows) {
      DosPath dir = parseDosDirectory(row.directory);
      // The cast gives null for any other kind of drive, and hostName then stays the DOS name that
      // list() put there. The host drive is asked with the path from the root without its leading
      // backslash, as in "DOC\README.TXT".
      auto* host = dynamic_cast<machine::HostFolderDrive*>(pc_.dos->drive(dir.drive));
      std::string name = host != nullptr ? host->hostName(dir.path.substr(1) + row.dosName) : "";
      if (!name.empty()) row.hostName = name;
    }
  }

  // The entry of the listed file named name (its DOS name in any case, or its host name).
  uint16_t entryOf(const std::vector<NoteRow>& rows, const std::string& name) {
    // rows must be the whole result of list(), with host names added if those are to match. The
    // DOS name matches in any case, the host name only as spelled, and the first match wins. 0
    // means no such file, as entries start at 1.
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].dosName == upperAscii(name) || rows[i].hostName == name) {
        return static_cast<uint16_t>(i + 1);
      }
    }
    return 0;
  }

  // Appends the note of entry n in dir as a new record and marks the old one.
  void setNote(const DosPath& dir, uint16_t n, const std::string& note) {
    // The last list() must have been for dir: the file opened and the entry n come from the
    // program record, while dir serves only the message.
    zantu::ProgramData& d = zantu::program();
    boxes.clear();
    zantu::openNotesFile(d.listing.panelDir, true);
    int16_t handle = zantu::notesHandle();
    if (handle == zantu::noHandle) {
      throw NotesError{kNotesNotWritten, dir.text() +
                                             fromText(zantu::notesFileName(d.listing.panelDir)) +
                                             ": cannot be written (" + lastError() + ")"};
    }
    // Read before the append, as the position of the old record is needed afterwards to mark it. 0
    // means the file had no note.
    uint32_t old = zantu::fileEntry(n).notePosition();
    common::Text text;
    text.assign(note.data(), static_cast<uint16_t>(note.size()));
    uint16_t error = zantu::appendNoteRecord(handle, n, text);
    // The old record is marked only once the new one has been written, so a failed append leaves
    // the old note in force.
    if (error == 0 && old != 0) zantu::markGarbage(handle, old);
    zantu::closeNotesHandle();
    if (error != 0) {
      throw NotesError{kNotesNotWritten, "the note was not saved (" + lastError() + ")"};
    }
  }

  // Runs the data-file menu's import of dir's DESCRIPT.ION; the report it showed.
  std::string importDescriptions(bool overwrite) {
    // Needs list() beforehand, as the import works on the directory in the program record. The
    // outcome is read from the boxes: the question about overwriting gets Enter with `overwrite`
    // and Esc without it. The first box that holds one of the three texts below decides, others
    // are passed over, and if none does the import counts as not saved.
    enterFor = overwrite ? "Overwrite them" : "";
    boxes.clear();
    zantu::importDescriptions();
    enterFor.clear();
    for (const std::string& box : boxes) {
      if (box.find("is corrupt.") != std::string::npos) {
        throw NotesError{kNotesDamaged, "the notes data file is damaged; it is left as it is"};
      }
      if (box.find("No DESCRIPT.ION") != std::string::npos) {
        throw NotesError{kNotesUsage, "there is no DESCRIPT.ION in " +
                                          fromText(zantu::program().listing.panelDir)};
      }
      if (box.find("notes imported") != std::string::npos) return rowWith("notes imported");
    }
    throw NotesError{kNotesNotWritten, "the notes were not saved (" + lastError() + ")"};
  }

 private:
  // The text of the first box row that holds needle, without the box's frame.
  std::string rowWith(const std::string& needle) const {
    for (const std::string& box : boxes) {
      std::istringstream rows(box);
      std::string row;
      while (std::getline(rows, row)) {
        // The row may hold more than the box, so the text is cut at the nearest vertical frame
        // characters (0xB3 single, 0xBA double) on either side of needle, or at the end of the row
        // where there is none. The blanks inside the frame are then trimmed.
        size_t at = row.find(needle);
        if (at == std::string::npos) continue;
        size_t first = row.find_last_of("\xB3\xBA", at);
        size_t last = row.find_first_of("\xB3\xBA", at);
        std::string text = row.substr(first == std::string::npos ? 0 : first + 1,
                                      last == std::string::npos
                                          ? std::string::npos
                                          : last - (first == std::string::npos ? 0 : first + 1));
        size_t from = text.find_first_not_of(' '), to = text.find_last_not_of(' ');
        return text.substr(from, to - from + 1);
      }
    }
    return "";
  }
  static std::string lastError() { return zantu::errorText(zantu::errorNumber()); }
  // Runs each time the machine waits idle. It takes a picture of the 25 rows of 80 characters,
  // each row closed by a newline so that rowWith can split it, and stores at most one key.
  void answerBox() {
    std::string screen;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        // A cell is two bytes, character then attribute, and only the character is read. Row 2,
        // column 3 lies at 160 + 4 = 164.
        screen += static_cast<char>(pc_.machine.memory().read8(machine::Memory::linear(
            0xB800, static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2))));
      }
      screen += '\n';
    }
    // A key goes in once the screen stood still between two waits: the box that
    // reads it is drawn in full.
    if (screen != lastScreen_) {
      lastScreen_ = screen;
      // Counts waits in a row on which the screen differed from the one before. The limit turns a
      // screen that never settles into a fault, where the command would otherwise hang.
      if (++unansweredWaits_ > 100000) throw machine::Fault("ZANTU's notes code waits for a key");
      return;
    }
    unansweredWaits_ = 0;
    // Forgetting the picture makes the next box stand still for two waits as well, even if it
    // looks the same as this one.
    lastScreen_.clear();
    boxes.push_back(screen);
    bool enter = !enterFor.empty() && screen.find(enterFor) != std::string::npos;
    pc_.keyboard->store(enter ? kEnterKey : kEscKey);
  }

  // Declared before prompt_, which is built on pc_.dos: members are destroyed in reverse order, so
  // the prompt goes first.
  machine::Pc pc_;
  std::unique_ptr<machine::Prompt> prompt_;
  std::string lastScreen_;
  int unansweredWaits_ = 0;
};

// ---- The command line.

struct NotesArguments {
  std::string command;
  std::vector<std::string> positional;
  // Holds one of the four names that parseNotesArguments accepts, so writeRows can treat whatever
  // is not json, tsv or descript as the table.
  std::string format = "table";
  bool recursive = false;
  bool overwrite = false;
  bool orphans = false;
};

NotesArguments parseNotesArguments(const std::vector<std::string>& arguments) {
  NotesArguments a;
  // Options may stand before or after the command, and the first word that is no known option is
  // the command. Later words starting with "--" are refused, while one with a single dash is an
  // argument. An empty word is kept too: in `set FILE ""` it is the text that deletes the note.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "-r" || arg == "--recursive") {
      a.recursive = true;
    } else if (arg == "--overwrite") {
      a.overwrite = true;
    } else if (arg == "--orphans") {
      a.orphans = true;
    } else if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
      if (arg == "--format" && i + 1 >= arguments.size()) {
        throw NotesError{kNotesUsage, "--format needs table, tsv, json or descript"};
      }
      // The separate form consumes the next word, and the check above made sure there is one. In
      // "--format=tsv" the value starts after the 9 characters of "--format=".
      a.format = arg == "--format" ? arguments[++i] : arg.substr(9);
      if (a.format != "table" && a.format != "tsv" && a.format != "json" &&
          a.format != "descript") {
        throw NotesError{kNotesUsage,
                         "--format is table, tsv, json or descript, not '" + a.format + "'"};
      }
    } else if (a.command.empty()) {
      a.command = arg;
    } else if (arg.size() > 1 && arg[0] == '-' && arg.rfind("--", 0) == 0) {
      throw NotesError{kNotesUsage, "notes: unknown option " + arg};
    } else {
      a.positional.push_back(arg);
    }
  }
  // The least and the greatest number of words after each command. runCommand takes p[0] without a
  // test for the commands that need it, so a minimum lowered here needs a check there.
  static const std::map<std::string, std::pair<size_t, size_t>> counts = {
      {"list", {0, 1}}, {"show", {1, 1}},   {"search", {1, 2}},
      {"set", {1, 2}},  {"export", {0, 1}}, {"import", {1, 1}},
  };
  auto found = counts.find(a.command);
  if (found == counts.end()) {
    throw NotesError{kNotesUsage,
                     a.command.empty()
                         ? "notes needs a command: list, show, search, set, export or import"
                         : "notes: unknown command '" + a.command + "'"};
  }
  if (a.positional.size() < found->second.first || a.positional.size() > found->second.second) {
    throw NotesError{kNotesUsage, "notes " + a.command + ": wrong number of arguments"};
  }
  return a;
}

// FILE as its directory and its name.
std::pair<DosPath, std::string> splitFilePath(const std::string& argument) {
  // Cuts after the last separator, or after the colon of a drive letter: "C:\DOC\A.TXT" is cut at
  // 7 into "C:\DOC\" and "A.TXT", "c:a.txt" at 2, and "a.txt" at 0, which gives the root of C. The
  // name keeps its case, because entryOf compares host spellings exactly.
  std::string text = argument;
  std::replace(text.begin(), text.end(), '/', '\\');
  size_t slash = text.rfind('\\');
  size_t colon = text.find(':');
  size_t cut = slash != std::string::npos ? slash + 1 : colon == 1 ? 2 : 0;
  return {parseDosDirectory(text.substr(0, cut)), text.substr(cut)};
}

// ---- Output.

void writeRows(std::ostream& out, const std::vector<NoteRow>& rows, const std::string& format,
               bool withDirectory) {
  if (format == "json") {
    out << "[";
    for (size_t i = 0; i < rows.size(); ++i) {
      const NoteRow& r = rows[i];
      out << (i == 0 ? "\n  " : ",\n  ") << "{\"directory\": " << jsonString(r.directory)
          << ", \"name\": " << jsonString(r.dosName) << ", \"host\": " << jsonString(r.hostName)
          << ", \"note\": " << jsonString(joinedLines(r.note, "\n")) << "}";
    }
    out << (rows.empty() ? "]\n" : "\n]\n");
    return;
  }
  if (format == "tsv") {
    for (const NoteRow& r : rows) {
      out << r.directory << '\t' << r.dosName << '\t' << r.hostName << '\t'
          << joinedLines(r.note, "\\n") << '\n';
    }
    return;
  }
  if (format == "descript") {
    for (const NoteRow& r : rows) {
      // A name with one of these characters is put in quotes, so that the space after it is seen
      // as the end of the name.
      bool quote = r.hostName.find_first_of(" \t,|=<>") != std::string::npos;
      out << (quote ? "\"" + r.hostName + "\"" : r.hostName) << ' '
          << joinedLines(r.note, "\xC2\xA0") << "\r\n";
    }
    return;
  }
  size_t width = 12;
  for (const NoteRow& r : rows) {
    std::string name = (withDirectory ? r.directory : "") + r.hostName;
    // The 3 stands for the space and the two parentheses around the DOS name. "Read me.txt" with
    // "README~1.TXT" takes 11 + 12 + 3 = 26, and its note starts after 28 characters.
    width = std::max(width, name.size() + (r.hostName != r.dosName ? r.dosName.size() + 3 : 0));
  }
  for (const NoteRow& r : rows) {
    std::string name = (withDirectory ? r.directory : "") + r.hostName;
    if (r.hostName != r.dosName) name += " (" + r.dosName + ")";
    std::vector<std::string> lines = noteLines(r.note);
    for (size_t k = 0; k < lines.size(); ++k) {
      std::string left = k == 0 ? name : "";
      // The name must be built as in the loop that measured it: were it longer than width + 2, the
      // unsigned subtraction would wrap to a huge count. Further lines of a note have an empty
      // left part and line up under the first.
      out << left << std::string(width + 2 - left.size(), ' ') << lines[k] << '\n';
    }
  }
}

// needle must already be upper case and in code page 437, as runCommand passes it. The matches of
// dir come before those of its subdirectories. Each level replaces the listing in the program
// record, which does no harm as the rows are copies. A damaged data file anywhere in the tree ends
// the whole search with its error.
void searchTree(NotesPc& pc, const DosPath& dir, const std::string& needle, bool recursive,
                std::vector<NoteRow>& found) {
  for (const NoteRow& r : pc.list(dir)) {
    if (!r.note.empty() && upperAscii(r.note).find(needle) != std::string::npos) found.push_back(r);
  }
  if (!recursive) return;
  for (const std::string& sub : pc.subdirectories(dir)) {
    DosPath next = dir;
    next.path += sub + "\\";
    searchTree(pc, next, needle, recursive, found);
  }
}

int runCommand(NotesPc& pc, const NotesArguments& a, std::istream& in, std::ostream& out) {
  const std::vector<std::string>& p = a.positional;
  if (a.command == "list" || a.command == "export") {
    // The default format means TSV for `export`, so `export --format table` gives TSV too.
    std::string format = a.command == "export" && a.format == "table" ? "tsv" : a.format;
    DosPath dir = parseDosDirectory(p.empty() ? "" : p[0]);
    if (a.orphans) {
      // No host names are looked up here, as the files of these rows are gone.
      writeRows(out, pc.orphans(dir), format, false);
      return kNotesOk;
    }
    std::vector<NoteRow> rows = withNotes(pc.list(dir));
    pc.addHostNames(rows);
    writeRows(out, rows, format, false);
    return kNotesOk;
  }
  if (a.command == "search") {
    std::string needle = upperAscii(noteOfHostText(p[0]));
    std::vector<NoteRow> found;
    searchTree(pc, parseDosDirectory(p.size() > 1 ? p[1] : ""), needle, a.recursive, found);
    pc.addHostNames(found);
    writeRows(out, found, a.format, true);
    return found.empty() ? kNotesNoMatch : kNotesOk;
  }
  // The commands from here on take a file path as their first word, and the argument counts
  // guarantee that it is there.
  auto [dir, name] = splitFilePath(p[0]);
  if (a.command == "import") {
    if (upperAscii(name) != zantu::descriptionFileName) {
      throw NotesError{kNotesUsage, "import reads a file named DESCRIPT.ION, not '" + name + "'"};
    }
    // The rows are not needed, but the call is: it makes dir the current directory of the program
    // record and stops at a damaged data file before anything is written.
    pc.list(dir);
    out << pc.importDescriptions(a.overwrite) << '\n';
    return kNotesOk;
  }
  // Kept unfiltered, so that n - 1 is the index of entry n.
  std::vector<NoteRow> rows = pc.list(dir);
  pc.addHostNames(rows);
  uint16_t n = pc.entryOf(rows, name);
  if (n == 0) throw NotesError{kNotesUsage, "no such file: " + dir.text() + name};
  if (a.command == "show") {
    if (rows[n - 1].note.empty()) return kNotesNoMatch;
    if (a.format == "json") {
      writeRows(out, {rows[n - 1]}, "json", false);
    } else {
      out << joinedLines(rows[n - 1].note, "\n") << '\n';
    }
    return kNotesOk;
  }
  std::string text;
  // The count of words decides, not whether the text is empty: an empty TEXT deletes the note
  // without reading standard input, which is otherwise read to its end.
  if (p.size() > 1) {
    text = p[1];
  } else {
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  std::string note = noteOfHostText(text);
  common::Text fitted;
  // At most 255 characters are copied, and the second argument below tells the fitting that more
  // were given. What is written is the fitted text and not the original, and a true result means
  // that it does not fit.
  fitted.assign(note.data(), static_cast<uint16_t>(std::min<size_t>(note.size(), 255)));
  if (zantu::fitDescriptionToNote(fitted, note.size() > 255)) {
    throw NotesError{kNotesUsage,
                     "the note is longer than a note holds (8 lines of 32 characters)"};
  }
  pc.setNote(dir, n, fromText(fitted));
  return kNotesOk;
}

}  // namespace

// Help is answered before a PC is built, and the command line is parsed before that too, so a bad
// one costs no start-up. Fault is caught ahead of std::runtime_error so that it keeps its own exit
// code even if it is derived from it.
int runNotesCommand(const machine::PcOptions& pcOptions, const std::vector<std::string>& arguments,
                    std::istream& in, std::ostream& out, std::ostream& err) {
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    out << kNotesHelp;
    return kNotesOk;
  }
  try {
    NotesArguments a = parseNotesArguments(arguments);
    NotesPc pc(pcOptions);
    return runCommand(pc, a, in, out);
  } catch (const NotesError& error) {
    err << "zantu: " << error.message << "\n";
    return error.code;
  } catch (const machine::Fault& fault) {
    err << "zantu: " << fault.what() << "\n";
    return kNotesFault;
  } catch (const std::runtime_error& error) {
    // An image file that cannot be used.
    err << "zantu: " << error.what() << "\n";
    return kNotesUsage;
  }
}

}  // namespace frontend
