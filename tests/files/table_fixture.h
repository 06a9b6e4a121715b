// A PC with ZANTU's program record and its tree table, file table and sort stack in
// free memory, drive C: current, for unit tests of the tree and the listing.
#pragma once

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/listing.h"
#include "resident/program_fixture.h"
#include "tree/tree_model.h"

namespace testsupport {

struct TableFixture : ProgramFixture {
  explicit TableFixture(uint16_t tableSize = 200) {
    zantu::ProgramData& d = data();
    d.startup.tableSize = tableSize;
    d.tree.treeTableSegment = 0x7000;
    d.listing.sortStackSegment = 0x7400;
    d.listing.fileTableSegment = 0x8000;
    d.tree.treeCacheEnabled = -1;
    d.tree.treeDrive.assign("C:");
    d.startup.programDir.assign("C:\\");
    d.listing.filterSlots[0].assign("*");
    d.screen.normalAttr = 0x17;
    d.screen.inverseAttr = 0x71;
    d.screen.brightAttr = 0x1F;
    zantu::setOutputSegment(0xB800);
    for (uint16_t n = 1; n <= 5; ++n) zantu::setMessageLine(n, "");
    pc.dos->setCurrentDrive('C');
    // File handles belong to a process: a command prompt's.
    prompt = std::make_unique<machine::Prompt>(*pc.dos);
    platform::setDataSegment(kTestDataSegment);
  }
  // A file on drive C: (path relative to its root, '/' between components).
  std::filesystem::path file(const std::string& path, const std::string& content = "x") {
    std::filesystem::path p = driveC() / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::filesystem::path folder(const std::string& path) {
    std::filesystem::path p = driveC() / path;
    std::filesystem::create_directories(p);
    return p;
  }
  static void setDosAttributes(const std::filesystem::path& p, const std::string& value) {
    setxattr(p.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0);
  }
  // Presses a key (a BIOS key word) each time the program waits for one.
  void answerEveryWaitWith(uint16_t keyWord) {
    onIdle = [this, keyWord] {
      ++waits;
      pc.keyboard->store(keyWord);
    };
  }
  int waits = 0;
};

// A tree entry as the table holds it.
inline zantu::TreeEntry treeEntry(const char* name, int16_t level) {
  zantu::TreeEntry entry{};
  for (int i = 0; i < 8; ++i) entry.name[i] = ' ';
  for (int i = 0; i < 8 && name[i]; ++i) entry.name[i] = name[i];
  entry.level = level;
  return entry;
}

}  // namespace testsupport
