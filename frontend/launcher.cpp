/*
 * Turns a command line into a session of the PC model and the exit code of the process.
 * parseLaunchOptions looks each option up in the table of launcherOptions, whose handlers fill a
 * LaunchOptions and throw UsageError on a bad value; the help text is built from the same table.
 * Checks that depend on several options together wait until the whole command line is read.
 * runLauncher answers help, version and the notes command without building a PC; otherwise it
 * writes the program stubs, creates the Pc and runs boot in it, driven by a script or by the
 * terminal. Exceptions from these steps become messages and exit codes there.
 */
#include "frontend/launcher.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "companion/companion.h"
#include "frontend/notes_command.h"
#include "frontend/script.h"
#include "frontend/terminal.h"
#include "machine/devices/video.h"
#include "machine/dos/programs.h"
#include "machine/drives/image_file.h"
#include "machine/prompt/prompt.h"
#include "resident/kernel_layout.h"
#include "resident/startup.h"

namespace frontend {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char holds for bytes above 127 where char is signed.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Case does not matter, so "disk.Img" counts. The size test keeps substr in range and also turns
// down a bare ".img" with nothing before the suffix.
bool isImageName(const std::string& path) {
  return path.size() > 4 && upper(path.substr(path.size() - 4)) == ".IMG";
}

// The suffix alone decides between image and folder. A letter is kept in only one of the two maps,
// so when it is given twice the later option wins, whichever kind it is.
void addDrive(LaunchOptions& options, const std::string& value) {
  // Three characters are the least that can hold a letter, '=' and a path, so "C=" is refused
  // here.
  if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0]))) {
    throw UsageError("--drive needs LETTER=FOLDER, not '" + value + "'");
  }
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  if (letter == 'Z') throw UsageError("drive Z: is the system drive; choose another letter");
  std::string path = value.substr(2);
  std::error_code error;
  if (isImageName(path)) {
    // A FAT image file as a fixed drive.
    if (!std::filesystem::is_regular_file(path, error)) {
      throw UsageError("--drive " + value + ": the image file does not exist");
    }
    options.pc.folders.erase(letter);
    options.pc.images[letter] = path;
    return;
  }
  // Only a path that exists and is no folder is refused at this point; a missing folder passes and
  // is reported by checkFolder once all options are read.
  if (std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error)) {
    throw UsageError("--drive " + value +
                     ": that is a file, not a folder (a disk image's name ends in .img)");
  }
  options.pc.images.erase(letter);
  options.pc.folders[letter] = path;
}

// A folder the PC's DOS is to show: it must exist and be one the user may list and enter.
void checkFolder(char letter, const std::string& folder, bool isDefault) {
  std::string what = isDefault ? std::string("the current folder (drive C:) ")
                               : std::string("--drive ") + letter + "=" + folder + ": the folder ";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) throw UsageError(what + "does not exist");
  if (::access(folder.c_str(), R_OK | X_OK) != 0) {
    throw UsageError(what + "cannot be read (" + std::strerror(errno) + ")");
  }
}

// The drive letter before '=' (or the whole value), upper case; only A: and B: when
// floppyOnly.
char driveLetter(const std::string& option, const std::string& value, bool floppyOnly) {
  char letter =
      value.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  // An empty value gives the letter NUL, which lies in neither range and so fails like a wrong
  // letter. The general range stops at Y because Z: is the system drive.
  bool fits = floppyOnly ? (letter == 'A' || letter == 'B') : (letter >= 'A' && letter <= 'Y');
  if (!fits || (value.size() > 1 && value[1] != '=')) {
    throw UsageError(option +
                     (floppyOnly ? " needs the diskette drive A or B" : " needs a drive letter") +
                     ", not '" + value + "'");
  }
  return letter;
}

// Accepts plain decimal digits from 0 to limit. The digit test must come before stoul, which would
// skip leading blanks, take a sign and throw its own exception on text without digits; six digits
// at most keep it from overflowing. With limit 79, "79" passes and "80", "-1" and "" are refused.
unsigned number(const std::string& option, const std::string& text, unsigned limit) {
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) > limit) {
    throw UsageError(option + ": '" + text + "' is not a number from 0 to " +
                     std::to_string(limit));
  }
  return static_cast<unsigned>(std::stoul(text));
}

