// The launcher `zantu`: its own options first, then ZANTU's switches. It builds
// the PC, writes the program files to the system drive Z:, and boots as an
// AUTOEXEC would: TOLVAK and ZANTU installed, then the prompt on C:; with ZANTU
// switches, TOLVAK, then ZANTU with them ("/N" ends with its session, an
// installing ZANTU is followed by the prompt). With --script the script front
// end drives it, else the terminal.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/core/pc.h"

namespace frontend {

// A bad command line: what() is the message for stderr; the launcher exits with 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LaunchOptions {
  machine::PcOptions pc;
  std::string script;     // --script FILE
  std::string zantuTail;  // ZANTU's switches as a DOS command tail (" /N"), "" for none
  bool zantuSwitches = false;
  bool notesCommand = false;                // `zantu notes ...`
  std::vector<std::string> notesArguments;  // the words after "notes"
  bool help = false;
  bool version = false;
};

// One option of the launcher: adding an option is one more entry in launcherOptions().
struct LauncherOption {
  const char* name;      // "--drive"
  const char* argument;  // "C=FOLDER", or nullptr for a flag
  const char* help;
  std::function<void(LaunchOptions&, const std::string& value)> apply;  // throws UsageError
  const char* shortName = nullptr;                                      // "-h"
};
const std::vector<LauncherOption>& launcherOptions();

// ZANTU.EXE and TOLVAK.COM as built-in programs of the model: the launcher hands
// them to the PC in PcOptions::programs.
const std::vector<machine::BuiltinProgram>& zantuPrograms();

// Parses the arguments after the program name (the PC gets zantuPrograms()). Throws UsageError.
LaunchOptions parseLaunchOptions(const std::vector<std::string>& arguments);
std::string launcherHelp();
std::string launcherVersion();

// Writes a small stub file into the PC's system folder for every program it can
// start: pc.programs and the model's own utilities.
void writeProgramFiles(const machine::PcOptions& pc);

// Boots the DOS side as the options say: returns the launcher's exit code (ZANTU's for /N).
int boot(machine::Pc& pc, const LaunchOptions& options);

// The whole launcher: parse, build the PC, run. Exit codes: 0 (or ZANTU's for /N),
// 1 no terminal front end, 2 bad command line or script, 3 machine fault, 130 the host key.
int runLauncher(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace frontend
