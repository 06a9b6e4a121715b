#include "machine/drives/host_folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <utility>

#include "machine/core/fault.h"
#include "machine/devices/screen_reader.h"

namespace machine {

using namespace dos_error;

// ---------------------------------------------------------------------------
// DOS names, labels and dates

namespace {

bool isDosNameChar(char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  if (static_cast<uint8_t>(c) >= 0x80) return true;  // code page 437 beyond ASCII
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '@':
    case '^':
    case '_':
    case '`':
    case '{':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool isDosName(const std::string& name) {
  // Looked at in place: every path a program names passes here.
  std::string_view whole = name;
  size_t dot = whole.find('.');
  std::string_view base = whole.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : whole.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  // A first byte E5h marks a deleted entry in a FAT directory.
  if (static_cast<uint8_t>(base[0]) == 0xE5) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base) {
    if (!isDosNameChar(c)) return false;
  }
  for (char c : ext) {
    if (!isDosNameChar(c)) return false;
  }
  return !isDeviceName(base);
}

std::string dosNameToFcb(const std::string& name) {
  if (!isDosName(name)) throw Fault("not a DOS name: \"" + name + "\"");
  std::string out(11, ' ');
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  out.replace(0, base.size(), base);
  if (dot != std::string::npos) out.replace(8, name.size() - dot - 1, name.substr(dot + 1));
  return out;
}

std::string normaliseLabel(const std::string& label, bool& ok) {
  std::string out = upperAscii(label);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  ok = out.size() <= 11;
  for (char c : out) {
    if (c != ' ' && !isDosNameChar(c)) ok = false;
  }
  if (!ok) out.clear();
  return out;
}

void toDosDateTime(int64_t seconds, uint16_t& date, uint16_t& time) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 > 2107) {
    tm = {};
    tm.tm_year = 2107 - 1900, tm.tm_mon = 11, tm.tm_mday = 31;
    tm.tm_hour = 23, tm.tm_min = 59, tm.tm_sec = 58;
    if (seconds < 0) tm.tm_year = 0;  // far in the past
  }
  if (tm.tm_year + 1900 < 1980) {
    tm = {};
    tm.tm_year = 80, tm.tm_mon = 0, tm.tm_mday = 1;
  }
  date = static_cast<uint16_t>(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) |
                               tm.tm_mday);
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

int64_t fromDosDateTime(uint16_t date, uint16_t time) {
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

// ---------------------------------------------------------------------------
// Host helpers

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

constexpr uint8_t kStoredBits = attribute::kHidden | attribute::kSystem | attribute::kArchive;

uint16_t fromErrno(int error, uint16_t notFound) {
  switch (error) {
    case ENOENT:
      return notFound;
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EIO:
      return kGeneralFailure;
    case EROFS:  // the host's medium cannot be written: a write-protected disk to DOS
      return kWriteProtected;
    default:
      return kAccessDenied;
  }
}

// Parses "0x<hex>" with an optional NUL and anything after it.
std::optional<uint8_t> parseDosAttrib(const char* value, ssize_t length) {
  std::string text(value, static_cast<size_t>(length));
  text = text.substr(0, text.find('\0'));
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  unsigned result = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0 || result > 0xFFFF) return std::nullopt;
    result = result * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<uint8_t>(result & 0xFF);
}

std::optional<uint8_t> readDosAttrib(const std::string& hostPath) {
  char value[256];
  ssize_t n = lgetxattr(hostPath.c_str(), HostFolderDrive::kAttributeName, value, sizeof value);
  if (n <= 0) return std::nullopt;
  return parseDosAttrib(value, n);
}

std::optional<uint8_t> readDosAttrib(int fd) {
  char value[256];
  ssize_t n = fgetxattr(fd, HostFolderDrive::kAttributeName, value, sizeof value);
  if (n <= 0) return std::nullopt;
  return parseDosAttrib(value, n);
}

std::string formatDosAttrib(uint8_t bits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  if (bits >= 16) text += kDigits[bits >> 4];
  text += kDigits[bits & 15];
  return text;
}

struct HostName {
  std::string host;
  struct stat st {};
};

bool visibleKind(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------
// Host names as DOS sees them

// The code point of the UTF-8 sequence at text[at] and its length; false for bytes
// that are no such sequence.
bool decodeUtf8(const std::string& text, size_t at, uint32_t& point, size_t& length) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(at);
  if (lead < 0x80) {
    point = lead;
    length = 1;
    return true;
  }
  length = lead >= 0xF0 && lead < 0xF5   ? 4
           : lead >= 0xE0 && lead < 0xF0 ? 3
           : lead >= 0xC2 && lead < 0xE0 ? 2
                                         : 0;
  if (length == 0 || at + length > text.size()) return false;
  point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  return point >= smallest && point <= 0x10FFFF;
}