void addFloppy(LaunchOptions& options, const std::string& value) {
  char letter = driveLetter("--floppy", value, true);
  // driveLetter accepts a letter alone, so "A" gets this far and is refused here, while "A=" goes
  // on as a drive with an empty image name.
  if (value.size() < 2) throw UsageError("--floppy needs A=IMAGE[,SIZE]");
  std::string image = value.substr(2);
  machine::PcOptions::Floppy floppy;
  // The last comma separates the size, so an image name may itself hold commas when a size
  // follows: "A=a,b.img,720" gives the image "a,b.img" and 720. Without a comma, driveKilobytes
  // keeps its default.
  size_t comma = image.rfind(',');
  if (comma != std::string::npos) {
    floppy.driveKilobytes = machine::parseFloppySize(image.substr(comma + 1));
    if (!machine::disketteSizeOfKilobytes(floppy.driveKilobytes)) {
      throw UsageError("--floppy: the drive size is 360, 720, 1200 or 1440, not '" +
                       image.substr(comma + 1) + "'");
    }
    image = image.substr(0, comma);
  }
  floppy.image = image;
  options.pc.floppies[letter] = floppy;
}

// Unlike the drives, bad tracks add up when the option is repeated. Whether the letter is a
// diskette drive at all is checked at the end of parseLaunchOptions.
void addBadTrack(LaunchOptions& options, const std::string& value) {
  char letter = driveLetter("--bad-track", value, true);
  size_t comma = value.find(',');
  if (value.size() < 3 || comma == std::string::npos) {
    throw UsageError("--bad-track needs A=CYLINDER,HEAD, not '" + value + "'");
  }
  // driveLetter has made sure that a '=' is at index 1, so the comma is at 2 or later and the
  // length cannot wrap. For "A=12,1" the comma is at 4, which gives cylinder "12" and head "1".
  // The limits 79 and 1 also make the casts to uint8_t lossless.
  unsigned cylinder = number("--bad-track", value.substr(2, comma - 2), 79);
  unsigned head = number("--bad-track", value.substr(comma + 1), 1);
  options.pc.badTracks.push_back(
      {letter, static_cast<uint8_t>(cylinder), static_cast<uint8_t>(head)});
}

// parseAdapter is called only to test the value; the text itself is stored. Its invalid_argument
// is turned into a UsageError because that is the one exception runLauncher catches around the
// parsing.
void setAdapter(LaunchOptions& options, const std::string& value) {
  try {
    machine::parseAdapter(value);
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--adapter: ") + error.what());
  }
  options.pc.adapter = value;
}

// Tells whether the switches contain /N as a switch of its own, in either case. A match counts
// only before a blank, another '/' or the end: " /n" and " /N/S" do, " /NEW" does not, and the
// search then goes on behind it.
bool endsSession(const std::string& tail) {
  std::string text = upper(tail);
  for (size_t at = text.find("/N"); at != std::string::npos; at = text.find("/N", at + 1)) {
    if (at + 2 == text.size() || text[at + 2] == ' ' || text[at + 2] == '/') return true;
  }
  return false;
}

// The text placed in the system folder under a program's name. An .EXE gets the "MZ" signature in
// front, with which DOS executables begin; the suffix is compared in upper case only, as the
// built-in names are written.
std::string stubContents(const std::string& fileName) {
  std::string text = fileName + " is started by the zantu PC model.\r\n";
  bool exe = fileName.size() > 4 && fileName.substr(fileName.size() - 4) == ".EXE";
  return exe ? "MZ" + text : text;
}

}  // namespace

