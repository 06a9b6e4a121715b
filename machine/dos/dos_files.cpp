// Files and directories: paths, the handle functions through each PSP's handle
// table and the system file table, directories and drives, find first and next,
// the FCB calls and IOCTL.
//
// Paths: an optional drive letter, then components separated by "\" or "/",
// absolute from the root or relative to the drive's current directory; "." is
// skipped and ".." goes up, stopping at the root. Every name is upper-cased and
// must be a DOS 8.3 name; anything else is refused before a drive sees it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "machine/dos/dos.h"

namespace machine {

namespace psp {
// The handle table is reached through a far pointer in the PSP: the offset word at 34h and the
// segment word at 36h, with the number of entries at 32h. jftEntry reads all three from the
// program's memory on each call, so a table that was moved or enlarged there is followed.
constexpr uint16_t kHandleCount = 0x32, kHandlePointer = 0x34;
}  // namespace psp

namespace {
// DOS's limits: a directory below the root of up to 63 characters ("C:\" and 64 more with
// its backslash), a full path of up to 79 ("C:\" and 76 more).
constexpr size_t kMaxDirectory = 63, kMaxPath = 76, kMaxPathText = 127;
// Marks written into the program's memory, into the find record and into the reserved bytes of an
// FCB. They are compared before the slot number stored beside them is used, so a block that no
// find first or FCB open filled in is turned down.
constexpr uint16_t kSearchMagic = 0x535A, kFcbMagic = 0x4346;
// The slot number has to fit the 16-bit word at 0Fh of the find record, which puts the highest
// slot at FFFEh.
constexpr size_t kMaxSearchSlots = 0xFFFF;
// The byte of a free handle in a handle table; any other byte is an index into sft_.
constexpr uint8_t kUnused = 0xFF;
constexpr int kStandardFiles = 3;  // the system files of CON, AUX and PRN stay open
// The attributes that keep an entry out of a search unless the caller asks for them. Read-only and
// archive are left out, so they never hide anything.
constexpr uint8_t kHiddenBits = attribute::kHidden | attribute::kSystem | attribute::kDirectory;

// What a create or open hands out when DOS was told to ignore the critical error
// that kept it from the medium: writes are taken and lost, reads find nothing.
class DroppedFile : public FileData {
 public:
  uint32_t size() const override { return size_; }
  uint16_t read(uint32_t, void*, uint32_t, uint32_t& done) override {
    done = 0;
    return 0;
  }
  // Reports the full length as written, so the program carries on as if the medium had taken it.
  // The size grows as a real file's would, which keeps seeks from the end consistent: 10 bytes at
  // offset 100 make the size 110, and a rewrite at offset 0 leaves it there.
  uint16_t write(uint32_t offset, const void*, uint32_t length, uint32_t& done) override {
    done = length;
    size_ = std::max(size_, offset + length);
    return 0;
  }
  uint16_t truncate(uint32_t size) override {
    size_ = size;
    return 0;
  }
  void dateTime(uint16_t& date, uint16_t& time) const override { date = time = 0; }
  uint16_t setDateTime(uint16_t, uint16_t) override { return 0; }
  uint16_t commit() override { return 0; }

 private:
  uint32_t size_ = 0;
};

// Bytes from 80h up count as letters of the DOS code page and pass. The test for zero is needed
// because strchr also finds the terminator of its string and would let a zero byte through.
bool nameChar(unsigned char c, bool wildcards) {
  if (c >= 0x80 || std::isalnum(c)) return true;
  if (wildcards && (c == '*' || c == '?')) return true;
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Upper-cases name and cuts it to the 8.3 form, as DOS does with what it is given
// ("LONGFILENAME.TXT" is LONGFILE.TXT, "*.ZTC*" is *.ZTC); false when it is no name.
bool normaliseName(std::string& name, bool wildcards) {
  // The name is split at its first dot. On false, name may already be cut and partly upper-cased,
  // so a caller must not go on with it.
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  // Refuses ".TXT", which has no base, and "A.B.C", which has a second dot. "." and ".." fail here
  // too, so resolve deals with them before it calls this.
  if (base.empty() || ext.find('.') != std::string::npos) return false;
  // The cut comes before the check of the characters, so what lies past the eighth character of
  // the base or the third of the extension is not looked at.
  name = base.substr(0, 8);
  // "README." names the file README: a dot with nothing after it is no extension.
  if (!ext.empty()) {
    name += '.';
    name.append(ext, 0, 3);
  }
  for (char& c : name) {
    if (c == '.') continue;
    if (!nameChar(static_cast<unsigned char>(c), wildcards)) return false;
    c = upperDosChar(c);
  }
  return true;
}

// The 11-byte form of a name or pattern, at form: "*" fills the rest of its part with
// "?". In place, since every entry of every search passes here.
void fillFcbForm(const std::string& name, char* form) {
  std::fill(form, form + 11, ' ');
  // The two dot entries are copied as they stand; splitting them at the dot would leave an empty
  // form that matches nothing sensible.
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), form);
    return;
  }
  // Copies name[from, to) into the field of the given width that starts at form + at. Characters
  // beyond the width are dropped.
  auto part = [&](size_t from, size_t to, size_t at, size_t width) {
    for (size_t i = from, n = 0; i < to && n < width; ++i, ++n) {
      if (name[i] == '*') {
        // Whatever follows the "*" in the same part is ignored: "A*B" gives the same form as "A*".
        std::fill(form + at + n, form + at + width, '?');
        return;
      }
      form[at + n] = name[i];
    }
  };
  size_t dot = name.find('.');
  // Without a dot, find gives npos, and the minimum turns that into the end of the name.
  part(0, std::min(dot, name.size()), 0, 8);
  if (dot != std::string::npos) part(dot + 1, name.size(), 8, 3);
}

std::string fcbForm(const std::string& name) {
  std::string form(11, ' ');
  fillFcbForm(name, form.data());
  return form;
}

// The pattern must already be in its 11-byte form, while the name is a plain one and is converted
// here. A "?" also matches the blank padding, so "*.*" finds "README" and "A?" finds "A".
bool matches(const std::string& pattern, const std::string& name) {
  char form[11];
  fillFcbForm(name, form);
  for (size_t i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != form[i]) return false;
  }
  return true;
}

// Joins the first count parts with backslashes and none in front, the form in which paths and
// current directories are kept here. No parts give the empty string, which is the root.
std::string join(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += (i ? "\\" : "") + parts[i];
  return out;
}

// The entry found into the find record, and where the search goes on.
void putFound(Memory& memory, uint32_t dta, const DirEntry& entry, uint16_t next) {
  // The index of the entry after this one, where findNext takes up the search again.
  memory.write16(dta + 0x0D, next);
  memory.write8(dta + 0x15, entry.attributes);
  memory.write16(dta + 0x16, entry.time);
  memory.write16(dta + 0x18, entry.date);
  memory.write16(dta + 0x1A, static_cast<uint16_t>(entry.size));
  memory.write16(dta + 0x1C, static_cast<uint16_t>(entry.size >> 16));
  // Thirteen bytes hold a 12-character 8.3 name and its zero. Clearing them first ends the name
  // and wipes what is left of a longer one found before.
  memory.fill(dta + 0x1E, 0, 13);
  memory.write(dta + 0x1E, entry.name.data(), std::min<size_t>(entry.name.size(), 12));
}