// The code page 437 character of a Unicode code point, or 0 when the page has none.
uint8_t cp437Of(uint32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<uint8_t>(codePoint);
  static const std::map<uint32_t, uint8_t> kHigh = [] {
    std::map<uint32_t, uint8_t> table;
    for (int code = 0x80; code <= 0xFF; ++code) {
      const std::string& utf8 = cp437ToUtf8(static_cast<uint8_t>(code));
      uint32_t point = 0;
      size_t length = 0;
      if (decodeUtf8(utf8, 0, point, length)) table[point] = static_cast<uint8_t>(code);
    }
    return table;
  }();
  auto it = kHigh.find(codePoint);
  return it == kHigh.end() ? 0 : it->second;
}

// The host spelling of a DOS name: code page 437 beyond ASCII as UTF-8.
std::string hostSpelling(const std::string& dos) {
  std::string out;
  for (char c : dos) {
    if (static_cast<uint8_t>(c) < 0x80) {
      out += c;
    } else {
      out += cp437ToUtf8(static_cast<uint8_t>(c));
    }
  }
  return out;
}

// The characters of a host name in code page 437, upper-cased as DOS does; a
// character the page does not have, or a byte that is not UTF-8, becomes 0.
std::string dosCharacters(const std::string& host) {
  std::string out;
  for (size_t at = 0; at < host.size();) {
    uint32_t point = 0;
    size_t length = 0;
    if (!decodeUtf8(host, at, point, length)) {
      out += '\0';
      at += 1;
      continue;
    }
    out += upperDosChar(static_cast<char>(cp437Of(point)));
    at += length;
  }
  return out;
}

// The DOS name a host name is when it is one, character for character: a valid
// 8.3 name once upper-cased in code page 437 ("readme.txt", "Été.doc"); else "".
std::string plainForm(const std::string& host) {
  std::string dos = dosCharacters(host);
  if (dos.find('\0') != std::string::npos || !isDosName(dos)) return std::string();
  return dos;
}

