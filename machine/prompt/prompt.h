// The command prompt: a small shell of the machine's own, with its own PSP and
// memory block named COMMAND. It talks to DOS only through INT 21h, with its
// buffers in its own memory, and reads each line through function 0Ah, so InDOS
// and the idle interrupt behave as at a real prompt.
//
// Commands: X: (change drive), CD / CHDIR, DIR, TYPE, CLS, MEM, VER, EXIT, HELP,
// and the built-in programs by name (ZANTU, ZANTU.EXE, TOLVAK, TOLVAK.COM, MODE,
// GRAPH, PAGE, KEYLOOP, DOSLOOP, DISKLOOP, or a path to one) with their command tails. Anything
// else: "Bad command or file name". Anywhere in a line, "< FILE" reads standard
// input from FILE, "> FILE" writes standard output to FILE made anew and ">> FILE"
// adds to its end, as COMMAND.COM redirects: the shell's own handles 0 and 1 are
// pointed at the file for the command, and the programs it starts inherit them.
#pragma once

#include <cstdint>
#include <string>

#include "machine/dos/dos.h"

namespace machine {

class Prompt {
 public:
  static constexpr uint16_t kParagraphs = 0x00A6;

  // Creates the COMMAND process (it becomes the current PSP) and its critical-error handler.
  explicit Prompt(Dos& dos);

  uint16_t psp() const { return psp_; }
  // Runs one command line as if typed (tests, AUTOEXEC-like start-up).
  void execute(const std::string& line);
  // Shows the prompt and runs commands until EXIT.
  void run();
  bool exited() const { return exited_; }

 private:
  // Offsets in the prompt's own block.
  static constexpr uint16_t kLine = 0x100, kPath = 0x200, kFind = 0x280, kBuffer = 0x300,
                            kCriticalHandler = 0x600, kPathArea = 0x400;

  Registers call(Registers regs);
  void print(const std::string& text);
  std::string readLine();
  std::string promptText();
  std::string currentPath(uint8_t drive);  // "C:\DOC"
  void putPath(const std::string& path, uint16_t offset = kPath);
  void onCriticalError(Registers& regs);

  void runCommand(const std::string& line);
  bool redirect(uint16_t standardHandle, const std::string& file, uint8_t how, uint16_t& saved);
  void seekToTextEnd(uint16_t handle);
  void restore(uint16_t standardHandle, uint16_t saved);
  void moveHandle(uint16_t from, uint16_t to);
  void closeHandle(uint16_t handle);
  void printError(const std::string& text);

  void changeDirectory(const std::string& argument);
  void directory(const std::string& argument);
  void typeFile(const std::string& argument);
  void clearScreen();
  void memory();
  bool runProgram(const std::string& command, const std::string& tail);

  Dos& dos_;
  Machine& machine_;
  uint16_t psp_ = 0;
  bool exited_ = false;
  bool cleared_ = false;  // the last command cleared the screen
  bool aborted_ = false;  // the user answered Abort to a critical error of this command
};

}  // namespace machine