// Whether a search for attributes takes an entry: hidden, system and directory
// entries only when asked for, the volume label never.
bool searchTakes(uint8_t attributes, const DirEntry& entry) {
  if (entry.attributes & attribute::kVolumeLabel) return false;
  // What remains after the mask are hiding bits that the entry has and the caller did not ask for;
  // one is enough to refuse it. A hidden directory is therefore found only when both hidden and
  // directory are asked for, while plain files are found whatever the request says.
  return ((entry.attributes & kHiddenBits) & ~(attributes & kHiddenBits)) == 0;
}

std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
}  // namespace

// Builds the list of components from the current directory and the text, then joins it. With
// DOS\BIN as current directory, "..\x.txt" gives the path "DOS\X.TXT", the directory "DOS" and the
// name "X.TXT". The path carries neither a drive letter nor a leading backslash. Nothing here asks
// the drive whether any of it exists.
uint16_t Dos::resolve(const std::string& text, Path& out, bool wildcardName) const {
  int drive = currentDrive_;
  size_t at = 0;
  if (text.size() >= 2 && text[1] == ':') {
    int letter = std::toupper(static_cast<unsigned char>(text[0]));
    if (letter < 'A' || letter > 'Z') return dos_error::kInvalidDrive;
    drive = letter - 'A';
    at = 2;
  }
  if (!drives_[drive]) return dos_error::kInvalidDrive;
  std::string rest = text.substr(at);
  std::vector<std::string> parts;
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  // The current directory is split into components, not just put in front as text, so that a ".."
  // in the text can take them off one by one. An empty one is the root and adds nothing.
  if (!absolute && !currentDirs_[drive].empty()) {
    std::string current = currentDirs_[drive];
    for (size_t start = 0;;) {
      size_t end = current.find('\\', start);
      parts.push_back(current.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  std::vector<std::string> raw;
  // The loop also runs with start equal to the size, so that a text ending in a separator yields a
  // last empty piece: "DIR\" gives "DIR" and "". An empty text gives one empty piece as well.
  for (size_t start = absolute ? 1 : 0; start <= rest.size();) {
    size_t end = rest.find_first_of("\\/", start);
    if (end == std::string::npos) end = rest.size();
    raw.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  // The test of rest keeps "C:" apart from "C:\". The first has nothing after the drive and stands
  // for the current directory, whose last component becomes the name; the second ends in a
  // separator.
  bool trailing = !raw.empty() && raw.back().empty() && !rest.empty();
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string name = raw[i];
    // Empty pieces come from doubled or trailing separators and are passed over, so "A\\B" is the
    // same as "A\B".
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Counted over the raw pieces, so a component with a separator after it is not the last one,
    // and "*.TXT\" is refused even where wildcards are allowed.
    bool last = i + 1 == raw.size();
    // A device may be named with a colon ("PRN:").
    if (last && name.size() > 1 && name.back() == ':' &&
        isDeviceName(upperAscii(name.substr(0, name.size() - 1)))) {
      // The colon has to go before normaliseName, which accepts none.
      name.pop_back();
    }
    if (!normaliseName(name, wildcardName && last)) return dos_error::kPathNotFound;
    parts.push_back(name);
  }
  out.drive = drive;
  out.path = join(parts, parts.size());
  // An empty name tells callers that the text names the root or was closed with a separator.
  // "A\B\" gives the directory "A\B" and no name, "A\B" the directory "A" and the name "B"; the
  // path is the same in both cases.
  if (trailing || parts.empty()) {
    out.directory = out.path;
    out.name.clear();
  } else {
    out.directory = join(parts, parts.size() - 1);
    out.name = parts.back();
  }
  // Checked on the joined result, so a short relative name can still fail when the current
  // directory is deep.
  if (out.directory.size() > kMaxDirectory || out.path.size() > kMaxPath) {
    return dos_error::kPathNotFound;
  }
  return 0;
}

uint16_t Dos::resolveAt(uint16_t segment, uint16_t offset, Path& out, bool wildcardName) const {
  // A name DOS takes fits its 128-byte buffer with the terminating zero; a longer one
  // is refused rather than cut.
  std::string text = readString(segment, offset, kMaxPathText + 1);
  // One character more than the limit was asked for above, so a text that is too long shows itself
  // by its length.
  if (text.size() > kMaxPathText) return dos_error::kPathNotFound;
  return resolve(text, out, wildcardName);
}

// Handles.

uint16_t Dos::jftEntry(uint16_t handle, uint8_t*& slot) {
  // Turns a handle of the current PSP into the address of its byte in the handle table. The
  // pointer goes straight into the program's memory, so a write through slot changes the table
  // itself. Callers that mean another process switch currentPsp_ first.
  if (currentPsp_ == 0) throw Fault("a file handle call with no program running");
  Memory& memory = machine_.memory();
  uint16_t count = memory.read16(linear(currentPsp_, psp::kHandleCount));
  if (handle >= count) return dos_error::kInvalidHandle;
  uint32_t table = linear(memory.read16(linear(currentPsp_, psp::kHandlePointer + 2)),
                          memory.read16(linear(currentPsp_, psp::kHandlePointer)));
  slot = memory.at(table + handle, 1);
  return 0;
}

// Finds the system file behind a handle. A handle out of range or free is an ordinary error for
// the program to deal with. A table byte that names an entry not open means that the tables no
// longer agree, and that raises a Fault.
uint16_t Dos::fileOf(uint16_t handle, OpenFile*& file) {
  uint8_t* slot = nullptr;
  if (jftEntry(handle, slot) != 0 || *slot == kUnused) return dos_error::kInvalidHandle;
  if (*slot >= sft_.size() || sft_[*slot].refs <= 0) {
    throw Fault("handle " + std::to_string(handle) + " of PSP " + hex(currentPsp_) +
                " names system file " + std::to_string(*slot) + ", which is not open");
  }
  file = &sft_[*slot];
  return 0;
}

// Takes the lowest free handle, which programs count on when they close a standard handle and open
// or duplicate a file to take its place. The reference is added together with the table byte; when
// no handle is free, neither is changed.
uint16_t Dos::newHandle(int sftIndex, uint16_t& handle) {
  Memory& memory = machine_.memory();
  uint16_t count = memory.read16(linear(currentPsp_, psp::kHandleCount));
  for (uint16_t h = 0; h < count; ++h) {
    uint8_t* slot = nullptr;
    jftEntry(h, slot);
    if (*slot == kUnused) {
      *slot = static_cast<uint8_t>(sftIndex);
      ++sft_[sftIndex].refs;
      handle = h;
      return 0;
    }
  }
  return dos_error::kTooManyOpenFiles;
}

int Dos::freeSystemFile() const {
  // Finds an entry without reserving it: it stays free until newHandle raises its count, so a
  // caller has to finish with one index before it looks for another.
  for (size_t i = kStandardFiles; i < sft_.size(); ++i) {
    if (sft_[i].refs == 0) return static_cast<int>(i);
  }
  return -1;
}

void Dos::releaseSystemFile(int index) {
  OpenFile& file = sft_[index];
  // The first kStandardFiles entries are left as they are even when their last handle goes.
  // Resetting any other entry also drops its share of the file's data and makes its index free
  // again.
  if (--file.refs > 0 || index < kStandardFiles) return;
  file = OpenFile{};
}

uint16_t Dos::closeHandle(uint16_t handle) {
  uint8_t* slot = nullptr;
  OpenFile* file = nullptr;
  uint16_t error = fileOf(handle, file);
  if (error != 0) return error;
  // The index has to be read before the table byte is overwritten, since it is the one link from
  // the handle to the system file.
  jftEntry(handle, slot);
  int index = *slot;
  *slot = kUnused;
  if (file->device == Device::kNone && file->data) {
    // Done before the release, which may clear the data. It runs on each close of a file, even
    // while other handles still share it. If it fails, the handle is closed all the same and the
    // error is passed on.
    error = driveCall(file->drive, true, [&] { return file->data->commit(); });
  }
  releaseSystemFile(index);
  return error;
}

void Dos::closeAllHandles(uint16_t owner) {
  // closeHandle and jftEntry work on the current PSP, so the owner takes that place while its
  // handles are closed and the saved one is put back afterwards. Errors from the closes are
  // dropped, so one failing file does not keep the rest open.
  uint16_t saved = currentPsp_;
  currentPsp_ = owner;
  uint16_t count = machine_.memory().read16(linear(owner, psp::kHandleCount));
  for (uint16_t h = 0; h < count; ++h) {
    uint8_t* slot = nullptr;
    jftEntry(h, slot);
    if (*slot != kUnused) closeHandle(h);
  }
  currentPsp_ = saved;
}

// Copies the parent's open handles into the table inside the child's PSP at 18h. Parent and child
// then share system files, and with them the file position. Free handles are skipped and not
// written, so the child's table must already be marked free. Handles from kHandlesPerProcess up
// are not passed on.
void Dos::inheritHandles(uint16_t parent, uint16_t child) {
  uint16_t saved = currentPsp_;
  currentPsp_ = parent;
  for (uint16_t h = 0; h < kHandlesPerProcess; ++h) {
    uint8_t* slot = nullptr;
    if (jftEntry(h, slot) != 0 || *slot == kUnused) continue;
    machine_.memory().write8(linear(child, static_cast<uint16_t>(0x18 + h)), *slot);
    ++sft_[*slot].refs;
  }
  currentPsp_ = saved;
}

// The device a name reaches in any directory and with any extension ("NUL.TXT").
Dos::Device Dos::deviceNamed(const std::string& name) {
  // The name is compared in upper case, as resolve delivers it.
  std::string base = name.substr(0, name.find('.'));
  if (!isDeviceName(base)) return Device::kNone;
  if (base == "CON") return Device::kConsole;
  if (base == "NUL") return Device::kNull;
  if (base == "CLOCK$") return Device::kClock;
  // Names that isDeviceName knows but that have no branch above share this kind: reads return
  // nothing, and writes are accepted and dropped.
  return Device::kUnattached;
}

// The directory must be there, as for a file ("IF EXIST DIR\NUL" tells a directory).
uint16_t Dos::openDevice(const Path& path, Device device, uint16_t& handle) {
  // The root needs no check, so a device named there opens without the drive being asked.
  if (!path.directory.empty()) {
    DirEntry entry;
    Drive& drive = *drives_[path.drive];
    uint16_t error = driveCall(path.drive, false, [&] {
      uint16_t e = drive.ready();
      return e != 0 ? e : drive.stat(path.directory, entry);
    });
    // A missing directory, or a file in its place, is reported as a bad path, since it is not the
    // last component that failed.
    if (error == dos_error::kFileNotFound ||
        (error == 0 && !(entry.attributes & attribute::kDirectory))) {
      return dos_error::kPathNotFound;
    }
    if (error != 0) return error;
  }
  int index = freeSystemFile();
  if (index < 0) return dos_error::kTooManyOpenFiles;
  sft_[index] = OpenFile{};
  sft_[index].device = device;
  // Mode 2 is read and write.
  sft_[index].mode = 2;
  // If no handle is free, the entry's count is still zero and it remains free for the next open.
  return newHandle(index, handle);
}

uint16_t Dos::deviceRead(const OpenFile& file, uint32_t buffer, uint16_t length) {
  if (file.device == Device::kConsole) return consoleRead(buffer, length);
  // Zero bytes read is the end of the file to a program, which is what devices other than the
  // console and the clock give. The clock's record is delivered whole or not at all.
  if (file.device != Device::kClock || length < 6) return 0;
  // Days since 1 January 1980, minutes, hours, hundredths, seconds.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Only the calendar date goes in, and both dates pass through timegm as if they were UTC. The
  // difference is then a whole number of 86400-second days, whatever the time zone or summer time:
  // 2 January 1980 gives 1.
  std::tm date{};
  date.tm_year = local.tm_year;
  date.tm_mon = local.tm_mon;
  date.tm_mday = local.tm_mday;
  std::tm epoch{};
  // tm_year counts from 1900 and tm_mon from 0, so this is January 1980.
  epoch.tm_year = 80;
  epoch.tm_mday = 1;
  auto days = static_cast<uint16_t>((timegm(&date) - timegm(&epoch)) / 86400);
  Memory& memory = machine_.memory();
  memory.write16(buffer, days);
  memory.write8(buffer + 2, static_cast<uint8_t>(local.tm_min));
  memory.write8(buffer + 3, static_cast<uint8_t>(local.tm_hour));
  // std::time counts whole seconds, so there are no hundredths to give.
  memory.write8(buffer + 4, 0);
  memory.write8(buffer + 5, static_cast<uint8_t>(local.tm_sec));
  return 6;
}

uint16_t Dos::deviceInformation(const OpenFile& file) {
  switch (file.device) {
    case Device::kNone:
      // Bit 7 is clear for a file and set in the values for devices below, which is how programs
      // tell the two apart. The low bits carry the drive, with A: as 0, so a file on C: gives 42h.
      return static_cast<uint16_t>(file.drive | 0x40);
    case Device::kConsole:
      return 0x80D3;
    case Device::kNull:
      return 0x8084;
    case Device::kClock:
      return 0x8088;
    case Device::kUnattached:
      break;
  }
  return 0x80C0;
}

uint16_t Dos::openFile(const Path& path, uint8_t mode, bool create, uint8_t attributes,
                       uint16_t& handle) {
  // An empty name is the root or a path closed with a separator, neither of which can be opened as
  // a file.
  if (path.name.empty()) return create ? dos_error::kPathNotFound : dos_error::kFileNotFound;
  if (Device device = deviceNamed(path.name); device != Device::kNone) {
    return openDevice(path, device, handle);
  }
  // Room in both tables is checked before the drive is touched. Otherwise a create could empty an
  // existing file, or make a new one, and then have no handle to return.
  int index = freeSystemFile();
  if (index < 0) return dos_error::kTooManyOpenFiles;
  uint8_t* slot = nullptr;
  bool free = false;
  uint16_t count = machine_.memory().read16(linear(currentPsp_, psp::kHandleCount));
  // Looks for a free handle without taking it; newHandle does that at the end, once the file is
  // open.
  for (uint16_t h = 0; h < count && !free; ++h) free = jftEntry(h, slot) == 0 && *slot == kUnused;
  if (!free) return dos_error::kTooManyOpenFiles;
  Drive& drive = *drives_[path.drive];
  DirEntry entry;
  uint16_t error = driveCall(path.drive, false, [&] {
    uint16_t e = drive.ready();
    return e != 0 ? e : drive.stat(path.path, entry);
  });
  bool exists = error == 0;
  // Not finding the file is acceptable for a create alone. Any other error ends both kinds of
  // call.
  if (!exists && (!create || error != dos_error::kFileNotFound)) return error;
  if (exists && (entry.attributes & (attribute::kDirectory | attribute::kVolumeLabel))) {
    return dos_error::kAccessDenied;
  }
  // A create counts as writing whatever mode was passed, so it cannot replace a read-only file.
  bool writing = create || mode != 0;
  if (exists && writing && (entry.attributes & attribute::kReadOnly)) {
    return dos_error::kAccessDenied;
  }
  std::shared_ptr<FileData> data;
  if (create) {
    error = driveCall(path.drive, true, [&] {
      return drive.create(path.path,
                          attributes & (attribute::kReadOnly | attribute::kHidden |
                                        attribute::kSystem | attribute::kArchive),
                          data);
    });
  } else {
    error = driveCall(path.drive, writing, [&] { return drive.open(path.path, writing, data); });
  }
  if (error != 0) return error;
  if (!data && ignored_) data = std::make_shared<DroppedFile>();
  if (!data)
    throw Fault("drive " + std::string(1, 'A' + path.drive) + ": opened " + path.path +
                " without its contents");
  OpenFile& file = sft_[index];
  // Starts from a clean entry with a count of zero, which newHandle then raises to one.
  file = OpenFile{};
  file.drive = path.drive;
  file.path = path.path;
  file.data = std::move(data);
  // A newly created file may be both read and written, whatever attributes it was given.
  file.mode = create ? 2 : mode;
  return newHandle(index, handle);
}

void Dos::fileService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  Path path;
  // The path at DS:DX is resolved before the function is looked at, so a bad path gives the same
  // error for all of them.
  uint16_t error = resolveAt(regs.ds, regs.dx, path);
  if (error != 0) return setError(regs, error);
  Drive& drive = *drives_[path.drive];
  auto stat = [&](DirEntry& entry) {
    return driveCall(path.drive, false, [&] {
      uint16_t e = drive.ready();
      return e != 0 ? e : drive.stat(path.path, entry);
    });
  };
  DirEntry entry;
  uint16_t handle = 0;
  switch (function) {
    case 0x3C:
      error = openFile(path, 2, true, platform::lowByte(regs.cx), handle);
      if (error == 0) regs.ax = handle;
      break;
    case 0x3D: {
      // The low three bits are the access: 0 read, 1 write, 2 both. The sharing bits above them
      // are dropped, so 42h opens as 2.
      uint8_t mode = platform::lowByte(regs.ax) & 7;
      if (mode > 2) {
        error = dos_error::kInvalidAccess;
        break;
      }
      error = openFile(path, mode, false, 0, handle);
      if (error == 0) regs.ax = handle;
      break;
    }
    case 0x41:
      if (path.name.empty()) {
        error = dos_error::kFileNotFound;
        break;
      }
      // The entry is looked up first, because directories, labels and read-only files must be
      // refused before remove is called.
      error = stat(entry);
      if (error != 0) break;
      if (entry.attributes &
          (attribute::kDirectory | attribute::kVolumeLabel | attribute::kReadOnly)) {
        error = dos_error::kAccessDenied;
        break;
      }
      error = driveCall(path.drive, true, [&] { return drive.remove(path.path); });
      break;
    case 0x43: {
      uint8_t sub = platform::lowByte(regs.ax);
      if (sub > 1) {
        error = dos_error::kInvalidFunction;
        break;
      }
      // The root has no entry to look up, and a path closed with a separator is treated like it:
      // reading the attributes answers "directory" without asking the drive, and setting them is
      // denied.
      if (path.name.empty()) {
        if (sub == 0) regs.cx = attribute::kDirectory;
        error = sub == 0 ? 0 : dos_error::kAccessDenied;
        break;
      }
      error = stat(entry);
      if (error != 0) break;
      if (sub == 0) {
        regs.cx = entry.attributes;
        regs.ax = entry.attributes;
        break;
      }
      bool directory = (entry.attributes & attribute::kDirectory) != 0;
      uint8_t wanted = platform::lowByte(regs.cx);
      // The directory bit may be passed for something that is a directory already, as a program
      // does when it writes back what it read, but it cannot turn a file into one.
      if ((wanted & attribute::kVolumeLabel) || ((wanted & attribute::kDirectory) && !directory)) {
        error = dos_error::kAccessDenied;
        break;
      }
      // Keeps the bits that can be set, and puts the directory bit back from the entry whether or
      // not the caller passed it. Setting read-only on a directory therefore leaves it a
      // directory.
      wanted = static_cast<uint8_t>((wanted & 0x27) | (directory ? attribute::kDirectory : 0));
      error = driveCall(path.drive, true, [&] { return drive.setAttributes(path.path, wanted); });
      break;
    }
    case 0x56: {
      Path target;
      error = resolveAt(regs.es, regs.di, target);
      if (error != 0) break;
      // A rename changes entries and copies no data, so both names must lie on one drive.
      if (target.drive != path.drive) {
        error = dos_error::kNotSameDevice;
        break;
      }
      if (path.name.empty()) {
        error = dos_error::kFileNotFound;
        break;
      }
      if (target.name.empty()) {
        error = dos_error::kPathNotFound;
        break;
      }
      error = stat(entry);
      if (error != 0) break;
      DirEntry existing;
      // The source has just been found on this drive, so it is asked directly. Anything already at
      // the target refuses the call, including the source itself when both names are the same.
      if (drive.stat(target.path, existing) == 0) {
        error = dos_error::kAccessDenied;
        break;
      }
      // A directory keeps its parent: it can be renamed, not moved.
      if ((entry.attributes & attribute::kDirectory) && target.directory != path.directory) {
        error = dos_error::kAccessDenied;
        break;
      }
      error = driveCall(path.drive, true, [&] { return drive.rename(path.path, target.path); });
      break;
    }
    default:
      unknownFunction(regs, "file");
  }
  if (error != 0) return setError(regs, error);
  setOk(regs);
}

void Dos::handleService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  OpenFile* file = nullptr;
  // Every function here takes its handle in BX, so a bad one is refused before the function is
  // looked at.
  uint16_t error = fileOf(regs.bx, file);
  if (error != 0) return setError(regs, error);
  Memory& memory = machine_.memory();
  switch (function) {
    case 0x3E:
      error = closeHandle(regs.bx);
      break;
    case 0x3F: {
      uint32_t buffer = linear(regs.ds, regs.dx);
      if (file->device != Device::kNone) {
        regs.ax = deviceRead(*file, buffer, regs.cx);
        break;
      }
      if (file->mode == 1) {
        error = dos_error::kAccessDenied;
        break;
      }
      uint32_t done = 0;
      // The drive reads straight into the program's memory at DS:DX.
      uint8_t* target = memory.at(buffer, regs.cx);
      error = driveCall(file->drive, false,
                        [&] { return file->data->read(file->position, target, regs.cx, done); });
      if (ignored_) done = regs.cx;  // the buffer keeps what it held
      if (error == 0) {
        // The position belongs to the system file, not to the handle, so duplicates and inherited
        // handles move on together. A short read moves it by the bytes that came.
        file->position += done;
        regs.ax = static_cast<uint16_t>(done);
      }
      break;
    }
    case 0x40: {
      uint32_t buffer = linear(regs.ds, regs.dx);
      if (file->device != Device::kNone) {
        // Output to the other devices is thrown away, but the program is told that all of it was
        // written.
        if (file->device == Device::kConsole) consoleWrite(buffer, regs.cx);
        regs.ax = regs.cx;
        break;
      }
      if (file->mode == 0) {
        error = dos_error::kAccessDenied;
        break;
      }
      if (regs.cx == 0) {  // a write of nothing sets the length to the position
        error = driveCall(file->drive, true, [&] { return file->data->truncate(file->position); });
        if (error == 0) regs.ax = 0;
        break;
      }
      uint32_t done = 0;
      const uint8_t* source = memory.at(buffer, regs.cx);
      error = driveCall(file->drive, true,
                        [&] { return file->data->write(file->position, source, regs.cx, done); });
      if (ignored_) done = regs.cx;
      if (error == 0) {
        file->position += done;
        regs.ax = static_cast<uint16_t>(done);
      }
      break;
    }
    case 0x42: {
      uint8_t origin = platform::lowByte(regs.ax);
      if (origin > 2) {
        error = dos_error::kInvalidFunction;
        break;
      }
      // For origins 1 and 2 the distance in CX:DX is signed: FFFFh:FFFEh is -2, so from the end of
      // a 100-byte file it leads to 98. From the start, origin 0, it is taken as unsigned and
      // reaches the whole 4 GB.
      auto offset = static_cast<int64_t>(static_cast<int32_t>((uint32_t{regs.cx} << 16) | regs.dx));
      if (origin == 0) offset = static_cast<int64_t>((uint32_t{regs.cx} << 16) | regs.dx);
      int64_t base = origin == 0   ? 0
                     : origin == 1 ? file->position
                                   : (file->device != Device::kNone ? 0 : file->data->size());
      // The sum is made in 64 bits, so that a place before the start or beyond 32 bits is seen and
      // refused instead of wrapping round. A place past the end of the file is allowed.
      int64_t position = base + offset;
      if (position < 0 || position > 0xFFFFFFFFll) {
        error = dos_error::kSeekError;
        break;
      }
      // A device has no position and stays at 0, so the program gets 0 back for any seek that is
      // in range.
      file->position = file->device != Device::kNone ? 0 : static_cast<uint32_t>(position);
      regs.ax = static_cast<uint16_t>(file->position);
      regs.dx = static_cast<uint16_t>(file->position >> 16);
      break;
    }
    case 0x45:
    case 0x46: {
      uint8_t* slot = nullptr;
      // A duplicate is a second table byte with the same index, so both handles share one position
      // and one access mode.
      jftEntry(regs.bx, slot);
      int index = *slot;
      if (function == 0x45) {
        uint16_t handle = 0;
        error = newHandle(index, handle);
        if (error == 0) regs.ax = handle;
        break;
      }
      uint8_t* target = nullptr;
      // The target handle must lie within the table, but it may be free.
      if (jftEntry(regs.cx, target) != 0) {
        error = dos_error::kInvalidHandle;
        break;
      }
      // Duplicating a handle onto itself succeeds and changes nothing. Going on would close the
      // file first and then point the handle at an entry that may be gone.
      if (regs.cx == regs.bx) break;
      // Whatever the target had open is closed first, and an error from that is dropped. If both
      // handles shared a file, its count falls from 2 to 1 and rises again below, so it stays open
      // throughout.
      if (*target != kUnused) closeHandle(regs.cx);
      jftEntry(regs.cx, target);
      *target = static_cast<uint8_t>(index);
      ++sft_[index].refs;
      break;
    }
    case 0x57: {
      uint8_t sub = platform::lowByte(regs.ax);
      if (sub > 1) {
        error = dos_error::kInvalidFunction;
        break;
      }
      // A device has no date: reading gives zeros, and setting is accepted without effect, though
      // it clears both registers too.
      if (file->device != Device::kNone) {
        regs.cx = regs.dx = 0;
        break;
      }
      if (sub == 0) {
        uint16_t date = 0, time = 0;
        file->data->dateTime(date, time);
        regs.cx = time;
        regs.dx = date;
      } else {
        uint16_t date = regs.dx, time = regs.cx;
        error = driveCall(file->drive, true, [&] { return file->data->setDateTime(date, time); });
      }
      break;
    }
    default:
      unknownFunction(regs, "handle");
  }
  if (error != 0) return setError(regs, error);
  setOk(regs);
}

void Dos::ioctlService(Registers& regs) {
  uint8_t sub = platform::lowByte(regs.ax);
  if (sub == 0x00 || sub == 0x01) {
    OpenFile* file = nullptr;
    uint16_t error = fileOf(regs.bx, file);
    if (error != 0) return setError(regs, error);
    // Setting the device information, 01h, is accepted for any open handle and changes nothing.
    if (sub == 0x00) {
      regs.dx = deviceInformation(*file);
      regs.ax = regs.dx;
    }
    return setOk(regs);
  }
  if (sub == 0x08 || sub == 0x09) {
    // BL is 0 for the current drive and counts from 1 for A:, while drives_ counts from 0.
    int drive = platform::lowByte(regs.bx) == 0 ? currentDrive_ : platform::lowByte(regs.bx) - 1;
    if (drive < 0 || drive >= 26 || !drives_[drive])
      return setError(regs, dos_error::kInvalidDrive);
    if (sub == 0x08) {
      regs.ax = drives_[drive]->removable() ? 0 : 1;
    } else {
      regs.dx = 0;  // a local drive
    }
    return setOk(regs);
  }
  if (sub == 0x0E) {
    // AL of 0 tells the program that the drive has just one letter.
    platform::setLowByte(regs.ax, 0);
    return setOk(regs);
  }
  setError(regs, dos_error::kInvalidFunction);
}

// Drives and directories.

void Dos::directoryService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  // For the calls that number drives from 1 and keep 0 for the current one. Selecting a drive,
  // 0Eh, counts from 0 instead and does not use this.
  auto driveOf = [&](uint8_t number) { return number == 0 ? currentDrive_ : number - 1; };
  auto mounted = [&](int drive) { return drive >= 0 && drive < 26 && drives_[drive] != nullptr; };
  if (function == 0x0E) {
    int drive = platform::lowByte(regs.dx);
    // An unknown drive is passed over without an error. The program notices only by asking for the
    // current drive afterwards.
    if (mounted(drive)) currentDrive_ = drive;
    platform::setLowByte(regs.ax, 26);
    return;
  }
  if (function == 0x19) {
    platform::setLowByte(regs.ax, static_cast<uint8_t>(currentDrive_));
    return;
  }
  if (function == 0x36) {
    int drive = driveOf(platform::lowByte(regs.dx));
    Drive::Space space;
    uint16_t error = mounted(drive) ? driveCall(drive, false,
                                                [&] {
                                                  uint16_t e = drives_[drive]->ready();
                                                  return e != 0 ? e : drives_[drive]->space(space);
                                                })
                                    : dos_error::kInvalidDrive;
    // This call reports failure through AX and does not go through setError or setOk.
    if (error != 0) {
      regs.ax = 0xFFFF;
      return;
    }
    // Free bytes are AX times BX times CX: 4 sectors, 1000 free clusters and 512 bytes per sector
    // make 2048000.
    regs.ax = space.sectorsPerCluster;
    regs.bx = space.freeClusters;
    regs.cx = space.bytesPerSector;
    regs.dx = space.totalClusters;
    return;
  }
  if (function == 0x47) {
    int drive = driveOf(platform::lowByte(regs.dx));
    if (!mounted(drive)) return setError(regs, dos_error::kInvalidDrive);
    // The path goes out as it is kept, without a drive letter or leading backslash; the root is an
    // empty string.
    writeString(regs.ds, regs.si, currentDirs_[drive]);
    regs.ax = 0x0100;
    return setOk(regs);
  }
  Path path;
  uint16_t error = resolveAt(regs.ds, regs.dx, path);
  if (error != 0) return setError(regs, error);
  // A directory's own path is held to the limit of a directory.
  if (path.path.size() > kMaxDirectory) return setError(regs, dos_error::kPathNotFound);
  Drive& drive = *drives_[path.drive];
  DirEntry entry;
  auto stat = [&] {
    return driveCall(path.drive, false, [&] {
      uint16_t e = drive.ready();
      return e != 0 ? e : drive.stat(path.path, entry);
    });
  };
  // Looks the path up and gives 0 only for a directory. Both a missing entry and a file become
  // "path not found", while other drive errors pass through unchanged.
  auto isDirectory = [&] {
    uint16_t e = stat();
    if (e == dos_error::kFileNotFound) return dos_error::kPathNotFound;
    if (e == 0 && !(entry.attributes & attribute::kDirectory)) return dos_error::kPathNotFound;
    return e;
  };
  switch (function) {
    case 0x39:
      if (path.path.empty()) {
        error = dos_error::kAccessDenied;
        break;
      }
      error = stat();
      if (error == 0) {
        // Something of that name is already there, be it a file or a directory.
        error = dos_error::kAccessDenied;
      } else if (error == dos_error::kFileNotFound) {
        error = driveCall(path.drive, true, [&] { return drive.makeDirectory(path.path); });
      }
      break;
    case 0x3A: {
      if (path.path.empty()) {
        error = dos_error::kAccessDenied;
        break;
      }
      const std::string& current = currentDirs_[path.drive];
      // A drive's current directory cannot be removed, nor can any directory above it. The
      // backslash added before the comparison keeps whole names apart: with DOSX\A current,
      // removing DOS is not held back.
      if (current == path.path || current.rfind(path.path + "\\", 0) == 0) {
        error = dos_error::kCurrentDirectory;
        break;
      }
      error = isDirectory();
      if (error == 0) {
        error = driveCall(path.drive, true, [&] { return drive.removeDirectory(path.path); });
      }
      break;
    }
    case 0x3B:
      // The root has no entry to look up, so it is enough that the drive is ready.
      error = path.path.empty() ? driveCall(path.drive, false, [&] { return drive.ready(); })
                                : isDirectory();
      // Changes the directory of the drive named in the path, which need not be the current drive.
      // The current drive itself stays as it is.
      if (error == 0) currentDirs_[path.drive] = path.path;
      break;
    default:
      unknownFunction(regs, "directory");
  }
  if (error != 0) return setError(regs, error);
  setOk(regs);
}

