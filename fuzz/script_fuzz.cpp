// A script of any bytes: the runner checks every line before anything runs and
// either takes the script or names the line it refuses.
#include <sstream>
#include <string>

#include "frontend/script.h"
#include "resident/program_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::ProgramFixture fixture;
  std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  try {
    frontend::ScriptRunner runner(fixture.pc, script, out);
  } catch (const frontend::ScriptError& error) {
    if (std::string(error.what()).rfind("script line ", 0) != 0) __builtin_trap();
  }
  return 0;
}
