#include "tree/tree_model.h"

#include "dos/file_io.h"
#include "files/file_commands.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "screen/input.h"
#include "screen/screen.h"

namespace zantu {

namespace {

constexpr const char* tableFullLine2 = "Unable to read entire disk";
constexpr const char* tableFullLine3 = "Not enough reserved memory";
constexpr const char* notReadyLine4 = "Drive is not ready";
constexpr const char* cacheFailedLine4 = "Unable to save the tree";

constexpr uint8_t findMaskAll = 0x37;  // read-only, hidden, system, directory, archive
constexpr uint8_t findMaskVolume = 0x08;

TreeState& state() {
  return program().tree;
}

uint16_t tableSize() {
  return program().startup.tableSize;
}

// Find first (4Eh) on the search path with the attribute mask; true when DOS found one.
bool findFirst(uint8_t mask) {
  platform::Registers regs = dosRegisters(0x4E);
  regs.cx = mask;
  regs.dx = platform::nearOffset(state().searchPath.asciiz());
  platform::interrupt(0x21, regs);
  return !platform::carrySet(regs);
}

bool findNext() {
  platform::Registers regs = dosRegisters(0x4F);
  platform::interrupt(0x21, regs);
  return !platform::carrySet(regs);
}

void showTableFull() {
  setMessageLine(2, tableFullLine2);
  setMessageLine(3, tableFullLine3);
  setMessageLine(5, textLine(lineContinue));
  messageBox(-1);
}

// The root of treeDrive: its letter and ":\".
common::Text treeRoot() {
  common::Text root;
  root.append(state().treeDrive[0]);
  root.append(":\\");
  return root;
}

void setBlankPadded(char (&field)[8], const char* chars, uint16_t count) {
  for (uint16_t i = 0; i < 8; ++i) field[i] = i < count ? chars[i] : ' ';
}

// The name without its trailing blanks.
common::Text trimmedName(const TreeEntry& entry) {
  uint16_t length = 8;
  while (length > 0 && (entry.name[length - 1] == ' ' || entry.name[length - 1] == 0)) --length;
  common::Text name;
  name.assign(entry.name, length);
  return name;
}

void clearTable(uint16_t through) {
  const TreeEntry blank{};
  uint16_t last = through > tableSize() ? tableSize() : through;
  for (uint16_t i = 1; i <= last; ++i) storeTreeEntry(i, blank);
}

// A cache is trusted only when it is a tree of this drive: the root first, then
// entries of level 1 to 8 that go at most one level deeper than the entry before
// them, with names and no flag bits beyond the line flags.
bool cacheIsSound(uint16_t count) {
  if (count == 0) return false;
  TreeEntry root = treeEntry(1);
  common::Text expected = treeRoot();
  for (uint16_t i = 0; i < 8; ++i) {
    char wanted = i < expected.length() ? expected[i] : ' ';
    if (root.name[i] != wanted) return false;
  }
  if (root.level != 0 || (root.flags & ~lineFlagsMask) != 0) return false;
  int16_t previous = 0;
  for (uint16_t i = 2; i <= count; ++i) {
    TreeEntry entry = treeEntry(i);
    if (entry.level < 1 || entry.level > deepestTreeLevel || entry.level > previous + 1) {
      return false;
    }
    if (entry.name[0] == ' ' || entry.name[0] == 0 || entry.name[0] == '.') return false;
    if ((entry.flags & ~(lineFlagsMask | laterSiblingFlag)) != 0) return false;
    previous = entry.level;
  }
  return true;
}

// Reads the cache into the table. False when there is none or it cannot be used,
// with the table blank again.
bool loadCache(const common::Text& cache) {
  if (!pathExists(cache, false)) return false;
  int16_t handle = openFile(cache, openRead);
  if (handle == noHandle) return false;
  int32_t length = seekFile(handle, seekFromEnd, 0);
  uint32_t records = length > 0 ? static_cast<uint32_t>(length) / treeEntryBytes : 0;
  // Records beyond the table (a cache written with a larger table) are dropped.
  bool surplus = records > tableSize();
  uint16_t count = surplus ? tableSize() : static_cast<uint16_t>(records);
  uint16_t bytes = static_cast<uint16_t>(count * treeEntryBytes);
  bool read = count > 0 && seekFile(handle, seekFromStart, 0) == 0 &&
              readFileFar(handle, state().treeTableSegment, treeEntryBytes, bytes) == bytes;
  closeFile(handle);
  if (!read || !cacheIsSound(count)) {
    clearTable(count);
    return false;
  }
  state().entryCount = count;
  if (surplus) {
    // The kept part is a whole tree of its own; its lines must not point at entries
    // that were left out. The user is told that the tree is not complete.
    computeTreeLines();
    showTableFull();
  }
  return true;
}

// A cache that cannot be written whole is deleted again, so that no part of one is
// read as the tree later; the user is told, and the tree in the table stands.
void writeCache(const common::Text& cache) {
  deleteTreeCache();
  int16_t handle = createFile(cache, 0);
  uint16_t error = errorNumber();
  if (handle != noHandle) {
    uint16_t bytes = static_cast<uint16_t>(state().entryCount * treeEntryBytes);
    if (writeFileFar(handle, state().treeTableSegment, treeEntryBytes, bytes) != bytes) {
      error = errorNumber();
    }
    if (!closeFile(handle) && error == 0) error = errorNumber();
    if (error == 0) return;
    deleteFile(cache);
  }
  failureBox(errorText(error), cacheFailedLine4, false);
}

}  // namespace

TreeEntry treeEntry(uint16_t index) {
  TreeEntry entry{};
  if (index > tableSize()) return entry;
  platform::copyFromFar(&entry, state().treeTableSegment,
                        static_cast<uint16_t>(index * treeEntryBytes), treeEntryBytes);
  return entry;
}

void storeTreeEntry(uint16_t index, const TreeEntry& entry) {
  if (index == 0 || index > tableSize()) return;
  platform::copyToFar(state().treeTableSegment, static_cast<uint16_t>(index * treeEntryBytes),
                      &entry, treeEntryBytes);
}

uint16_t treeEntryCount() {
  return state().entryCount;
}

uint8_t* findBuffer(uint16_t number) {
  return state().findBuffer[number - 1];
}

void selectFindBuffer(uint16_t number) {
  platform::Registers regs = dosRegisters(0x1A);
  regs.dx = platform::nearOffset(findBuffer(number));
  platform::interrupt(0x21, regs);
}

void loadTree() {
  TreeState& tree = state();
  clearTable(static_cast<uint16_t>(tree.entryCount + 1));
  tree.entryCount = 0;
  common::Text remembered = currentDirectory(common::Text());
  common::Text root = treeRoot();
  common::Text cache = root;
  cache.append(treeCacheName);
  bool fixed = isRemovableDrive(root[0]) == 0;
  if (tree.treeCacheEnabled && fixed && loadCache(cache)) return;

  changeDirectory(root);
  TreeEntry rootEntry{};
  setBlankPadded(rootEntry.name, root.chars(), root.length());
  storeTreeEntry(1, rootEntry);
  scanTree(true);
  changeDirectory(remembered);
  computeTreeLines();
  if (tree.treeCacheEnabled && fixed) writeCache(cache);
}

void scanTree(bool first) {
  TreeState& tree = state();
  if (first) {
    tree.scanCount = 1;
    tree.scanLevel = 0;
    tree.treeIncomplete = 0;
  }
  uint16_t buffer = static_cast<uint16_t>(tree.scanLevel + 1);
  selectFindBuffer(buffer);
  tree.searchPath.assign("*.");
  bool found = findFirst(directoryAttribute);
  while (found) {
    const uint8_t* record = findBuffer(buffer);
    const char* name = reinterpret_cast<const char*>(record + findName);
    uint16_t length = 0;
    bool dotted = false;
    for (; length < 13 && name[length] != 0; ++length) {
      if (name[length] == '.') dotted = true;
    }
    // Only plain directories (attribute exactly 10h) with a name of no dot belong
    // to the tree; "." and ".." go with the dotted ones.
    if (record[findAttribute] == directoryAttribute && !dotted && length > 0) {
      // A directory the full table cannot hold: the tree is incomplete. The user is
      // told once, and the walk ends on every open level.
      if (tree.scanCount >= tableSize()) {
        showTableFull();
        tree.treeIncomplete = -1;
        break;
      }
      ++tree.scanCount;
      ++tree.scanLevel;
      TreeEntry entry{};
      setBlankPadded(entry.name, name, length > 8 ? 8 : length);
      entry.level = tree.scanLevel;
      storeTreeEntry(tree.scanCount, entry);
      if (tree.scanLevel < deepestTreeLevel) {
        common::Text& path = tree.scanPath;
        path = currentDirectory(tree.treeDrive);
        if (path.length() > 3) path.append('\\');
        path.append(name, length > 8 ? 8 : length);
        changeDirectory(path);
        scanTree(false);
        changeDirectory(common::Text(".."));
        selectFindBuffer(buffer);
        if (tree.treeIncomplete) break;
      } else {
        --tree.scanLevel;
      }
    }
    found = findNext();
  }
  tree.entryCount = tree.scanCount;
  --tree.scanLevel;
}

void computeTreeLines() {
  uint16_t count = state().entryCount;
  for (uint16_t i = 1; i <= count; ++i) {
    TreeEntry entry = treeEntry(i);
    entry.flags = 0;
    storeTreeEntry(i, entry);
  }
  for (uint16_t i = 1; i <= count; ++i) {
    int16_t level = treeEntry(i).level;
    if (level < 1) continue;  // the root has no siblings
    uint16_t sibling = 0;
    for (uint16_t j = static_cast<uint16_t>(i + 1); j <= count; ++j) {
      int16_t other = treeEntry(j).level;
      if (other < level) break;
      if (other == level) {
        sibling = j;
        break;
      }
    }
    if (sibling == 0) continue;
    uint16_t bit = static_cast<uint16_t>(1u << (level - 1));
    for (uint16_t k = i; k <= sibling; ++k) {
      TreeEntry entry = treeEntry(k);
      entry.flags = static_cast<uint16_t>(entry.flags | bit | (k == i ? laterSiblingFlag : 0));
      storeTreeEntry(k, entry);
    }
  }
}

common::Text treePath(uint16_t index) {
  if (index < 1 || index > state().entryCount) index = 1;
  common::Text path;
  int16_t wanted = static_cast<int16_t>(treeEntry(index).level + 1);
  for (uint16_t i = index; i >= 1 && wanted > 0; --i) {
    TreeEntry entry = treeEntry(i);
    if (entry.level != wanted - 1) continue;
    common::Text front = trimmedName(entry);
    if (entry.level > 0) front.append('\\');
    front.append(path);
    path = front;
    wanted = entry.level;
  }
  return path;
}

int16_t findCurrentInTree() {
  common::Text current = currentDirectory(state().treeDrive);
  uint16_t cut = lastBackslash(current);
  if (cut == 0 || cut >= current.length()) return 1;
  // The directory's own name: only an entry of that name has its path worked out,
  // which walks the table back to the root.
  common::Text name;
  name.assign(current.chars() + cut, static_cast<uint16_t>(current.length() - cut));
  const char* wanted = name.asciiz();
  current.append('\\');
  uint16_t count = state().entryCount;
  for (uint16_t i = 1; i <= count; ++i) {
    if (!trimmedName(treeEntry(i)).equals(wanted)) continue;
    common::Text path = treePath(i);
    if (path.length() == current.length() && path.equals(current.asciiz())) {
      return static_cast<int16_t>(i);
    }
  }
  return 1;
}

void deleteTreeCache() {
  if (!state().treeCacheEnabled) return;
  common::Text cache = treeRoot();
  if (isRemovableDrive(cache[0]) != 0) return;
  cache.append(treeCacheName);
  deleteFile(cache);
}

common::Text currentDirectory(const common::Text& drive) {
  char letter = drive[0];
  if (drive.empty()) {
    platform::Registers regs = dosRegisters(0x19);
    platform::interrupt(0x21, regs);
    letter = static_cast<char>('A' + platform::lowByte(regs.ax));
  }
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  uint8_t* buffer = state().directoryBuffer;
  buffer[0] = 0;
  platform::Registers regs = dosRegisters(0x47);
  platform::setLowByte(regs.dx, static_cast<uint8_t>(letter - 64));
  regs.si = platform::nearOffset(buffer);
  platform::interrupt(0x21, regs);
  common::Text path;
  path.append(letter);
  path.append(":\\");
  if (platform::carrySet(regs)) return path;
  for (uint16_t i = 0; i < sizeof(state().directoryBuffer) && buffer[i] != 0; ++i) {
    path.append(static_cast<char>(buffer[i]));
  }
  return path;
}

uint16_t changeDirectory(const common::Text& path) {
  if (path[1] == ':') {
    platform::Registers regs = dosRegisters(0x0E);
    platform::setLowByte(regs.dx, static_cast<uint8_t>(path[0] - 65));
    platform::interrupt(0x21, regs);
  }
  common::Text target = path;
  if (target.length() > 3 && target[static_cast<uint16_t>(target.length() - 1)] == '\\') {
    target.truncate(static_cast<uint16_t>(target.length() - 1));
  }
  common::Text& holder = program().files.path;
  holder = target;
  platform::Registers regs = dosRegisters(0x3B);
  regs.dx = platform::nearOffset(holder.asciiz());
  dosCall(regs);
  return errorNumber();
}

bool pathExists(const common::Text& path, bool volume) {
  common::Text& search = state().searchPath;
  search = path;
  if (path.length() > 0 && lastBackslash(path) == path.length()) search.append("*.*");
  selectFindBuffer(1);
  return findFirst(volume ? findMaskVolume : findMaskAll);
}

uint16_t lastBackslash(const common::Text& path) {
  for (uint16_t position = path.length(); position >= 3; --position) {
    if (path[static_cast<uint16_t>(position - 1)] == '\\') return position;
  }
  return 0;
}

bool samePath(const common::Text& a, const common::Text& b) {
  if (a.length() != b.length()) return false;
  for (uint16_t i = 0; i < a.length(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

int16_t isRemovableDrive(char letter) {
  platform::Registers regs{};
  regs.ax = 0x4408;
  regs.bx = static_cast<uint8_t>(letter - 64);
  platform::interrupt(0x21, regs);
  return static_cast<int16_t>(regs.ax - 1);
}

bool driveReady(const common::Text& drive) {
  int16_t result = isRemovableDrive(drive[0]);
  if (result < 1) {
    clearErrorNumber();
    common::Text root;
    root.append(drive[0]);
    root.append(":\\");
    pathExists(root, false);
    result = static_cast<int16_t>(errorNumber());
  }
  if (result == 0) return true;
  beep();
  common::Text name;
  name.assign(drive.chars(), drive.length() < 2 ? drive.length() : 2);
  setMessageLine(2, name);
  setMessageLine(4, notReadyLine4);
  messageBox(-1);
  return false;
}

}  // namespace zantu