// The table is built at the first call and lives until the program ends, so parseLaunchOptions may
// keep a pointer to an entry. A null argument marks an option without a value; its handler is then
// called with an empty string.
const std::vector<LauncherOption>& launcherOptions() {
  static const std::vector<LauncherOption> options = {
      {"--drive", "C=FOLDER|IMAGE.img",
       "a host folder, or a FAT image file, as a drive (default C: = the current folder)",
       addDrive},
      {"--floppy", "A=IMAGE[,SIZE]",
       "a diskette drive (B too) of SIZE 360|720|1200|1440 KB with the image (made blank when "
       "missing; empty IMAGE: no diskette)",
       addFloppy},
      {"--write-protect", "A", "the diskette (or image drive) is write-protected",
       [](LaunchOptions& o, const std::string& value) {
         // Any letter from A to Y is taken here, since image drives can be protected too;
         // parseLaunchOptions later checks that the letter names a diskette or image drive.
         o.pc.writeProtected.insert(driveLetter("--write-protect", value, false));
       }},
      {"--bad-track", "A=CYL,HEAD", "that track of the diskette cannot be formatted or read",
       addBadTrack},
      {"--no-media-type", nullptr,
       "the diskette BIOS has no set media type (INT 13h 17h and 18h), as SeaBIOS",
       [](LaunchOptions& o, const std::string&) { o.pc.mediaTypeFunctions = false; }},
      {"--key-check-interrupts", nullptr,
       "the keyboard BIOS takes interrupts while it checks for a key (INT 16h 01h, 11h), as "
       "SeaBIOS",
       [](LaunchOptions& o, const std::string&) { o.pc.keyCheckTakesInterrupts = true; }},
      {"--ems", "KB", "expanded memory of that size (0 = no EMS manager, the default)",
       [](LaunchOptions& o, const std::string& value) {
         o.pc.emsKilobytes = number("--ems", value, machine::EmsManager::kMaxKilobytes);
       }},
      {"--adapter", "cga|ega|vga|mda|hercules", "the display adapter (default vga)", setAdapter},
      {"--no-mouse", nullptr, "no mouse driver",
       [](LaunchOptions& o, const std::string&) { o.pc.mouse = false; }},
      {"--script", "FILE", "run headless, driven by a script of keys and screen dumps",
       [](LaunchOptions& o, const std::string& value) { o.script = value; }},
      {"--help", nullptr, "show this text",
       [](LaunchOptions& o, const std::string&) { o.help = true; }, "-h"},
      {"--version", nullptr, "show the versions",
       [](LaunchOptions& o, const std::string&) { o.version = true; }},
  };
  return options;
}

std::string launcherHelp() {
  std::ostringstream text;
  text << "Usage: zantu [OPTION]... [ZANTU SWITCHES]\n"
          "Boots the PC model in this terminal: without switches the DOS prompt with TOLVAK\n"
          "and ZANTU installed; with ZANTU's switches (/N, /D, /S ...) TOLVAK, then ZANTU\n"
          "with them.\n\n"
          "Options (before the switches):\n";
  for (const LauncherOption& option : launcherOptions()) {
    // The help column starts 32 characters after the indent. "--drive C=FOLDER|IMAGE.img" is 26
    // long and gets 6 blanks; a longer entry, such as the 34 characters of --adapter, gets a
    // single blank, which also keeps the unsigned subtraction from wrapping.
    std::string left = (option.shortName ? std::string(option.shortName) + ", " : "") +
                       option.name + (option.argument ? std::string(" ") + option.argument : "");
    text << "  " << left << std::string(left.size() < 32 ? 32 - left.size() : 1, ' ') << option.help
         << "\n";
  }
  text << "\n  zantu [OPTION]... notes list|show|search|set|export|import ...\n"
          "reads and writes the notes of the drives from this shell (zantu notes --help).\n";
  text << "\nCtrl+Space pops ZANTU up over the DOS prompt (Esc puts it away again). EXIT at\n"
          "the prompt leaves; Ctrl+] leaves at once, wherever the PC is.\n\n"
          "Exit codes: 0 the programs ended (with /N: ZANTU's own exit code), 1 no terminal\n"
          "(run with --script FILE instead), 2 a bad command line or script, 3 the PC\n"
          "stopped with a fault, 130 Ctrl+], 128+N signal N.\n";
  return text.str();
}

std::string launcherVersion() {
  return std::string("zantu 1.0: ") + zantu::versionText + " and " + companion::kVersionText +
         " on a PC model\n";
}

