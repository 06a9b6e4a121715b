// The built-in programs: files on the system drive that DOS's EXEC starts by
// calling their start-up code. Each declares the memory a real copy occupies.
// The model knows only its own small utilities; whoever builds the PC hands it
// the programs that run on it (the launcher: ZANTU and TOLVAK) through PcOptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace machine {

struct BuiltinProgram {
  const char* fileName;     // as it stands on the system drive, e.g. "ZANTU.EXE"
  uint16_t loadParagraphs;  // the program's memory block, PSP included
  // Runs with DS = ES = the PSP, as DOS starts a program; returning ends it with code 0.
  void (*start)();
  // Optional: bytes the program file holds that the loader copies into the new block
  // before start, at imageOffset bytes from the PSP (ZANTU's kernel area at 0100h).
  const uint8_t* image = nullptr;
  uint16_t imageSize = 0;
  uint16_t imageOffset = 0;
};

// The model's own utilities (MODE, GRAPH, PAGE, KEYLOOP, DOSLOOP, DISKLOOP).
const std::vector<BuiltinProgram>& utilityPrograms();
// The one of programs whose file name matches (upper case, without path), or nullptr.
const BuiltinProgram* findBuiltinProgram(const std::vector<BuiltinProgram>& programs,
                                         const std::string& fileName);

}  // namespace machine