// Find first and next. The find record in the DTA (43 bytes) keeps the search:
// drive, the 11-byte pattern, the attribute, the next entry's index and the search
// slot naming the directory; then the entry found: attribute, time, date, size, name.

void Dos::findService(Registers& regs) {
  uint32_t dta = linear(dta_.segment, dta_.offset);
  Memory& memory = machine_.memory();
  if (platform::highByte(regs.ax) == 0x4F) {
    // Find next takes no path; everything it needs is in the find record at the DTA.
    uint16_t error = findNext(dta, false);
    if (error != 0) return setError(regs, error);
    return setOk(regs);
  }
  Path path;
  uint16_t error = resolveAt(regs.ds, regs.dx, path, true);
  if (error != 0) return setError(regs, error);
  uint8_t attributes = platform::lowByte(regs.cx);
  // With no name there is nothing to match, as for the root itself, except in a search for the
  // volume label, which then takes any label.
  if (path.name.empty() && attributes != attribute::kVolumeLabel) {
    return setError(regs, dos_error::kNoMoreFiles);
  }
  // The find record names its directory by a slot number. Slots are kept for every
  // directory searched, so a search left open in one directory (a tree walk) goes on
  // however many others were searched meanwhile, as real DOS, which keeps it in the DTA.
  size_t slot = searches_.size();
  for (size_t i = 0; i < searches_.size(); ++i) {
    if (searches_[i].drive == path.drive && searches_[i].directory == path.directory) slot = i;
  }
  if (slot == searches_.size()) {
    if (searches_.size() < kMaxSearchSlots) {
      searches_.emplace_back();
    } else {
      // With all slots in use, they are taken over in turn.
      slot = nextSearch_;
      nextSearch_ = (nextSearch_ + 1) % searches_.size();
    }
    searches_[slot] = Search{};
    searches_[slot].drive = path.drive;
    searches_[slot].directory = path.directory;
  }
  // A label search without a name gets eleven "?", which match any label.
  std::string pattern = path.name.empty() ? std::string(11, '?') : fcbForm(path.name);
  memory.fill(dta, 0, 43);
  memory.write8(dta, static_cast<uint8_t>(path.drive + 1));
  memory.write(dta + 1, pattern.data(), 11);
  memory.write8(dta + 0x0C, attributes);
  memory.write16(dta + 0x0D, 0);
  memory.write16(dta + 0x0F, static_cast<uint16_t>(slot));
  memory.write16(dta + 0x11, kSearchMagic);
  bool exact = !path.name.empty() && path.name.find_first_of("*?") == std::string::npos;
  // A label has no ordinary entry to look up by path, so that search goes through findNext even
  // when the name is exact.
  error = exact && attributes != attribute::kVolumeLabel ? findExact(dta, path, attributes)
                                                         : findNext(dta, true);
  // A single name that is not there is reported as a missing file; a pattern without matches keeps
  // "no more files".
  if (error == dos_error::kNoMoreFiles && exact) error = dos_error::kFileNotFound;
  if (error != 0) return setError(regs, error);
  setOk(regs);
}

