// The model's own built-in programs, and finding a program by its file name.
#include "machine/dos/programs.h"

#include <cctype>

#include "machine/loops/loops.h"
#include "machine/prompt/utilities.h"

namespace machine {

// Built on the first call and kept, so pointers into the list stay valid. These entries give no
// image, so EXEC copies nothing for them.
const std::vector<BuiltinProgram>& utilityPrograms() {
  static const std::vector<BuiltinProgram> programs = {
      {"MODE.COM", utilities::kParagraphs, utilities::mode},
      {"GRAPH.COM", utilities::kParagraphs, utilities::graph},
      {"PAGE.COM", utilities::kParagraphs, utilities::page},
      {"KEYLOOP.COM", loops::kParagraphs, loops::keyLoop},
      {"DOSLOOP.COM", loops::kDosLoopParagraphs, loops::dosLoop},
      {"DISKLOOP.COM", loops::kParagraphs, loops::diskLoop},
  };
  return programs;
}

// Drops the path and compares the whole name with its extension: "c:\mode.com" finds MODE.COM,
// "mode" finds nothing. The pointer returned lives as long as programs does.
const BuiltinProgram* findBuiltinProgram(const std::vector<BuiltinProgram>& programs,
                                         const std::string& fileName) {
  std::string name;
  for (char c : fileName) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t slash = name.find_last_of("\\:/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  for (const BuiltinProgram& program : programs) {
    if (name == program.fileName) return &program;
  }
  return nullptr;
}

}  // namespace machine
