// The registry of the built-in programs that EXEC can start.
#include "machine/programs.h"

#include <cctype>

#include "companion/companion.h"
#include "machine/loops/loops.h"
#include "machine/utilities.h"
#include "resident/kernel_layout.h"
#include "resident/startup.h"

namespace machine {

// The table is built on the first call and kept until the process ends, so the pointers
// findBuiltinProgram hands out stay valid.
const std::vector<BuiltinProgram>& builtinPrograms() {
  static const std::vector<BuiltinProgram> programs = {
      {"TOLVAK.COM", companion::kResidentParagraphs, companion::start},
      {"ZANTU.EXE", zantu::kernel_layout::programParagraphs, zantu::zantuMain,
       zantu::initialKernelImage(), zantu::initialKernelImageSize(), 0x100},
      {"MODE.COM", utilities::kParagraphs, utilities::mode},
      {"GRAPH.COM", utilities::kParagraphs, utilities::graph},
      {"PAGE.COM", utilities::kParagraphs, utilities::page},
      {"KEYLOOP.COM", loops::kParagraphs, loops::keyLoop},
      {"DOSLOOP.COM", loops::kDosLoopParagraphs, loops::dosLoop},
      {"DISKLOOP.COM", loops::kParagraphs, loops::diskLoop},
  };
  return programs;
}

// Matches the whole name with its extension: "z:\mode.com" becomes "Z:\MODE.COM", then "MODE.COM",
// and is found, while "MODE" alone gives nullptr.
const BuiltinProgram* findBuiltinProgram(const std::string& fileName) {
  std::string name;
  for (char c : fileName) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A colon counts as a separator too, so "Z:PAGE.COM", with a drive but no backslash, still comes
  // down to "PAGE.COM".
  size_t slash = name.find_last_of("\\:/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  for (const BuiltinProgram& program : builtinPrograms()) {
    if (name == program.fileName) return &program;
  }
  return nullptr;
}

}  // namespace machine