// One name without wildcards is looked up alone, not in a listing of its directory.
uint16_t Dos::findExact(uint32_t dta, const Path& path, uint8_t attributes) {
  Drive& drive = *drives_[path.drive];
  DirEntry entry;
  uint16_t error = driveCall(path.drive, false, [&] {
    uint16_t e = drive.ready();
    return e != 0 ? e : drive.stat(path.path, entry);
  });
  if (error == dos_error::kFileNotFound || ignored_) return dos_error::kNoMoreFiles;
  if (error != 0) return error;
  if (!searchTakes(attributes, entry)) return dos_error::kNoMoreFiles;
  // FFFFh as the next index lies past the end of the listing, so a find next after an exact name
  // finds nothing more.
  putFound(machine_.memory(), dta, entry, 0xFFFF);
  return 0;
}

uint16_t Dos::findNext(uint32_t dta, bool first) {
  Memory& memory = machine_.memory();
  // The whole state of the search is read back from the find record, so a program can run several
  // searches side by side by switching its DTA.
  int drive = memory.read8(dta) - 1;
  std::string pattern(reinterpret_cast<const char*>(memory.at(dta + 1, 11)), 11);
  uint8_t attributes = memory.read8(dta + 0x0C);
  uint16_t index = memory.read16(dta + 0x0D);
  uint16_t slot = memory.read16(dta + 0x0F);
  // The record lies in the program's memory and may have been overwritten or never filled in. If
  // the mark, the slot or the drive does not fit, the search simply ends.
  if (memory.read16(dta + 0x11) != kSearchMagic || slot >= searches_.size() ||
      searches_[slot].drive != drive || drive < 0 || drive >= 26 || !drives_[drive]) {
    return dos_error::kNoMoreFiles;
  }
  Drive& d = *drives_[drive];
  const std::string directory = searches_[slot].directory;
  auto found = [&](const DirEntry& entry, uint16_t next) {
    putFound(memory, dta, entry, next);
    return uint16_t{0};
  };
  if (attributes == attribute::kVolumeLabel) {
    // The label alone, kept in the root; longer than 8 characters it shows a dot after 8.
    if (index > 0 || !directory.empty()) return dos_error::kNoMoreFiles;
    // Set before the drive is asked, so that the next call ends the search whether or not a label
    // was found.
    memory.write16(dta + 0x0D, 1);
    std::string label;
    uint16_t error = driveCall(drive, false, [&] {
      uint16_t e = d.ready();
      return e != 0 ? e : d.volumeLabel(label);
    });
    if (error != 0) return error;
    if (label.empty()) return dos_error::kNoMoreFiles;
    DirEntry entry;
    // An 11-character label such as MYDISKLABEL is returned as "MYDISKLA.BEL", which fills the
    // 12-character name field exactly.
    entry.name = label.size() > 8 ? label.substr(0, 8) + "." + label.substr(8) : label;
    entry.attributes = attribute::kVolumeLabel;
    // The pattern is compared with the label padded to 11 characters and without the dot, since
    // the pattern has none either.
    std::string form = (label + std::string(11, ' ')).substr(0, 11);
    for (size_t i = 0; i < 11; ++i) {
      if (pattern[i] != '?' && pattern[i] != form[i]) return dos_error::kNoMoreFiles;
    }
    return found(entry, 1);
  }
  Search& search = searches_[slot];
  // A search reads its directory once, at find first; find next goes on in that listing.
  if (first || !search.read) {
    std::vector<DirEntry> fresh;
    // Directories below the root begin with "." and "..", ahead of what the drive lists. Both get
    // the date and time of the directory itself, and the root has neither.
    if (!directory.empty()) {
      DirEntry self;
      uint16_t error = driveCall(drive, false, [&] {
        uint16_t e = d.ready();
        return e != 0 ? e : d.stat(directory, self);
      });
      if (error != 0) return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
      self.attributes = attribute::kDirectory;
      self.size = 0;
      self.name = ".";
      fresh.push_back(self);
      self.name = "..";
      fresh.push_back(self);
    }
    std::vector<DirEntry> listed;
    uint16_t error = driveCall(drive, false, [&] {
      uint16_t e = d.ready();
      return e != 0 ? e : d.list(directory, listed);
    });
    if (error != 0) return error == dos_error::kFileNotFound ? dos_error::kPathNotFound : error;
    if (fresh.empty()) {
      search.entries = std::move(listed);
    } else {
      fresh.insert(fresh.end(), listed.begin(), listed.end());
      search.entries = std::move(fresh);
    }
    // Keeps the value of the change counter at the time of reading; if it differs later, the
    // entries are looked at again.
    search.readAt = changes_;
    search.read = true;
  }
  std::vector<DirEntry>& entries = search.entries;
  for (size_t i = index; i < entries.size(); ++i) {
    DirEntry& entry = entries[i];
    // The name is compared first, so entries that do not match cost no call to the drive.
    if (!matches(pattern, entry.name)) continue;
    // After a change through DOS the entry is looked at again: it may be gone, or
    // have another size, date or attribute.
    if (search.readAt != changes_ && entry.name != "." && entry.name != "..") {
      DirEntry now;
      std::string path = directory.empty() ? entry.name : directory + "\\" + entry.name;
      uint16_t error = driveCall(drive, false, [&] { return d.stat(path, now); });
      if (error == dos_error::kFileNotFound) continue;
      if (error != 0) return error;
      // The fresh details replace those in the listing. readAt stays as it was, so the entries
      // after this one are looked at again as well.
      entry = now;
    }
    if (!searchTakes(attributes, entry)) continue;
    // Stores the index after the entry: one found at 4 leaves 5 in the record, and the next call
    // starts there.
    return found(entry, static_cast<uint16_t>(i + 1));
  }
  // Leaves the index at the end of the listing, so that calling again does not go through it once
  // more.
  memory.write16(dta + 0x0D, static_cast<uint16_t>(entries.size()));
  return dos_error::kNoMoreFiles;
}