// The alias of a host name that is no DOS name (or loses its plain form to another):
// its first two characters, "~", five characters of a hash of the whole host name,
// and the first three characters of its extension ("CMakeLists.txt" is CM~xxxxx.TXT).
// salt > 0 picks another hash for the rare name whose alias is taken.
std::string hashedForm(const std::string& host, unsigned salt) {
  std::string name = host.substr(
      host.find_first_not_of('.') == std::string::npos ? host.size() : host.find_first_not_of('.'));
  size_t dot = name.rfind('.');
  std::string base = dosCharacters(name.substr(0, dot));
  std::string ext = dot == std::string::npos ? std::string() : dosCharacters(name.substr(dot + 1));
  auto part = [](const std::string& text, size_t width) {
    std::string out;
    for (char c : text) {
      if (out.size() == width) break;
      if (c == ' ' || c == '.') continue;
      out += c != '\0' && isDosNameChar(c) ? c : '_';
    }
    return out;
  };
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  auto mix = [&hash](uint8_t byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (char c : host) mix(static_cast<uint8_t>(c));
  for (unsigned s = salt; s > 0; s >>= 8) mix(static_cast<uint8_t>(s));
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string code(5, '0');
  for (char& c : code) {
    c = kDigits[hash % 36];
    hash /= 36;
  }
  std::string prefix = part(base, 2);
  if (!prefix.empty() && static_cast<uint8_t>(prefix[0]) == 0xE5) prefix[0] = '_';
  std::string alias = prefix + "~" + code;
  std::string extension = part(ext, 3);
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

// The attributes of an entry without user.DOSATTRIB: files are marked for backup, and
// a host name that starts with a dot (hidden on the host) is hidden.
uint8_t defaultBits(bool directory, const std::string& hostName) {
  uint8_t bits = directory ? 0 : attribute::kArchive;
  if (!hostName.empty() && hostName[0] == '.') bits |= attribute::kHidden;
  return bits;
}

// The visible host names of a directory, each followed by a NUL, in the order the host
// lists them: every file and folder. Symbolic links, devices, sockets and pipes are left
// out, and so is the volume label file of the root. Empty when the directory cannot be
// read from its start.
void readListing(int dirfd, bool root, std::string& listing) {
  listing.clear();
  // Read straight from dirfd, whose position nothing else uses (the rest are *at
  // calls): no second descriptor and directory stream for each reading.
  if (lseek(dirfd, 0, SEEK_SET) != 0) return;
  alignas(struct dirent64) char buffer[32768];
  for (ssize_t got; (got = getdents64(dirfd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (root && std::strcmp(name, HostFolderDrive::kLabelFile) == 0) continue;
      bool visible = e->d_type == DT_REG || e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        visible = fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && visibleKind(st);
      }
      if (visible) listing.append(name, std::strlen(name) + 1);
    }
  }
}

// The names of a listing as DOS sees them, by DOS name. A host name that is a DOS name
// keeps it; of several that give the same one (case twins) the bytewise smallest does.
// Every other name gets its hashed alias; two that still meet are told apart in bytewise
// order of their host names (the first keeps its alias, the next takes the following salt).
std::map<std::string, std::string> dosNames(const std::string& listing) {
  std::vector<std::string> hosts;
  for (size_t at = 0; at < listing.size();) {
    size_t end = listing.find('\0', at);
    hosts.emplace_back(listing, at, end - at);
    at = end + 1;
  }
  std::sort(hosts.begin(), hosts.end());
  std::map<std::string, std::string> names;
  std::vector<const std::string*> aliased;
  for (const std::string& host : hosts) {
    std::string plain = plainForm(host);
    if (!plain.empty() && names.emplace(plain, host).second) continue;
    aliased.push_back(&host);
  }
  for (const std::string* host : aliased) {
    unsigned salt = 0;
    while (!names.emplace(hashedForm(*host, salt), *host).second) ++salt;
  }
  return names;
}

}  // namespace

// The DOS names of the host directories read lately, by device and inode. A table
// is used again while the directory's modification and change times are as they
// were, and only when it was read a while after the last change: a change after
// the read then moves the times on, however coarse the host's clock. Otherwise the
// directory is read again, and its names worked out again only when the listing
// differs from the one they came from.
struct HostFolderDrive::NameCache {
  static constexpr size_t kTables = 64;
  static constexpr int64_t kSettledNanoseconds = 1'000'000'000;
  struct Table {
    struct timespec modified {};
    struct timespec changed {};
    bool settled = false;
    std::string listing;  // what names came from (an empty listing has no names)
    std::map<std::string, std::string> names;
  };
  std::map<std::pair<uint64_t, uint64_t>, Table> tables;
  std::string reading;  // the listing being read, its room kept from one reading to the next

  static bool same(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
  // The kept table of the directory whose status is st, when it holds as it is.
  const std::map<std::string, std::string>* settledNames(const struct stat& st) const {
    auto it = tables.find({st.st_dev, st.st_ino});
    if (it == tables.end() || !it->second.settled || !same(it->second.modified, st.st_mtim) ||
        !same(it->second.changed, st.st_ctim)) {
      return nullptr;
    }
    return &it->second.names;
  }
  // known: the directory's status when the caller has just asked for it.
  const std::map<std::string, std::string>& namesOf(int dirfd, bool root,
                                                    const struct stat* known = nullptr) {
    struct stat st {};
    if (known != nullptr) {
      st = *known;
    } else if (fstat(dirfd, &st) != 0) {
      tables.clear();
      static const std::map<std::string, std::string> kNone;
      return kNone;
    }
    if (const std::map<std::string, std::string>* names = settledNames(st)) return *names;
    std::pair<uint64_t, uint64_t> key{st.st_dev, st.st_ino};
    auto it = tables.find(key);
    if (it == tables.end() && tables.size() >= kTables) tables.clear();
    Table& table = tables[key];
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t age = (static_cast<int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                  (now.tv_nsec - st.st_mtim.tv_nsec);
    table.modified = st.st_mtim;
    table.changed = st.st_ctim;
    table.settled = age >= kSettledNanoseconds;
    readListing(dirfd, root, reading);
    if (reading != table.listing) {
      table.listing.swap(reading);
      table.names = dosNames(table.listing);
    }
    return table.names;
  }
};

namespace {

// Finds the host entry DOS sees under dos (an upper-case DOS name) in dirfd.
// rootStat: the status of dirfd when it is the root (just asked), else null.
bool lookup(HostFolderDrive::NameCache& cache, int dirfd, const struct stat* rootStat,
            const std::string& dos, HostName& found) {
  // The root's status is at hand: a kept table that still holds answers without a
  // look at the folder, and a name it lacks is not there.
  if (rootStat != nullptr) {
    if (const std::map<std::string, std::string>* names = cache.settledNames(*rootStat)) {
      auto it = names->find(dos);
      if (it == names->end()) return false;
      if (fstatat(dirfd, it->second.c_str(), &found.st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !visibleKind(found.st)) {
        return false;
      }
      found.host = it->second;
      return true;
    }
  }
  // The host spelling of the DOS name sorts before every other host name with the
  // same DOS form, so when it is there and visible it is the one DOS sees.
  std::string spelling = hostSpelling(dos);
  if (fstatat(dirfd, spelling.c_str(), &found.st, AT_SYMLINK_NOFOLLOW) == 0 &&
      visibleKind(found.st)) {
    found.host = spelling;
    return true;
  }
  const std::map<std::string, std::string>& names =
      cache.namesOf(dirfd, rootStat != nullptr, rootStat);
  auto it = names.find(dos);
  if (it == names.end()) return false;
  if (fstatat(dirfd, it->second.c_str(), &found.st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !visibleKind(found.st)) {
    return false;
  }
  found.host = it->second;
  return true;
}

uint32_t clampSize(off_t size) {
  return size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(size);
}

// An open host file.
class HostFile : public FileData {
 public:
  // created: made or emptied by a create, so that even with nothing written its commit
  // brings it to disk.
  HostFile(Fd fd, bool writable, bool created = false)
      : fd_(std::move(fd)), writable_(writable), unsynced_(created) {}

  uint32_t size() const override {
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return 0;
    return clampSize(st.st_size);
  }

  uint16_t read(uint32_t offset, void* buffer, uint32_t length, uint32_t& done) override {
    done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < length) {
      ssize_t n = pread(fd_.get(), out + done, length - done, static_cast<off_t>(offset) + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return done > 0 ? 0 : fromErrno(errno, kAccessDenied);
      if (n == 0) break;
      done += static_cast<uint32_t>(n);
    }
    return 0;
  }

  uint16_t write(uint32_t offset, const void* data, uint32_t length, uint32_t& done) override {
    done = 0;
    if (!writable_) return kAccessDenied;
    // A DOS file ends at 4 GB - 1.
    uint64_t room = UINT32_MAX - static_cast<uint64_t>(offset);
    if (length > room) length = static_cast<uint32_t>(room);
    auto* in = static_cast<const uint8_t*>(data);
    while (done < length) {
      ssize_t n = pwrite(fd_.get(), in + done, length - done, static_cast<off_t>(offset) + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;  // disk full
      if (n < 0) {
        if (done > 0) break;
        return fromErrno(errno, kAccessDenied);
      }
      if (n == 0) break;
      done += static_cast<uint32_t>(n);
    }
    if (done > 0) modified();
    return 0;
  }

  uint16_t truncate(uint32_t size) override {
    if (!writable_) return kAccessDenied;
    if (ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return fromErrno(errno, kAccessDenied);
    modified();
    return 0;
  }

  void dateTime(uint16_t& date, uint16_t& time) const override {
    struct stat st {};
    fstat(fd_.get(), &st);
    toDosDateTime(st.st_mtime, date, time);
  }

  uint16_t setDateTime(uint16_t date, uint16_t time) override {
    times_[0].tv_nsec = UTIME_OMIT;
    times_[1].tv_sec = static_cast<time_t>(fromDosDateTime(date, time));
    times_[1].tv_nsec = 0;
    if (futimens(fd_.get(), times_) != 0) return fromErrno(errno, kAccessDenied);
    dateSet_ = true;
    unsynced_ = true;
    return 0;
  }

  // As DOS writes only the buffers a file changed, a file changed by nobody since the
  // last commit costs no host sync (a closed source of a copy).
  uint16_t commit() override {
    if (!unsynced_) return 0;
    if (fsync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) return kGeneralFailure;
    unsynced_ = false;
    return 0;
  }

 private:
  // A change marks the file for backup (archive), and a date set through DOS
  // survives later writes, as it does on DOS.
  void modified() {
    unsynced_ = true;
    if (!archiveChecked_) {
      archiveChecked_ = true;
      std::optional<uint8_t> bits = readDosAttrib(fd_.get());
      if (bits && !(*bits & attribute::kArchive)) {
        std::string value = formatDosAttrib(static_cast<uint8_t>(*bits | attribute::kArchive));
        fsetxattr(fd_.get(), HostFolderDrive::kAttributeName, value.data(), value.size(), 0);
      }
    }
    if (dateSet_) futimens(fd_.get(), times_);
  }

  Fd fd_;
  bool writable_;
  bool unsynced_;
  bool archiveChecked_ = false;
  bool dateSet_ = false;
  struct timespec times_[2]{};
};

}  // namespace

// ---------------------------------------------------------------------------
// The drive

struct HostFolderDrive::Resolved {
  int parent = -1;       // the folder that holds the final component (the root for "")
  Fd walked;             // parent when it is a folder below the root, opened by the walk
  bool isRoot = false;   // the path names the root itself
  bool exists = false;   // the final component is there
  std::string dosName;   // final component
  std::string hostName;  // its host spelling ("" when missing)
  std::string below;     // its host path below the root ("/DOC/README.TXT"; "" for the root)
  struct stat st {};
  bool isDirectory() const { return exists && S_ISDIR(st.st_mode); }
};

// The root folder opened once and kept while the root path still names it: the
// same folder (device and inode) with the same owner and permissions, so that each
// call costs one stat of the path rather than an open and a close.
struct HostFolderDrive::OpenRoot {
  Fd fd;
  struct stat st {};
};

HostFolderDrive::HostFolderDrive(std::filesystem::path root, bool removable)
    : root_(std::move(root)),
      removable_(removable),
      names_(std::make_unique<NameCache>()),
      openRoot_(std::make_unique<OpenRoot>()) {
  char probe[64];
  if (lgetxattr(root_.c_str(), kAttributeName, probe, sizeof probe) < 0 &&
      (errno == ENOTSUP || errno == EOPNOTSUPP)) {
    xattrs_ = false;
  }
}

HostFolderDrive::~HostFolderDrive() = default;

uint16_t HostFolderDrive::fail(uint16_t error, const std::string& why) {
  diagnostic_ = why;
  return error;
}

uint16_t HostFolderDrive::ready() {
  struct stat st {};
  if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail(kNotReady, "the folder " + root_.string() + " is not there");
  }
  return 0;
}

namespace {

// The error of a path walk that the path's own names decide, before any host call:
// a folder component that is no DOS name is never found, nor is a lone final one.
// finalIsName: whether the last component is a DOS name (the walk then decides).
uint16_t nameError(std::vector<std::string>& parts, uint16_t badFinal, bool& finalIsName) {
  finalIsName = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    for (char& c : parts[i]) c = upperDosChar(c);
    bool last = i + 1 == parts.size();
    if (isDosName(parts[i])) continue;
    if (!last) return kPathNotFound;
    if (parts.size() == 1) return badFinal;
    finalIsName = false;
  }
  return 0;
}

}  // namespace

// The root's descriptor and its status now; -1 when the root cannot be opened.
int HostFolderDrive::rootDescriptor(struct stat& st) {
  OpenRoot& open = *openRoot_;
  if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    open.fd.reset();
    return -1;
  }
  const struct stat& kept = open.st;
  if (!open.fd || st.st_dev != kept.st_dev || st.st_ino != kept.st_ino ||
      st.st_mode != kept.st_mode || st.st_uid != kept.st_uid || st.st_gid != kept.st_gid) {
    open.fd = Fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!open.fd || fstat(open.fd.get(), &st) != 0) {
      open.fd.reset();
      return -1;
    }
    open.st = st;
  }
  return open.fd.get();
}

uint16_t HostFolderDrive::resolve(const std::string& path, Resolved& r, uint16_t badFinal,
                                  RootNow* root) {
  diagnostic_.clear();
  std::vector<std::string>& parts = parts_;
  splitDosPath(path, parts);
  bool finalIsName = true;
  if (uint16_t error = nameError(parts, badFinal, finalIsName)) return error;
  RootNow own;
  RootNow& now = root != nullptr ? *root : own;
  if (now.fd < 0) now.fd = rootDescriptor(now.st);
  if (now.fd < 0) return fail(kNotReady, "the folder " + root_.string() + " cannot be opened");
  int dir = now.fd;
  const struct stat& rootStat = now.st;
  if (parts.empty()) {
    r.isRoot = r.exists = true;
    r.st = rootStat;
    r.parent = dir;
    return 0;
  }
  Fd walked;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& dos = parts[i];
    bool last = i + 1 == parts.size();
    if (last && !finalIsName) return badFinal;
    HostName found;
    bool there = lookup(*names_, dir, i == 0 ? &rootStat : nullptr, dos, found);
    if (last) {
      r.dosName = dos;
      r.exists = there;
      r.hostName = there ? found.host : std::string();
      r.st = found.st;
      r.below += '/';
      r.below += there ? found.host : hostSpelling(dos);
      r.parent = dir;
      r.walked = std::move(walked);
      return 0;
    }
    if (!there || !S_ISDIR(found.st.st_mode)) return kPathNotFound;
    Fd next(openat(dir, found.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return kPathNotFound;
    walked = std::move(next);
    dir = walked.get();
    r.below += '/';
    r.below += found.host;
  }
  throw Fault("host folder path walk fell through");
}

// Put together only where a call needs it (most calls name the entry by its folder), in
// a buffer the drive keeps so that a call costs no allocation for it.
const std::string& HostFolderDrive::hostPathOf(const Resolved& r) {
  hostPath_.assign(root_.native());
  hostPath_ += r.below;
  return hostPath_;
}

uint16_t HostFolderDrive::entryOf(const Resolved& r, const std::string& hostPath, DirEntry& entry) {
  entry = DirEntry{};
  entry.name = r.dosName;
  std::optional<uint8_t> stored = readDosAttrib(hostPath);
  bool directory = S_ISDIR(r.st.st_mode);
  uint8_t defaults = defaultBits(directory, r.hostName);
  if (directory) {
    entry.attributes =
        static_cast<uint8_t>(attribute::kDirectory |
                             (stored ? *stored & (kStoredBits | attribute::kReadOnly) : defaults));
  } else {
    entry.attributes = stored ? *stored & kStoredBits : defaults;
    if (!(r.st.st_mode & S_IWUSR)) entry.attributes |= attribute::kReadOnly;
    entry.size = clampSize(r.st.st_size);
  }
  toDosDateTime(r.st.st_mtime, entry.date, entry.time);
  return 0;
}

// Keeps the hidden/system/archive bits (and a folder's read-only bit) in user.DOSATTRIB
// of the entry r names, through fd when the caller has it open (no walk of its path).
// fresh: the entry was made just now, so it has no such attribute yet.
uint16_t HostFolderDrive::storeDosBits(const Resolved& r, const std::string& hostName, int fd,
                                       bool directory, uint8_t bits, bool fresh) {
  uint8_t defaults = defaultBits(directory, hostName);
  const std::string* hostPath = fd < 0 ? &hostPathOf(r) : nullptr;
  bool present = !fresh && (fd < 0 ? readDosAttrib(*hostPath) : readDosAttrib(fd)).has_value();
  if (bits == defaults && !present) return 0;
  std::string value =
      formatDosAttrib(static_cast<uint8_t>(bits | (directory ? attribute::kDirectory : 0)));
  int stored = fd < 0 ? lsetxattr(hostPath->c_str(), kAttributeName, value.data(), value.size(), 0)
                      : fsetxattr(fd, kAttributeName, value.data(), value.size(), 0);
  if (stored == 0) return 0;
  int error = errno;
  if (error == ENOTSUP || error == EOPNOTSUPP) {
    if (bits == defaults) return 0;
    return fail(kAccessDenied, "cannot keep the DOS attributes of " + hostPathOf(r) +
                                   ": the host file system has no extended attributes");
  }
  return fail(kAccessDenied,
              "cannot keep the DOS attributes of " + hostPathOf(r) + ": " + std::strerror(error));
}

uint16_t HostFolderDrive::list(const std::string& directory, std::vector<DirEntry>& entries) {
  entries.clear();
  Resolved r;
  if (uint16_t error = resolve(directory, r, kPathNotFound)) return error;
  if (!r.isDirectory()) return kPathNotFound;
  int dir = r.parent;
  Fd opened;
  if (!r.isRoot) {
    opened =
        Fd(openat(r.parent, r.hostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) return fromErrno(errno, kPathNotFound);
    dir = opened.get();
  }
  // One buffer for the children's host paths: the folder's path and a name at a time;
  // one child record whose strings keep their room from one entry to the next.
  std::string& childPath = hostPath_;
  hostPathOf(r);
  childPath += '/';
  size_t folderLength = childPath.size();
  const std::map<std::string, std::string>& names =
      names_->namesOf(dir, r.isRoot, r.isRoot ? &r.st : nullptr);
  entries.reserve(names.size());
  Resolved child;
  for (auto& [dos, host] : names) {
    if (fstatat(dir, host.c_str(), &child.st, AT_SYMLINK_NOFOLLOW) != 0 || !visibleKind(child.st)) {
      continue;
    }
    child.exists = true;
    child.dosName = dos;
    child.hostName = host;
    childPath.resize(folderLength);
    childPath += host;
    DirEntry entry;
    entryOf(child, childPath, entry);
    entries.push_back(std::move(entry));
  }
  return 0;
}

uint16_t HostFolderDrive::stat(const std::string& path, DirEntry& entry) {
  Resolved r;
  if (uint16_t error = resolve(path, r, kFileNotFound)) return error;
  if (!r.exists) return kFileNotFound;
  if (r.isRoot) {
    entry = DirEntry{};
    entry.attributes = attribute::kDirectory;
    toDosDateTime(r.st.st_mtime, entry.date, entry.time);
    return 0;
  }
  return entryOf(r, hostPathOf(r), entry);
}

std::string HostFolderDrive::hostName(const std::string& path) {
  Resolved r;
  if (resolve(path, r, kFileNotFound) != 0 || !r.exists || r.isRoot) return std::string();
  return r.hostName;
}

uint16_t HostFolderDrive::open(const std::string& path, bool forWriting,
                               std::shared_ptr<FileData>& file) {
  Resolved r;
  if (uint16_t error = resolve(path, r, kFileNotFound)) return error;
  if (!r.exists) return kFileNotFound;
  if (r.isDirectory()) return kAccessDenied;
  if (forWriting && !(r.st.st_mode & S_IWUSR)) return kAccessDenied;
  Fd fd(openat(r.parent, r.hostName.c_str(),
               (forWriting ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fromErrno(errno, kFileNotFound);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kAccessDenied;
  file = std::make_shared<HostFile>(std::move(fd), forWriting);
  return 0;
}

uint16_t HostFolderDrive::create(const std::string& path, uint8_t attributes,
                                 std::shared_ptr<FileData>& file) {
  Resolved r;
  if (uint16_t error = resolve(path, r, kPathNotFound)) return error;
  if (r.isRoot || r.isDirectory()) return kAccessDenied;
  if (attributes & ~(attribute::kReadOnly | kStoredBits)) return kAccessDenied;
  // DOS marks every file it creates for backup.
  uint8_t bits = static_cast<uint8_t>((attributes & kStoredBits) | attribute::kArchive);
  if (bits != attribute::kArchive && !xattrs_) {
    return fail(kAccessDenied, "cannot create " + hostPathOf(r) +
                                   " hidden or system: the host file system has no extended "
                                   "attributes");
  }
  Fd fd;
  std::string hostName = r.exists ? r.hostName : hostSpelling(r.dosName);
  if (r.exists) {
    if (!(r.st.st_mode & S_IWUSR)) return kAccessDenied;
    fd = Fd(
        openat(r.parent, hostName.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  } else {
    fd = Fd(openat(r.parent, hostName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0666));
  }
  if (!fd) return fromErrno(errno, kPathNotFound);
  // An exclusive create made a plain file; an existing name may have been swapped since
  // it was looked at. The mode is needed only to take the write bits away.
  struct stat st {};
  bool readOnly = attributes & attribute::kReadOnly;
  if ((r.exists || readOnly) && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
    return kAccessDenied;
  }
  if (uint16_t error = storeDosBits(r, hostName, fd.get(), false, bits, !r.exists)) {
    if (!r.exists) unlinkat(r.parent, hostName.c_str(), 0);
    return error;
  }
  if (readOnly) fchmod(fd.get(), st.st_mode & 07555);
  file = std::make_shared<HostFile>(std::move(fd), true, true);
  return 0;
}

uint16_t HostFolderDrive::remove(const std::string& path) {
  Resolved r;
  if (uint16_t error = resolve(path, r, kFileNotFound)) return error;
  if (!r.exists) return kFileNotFound;
  if (r.isDirectory() || !(r.st.st_mode & S_IWUSR)) return kAccessDenied;
  if (unlinkat(r.parent, r.hostName.c_str(), 0) != 0) return fromErrno(errno, kFileNotFound);
  return 0;
}

uint16_t HostFolderDrive::rename(const std::string& from, const std::string& to) {
  // One look at the root for both paths: they are parts of the one call.
  RootNow root;
  Resolved source, target;
  if (uint16_t error = resolve(from, source, kFileNotFound, &root)) return error;
  if (!source.exists) return kFileNotFound;
  if (source.isRoot) return kAccessDenied;
  if (uint16_t error = resolve(to, target, kPathNotFound, &root)) return error;
  if (target.isRoot || target.exists) return kAccessDenied;
  // Never over a host entry DOS does not see (a link, a pipe): it stays as it is.
  std::string targetName = hostSpelling(target.dosName);
  if (renameat2(source.parent, source.hostName.c_str(), target.parent, targetName.c_str(),
                RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return fromErrno(errno, kFileNotFound);
  // A host file system without that kind of rename: look first.
  struct stat st {};
  if (fstatat(target.parent, targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return kAccessDenied;
  if (renameat(source.parent, source.hostName.c_str(), target.parent, targetName.c_str()) != 0) {
    return fromErrno(errno, kFileNotFound);
  }
  return 0;
}

uint16_t HostFolderDrive::makeDirectory(const std::string& path) {
  Resolved r;
  if (uint16_t error = resolve(path, r, kPathNotFound)) return error;
  if (r.isRoot || r.exists) return kAccessDenied;
  if (mkdirat(r.parent, hostSpelling(r.dosName).c_str(), 0777) != 0) {
    return fromErrno(errno, kPathNotFound);
  }
  return 0;
}

uint16_t HostFolderDrive::removeDirectory(const std::string& path) {
  Resolved r;
  if (uint16_t error = resolve(path, r, kPathNotFound)) return error;
  if (r.isRoot) return kAccessDenied;
  if (!r.isDirectory()) return kPathNotFound;
  // A folder that holds host files DOS cannot see is not empty: they stay.
  if (unlinkat(r.parent, r.hostName.c_str(), AT_REMOVEDIR) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) {
      return fail(kAccessDenied, hostPathOf(r) + " is not empty");
    }
    return fromErrno(errno, kPathNotFound);
  }
  return 0;
}

uint16_t HostFolderDrive::setAttributes(const std::string& path, uint8_t attributes) {
  Resolved r;
  if (uint16_t error = resolve(path, r, kFileNotFound)) return error;
  if (!r.exists) return kFileNotFound;
  if (r.isRoot) return kAccessDenied;
  bool directory = r.isDirectory();
  uint8_t allowed = attribute::kReadOnly | kStoredBits | (directory ? attribute::kDirectory : 0);
  if (attributes & ~allowed) return kAccessDenied;
  if (directory) {
    return storeDosBits(r, r.hostName, -1, true,
                        static_cast<uint8_t>(attributes & (kStoredBits | attribute::kReadOnly)));
  }
  mode_t mode = r.st.st_mode & 07777;
  // Extended attributes of a file can only be changed while it is writable.
  bool lend = !(mode & S_IWUSR);
  if (lend && fchmodat(r.parent, r.hostName.c_str(), mode | S_IWUSR, 0) != 0) {
    return fromErrno(errno, kAccessDenied);
  }
  uint16_t error = storeDosBits(r, r.hostName, -1, false, attributes & kStoredBits);
  mode_t wanted = (attributes & attribute::kReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  if (error) wanted = mode;
  if ((lend || wanted != mode) && fchmodat(r.parent, r.hostName.c_str(), wanted, 0) != 0) {
    return error ? error : fromErrno(errno, kAccessDenied);
  }
  return error;
}

uint16_t HostFolderDrive::space(Space& space) {
  struct statvfs vfs {};
  if (statvfs(root_.c_str(), &vfs) != 0) return fail(kNotReady, "cannot ask " + root_.string());
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  uint64_t total = static_cast<uint64_t>(vfs.f_blocks) * unit;
  uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * unit;
  uint16_t sectors = 1;
  while (sectors < 64 && total / (512u * sectors) > 65535)
    sectors = static_cast<uint16_t>(sectors * 2);
  uint64_t cluster = 512u * sectors;
  uint64_t totalClusters = std::min<uint64_t>(total / cluster, 65535);
  uint64_t freeClusters = std::min<uint64_t>(free / cluster, totalClusters);
  space.bytesPerSector = 512;
  space.sectorsPerCluster = sectors;
  space.totalClusters = static_cast<uint16_t>(totalClusters);
  space.freeClusters = static_cast<uint16_t>(freeClusters);
  return 0;
}

uint16_t HostFolderDrive::volumeLabel(std::string& label) {
  label.clear();
  Resolved r;
  if (uint16_t error = resolve("", r, kPathNotFound)) return error;
  Fd fd(openat(r.parent, kLabelFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return 0;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char text[64];
  ssize_t n = ::read(fd.get(), text, sizeof text);
  if (n <= 0) return 0;
  std::string line(text, static_cast<size_t>(n));
  line = line.substr(0, line.find_first_of("\r\n"));
  bool ok = false;
  label = normaliseLabel(line, ok);
  return 0;
}

uint16_t HostFolderDrive::setVolumeLabel(const std::string& label) {
  bool ok = false;
  std::string text = normaliseLabel(label, ok);
  if (!ok) return fail(kAccessDenied, "\"" + label + "\" is not a volume label");
  Resolved r;
  if (uint16_t error = resolve("", r, kPathNotFound)) return error;
  if (text.empty()) {
    if (unlinkat(r.parent, kLabelFile, 0) != 0 && errno != ENOENT) {
      return fromErrno(errno, kAccessDenied);
    }
    return 0;
  }
  Fd fd(openat(r.parent, kLabelFile,
               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd) return fromErrno(errno, kAccessDenied);
  text += "\n";
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return fail(kAccessDenied, "cannot write " + hostPathOf(r) + "/" + kLabelFile);
  }
  return 0;
}

}  // namespace machine
