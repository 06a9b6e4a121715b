/*
 * Fills the table of listed files from a DOS directory search, orders it, and lets the user edit
 * the filter and the sort settings that decide what it holds. The entries lie in far memory and
 * are numbered from 1; the code copies an entry out, changes the copy and stores it back.
 * readDirectory turns the current filter slot into a search pattern and stores the files as DOS
 * returns them, so sorting is a separate call after it. filterLine ends in sortDialog, whose
 * reread flag tells the caller whether the directory must be read again or the table was at most
 * sorted in place. Filter slots pass between memory and the filter file through one shared buffer.
 */
#include "files/listing.h"

#include "dos/file_io.h"
#include "files/file_commands.h"
#include "resident/program_data.h"
#include "screen/field_editor.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"

namespace zantu {

namespace {

constexpr const char* directoryFullLine2 = "Unable to read entire directory";
constexpr const char* directoryFullLine3 = "Not enough reserved memory";
constexpr const char* filtersFailedLine4 = "Unable to save filters";

constexpr const char* dataFilePattern = "*.NTZ";
// Neither mask has the volume bit 0x08 or the directory bit 0x10, so DOS returns files only.
constexpr uint8_t findMaskFiles = 0x25;        // read-only, system, archive
constexpr uint8_t findMaskHiddenFiles = 0x27;  // and hidden
constexpr const char* exceptWord = "EXCEPT";

// The "Sort by ..." dialog: its items (the mark is character 22), box and lines.
constexpr uint16_t sortItemCount = 6;
// The empty fourth item holds the separator's place: the first three items are sortOrder + 1, and
// the two switches are items 5 and 6.
constexpr const char* sortItems[sortItemCount] = {
    "      Name          ( ) ", "      Extension     ( ) ", "      Date          ( ) ", "",
    " List hidden files  ( ) ", " Save new filter    ( ) ",
};
// Counted from 0: the bracket stands at 20 and the mark, character 22, at 21.
constexpr uint16_t sortMarkIndex = 21;
constexpr uint16_t itemHidden = 5, itemSaveFilter = 6;
constexpr const char* sortTitle = "Sort by ...";
// The separator spans the box's 29 columns: its two borders and 27 lines between.
constexpr const char* sortSeparator =
    "\xC7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB6";
static_assert(__builtin_strlen(sortSeparator) == 29);

// Where the filter line stands: the path line of the file panel.
constexpr int16_t pathRow = 6, pathCol = 12, slotNumberCol = 73;

ListingState& state() {
  return program().listing;
}

uint16_t tableSize() {
  return program().startup.tableSize;
}

// The product is cut to 16 bits, so even the scratch entry has to start within one 64 KB segment.
uint16_t entryOffset(uint16_t n) {
  return static_cast<uint16_t>(n * fileEntryBytes);
}

// The 11 key bytes of entry n: name + ext (contiguous in the record) or ext + name.
void readKey(uint16_t n, bool byExtension, char (&key)[11]) {
  FileEntry entry = fileEntry(n);
  if (byExtension) {
    extensionKey(entry, key);
  } else {
    nameKey(entry, key);
  }
}

// Whole records change places, so tags and note links travel with their file; an entry number kept
// from before a sort may mean another file afterwards.
void exchange(uint16_t a, uint16_t b) {
  FileEntry first = fileEntry(a);
  FileEntry second = fileEntry(b);
  storeFileEntry(a, second);
  storeFileEntry(b, first);
}

// Fetches just the date word. DOS packs year, month and day from the high bits down, so an
// unsigned comparison of two words is a comparison in time.
uint16_t dateOf(uint16_t n) {
  return platform::peekWord(state().fileTableSegment,
                            static_cast<uint16_t>(entryOffset(n) + offsetof(FileEntry, date)));
}

// Ranges waiting in the sort stack: two words each.
uint16_t sortStackRanges() {
  // A stack of tableSize / 2 + 1 words, two bytes each, at four bytes a range: a tableSize of 100
  // gives 51 words, or 25 ranges, while 200 entries need fewer than 8.
  return static_cast<uint16_t>((tableSize() / 2 + 1) * 2 / 4);
}

// Does not check the depth: the caller compares it with sortStackRanges() first.
void pushRange(uint16_t depth, uint16_t lo, uint16_t hi) {
  uint16_t segment = state().sortStackSegment;
  platform::pokeWord(segment, static_cast<uint16_t>(depth * 4), lo);
  platform::pokeWord(segment, static_cast<uint16_t>(depth * 4 + 2), hi);
}

void popRange(uint16_t depth, uint16_t& lo, uint16_t& hi) {
  uint16_t segment = state().sortStackSegment;
  lo = platform::peekWord(segment, static_cast<uint16_t>(depth * 4));
  hi = platform::peekWord(segment, static_cast<uint16_t>(depth * 4 + 2));
}

// A range sorted on the spot; only for a stack that has no room left, which the
// smaller-range-first order below never lets happen.
void insertionSort(uint16_t lo, uint16_t hi, bool byExtension) {
  for (uint16_t i = static_cast<uint16_t>(lo + 1); i <= hi; ++i) {
    for (uint16_t j = i; j > lo; --j) {
      char left[11], right[11];
      readKey(static_cast<uint16_t>(j - 1), byExtension, left);
      readKey(j, byExtension, right);
      // Stopping at equal keys keeps equal entries in their order and ends the walk as soon as the
      // entry has found its place.
      if (compareKeys(left, right) <= 0) break;
      exchange(static_cast<uint16_t>(j - 1), j);
    }
  }
}

// The iterative quicksort over entries 1 to fileCount. Each pass splits its range
// around the key of the middle entry into two ranges that are sorted independently;
// the larger one waits in the stack and the smaller one is split next, so at most
// log2(fileCount) ranges ever wait.
void quicksort(bool byExtension) {
  uint16_t count = state().fileCount;
  // With no entries the range would be 1 to 0, and the middle would fall on entry 0, which is not
  // part of the list.
  if (count < 2) return;
  uint16_t depth = 0;
  uint16_t lo = 1, hi = count;
  for (;;) {
    char pivot[11], key[11];
    // The key is copied out, so the pivot stays the same when the middle entry itself is
    // exchanged.
    readKey(static_cast<uint16_t>((lo + hi) / 2), byExtension, pivot);
    // j can end one below lo: for two entries already in order it goes from 2 to 1 and then to 0,
    // and the test lo < j must still come out false.
    int32_t i = lo, j = hi;
    do {
      for (;;) {
        readKey(static_cast<uint16_t>(i), byExtension, key);
        // Stopping at a key equal to the pivot, here and in the scan from above, is what keeps
        // both scans inside the range without a bounds test.
        if (compareKeys(key, pivot) >= 0) break;
        ++i;
      }
      for (;;) {
        readKey(static_cast<uint16_t>(j), byExtension, key);
        if (compareKeys(key, pivot) <= 0) break;
        --j;
      }
      if (i <= j) {
        // When both scans meet on one entry nothing is exchanged, but both still step past it;
        // otherwise the loop would not end.
        if (i < j) exchange(static_cast<uint16_t>(i), static_cast<uint16_t>(j));
        ++i;
        --j;
      }
    } while (i <= j);
    // A side with a single entry is already sorted. An entry left between j and i equals the pivot
    // and is in its final place.
    bool left = lo < j, right = i < hi;
    if (left && right) {
      uint16_t leftLo = lo, leftHi = static_cast<uint16_t>(j);
      uint16_t rightLo = static_cast<uint16_t>(i), rightHi = hi;
      // For a range 1 to 10 split into 1 to 7 and 8 to 10, the first waits in the stack and the
      // second is split next.
      bool leftLarger = leftHi - leftLo > rightHi - rightLo;
      uint16_t waitLo = leftLarger ? leftLo : rightLo, waitHi = leftLarger ? leftHi : rightHi;
      if (depth < sortStackRanges()) {
        pushRange(depth++, waitLo, waitHi);
      } else {
        insertionSort(waitLo, waitHi, byExtension);
      }
      lo = leftLarger ? rightLo : leftLo;
      hi = leftLarger ? rightHi : leftHi;
    } else if (left) {
      hi = static_cast<uint16_t>(j);
    } else if (right) {
      lo = static_cast<uint16_t>(i);
    } else if (depth > 0) {
      // Nothing is left to split here, so the range that was put aside last is taken up.
      popRange(--depth, lo, hi);
    } else {
      return;
    }
  }
}

// Fills the whole field with blanks after the text and adds no ending zero; the sort keys depend
// on the full width.
void padded(char* field, uint16_t width, const char* chars, uint16_t count) {
  for (uint16_t i = 0; i < width; ++i) field[i] = i < count ? chars[i] : ' ';
}

// The field without its trailing blanks.
void appendTrimmed(common::Text& text, const char* field, uint16_t width) {
  while (width > 0 && (field[width - 1] == ' ' || field[width - 1] == 0)) --width;
  text.append(field, width);
}

void showDirectoryFull() {
  setMessageLine(2, directoryFullLine2);
  setMessageLine(3, directoryFullLine3);
  setMessageLine(5, textLine(lineContinue));
  messageBox(-1);
}

// The marks live in the menu item texts themselves, so refilling the items also clears them.
void setSortMark(uint16_t item, bool on) {
  menuItem(item).set(sortMarkIndex, on ? '*' : ' ');
}

bool sortMark(uint16_t item) {
  return menuItem(item)[sortMarkIndex] == '*';
}

// Builds the path anew in the shared files.path on each call; whatever that text held before is
// lost, and the reference is good only until its next use.
common::Text& filterFilePath() {
  common::Text& path = program().files.path;
  path = program().startup.programDir;
  path.append(filterFileName);
  return path;
}

// The drive the program's directory lies on; the current drive when the directory
// is unknown.
char programDrive() {
  const common::Text& dir = program().startup.programDir;
  if (dir.length() >= 2 && dir[1] == ':') return dir[0];
  platform::Registers regs{};
  // DOS function 19h returns the current drive in AL, counted from 0: 2 becomes C.
  regs.ax = 0x1900;
  platform::interrupt(0x21, regs);
  return static_cast<char>('A' + platform::lowByte(regs.ax));
}

// Reads the filter file into the buffer; the number of bytes read (0 when it is
// missing or unreadable).
uint16_t readFilterFile() {
  int16_t handle = openFile(filterFilePath(), openRead);
  if (handle == noHandle) return 0;
  // The position after a seek to the end is the file's size; the pointer has to go back to the
  // start before the read.
  int32_t size = seekFile(handle, seekFromEnd, 0);
  uint16_t count = 0;
  if (size > 0 && seekFile(handle, seekFromStart, 0) == 0) {
    uint16_t wanted =
        size > filterFileBufferBytes ? filterFileBufferBytes : static_cast<uint16_t>(size);
    count = readFile(handle, state().filterFileBuffer, wanted);
  }
  closeFile(handle);
  return count;
}

}  // namespace

// Returns a copy, so a change counts only after storeFileEntry. A number beyond the scratch entry
// gives a blank entry instead of reading past the table.
FileEntry fileEntry(uint16_t n) {
  FileEntry entry{};
  if (n > scratchEntry()) return entry;
  platform::copyFromFar(&entry, state().fileTableSegment, entryOffset(n), fileEntryBytes);
  return entry;
}

void storeFileEntry(uint16_t n, const FileEntry& entry) {
  if (n == 0 || n > scratchEntry()) return;
  platform::copyToFar(state().fileTableSegment, entryOffset(n), &entry, fileEntryBytes);
}

uint16_t fileCount() {
  return state().fileCount;
}

bool isTagged(uint16_t n) {
  return fileEntry(n).tag == tagMark;
}

void setTag(uint16_t n, char tag) {
  FileEntry entry = fileEntry(n);
  entry.tag = tag;
  storeFileEntry(n, entry);
}

uint16_t fileTableCapacity() {
  return static_cast<uint16_t>(2 * tableSize());
}

// One place beyond what readDirectory may fill: fileEntry and storeFileEntry accept it, yet it
// never becomes part of a directory's list.
uint16_t scratchEntry() {
  return static_cast<uint16_t>(fileTableCapacity() + 1);
}

// With dataFileFilter the names found become menu items and the file table and its count stay as
// they are; with any other filter the table is replaced. The directory path must end in a
// backslash, since the pattern is appended directly to it.
void readDirectory(const common::Text& directory) {
  ListingState& listing = state();
  bool dataFiles = listing.currentFilter == dataFileFilter;
  common::Text& search = listing.searchPath;
  search = directory;
  bool listTest = false, exclusive = false;
  common::Text list;
  uint8_t mask = findMaskHiddenFiles;
  uint16_t capacity = dataFileCapacity;
  if (dataFiles) {
    search.append(dataFilePattern);
  } else {
    int16_t slot = listing.currentFilter;
    const common::Text& filter = listing.filterSlots[slot >= 0 && slot <= 9 ? slot : 0];
    // find counts from 1 and gives 0 for no dot. A filter without one, such as TXT, becomes *.TXT
    // and DOS does the selecting.
    uint16_t dot = filter.find(".");
    if (dot == 0) {
      search.append("*.");
      search.append(filter);
    } else {
      // A filter with a dot is a list that DOS cannot match, so every file is fetched and its
      // extension tested below. C.H becomes the list .C.H, in which a file MAIN.H is found as .H.
      search.append("*.*");
      listTest = true;
      exclusive = filter.contains(exceptWord);
      if (exclusive) {
        // The list starts at the first dot: for EXCEPT.BAK.TMP the dot is at 7, and the 8
        // characters .BAK.TMP remain.
        list.assign(filter.chars() + dot - 1, static_cast<uint16_t>(filter.length() - dot + 1));
      } else {
        list.assign(".");
        list.append(filter);
      }
    }
    capacity = fileTableCapacity();
    const FileEntry blank{};
    // Blanks the old entries while their count is still known, so that no tags or note links stay
    // behind when the new list is shorter.
    for (uint16_t n = 1; n <= listing.fileCount; ++n) storeFileEntry(n, blank);
    listing.fileCount = 0;
    mask = listing.listHidden ? findMaskHiddenFiles : findMaskFiles;
  }

  // DOS writes each found file into the current transfer area and keeps the state of the search
  // there, so the buffer has to be chosen before the first call.
  selectFindBuffer(1);
  platform::Registers regs{};
  regs.ax = 0x4E00;
  regs.cx = mask;
  regs.ds = platform::dataSegment();
  regs.dx = platform::nearOffset(search.asciiz());
  platform::interrupt(0x21, regs);
  const uint8_t* record = findBuffer(1);
  uint16_t count = 0;
  // Carry means no match, no more files or an error; each of them ends the list without a message.
  while (!platform::carrySet(regs)) {
    const char* name = reinterpret_cast<const char*>(record + findName);
    uint16_t length = 0;
    while (length < 13 && name[length] != 0) ++length;
    uint16_t dot = 0;
    while (dot < length && name[dot] != '.') ++dot;
    // A name without a dot gets one blank as its extension, so the probe for the list test is a
    // dot and a blank.
    const char* extension = dot < length ? name + dot + 1 : " ";
    uint16_t extensionLength = dot < length ? static_cast<uint16_t>(length - dot - 1) : 1;
    bool keep = true;
    if (listTest) {
      common::Text probe(".");
      probe.append(extension, extensionLength);
      keep = list.contains(probe.asciiz()) != exclusive;
    }
    if (keep) {
      // Only files that pass the filter count. The first one too many brings the message; those
      // stored before it stay listed, and fileCount stays at the capacity.
      if (++count > capacity) {
        showDirectoryFull();
        break;
      }
      if (dataFiles) {
        // The name is filled up to 9 characters with its leading blank, so the dots line up in the
        // menu: C.NTZ gives a blank, C, seven blanks and then the dot.
        common::Text& item = menuItem(count);
        item.assign(" ");
        item.append(name, dot);
        while (item.length() < 9) item.append(' ');
        item.append('.');
        item.append(extension, extensionLength);
        item.append(' ');
      } else {
        // Starts from an empty entry, so no tag, title slot or note position comes over from an
        // earlier reading.
        FileEntry entry{};
        padded(entry.name, 8, name, dot > 8 ? 8 : dot);
        padded(entry.ext, 3, extension, extensionLength > 3 ? 3 : extensionLength);
        entry.size = static_cast<int32_t>(static_cast<uint32_t>(record[findSize]) |
                                          (static_cast<uint32_t>(record[findSize + 1]) << 8) |
                                          (static_cast<uint32_t>(record[findSize + 2]) << 16) |
                                          (static_cast<uint32_t>(record[findSize + 3]) << 24));
        entry.date = static_cast<uint16_t>(record[findDate] | (record[findDate + 1] << 8));
        entry.time = static_cast<uint16_t>(record[findTime] | (record[findTime + 1] << 8));
        entry.attr = record[findAttribute];
        storeFileEntry(count, entry);
        listing.fileCount = count;
      }
    }
    regs = platform::Registers{};
    regs.ax = 0x4F00;
    platform::interrupt(0x21, regs);
  }
}

// Compares all 11 bytes without regard to the case of a to z. Other characters compare as unsigned
// bytes, so those above 127 sort after the letters.
int16_t compareKeys(const char* first, const char* second) {
  for (uint16_t i = 0; i < 11; ++i) {
    uint8_t a = static_cast<uint8_t>(first[i]), b = static_cast<uint8_t>(second[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<uint8_t>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 32);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

// The blanks that fill the fields sort before letters, so a short name comes ahead of a longer one
// that begins with it.
void nameKey(const FileEntry& entry, char (&key)[11]) {
  for (uint16_t i = 0; i < 8; ++i) key[i] = entry.name[i];
  for (uint16_t i = 0; i < 3; ++i) key[8 + i] = entry.ext[i];
}

// With the extension in front, files of one extension fall in order of name, and files without an
// extension come first.
void extensionKey(const FileEntry& entry, char (&key)[11]) {
  for (uint16_t i = 0; i < 3; ++i) key[i] = entry.ext[i];
  for (uint16_t i = 0; i < 8; ++i) key[3 + i] = entry.name[i];
}

void sortByName() {
  quicksort(false);
}

void sortByExtension() {
  quicksort(true);
}

void sortInChosenOrder() {
  int16_t order = state().sortOrder;
  if (order == sortName) sortByName();
  if (order == sortExtension) sortByExtension();
  if (order == sortDate) sortByDate();
}

// A Shell sort, oldest date first, needing no stack: 10 entries are compared at distances 5, 2 and
// 1, with passes repeated at each distance until one exchanges nothing. The time of day plays no
// part, so files of one date may come out in any order.
void sortByDate() {
  uint16_t count = state().fileCount;
  for (uint16_t gap = static_cast<uint16_t>(count / 2); gap > 0;
       gap = static_cast<uint16_t>(gap / 2)) {
    int32_t limit = count - gap;
    int32_t last = 0;
    do {
      last = 0;
      for (int32_t i = 1; i <= limit; ++i) {
        uint16_t a = static_cast<uint16_t>(i), b = static_cast<uint16_t>(i + gap);
        if (dateOf(b) < dateOf(a)) {
          exchange(a, b);
          last = i;
        }
      }
      // All pairs after the last exchange were in order, so the next pass can stop short of it.
      // The limit may fall to 0 or below; the next pass then does nothing and ends this distance.
      limit = last - gap;
    } while (last != 0);
  }
}

// The dot is there even without an extension, so README comes out as README followed by a dot,
// which DOS takes as the same name.
common::Text entryFileName(uint16_t n) {
  FileEntry entry = fileEntry(n);
  common::Text name;
  appendTrimmed(name, entry.name, 8);
  name.append('.');
  appendTrimmed(name, entry.ext, 3);
  return name;
}

// Keeps the root with the first directory and the last part of a long path. In a path of 43
// characters with backslashes at 12 and 20, the search for the tail starts at 19 and finds 20: 12
// characters, three dots and the last 24 make 39.
common::Text shortPath(const common::Text& path) {
  uint16_t length = path.length();
  if (length <= 36) return path;
  // 1-based positions: the first backslash at or after 4, and at or after length - 24.
  uint16_t head = 0, tail = 0;
  for (uint16_t p = 4; p <= length && head == 0; ++p) {
    if (path[static_cast<uint16_t>(p - 1)] == '\\') head = p;
  }
  for (uint16_t p = static_cast<uint16_t>(length - 24); p <= length && tail == 0; ++p) {
    if (path[static_cast<uint16_t>(p - 1)] == '\\') tail = p;
  }
  // Without a second backslash beyond the first there is nothing to leave out, and the path is
  // returned whole.
  if (head == 0 || tail == 0 || tail <= head) return path;
  common::Text shortened;
  shortened.assign(path.chars(), head);
  shortened.append("...");
  shortened.append(path.chars() + tail - 1, static_cast<uint16_t>(length - tail + 1));
  return shortened;
}

// Each turn edits a copy of the slot's text, so going to another slot with Up or Down drops what
// was typed; only Enter stores it and makes the slot current.
int16_t filterLine() {
  ListingState& listing = state();
  int16_t slot =
      listing.currentFilter >= 0 && listing.currentFilter <= 9 ? listing.currentFilter : 0;
  int16_t fieldCol = static_cast<int16_t>(pathCol + 2 + shortPath(listing.panelDir).length());
  for (;;) {
    common::Text number(" ");
    number.append(static_cast<char>('0' + slot));
    putText(number, pathRow, slotNumberCol, normalAttr());
    common::Text edited = listing.filterSlots[slot];
    int16_t width = filterFieldWidth;
    int16_t key = editField(edited, pathRow, fieldCol, width, normalAttr());
    if (key == keyUp) {
      slot = slot == 0 ? 9 : static_cast<int16_t>(slot - 1);
    } else if (key == keyDown) {
      slot = slot == 9 ? 0 : static_cast<int16_t>(slot + 1);
    } else if (key == keyEnter) {
      // A filter typed in slot 0 goes to the first slot from 1 to 9 that still holds the plain
      // star. Only when none is free does slot 0 take it, and saveFilters does not write that
      // slot.
      if (slot == 0) {
        for (int16_t s = 1; s <= 9; ++s) {
          if (listing.filterSlots[s].equals("*")) {
            slot = s;
            break;
          }
        }
      }
      listing.filterSlots[slot] = edited;
      listing.currentFilter = slot;
      // Set before the dialog, this lets it save the filters and keeps it from sorting a table
      // that is about to be replaced. The new filter needs a reading even after Esc in the dialog.
      int16_t reread = -1;
      sortDialog(reread);
      return -1;
    } else if (key == keyEsc) {
      common::Text current =
          listing.filterSlots[listing.currentFilter >= 0 ? listing.currentFilter : 0];
      // Blanks up to the field's full width cover what is left on the screen of the abandoned
      // text.
      current.truncate(filterFieldWidth);
      while (current.length() < filterFieldWidth) current.append(' ');
      putText(current, pathRow, fieldCol, normalAttr());
      putText("  ", pathRow, slotNumberCol, normalAttr());
      // Starting from 0, the dialog sorts in place when only the order changed and asks for a
      // reading only when the hidden files setting did.
      int16_t reread = 0;
      sortDialog(reread);
      return reread;
    }
  }
}

// The choices go straight into the listing state while the dialog is open, so the values from
// entry are kept and Esc puts them back. On the way in, a set reread means that a filter was just
// entered; it is never cleared here.
void sortDialog(int16_t& reread) {
  ListingState& listing = state();
  const int16_t entryOrder = listing.sortOrder;
  const int16_t entryHidden = listing.listHidden;
  const int16_t entrySave = listing.saveNewFilter;
  const bool rereadOnEntry = reread != 0;
  for (uint16_t k = 1; k <= sortItemCount; ++k) menuItem(k).assign(sortItems[k - 1]);
  int16_t key = keyNone;
  for (;;) {
    setSortMark(static_cast<uint16_t>(listing.sortOrder + 1), true);
    if (listing.listHidden) setSortMark(itemHidden, true);
    if (listing.saveNewFilter) setSortMark(itemSaveFilter, true);
    BoxSpec& box = boxSpec();
    box = BoxSpec{8, 29, 29, 8, 0};
    drawBox(box);
    putText(sortTitle, 9, 31, inverseAttr());
    putText(sortSeparator, 14, 29, inverseAttr());
    // The same shared box record serves the frame and then the menu inside it, so both settings
    // are made again on every turn.
    box = BoxSpec{10, 29, 0, static_cast<int16_t>(sortItemCount), 0};
    // Carries the menu's mode in and the key that ended it out, so it must be set before each run.
    key = menuSeparator;
    int16_t item = runMenu(key);
    if (key == keyEnter || key == keyEsc) break;
    if (item >= 1 && item <= 3) {
      // The three orders exclude one another: all marks are cleared before the chosen one is set.
      for (uint16_t k = 1; k <= 3; ++k) setSortMark(k, false);
      setSortMark(static_cast<uint16_t>(item), true);
      listing.sortOrder = static_cast<int16_t>(item - 1);
    } else if (item == itemHidden || item == itemSaveFilter) {
      uint16_t k = static_cast<uint16_t>(item);
      setSortMark(k, !sortMark(k));
      listing.listHidden = sortMark(itemHidden) ? -1 : 0;
      listing.saveNewFilter = sortMark(itemSaveFilter) ? -1 : 0;
    }
  }
  if (key == keyEsc) {
    listing.sortOrder = entryOrder;
    listing.listHidden = entryHidden;
    listing.saveNewFilter = entrySave;
    return;
  }
  if (listing.saveNewFilter && rereadOnEntry) saveFilters();
  for (uint16_t k = 1; k <= 3; ++k) {
    if (sortMark(k)) listing.sortOrder = static_cast<int16_t>(k - 1);
  }
  // The table holds only what the last search let through, so a change of the hidden files setting
  // cannot be met by sorting.
  if (listing.listHidden != entryHidden) reread = -1;
  if (reread == 0 && listing.sortOrder != entryOrder) {
    showPleaseWait(inverseAttr());
    sortInChosenOrder();
  }
}

// The file holds one line for each slot from 1 on; slot 0 is not in it and starts as the star.
// From the first line without a CR LF on, the remaining slots become stars too, as all do when the
// file is missing.
void loadFilters() {
  ListingState& listing = state();
  listing.filterSlots[0].assign("*");
  uint16_t count = readFilterFile();
  const char* bytes = reinterpret_cast<const char*>(listing.filterFileBuffer);
  uint16_t position = 0;
  bool lineFound = true;
  for (uint16_t slot = 1; slot <= storedFilterSlots; ++slot) {
    common::Text& text = listing.filterSlots[slot];
    uint16_t end = position;
    if (lineFound) {
      while (end + 1 < count && !(bytes[end] == '\r' && bytes[end + 1] == '\n')) ++end;
      lineFound = end + 1 < count;
    }
    if (!lineFound) {
      text.assign("*");
      continue;
    }
    text.assign(bytes + position, static_cast<uint16_t>(end - position));
    // Steps over the CR LF to the start of the next slot's line.
    position = static_cast<uint16_t>(end + 2);
  }
}

void saveFilters() {
  // Nothing is written, and nothing said, when the program runs from a removable drive.
  if (isRemovableDrive(programDrive()) == -1) return;
  deleteFile(filterFilePath());
  int16_t handle = createFile(filterFilePath(), 0);
  // Read before any other file call can replace it; it is then both the loop's stop condition and
  // the source of the message.
  uint16_t error = errorNumber();
  if (handle != noHandle) {
    ListingState& listing = state();
    for (uint16_t slot = 1; slot <= storedFilterSlots && error == 0; ++slot) {
      common::Text& text = listing.filterSlots[slot];
      // An empty slot becomes a star in memory as well as in the file.
      if (text.empty()) text.assign("*");
      uint16_t length = text.length();
      // Builds each line in the buffer that readFilterFile fills, so the contents read earlier are
      // overwritten.
      uint8_t* line = listing.filterFileBuffer;
      for (uint16_t i = 0; i < length; ++i) line[i] = static_cast<uint8_t>(text[i]);
      line[length] = '\r';
      line[length + 1] = '\n';
      if (writeFile(handle, line, static_cast<uint16_t>(length + 2)) != length + 2) {
        error = errorNumber();
      }
    }
    // A failed close counts as a failed save, but an earlier write error is the one reported.
    if (!closeFile(handle) && error == 0) error = errorNumber();
    if (error == 0) return;
    // Part of a filter file would give wrong slots at the next start: none is kept.
    deleteFile(filterFilePath());
  }
  failureBox(errorText(error), filtersFailedLine4, false);
}

}  // namespace zantu