// FCB calls: 0Fh open, 10h close, 16h create (a volume label through an extended FCB
// with attribute 08h), 28h random block write. The reserved bytes at 18h of the FCB
// name the open file here.

void Dos::fcbService(Registers& regs) {
  Memory& memory = machine_.memory();
  uint32_t at = linear(regs.ds, regs.dx);
  uint8_t attributes = 0;
  // An extended FCB has seven bytes in front, beginning with FFh and holding the attribute at 6.
  // Skipping them lets the offsets below serve both kinds. A plain FCB leaves the attributes at 0.
  if (memory.read8(at) == 0xFF) {
    attributes = memory.read8(at + 6);
    at += 7;
  }
  uint8_t function = platform::highByte(regs.ax);
  // FCB calls answer in AL alone, with FFh for failure, and do not use setError.
  auto fail = [&] { platform::setLowByte(regs.ax, 0xFF); };
  auto done = [&](uint8_t code) { platform::setLowByte(regs.ax, code); };

  if (function == 0x10 || function == 0x28) {
    // Close and block write find their file through the mark and slot number that open or create
    // left in the FCB, not through its name.
    uint16_t slot = memory.read16(at + 0x1A);
    if (memory.read16(at + 0x18) != kFcbMagic || slot >= fcbFiles_.size() ||
        !fcbFiles_[slot].used) {
      return fail();
    }
    FcbFile& file = fcbFiles_[slot];
    if (function == 0x10) {
      uint16_t error = driveCall(file.drive, true, [&] { return file.data->commit(); });
      file = FcbFile{};
      // Wiping the mark makes a second close of the same FCB, or a write through it, fail.
      memory.write16(at + 0x18, 0);
      return error == 0 ? done(0) : fail();
    }
    uint16_t recordSize = memory.read16(at + 0x0E);
    // A record size of 0 means the default of 128, and that is written back to the FCB.
    if (recordSize == 0) {
      recordSize = 128;
      memory.write16(at + 0x0E, recordSize);
    }
    uint32_t record = memory.read16(at + 0x21) | (uint32_t{memory.read8(at + 0x23)} << 16);
    // The record number has a fourth byte only when records are shorter than 64 bytes; for longer
    // ones the byte at 24h is neither read nor changed.
    if (recordSize < 64) record |= uint32_t{memory.read8(at + 0x24)} << 24;
    // Multiplied in 64 bits so that a result beyond 4 GB is seen and refused. Record 1000 of 128
    // bytes starts at 128000.
    uint64_t offset = uint64_t{record} * recordSize;
    if (offset > 0xFFFFFFFFull) return done(1);
    uint16_t error = 0;
    uint16_t written = 0;
    if (regs.cx == 0) {
      // A count of zero writes nothing and sets the length of the file to the start of the record:
      // record 10 of 128 bytes gives 1280.
      error = driveCall(file.drive, true,
                        [&] { return file.data->truncate(static_cast<uint32_t>(offset)); });
    } else {
      uint32_t length = uint32_t{regs.cx} * recordSize;
      uint32_t dta = linear(dta_.segment, dta_.offset);
      // The data comes from the DTA, not from an address in the registers.
      const uint8_t* source = memory.at(dta, length);
      uint32_t count = 0;
      error = driveCall(file.drive, true, [&] {
        return file.data->write(static_cast<uint32_t>(offset), source, length, count);
      });
      if (ignored_) count = length;
      // Only whole records count: 300 bytes written in records of 128 make 2, and the record
      // number moves on by 2.
      written = static_cast<uint16_t>(count / recordSize);
      record += written;
    }
    uint32_t size = file.data->size();
    memory.write16(at + 0x10, static_cast<uint16_t>(size));
    memory.write16(at + 0x12, static_cast<uint16_t>(size >> 16));
    memory.write16(at + 0x21, static_cast<uint16_t>(record));
    memory.write8(at + 0x23, static_cast<uint8_t>(record >> 16));
    if (recordSize < 64) memory.write8(at + 0x24, static_cast<uint8_t>(record >> 24));
    // The sequential position is kept in step, as a block of 128 records and a record within it:
    // record 300 is block 2, record 44.
    memory.write16(at + 0x0C, static_cast<uint16_t>(record / 128));
    memory.write8(at + 0x20, static_cast<uint8_t>(record % 128));
    // Has to be worked out before CX is overwritten with the number of records written.
    bool short_ = regs.cx != 0 && written < regs.cx;
    regs.cx = written;
    return done(error != 0 || short_ ? 1 : 0);
  }
  if (function != 0x0F && function != 0x16) unknownFunction(regs, "FCB");

  uint8_t number = memory.read8(at);
  int drive = number == 0 ? currentDrive_ : number - 1;
  if (drive >= 26 || !drives_[drive]) return fail();
  Drive& d = *drives_[drive];
  std::string base = trimRight(std::string(reinterpret_cast<const char*>(memory.at(at + 1, 8)), 8));
  std::string ext = trimRight(std::string(reinterpret_cast<const char*>(memory.at(at + 9, 3)), 3));

  if (function == 0x16 && (attributes & attribute::kVolumeLabel)) {
    // A label is all 11 characters in one run, with no dot between name and extension.
    std::string label =
        trimRight(std::string(reinterpret_cast<const char*>(memory.at(at + 1, 11)), 11));
    if (label.empty()) return fail();
    std::string existing;
    uint16_t error = driveCall(drive, false, [&] {
      uint16_t e = d.ready();
      return e != 0 ? e : d.volumeLabel(existing);
    });
    // A label is set only on a disk that has none; an existing one is not replaced.
    if (error != 0 || !existing.empty()) return fail();
    error = driveCall(drive, true, [&] { return d.setVolumeLabel(label); });
    return error == 0 ? done(0) : fail();
  }

  // The two blank-padded fields are put together as an ordinary name, so that normaliseName can
  // upper-case it and refuse wildcards and characters DOS does not take.
  std::string name = ext.empty() ? base : base + "." + ext;
  if (!normaliseName(name, false)) return fail();
  // An FCB holds no path, so the file is looked for in the current directory of its drive.
  std::string path = currentDirs_[drive].empty() ? name : currentDirs_[drive] + "\\" + name;
  std::shared_ptr<FileData> data;
  DirEntry entry;
  uint16_t error = driveCall(drive, false, [&] {
    uint16_t e = d.ready();
    return e != 0 ? e : d.stat(path, entry);
  });
  if (function == 0x0F) {
    // A hidden or system file opens only when an extended FCB asks for that attribute; through a
    // plain one it fails as if it were not there.
    if (error != 0 || (entry.attributes & (attribute::kDirectory | attribute::kVolumeLabel)) ||
        ((entry.attributes & (attribute::kHidden | attribute::kSystem)) & ~attributes)) {
      return fail();
    }
    // A read-only file still opens, but for reading.
    bool writable = !(entry.attributes & attribute::kReadOnly);
    error = driveCall(drive, false, [&] { return d.open(path, writable, data); });
  } else {
    if (error == 0 && (entry.attributes & (attribute::kDirectory | attribute::kReadOnly))) {
      return fail();
    }
    error = driveCall(drive, true, [&] {
      return d.create(
          path, attributes & (attribute::kHidden | attribute::kSystem | attribute::kArchive), data);
    });
  }
  if (error == 0 && !data && ignored_) data = std::make_shared<DroppedFile>();
  if (error != 0 || !data) return fail();
  size_t slot = fcbFiles_.size();
  // The loop stops at the first free slot; slot still equal to the size means that none has been
  // found.
  for (size_t i = 0; i < fcbFiles_.size() && slot == fcbFiles_.size(); ++i) {
    if (!fcbFiles_[i].used) slot = i;
  }
  if (slot == fcbFiles_.size()) {  // every slot taken: the oldest FCB file is closed
    slot = 0;
    fcbFiles_[0].data->commit();
  }
  fcbFiles_[slot] = {true, drive, path, data};
  uint16_t date = 0, time = 0;
  data->dateTime(date, time);
  uint32_t size = data->size();
  // The actual drive number takes the place of a 0: with C: current, the byte becomes 3.
  memory.write8(at, static_cast<uint8_t>(drive + 1));
  memory.write16(at + 0x0C, 0);
  // The program may put its own record size here before a block write, which reads it from the FCB
  // again.
  memory.write16(at + 0x0E, 128);
  memory.write16(at + 0x10, static_cast<uint16_t>(size));
  memory.write16(at + 0x12, static_cast<uint16_t>(size >> 16));
  memory.write16(at + 0x14, date);
  memory.write16(at + 0x16, time);
  // Clears 18h to 1Fh, so it must come before the mark and the slot number are written there.
  memory.fill(at + 0x18, 0, 8);
  memory.write16(at + 0x18, kFcbMagic);
  memory.write16(at + 0x1A, static_cast<uint16_t>(slot));
  // Sequential access starts at record 0. The random record number from 21h on is not set here, so
  // the program has to fill it in before a random block write.
  memory.write8(at + 0x20, 0);
  done(0);
}

}  // namespace machine
