// Joins text pieces left to right. Tests build names and expected texts with it instead of
// "literal" + std::string, whose inlined insert at the front GCC 12 reports at -O3 as an
// overlapping copy (-Wrestrict).
#pragma once

#include <string>

namespace testsupport {

template <class... Pieces>
std::string joined(const Pieces&... pieces) {
  std::string text;
  (text.append(pieces), ...);
  return text;
}

}  // namespace testsupport
