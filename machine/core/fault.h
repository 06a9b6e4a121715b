// A fault stops the machine: something happened that a real PC would turn into
// a crash or silent corruption (a call into nowhere, an access past 1 MB, a
// handle that is not open). The message names what happened.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace machine {

class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& what) : std::runtime_error("machine fault: " + what) {}
};

// value as upper-case hexadecimal with at least digits digits.
std::string hex(uint32_t value, int digits = 4);

}  // namespace machine
