// The built-in programs: files on the system drive that DOS's EXEC starts by
// calling their start-up code. Each declares the memory a real copy occupies.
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
};

const std::vector<BuiltinProgram>& builtinPrograms();
// The built-in whose file name matches (upper case, without path), or nullptr.
const BuiltinProgram* findBuiltinProgram(const std::string& fileName);

}  // namespace machine
