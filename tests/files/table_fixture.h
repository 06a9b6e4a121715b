// A PC with ZANTU's program record and its tree table, file table and sort stack in
// free memory, drive C: current, for unit tests of the tree and the listing.
#pragma once

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "files/listing.h"
#include "machine/core/fault.h"
#include "resident/program_fixture.h"
#include "tree/tree_model.h"

namespace testsupport {

// The entry of the listed file in the file table; a failure when it is not listed.
inline uint16_t listedEntry(const std::string& fileName) {
  for (uint16_t n = 1; n <= zantu::fileCount(); ++n) {
    common::Text name = zantu::entryFileName(n);
    if (std::string(name.chars(), name.length()) == fileName) return n;
  }
  ADD_FAILURE() << fileName << " is not listed";
  return 0;
}

// Tags the listed file, as Space in the file list does.
inline void tagListed(const std::string& fileName) {
  uint16_t n = listedEntry(fileName);
  zantu::FileEntry entry = zantu::fileEntry(n);
  entry.tag = zantu::tagMark;
  zantu::storeFileEntry(n, entry);
}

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

  // ---- Keys for code that waits for them, and the screens that read them.

  // Gives the keys of keyQueue one at a time. A key goes in only once the screen stood
  // still between two waits, so that the screen kept in seen is the box or menu that
  // reads it, drawn in full. waiter names the code in the fault raised when it waits
  // and no key is left.
  void feedKeysWhenStill(const std::string& waiter) {
    onIdle = [this, waiter] {
      std::string now = screenText();
      if (now != lastScreen) {
        lastScreen = now;
        return;
      }
      if (keyQueue.empty()) {
        if (++idleWithoutKey > 100000) throw machine::Fault(waiter + " waits for a key");
        return;
      }
      idleWithoutKey = 0;
      seen.push_back(now);
      lastScreen.clear();
      pc.keyboard->store(keyQueue.front());
      keyQueue.pop_front();
    };
  }
  void keys(std::initializer_list<uint16_t> words) { keyQueue.insert(keyQueue.end(), words); }
  // The characters of text as key words (no scan codes).
  void type(const std::string& text) {
    for (char c : text) keyQueue.push_back(static_cast<uint8_t>(c));
  }
  // The 25 rows of the colour text screen, each followed by a line feed.
  std::string screenText() {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += chars(0xB800, row, 1, 80) + "\n";
    return text;
  }
  // True when some screen seen at a wait for a key held the text.
  bool shown(const std::string& text) const {
    for (const std::string& s : seen) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }
  uint16_t entryNumber(const std::string& fileName) { return listedEntry(fileName); }
  void tag(const std::string& fileName) { tagListed(fileName); }
  // The entry whose name and extension, blank-padded to 8 and 3 characters, make key
  // ("README  TXT"); a failure when there is none.
  uint16_t keyedEntry(const std::string& key) {
    for (uint16_t n = 1; n <= zantu::fileCount(); ++n) {
      zantu::FileEntry e = zantu::fileEntry(n);
      if (std::string(e.name, 8) + std::string(e.ext, 3) == key) return n;
    }
    ADD_FAILURE() << "no entry " << key;
    return 0;
  }

  std::deque<uint16_t> keyQueue;
  std::vector<std::string> seen;
  std::string lastScreen;
  int idleWithoutKey = 0;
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
