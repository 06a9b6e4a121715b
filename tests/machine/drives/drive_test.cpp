#include "machine/drives/drive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One vector split into again and again, as the host folder drive does for each call:
// a shorter path after a longer one leaves nothing of the longer behind.
TEST(SplitDosPath, IntoAKeptVectorGivesEachPathItsOwnComponents) {
  struct Case {
    const char* path;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"DOC\\LETTERS\\A VERY LONG COMPONENT.TXT", {"DOC", "LETTERS", "A VERY LONG COMPONENT.TXT"}},
      {"README.TXT", {"README.TXT"}},
      {"", {}},
      {"A\\", {"A", ""}},
      {"\\\\B", {"", "", "B"}},
  };
  std::vector<std::string> parts;
  for (const Case& c : cases) {
    machine::splitDosPath(c.path, parts);
    EXPECT_EQ(parts, c.parts) << c.path;
    EXPECT_EQ(machine::splitDosPath(c.path), c.parts) << c.path;
  }
}

}  // namespace
