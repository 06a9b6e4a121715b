/*
 * Reads and writes a host file as 512-byte sectors, and lays out blank FAT volumes for such files.
 * The constructor opens the file once and fixes the sector count; sector calls check against that
 * count, move data at absolute offsets and answer with DOS error codes. For new volumes
 * fatGeometry picks a layout, blankFatImage fills the bytes from it and createBlankImage puts them
 * in a new file; these report trouble by throwing.
 */
#include "machine/drives/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "machine/drives/little_endian.h"

namespace machine {

ImageFile::ImageFile(std::filesystem::path path, bool writeProtected)
    : path_(std::move(path)), writeProtected_(writeProtected) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  // Only a refusal of write access leads to a second, read-only try; a missing file goes straight
  // to the throw. Once hostWritable_ is false, writeProtected() stays true whatever
  // setWriteProtected() is told.
  if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    hostWritable_ = false;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) {
    throw std::runtime_error("cannot open the image " + path_.string() + ": " +
                             std::strerror(errno));
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw std::runtime_error("the image " + path_.string() + " is not a regular file");
  }
  // A tail shorter than a sector is not counted: a file of 1300 bytes has 2 sectors, and its last
  // 276 bytes are out of reach.
  sectors_ = static_cast<uint32_t>(std::min<off_t>(st.st_size / 512, UINT32_MAX));
}

ImageFile::~ImageFile() {
  if (fd_ >= 0) ::close(fd_);
}

uint16_t ImageFile::readSector(uint32_t sector, uint8_t* buffer) {
  if (sector >= sectors_) return dos_error::kGeneralFailure;
  if (badSectors_.count(sector)) return dos_error::kSectorNotFound;
  // The cast comes before the multiplication because 32-bit arithmetic would wrap at sector
  // 8388608, 4 GB into the file.
  ssize_t n = pread(fd_, buffer, 512, static_cast<off_t>(sector) * 512);
  return n == 512 ? 0 : dos_error::kGeneralFailure;
}

uint16_t ImageFile::writeSector(uint32_t sector, const uint8_t* buffer) {
  // Protection is tested first, so a protected image answers error 19 even for a bad sector or one
  // past the end.
  if (writeProtected()) return dos_error::kWriteProtected;
  if (sector >= sectors_) return dos_error::kGeneralFailure;
  if (badSectors_.count(sector)) return dos_error::kSectorNotFound;
  ssize_t n = pwrite(fd_, buffer, 512, static_cast<off_t>(sector) * 512);
  return n == 512 ? 0 : dos_error::kGeneralFailure;
}

bool ImageFile::mediaChanged() {
  bool was = changed_;
  changed_ = false;
  return was;
}

uint32_t parseFloppySize(const std::string& text) {
  std::string t;
  for (char c : text) t += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (t.size() > 2 && t.substr(t.size() - 2) == "KB") t.pop_back();
  static const struct {
    const char* name;
    uint32_t kilobytes;
  } kSizes[] = {{"360", 360},   {"360K", 360},   {"720", 720},    {"720K", 720},
                {"1200", 1200}, {"1200K", 1200}, {"1.2M", 1200},  {"1.2", 1200},
                {"1440", 1440}, {"1440K", 1440}, {"1.44M", 1440}, {"1.44", 1440}};
  for (const auto& size : kSizes) {
    if (t == size.name) return size.kilobytes;
  }
  return 0;
}

