// Runs the built launcher for scenario tests: a fresh temporary HOME and XDG_STATE_HOME
// (so the system drive starts empty and nothing of the developer's is touched), the
// script text in a file, the given arguments; collects the exit code and both outputs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct ZantuRun {
  int exitCode = -1;  // the launcher's exit code; 128 + signal number when a signal ended it
  std::string out;
  std::string err;
  std::filesystem::path home;  // the temporary folder (kept, for tests that look at files)
};

// A new empty folder under the system's temporary folder.
inline std::filesystem::path makeTempFolder(const std::string& prefix = "zantu-test-") {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return std::filesystem::path(name.data());
}

inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs ZANTU_BINARY with arguments. When script is not empty it is written to
// HOME/script.txt and "--script HOME/script.txt" comes first on the command line.
// An existing home folder can be given to run again on the same state.
inline ZantuRun runZantu(const std::vector<std::string>& arguments, const std::string& script,
                         std::filesystem::path home = {}) {
  ZantuRun run;
  run.home = home.empty() ? makeTempFolder() : home;
  std::filesystem::path state = run.home / "state";
  std::filesystem::create_directories(state);
  // Without --drive the launcher makes the current folder C:; keep that inside home.
  std::filesystem::path driveC = run.home / "c";
  std::filesystem::create_directories(driveC);
  std::vector<std::string> argv{ZANTU_BINARY};
  if (!script.empty()) {
    std::filesystem::path scriptFile = run.home / "script.txt";
    std::ofstream(scriptFile, std::ios::binary) << script;
    argv.push_back("--script");
    argv.push_back(scriptFile.string());
  }
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::filesystem::path outFile = run.home / "stdout.txt", errFile = run.home / "stderr.txt";

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    setenv("HOME", run.home.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (chdir(driveC.c_str()) != 0) _exit(125);
    if (!freopen("/dev/null", "r", stdin) || !freopen(outFile.c_str(), "w", stdout) ||
        !freopen(errFile.c_str(), "w", stderr)) {
      _exit(126);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) < 0) throw std::runtime_error("waitpid failed");
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readWholeFile(outFile);
  run.err = readWholeFile(errFile);
  return run;
}

// The screens a script printed: the lines between each "--- screen" and the next "---",
// joined with '\n' (each line ends with '\n').
inline std::vector<std::string> screenBlocks(const std::string& output,
                                             const std::string& kind = "screen") {
  std::vector<std::string> blocks;
  std::istringstream lines(output);
  std::string line, block;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (!inside && line == "--- " + kind) {
      inside = true;
      block.clear();
    } else if (inside && line == "---") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += line + '\n';
    }
  }
  return blocks;
}

}  // namespace testsupport
