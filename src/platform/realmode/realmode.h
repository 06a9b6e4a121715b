// What the real-mode platform files share among themselves.
#pragma once

#include <stdint.h>

namespace platform::realmode {

uint16_t codeSegment();
// Writes text to standard error and ends the program with exit code 255.
[[noreturn]] void fail(const char* text);

}  // namespace platform::realmode