FatGeometry fatGeometry(uint32_t kilobytes) {
  FatGeometry g;
  g.totalSectors = kilobytes * 2;
  switch (kilobytes) {
    case 360:
      g.sectorsPerCluster = 2, g.rootEntries = 112, g.sectorsPerFat = 2, g.media = 0xFD;
      g.sectorsPerTrack = 9;
      return g;
    case 720:
      g.sectorsPerCluster = 2, g.rootEntries = 112, g.sectorsPerFat = 3, g.media = 0xF9;
      g.sectorsPerTrack = 9;
      return g;
    case 1200:
      g.sectorsPerCluster = 1, g.rootEntries = 224, g.sectorsPerFat = 7, g.media = 0xF9;
      g.sectorsPerTrack = 15;
      return g;
    case 1440:
      g.sectorsPerCluster = 1, g.rootEntries = 224, g.sectorsPerFat = 9, g.media = 0xF0;
      g.sectorsPerTrack = 18;
      return g;
    default:
      break;
  }
  // The lower bound keeps the unsigned subtraction below from wrapping: 64 KB are 128 sectors, and
  // 1 reserved, 32 root and 2 FAT sectors still leave 93.
  if (kilobytes < 64 || kilobytes > 2096000) {
    throw std::invalid_argument("no FAT layout for " + std::to_string(kilobytes) + " KB");
  }
  g.media = 0xF8;
  g.rootEntries = 512;
  g.sectorsPerTrack = 63;
  g.heads = 16;
  uint32_t rootSectors = g.rootEntries * 32 / 512;
  g.fat16 = g.totalSectors >= 32680;  // FAT16 from 16 MB up, as DOS formats them
  for (g.sectorsPerCluster = 1; g.sectorsPerCluster <= 64; g.sectorsPerCluster *= 2) {
    uint32_t fat = 1, clusters = 0;
    // FAT size and cluster count depend on each other, so the loop starts with one FAT sector and
    // enlarges it to the need. With 2048 KB, 4061 clusters need 12 sectors; two FATs of 12 leave
    // 4039 clusters, which still need 12, and the loop ends. A larger FAT cannot raise the cluster
    // count, so the need does not grow again.
    while (true) {
      clusters = (g.totalSectors - g.reservedSectors - rootSectors - g.fatCount * fat) /
                 g.sectorsPerCluster;
      uint32_t bytes = g.fat16 ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
      uint32_t need = (bytes + 511) / 512;
      if (need <= fat) break;
      fat = need;
    }
    g.sectorsPerFat = static_cast<uint16_t>(fat);
    // Readers tell FAT12 from FAT16 by the cluster count, so a count at or over the limit moves on
    // to clusters twice as large.
    if (g.fat16 ? clusters < 65525 : clusters < 4085) return g;
  }
  throw std::invalid_argument("no FAT layout for " + std::to_string(kilobytes) + " KB");
}

std::vector<uint8_t> blankFatImage(uint32_t kilobytes) {
  FatGeometry g = fatGeometry(kilobytes);
  std::vector<uint8_t> image(static_cast<size_t>(g.totalSectors) * 512, 0);
  uint8_t* b = image.data();
  const uint8_t jump[] = {0xEB, 0x3C, 0x90};
  std::memcpy(b, jump, 3);
  std::memcpy(b + 3, "PCMODEL ", 8);
  put16(b + 0x0B, 512);
  b[0x0D] = static_cast<uint8_t>(g.sectorsPerCluster);
  put16(b + 0x0E, g.reservedSectors);
  b[0x10] = g.fatCount;
  put16(b + 0x11, g.rootEntries);
  // The 16-bit field holds up to 65535 sectors; from 32768 KB on it is 0 and the 32-bit field at
  // 20h has the count.
  put16(b + 0x13, g.totalSectors < 65536 ? g.totalSectors : 0);
  b[0x15] = g.media;
  put16(b + 0x16, g.sectorsPerFat);
  put16(b + 0x18, g.sectorsPerTrack);
  put16(b + 0x1A, g.heads);
  put32(b + 0x1C, 0);  // hidden sectors
  put32(b + 0x20, g.totalSectors < 65536 ? 0 : g.totalSectors);
  b[0x24] = g.media == 0xF8 ? 0x80 : 0x00;                              // BIOS drive number
  b[0x26] = 0x29;                                                       // extended boot signature
  put32(b + 0x27, static_cast<uint32_t>(time(nullptr)) * 2654435761u);  // serial number
  std::memcpy(b + 0x2B, "NO NAME    ", 11);
  std::memcpy(b + 0x36, g.fat16 ? "FAT16   " : "FAT12   ", 8);
  // Boot code: not a system disk, so hand over to the next boot device.
  b[0x3E] = 0xCD;
  b[0x3F] = 0x18;
  b[510] = 0x55;
  b[511] = 0xAA;
  // Entries 0 and 1 are reserved and fill 3 bytes in FAT12, 4 in FAT16. The other entries stay
  // zero, which marks their clusters free.
  for (unsigned copy = 0; copy < g.fatCount; ++copy) {
    uint8_t* fat = b + (g.reservedSectors + copy * g.sectorsPerFat) * 512;
    fat[0] = g.media;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
    if (g.fat16) fat[3] = 0xFF;
  }
  return image;
}

void createBlankImage(const std::filesystem::path& path, uint32_t kilobytes) {
  // Built first, so a size without a layout throws before a file exists.
  std::vector<uint8_t> image = blankFatImage(kilobytes);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw std::runtime_error("cannot create the image " + path.string() + ": " +
                             std::strerror(errno));
  }
  size_t done = 0;
  while (done < image.size()) {
    ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close and unlink can change errno, so the cause is kept for the message.
      int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw std::runtime_error("cannot write the image " + path.string() + ": " +
                               std::strerror(error));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    throw std::runtime_error("cannot write the image " + path.string() + ": " +
                             std::strerror(errno));
  }
}

}  // namespace machine