// The file names here must stay the ones boot looks up and starts on drive Z:, or it would find
// the programs not registered.
const std::vector<machine::BuiltinProgram>& zantuPrograms() {
  static const std::vector<machine::BuiltinProgram> programs = {
      {"TOLVAK.COM", companion::kResidentParagraphs, companion::start},
      {"ZANTU.EXE", zantu::kernel_layout::programParagraphs, zantu::zantuMain,
       zantu::initialKernelImage(), zantu::initialKernelImageSize(), 0x100},
  };
  return programs;
}

// Reads options up to the first argument that is empty or does not start with '-', then either the
// notes command or ZANTU's switches. The result has passed the checks across options, and these
// run for the notes command as well. Throws UsageError on bad input.
LaunchOptions parseLaunchOptions(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  options.pc.programs = zantuPrograms();
  size_t i = 0;
  for (; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    if (argument.empty() || argument[0] != '-') break;
    std::string value;
    bool inlineValue = false;
    // Splits at the first '=', so "--drive=C=/work" becomes the option "--drive" with the value
    // "C=/work".
    size_t equals = argument.find('=');
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
      inlineValue = true;
    }
    const LauncherOption* found = nullptr;
    for (const LauncherOption& option : launcherOptions()) {
      if (argument == option.name || (option.shortName && argument == option.shortName)) {
        found = &option;
      }
    }
    if (found == nullptr) throw UsageError("unknown option " + argument + " (see zantu --help)");
    if (found->argument == nullptr) {
      if (inlineValue) throw UsageError(argument + " takes no value");
    } else if (!inlineValue) {
      if (i + 1 >= arguments.size()) {
        throw UsageError(argument + " needs " + found->argument);
      }
      // The next argument is taken as the value whatever it looks like, even with a leading '-',
      // and the increment keeps the loop from reading it again as an option.
      value = arguments[++i];
    }
    found->apply(options, value);
  }
  // "notes" is recognised only as the first argument after the options. All that follows belongs
  // to the notes command, so i is moved to the end and the loop over ZANTU's switches below does
  // nothing.
  if (i < arguments.size() && arguments[i] == "notes") {
    options.notesCommand = true;
    options.notesArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                  arguments.end());
    i = arguments.size();
  }
  for (; i < arguments.size(); ++i) {
    if (arguments[i].rfind("--", 0) == 0) {
      throw UsageError(arguments[i] + " comes after ZANTU's switches; the options go first");
    }
    // Every switch gets a blank in front, the first too: "/N" and "/S" become " /N /S".
    options.zantuTail += " " + arguments[i];
    options.zantuSwitches = true;
  }
  // Taken before C: is filled in, because checkFolder needs to know afterwards whether C: is the
  // default, to name it so in its message.
  bool defaultC = options.pc.folders.count('C') == 0 && options.pc.images.count('C') == 0;
  if (defaultC) options.pc.folders['C'] = std::filesystem::current_path().string();
  for (const auto& [letter, folder] : options.pc.folders) {
    checkFolder(letter, folder, defaultC && letter == 'C');
  }
  // Checked only now so that the order of options does not matter: --write-protect A may come
  // before the --floppy that defines A:.
  for (char letter : options.pc.writeProtected) {
    if (options.pc.floppies.count(letter) == 0 && options.pc.images.count(letter) == 0) {
      throw UsageError(std::string("--write-protect ") + letter +
                       ": that is no diskette or image drive");
    }
  }
  for (const machine::PcOptions::BadTrack& bad : options.pc.badTracks) {
    if (options.pc.floppies.count(bad.letter) == 0) {
      throw UsageError(std::string("--bad-track ") + bad.letter + ": that is no diskette drive");
    }
  }
  return options;
}

// Puts a stub for each built-in and utility program into the system folder. Throws when the folder
// cannot be made or a file cannot be opened for writing, which runLauncher reports with exit code
// 2.
void writeProgramFiles(const machine::PcOptions& pc) {
  std::filesystem::path systemFolder = machine::systemFolderPath(pc);
  std::filesystem::create_directories(systemFolder);
  std::vector<machine::BuiltinProgram> programs = pc.programs;
  programs.insert(programs.end(), machine::utilityPrograms().begin(),
                  machine::utilityPrograms().end());
  for (const machine::BuiltinProgram& program : programs) {
    std::filesystem::path file = systemFolder / program.fileName;
    std::string contents = stubContents(program.fileName);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream existing;
    existing << in.rdbuf();
    // A stub that already has the right contents is left alone, so it needs no write access and
    // keeps its file time. A missing file leaves the stream failed and falls through to the
    // writing.
    if (in && existing.str() == contents) continue;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
}

// Runs the whole session and returns its exit code. TOLVAK is started before ZANTU. Without
// switches the results of both are ignored and the prompt follows; with switches a failed start of
// ZANTU throws a Fault.
int boot(machine::Pc& pc, const LaunchOptions& options) {
  machine::Dos& dos = *pc.dos;
  machine::Prompt prompt(dos);
  auto registered = [&dos](const char* name) { return dos.findProgram(name) != nullptr; };
  if (registered("TOLVAK.COM")) dos.exec("Z:\\TOLVAK.COM", "");
  if (!options.zantuSwitches) {
    if (registered("ZANTU.EXE")) dos.exec("Z:\\ZANTU.EXE", "");
  } else {
    // A program that is not registered yields the negated DOS error, the same form as a negative
    // result of exec, so one test below covers both.
    int code = registered("ZANTU.EXE") ? dos.exec("Z:\\ZANTU.EXE", options.zantuTail)
                                       : -static_cast<int>(machine::dos_error::kFileNotFound);
    if (code < 0) {
      throw machine::Fault("ZANTU.EXE could not be started (DOS error " + std::to_string(-code) +
                           ")");
    }
    // With /N the prompt is never shown and ZANTU's code ends the session, cut to its low byte:
    // 0x0103 would give 3. Negative results have already thrown.
    if (endsSession(options.zantuTail)) return code & 0xFF;
  }
  prompt.run();
  return 0;
}

// The order of the tests decides when several are given: help wins over version, and both over the
// notes command.
int runLauncher(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  LaunchOptions options;
  try {
    options = parseLaunchOptions(arguments);
  } catch (const UsageError& error) {
    err << "zantu: " << error.what() << "\n";
    return 2;
  }
  if (options.help) {
    out << launcherHelp();
    return 0;
  }
  if (options.version) {
    out << launcherVersion();
    return 0;
  }
  if (options.notesCommand) {
    return runNotesCommand(options.pc, options.notesArguments, std::cin, out, err);
  }
  // Done before the Pc is built, and with a handler of its own so that the message names the
  // system drive.
  try {
    writeProgramFiles(options.pc);
  } catch (const std::exception& error) {
    err << "zantu: the system drive: " << error.what() << "\n";
    return 2;
  }
  try {
    machine::Pc pc(options.pc);
    int code = 0;
    if (!options.script.empty()) {
      std::ifstream script(options.script, std::ios::binary);
      if (!script) {
        err << "zantu: cannot read the script " << options.script << "\n";
        return 2;
      }
      ScriptRunner runner(pc, script, out);
      // Attached before boot, because boot returns only when the session is over.
      runner.attach();
      // ScriptFinished leaves boot from wherever the PC is, so the assignment does not happen and
      // code stays 0. finish still runs after it, but is skipped when another exception passes
      // through.
      try {
        code = boot(pc, options);
      } catch (const ScriptFinished&) {
      }
      runner.finish();
      return code;
    }
    // The terminal says itself when there is none (exit code 1).
    int ended = runTerminal(pc, [&] { code = boot(pc, options); });
    // kTerminalEnded means that code, set by the lambda through its reference, is the answer; any
    // other result of runTerminal is itself the exit code.
    return ended == kTerminalEnded ? code : ended;
  } catch (const ScriptError& error) {
    err << "zantu: " << error.what() << "\n";
    return 2;
  } catch (const machine::Fault& fault) {
    // Handlers are tried in order, so the one for runtime_error has to stay last: placed earlier,
    // it would also take any type derived from it, and a fault of such a type would end with 2
    // instead of 3.
    err << "zantu: " << fault.what() << "\n";
    return 3;
  } catch (const std::runtime_error& error) {
    // An image file that cannot be used (its size, a drive that does not take it).
    err << "zantu: " << error.what() << "\n";
    return 2;
  }
}

}  // namespace frontend
