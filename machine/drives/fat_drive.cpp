/*
 * Serves DOS file calls from a FAT12 or FAT16 volume on a device of 512-byte sectors. FatDrive
 * passes its calls to one FatVolume, and an open file is a FatFile over a FatFileState that
 * handles to the same entry share. A path call first mounts the medium if needed, then walks the
 * path through cached directories. FAT changes collect in memory until flushFat writes them to all
 * FAT copies, while data and directory sectors go to the device at once. After a device error in a
 * change, failed drops the memory state and the next call mounts again.
 */
#include "machine/drives/fat_drive.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/core/fault.h"
#include "machine/drives/host_folder_drive.h"
#include "machine/drives/little_endian.h"

namespace machine {

using namespace dos_error;

// Two entries share three bytes, so entry n starts at byte n * 3 / 2: an even one takes the low 12
// bits of the word there, an odd one the high 12. With bytes 6 to 8 holding 34h 12h 56h, entry 4
// is 234h and entry 5 is 561h.
uint16_t fat12Entry(const uint8_t* fat, uint32_t n) {
  uint32_t at = n * 3 / 2;
  uint16_t word = static_cast<uint16_t>(fat[at] | (fat[at + 1] << 8));
  return (n & 1) ? static_cast<uint16_t>(word >> 4) : static_cast<uint16_t>(word & 0xFFF);
}

// Keeps the four bits of the word that belong to the neighbouring entry. Setting entry 5 to FFFh
// in 34h 12h 56h gives 34h F2h FFh, and entry 4 still reads 234h.
void setFat12Entry(uint8_t* fat, uint32_t n, uint16_t value) {
  uint32_t at = n * 3 / 2;
  uint16_t word = static_cast<uint16_t>(fat[at] | (fat[at + 1] << 8));
  if (n & 1) {
    word = static_cast<uint16_t>((word & 0x000F) | ((value & 0xFFF) << 4));
  } else {
    word = static_cast<uint16_t>((word & 0xF000) | (value & 0xFFF));
  }
  fat[at] = static_cast<uint8_t>(word);
  fat[at + 1] = static_cast<uint8_t>(word >> 8);
}

namespace {

constexpr uint32_t kSector = 512;
constexpr uint8_t kDeleted = 0xE5;
// This attribute value contains the volume label bit, so a long-name piece must be ruled out
// before that bit is tested.
constexpr uint8_t kLongName = 0x0F;

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "NAME.EXT" from the 11 name bytes of an entry, gathered in place: every entry of
// every listing passes here.
std::string entryName(const uint8_t* e) {
  // Eight characters, a dot and three more fill it exactly; there is no closing zero, so the
  // length goes along to the string.
  char name[12];
  size_t length = 0, baseEnd = 8, extEnd = 11;
  while (baseEnd > 0 && e[baseEnd - 1] == ' ') --baseEnd;
  while (extEnd > 8 && e[extEnd - 1] == ' ') --extEnd;
  for (size_t i = 0; i < baseEnd; ++i) name[length++] = static_cast<char>(e[i]);
  // A stored 05h stands for a real first character E5h, which on the disk would mark the entry as
  // deleted.
  if (length > 0 && e[0] == 0x05) name[0] = static_cast<char>(kDeleted);
  if (extEnd > 8) name[length++] = '.';
  for (size_t i = 8; i < extEnd; ++i) name[length++] = static_cast<char>(e[i]);
  return std::string(name, length);
}

// A first byte of 0 also means that no used entry follows, so searches and listings stop there,
// while slot may take such an entry.
bool isFree(const uint8_t* e) {
  return e[0] == 0 || e[0] == kDeleted;
}
bool isDot(const uint8_t* e) {
  return e[0] == '.';
}
bool isLabel(const uint8_t* e) {
  return e[11] != kLongName && (e[11] & attribute::kVolumeLabel);
}
// A live file or directory entry (not free, not a long-name piece, not the label, not a dot).
bool isFileEntry(const uint8_t* e) {
  return !isFree(e) && e[11] != kLongName && !isLabel(e) && !isDot(e);
}

// Names a directory by its first cluster. The root lies outside the clusters and has only the
// flag, with cluster 0.
struct DirRef {
  bool root = true;
  uint16_t cluster = 0;
  bool operator==(const DirRef& o) const { return root == o.root && cluster == o.cluster; }
};

// A whole directory in memory with the sectors it came from.
struct DirData {
  DirRef ref;
  std::vector<uint32_t> sectors;
  std::vector<uint8_t> bytes;
  size_t entries = 0;
  uint8_t* entry(size_t i) { return bytes.data() + i * 32; }
  const uint8_t* entry(size_t i) const { return bytes.data() + i * 32; }
  // An entry has 32 bytes, 16 to a sector: entry 20 starts at byte 640, so it is in the second
  // sector at offset 128.
  uint32_t sectorOf(size_t i) const { return sectors[i * 32 / kSector]; }
  uint16_t offsetOf(size_t i) const { return static_cast<uint16_t>(i * 32 % kSector); }
};

DirEntry toDirEntry(const uint8_t* e) {
  DirEntry entry;
  entry.name = entryName(e);
  entry.attributes = e[11];
  entry.time = get16(e + 22);
  entry.date = get16(e + 24);
  // A directory is reported with size 0 whatever its entry holds.
  entry.size = (e[11] & attribute::kDirectory) ? 0 : get32(e + 28);
  return entry;
}

}  // namespace

// What an open file shares between its handles: where its entry is and what it holds.
struct FatFileState {
  // Sector and offset of the directory entry are the identity of an open file; openState searches
  // by them, and rename updates them when the entry moves.
  uint32_t entrySector = 0;
  uint16_t entryOffset = 0;
  // 0 while the file has no cluster, as after create or a cut to nothing.
  uint16_t firstCluster = 0;
  uint32_t size = 0;
  uint16_t date = 0, time = 0;
  uint8_t attributes = 0;
  // The volume's generation at opening. Once the medium has changed the two differ, and check
  // refuses the handle.
  uint64_t generation = 0;
  bool deleted = false;
  // Set when a program gives the file a date itself; later writes then keep that date instead of
  // stamping the clock's.
  bool dateSet = false;
};

// Holds the mounted volume and does all work on it. Between calls dirty_ is empty: a call that
// changes the FAT flushes it, undoes it or drops it through failed. Public calls go through
// prepare, directly or by way of resolve or check, before they use the geometry or the FAT.
class FatVolume {
 public:
  explicit FatVolume(std::shared_ptr<BlockDevice> device) : device_(std::move(device)) {
    if (!device_) throw Fault("FAT drive without a device");
    clock = [] { return static_cast<int64_t>(::time(nullptr)); };
  }

  std::function<int64_t()> clock;
  bool fat16() const { return fat16_; }
  uint32_t clusters() const { return clusters_; }

  // The medium was put back as it was when this volume was copied: the change its
  // device announces is that one, which the copy already knows.
  void mediumRestored() { device_->mediaChanged(); }

  // Rereads a changed medium, mounts one not read yet.
  uint16_t prepare() {
    // The device reports a change once, so it is turned into lasting state here. If mount then
    // fails, mounted_ stays false and the next call tries again; the raised generation_ cuts off
    // files opened on the old medium.
    if (device_->mediaChanged()) {
      mounted_ = false;
      ++generation_;
    }
    if (!mounted_) return mount();
    return 0;
  }

  // --- paths -------------------------------------------------------------

  struct Located {
    bool isRoot = false;
    DirData parent;                 // a copy to change and write back, when asked for
    const DirData* kept = nullptr;  // else the volume's kept one, until its next write
    std::string fcb;
    // Stays -1 when the directory was found but the last name is not in it.
    long index = -1;
    std::vector<uint16_t> ancestors;  // the subdirectories walked through, top down
    bool exists() const { return isRoot || index >= 0; }
    const DirData& directory() const { return kept != nullptr ? *kept : parent; }
    const uint8_t* entry() const { return directory().entry(static_cast<size_t>(index)); }
    // Needs exists() to be true, because without an entry the index is -1. The root has no entry
    // and is answered by its flag.
    bool isDirectory() const { return isRoot || (entry()[11] & attribute::kDirectory); }
  };

  // forChange: out.parent is a copy the caller may change; else out.kept looks at the
  // directory as kept, which saves the copy on the many calls that only read.
  uint16_t resolve(const std::string& path, Located& out, uint16_t badFinal,
                   bool forChange = true) {
    // Walks "DOC\LETTERS\A.TXT" by finding DOC in the root and LETTERS in DOC, noting their
    // clusters in ancestors, and then looks for A.TXT in LETTERS. badFinal is the error for an
    // ill-formed last name; trouble with an earlier component is path not found.
    if (uint16_t e = prepare()) return e;
    std::vector<std::string> parts = splitDosPath(path);
    DirRef dir;
    if (parts.empty()) {
      out.isRoot = true;
      return forChange ? loadDir(dir, out.parent) : cachedDir(dir, out.kept);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string name = upperAscii(parts[i]);
      bool last = i + 1 == parts.size();
      if (!isDosName(name)) return last ? badFinal : kPathNotFound;
      const DirData* data = nullptr;
      if (uint16_t e = cachedDir(dir, data)) return e;
      std::string fcb = dosNameToFcb(name);
      long index = find(*data, fcb);
      if (last) {
        if (forChange) {
          out.parent = *data;
        } else {
          out.kept = data;
        }
        // A missing last name is no error here: create and makeDirectory need its parent and its
        // 11-byte form. The other callers have to test exists().
        out.fcb = fcb;
        out.index = index;
        return 0;
      }
      if (index < 0) return kPathNotFound;
      const uint8_t* e = data->entry(static_cast<size_t>(index));
      uint16_t cluster = get16(e + 26);
      // A file in the middle of a path, or a directory entry without a usable cluster, cannot be
      // walked into.
      if (!(e[11] & attribute::kDirectory) || !validCluster(cluster)) return kPathNotFound;
      dir = DirRef{false, cluster};
      out.ancestors.push_back(cluster);
    }
    throw Fault("FAT path walk fell through");
  }

  // --- drive operations --------------------------------------------------

  uint16_t list(const std::string& directory, std::vector<DirEntry>& entries) {
    entries.clear();
    Located l;
    if (uint16_t e = resolve(directory, l, kPathNotFound, false)) return e;
    if (!l.exists() || !l.isDirectory()) return kPathNotFound;
    const DirData* data = l.kept;
    if (!l.isRoot) {
      // l.entry() points into another cached directory. It stays good while this one is loaded, as
      // inserting into a std::map does not move the other elements.
      if (uint16_t e = cachedDir(DirRef{false, get16(l.entry() + 26)}, data)) return e;
    }
    size_t live = 0;
    // Counts first, so that the vector gets its room in one allocation.
    for (size_t i = 0; i < data->entries && data->entry(i)[0] != 0; ++i) {
      if (isFileEntry(data->entry(i))) ++live;
    }
    entries.reserve(live);
    for (size_t i = 0; i < data->entries; ++i) {
      const uint8_t* e = data->entry(i);
      if (e[0] == 0) break;
      if (isFileEntry(e)) entries.push_back(toDirEntry(e));
    }
    return 0;
  }

  uint16_t stat(const std::string& path, DirEntry& entry) {
    Located l;
    if (uint16_t e = resolve(path, l, kFileNotFound, false)) return e;
    if (!l.exists()) return kFileNotFound;
    if (l.isRoot) {
      entry = DirEntry{};
      // The root has no entry of its own, so one is made up with just the directory bit.
      entry.attributes = attribute::kDirectory;
      return 0;
    }
    entry = toDirEntry(l.entry());
    return 0;
  }

  uint16_t open(const std::string& path, bool forWriting, std::shared_ptr<FatFileState>& state) {
    Located l;
    if (uint16_t e = resolve(path, l, kFileNotFound, false)) return e;
    if (!l.exists()) return kFileNotFound;
    if (l.isDirectory()) return kAccessDenied;
    if (forWriting && (l.entry()[11] & attribute::kReadOnly)) return kAccessDenied;
    // A file that is already open gets its existing state, so all handles see the same size and
    // clusters.
    state = stateFor(l.directory(), static_cast<size_t>(l.index));
    return 0;
  }

  uint16_t create(const std::string& path, uint8_t attributes,
                  std::shared_ptr<FatFileState>& state) {
    Located l;
    if (uint16_t e = resolve(path, l, kPathNotFound)) return e;
    if (l.isRoot) return kAccessDenied;
    constexpr uint8_t kFileBits =
        attribute::kReadOnly | attribute::kHidden | attribute::kSystem | attribute::kArchive;
    // Refuses the label and directory bits; those entries are made by setVolumeLabel and
    // makeDirectory.
    if (attributes & ~kFileBits) return kAccessDenied;
    uint8_t bits = static_cast<uint8_t>(attributes | attribute::kArchive);
    uint16_t date = 0, time = 0;
    toDosDateTime(clock(), date, time);
    if (l.exists()) {
      if (l.isDirectory() || (l.entry()[11] & attribute::kReadOnly)) return kAccessDenied;
      // Emptying works on the shared state, so handles already open on the file see it empty too.
      // The chain is read first, and a damaged one stops the call before anything is changed.
      std::shared_ptr<FatFileState> s = stateFor(l.parent, static_cast<size_t>(l.index));
      std::vector<uint16_t> chain;
      if (uint16_t e = chainOf(s->firstCluster, chain)) return e;
      // The entry forgets the clusters before the FAT frees them.
      if (uint16_t e = writeEntry(*s, 0, 0, date, time, bits)) return failed(e);
      freeFrom(chain, 0);
      if (uint16_t e = flushFat()) return failed(e);
      s->firstCluster = 0, s->size = 0, s->date = date, s->time = time, s->attributes = bits;
      s->dateSet = false;
      state = s;
      return 0;
    }
    size_t index = 0;
    if (uint16_t e = slot(l.parent, index)) return e;
    // The new entry keeps first cluster 0 and size 0; the first write gives it clusters.
    uint8_t* e = l.parent.entry(index);
    std::memset(e, 0, 32);
    std::memcpy(e, l.fcb.data(), 11);
    e[11] = bits;
    put16(e + 22, time);
    put16(e + 24, date);
    if (uint16_t err = writeDirSector(l.parent, index)) return failed(err);
    state = stateFor(l.parent, index);
    return 0;
  }

  uint16_t remove(const std::string& path) {
    Located l;
    if (uint16_t e = resolve(path, l, kFileNotFound)) return e;
    if (!l.exists()) return kFileNotFound;
    if (l.isDirectory() || (l.entry()[11] & attribute::kReadOnly)) return kAccessDenied;
    std::vector<uint16_t> chain;
    if (uint16_t e = chainOf(get16(l.entry() + 26), chain)) return e;
    size_t index = static_cast<size_t>(l.index);
    // The entry goes before its clusters are freed. If the device fails in between, some clusters
    // stay taken, but no entry points at clusters that another file could get.
    l.parent.entry(index)[0] = kDeleted;
    if (uint16_t e = writeDirSector(l.parent, index)) return failed(e);
    freeFrom(chain, 0);
    if (uint16_t e = flushFat()) return failed(e);
    // Handles still open on the file get access denied from check from now on.
    if (auto s = openState(l.parent.sectorOf(index), l.parent.offsetOf(index))) s->deleted = true;
    return 0;
  }

  uint16_t rename(const std::string& from, const std::string& to) {
    Located src, dst;
    if (uint16_t e = resolve(from, src, kFileNotFound)) return e;
    if (!src.exists()) return kFileNotFound;
    if (src.isRoot) return kAccessDenied;
    if (uint16_t e = resolve(to, dst, kPathNotFound)) return e;
    if (dst.isRoot || dst.exists()) return kAccessDenied;
    size_t from_index = static_cast<size_t>(src.index);
    bool directory = src.isDirectory();
    uint16_t cluster = get16(src.entry() + 26);
    // Moving DOC to DOC\OLD\DOC would cut the directory off from the root. The walk to the target
    // passed DOC's own cluster, so it is found among the ancestors.
    if (directory &&
        std::find(dst.ancestors.begin(), dst.ancestors.end(), cluster) != dst.ancestors.end()) {
      return kAccessDenied;  // into itself
    }
    auto state = openState(src.parent.sectorOf(from_index), src.parent.offsetOf(from_index));
    // Within one directory just the 11 name bytes change. The entry stays in its place, so the
    // state of an open file needs no update.
    if (src.parent.ref == dst.parent.ref) {
      std::memcpy(dst.parent.entry(from_index), dst.fcb.data(), 11);
      if (uint16_t e = writeDirSector(dst.parent, from_index)) return failed(e);
      return 0;
    }
    size_t index = 0;
    if (uint16_t e = slot(dst.parent, index)) return e;
    // The entry is copied with its attributes, date, cluster and size, then renamed. It is written
    // at the new place before the old one is deleted, so a failure in between leaves two entries
    // rather than none.
    std::memcpy(dst.parent.entry(index), src.entry(), 32);
    std::memcpy(dst.parent.entry(index), dst.fcb.data(), 11);
    if (uint16_t e = writeDirSector(dst.parent, index)) return failed(e);
    src.parent.entry(from_index)[0] = kDeleted;
    if (uint16_t e = writeDirSector(src.parent, from_index)) return failed(e);
    if (directory && validCluster(cluster)) {
      DirData moved;
      if (uint16_t e = loadDir(DirRef{false, cluster}, moved)) return e;
      // A moved directory's second entry, "..", must point to the new parent; cluster 0 stands for
      // the root.
      if (moved.entries > 1 && std::memcmp(moved.entry(1), "..         ", 11) == 0) {
        put16(moved.entry(1) + 26, dst.parent.ref.root ? 0 : dst.parent.ref.cluster);
        if (uint16_t e = writeDirSector(moved, 1)) return failed(e);
      }
    }
    // The open file follows its entry; otherwise its next write would change the slot it has left.
    if (state) {
      state->entrySector = dst.parent.sectorOf(index);
      state->entryOffset = dst.parent.offsetOf(index);
    }
    return 0;
  }

  // Takes a cluster, writes it out as an empty directory and flushes the FAT before the parent
  // gets the entry, so the entry does not point at contents that are not there yet.
  uint16_t makeDirectory(const std::string& path) {
    Located l;
    if (uint16_t e = resolve(path, l, kPathNotFound)) return e;
    if (l.isRoot || l.exists()) return kAccessDenied;
    std::vector<uint16_t> chain;
    if (allocate(1, chain) == 0) return kAccessDenied;
    uint16_t date = 0, time = 0;
    toDosDateTime(clock(), date, time);
    uint8_t sector[kSector] = {};
    auto dot = [&](uint8_t* e, const char* name, uint16_t cluster) {
      std::memcpy(e, name, 11);
      e[11] = attribute::kDirectory;
      put16(e + 22, time);
      put16(e + 24, date);
      put16(e + 26, cluster);
    };
    dot(sector, ".          ", chain[0]);
    dot(sector + 32, "..         ", l.parent.ref.root ? 0 : l.parent.ref.cluster);
    uint32_t first = clusterSector(chain[0]);
    for (uint32_t i = 0; i < sectorsPerCluster_; ++i) {
      if (uint16_t e = writeSector(first + i, sector)) return failed(e);
      // The two dot entries, 64 bytes, belong in the first sector alone; the cluster's other
      // sectors are written as zeros, which end the directory.
      if (i == 0) std::memset(sector, 0, 64);
    }
    if (uint16_t e = flushFat()) return failed(e);
    size_t index = 0;
    if (uint16_t e = slot(l.parent, index)) {
      // No room in the parent: the cluster already written to the FAT is given back and the error
      // from slot is returned.
      freeFrom(chain, 0);
      if (uint16_t f = flushFat()) return failed(f);
      return e;
    }
    uint8_t* e = l.parent.entry(index);
    std::memset(e, 0, 32);
    std::memcpy(e, l.fcb.data(), 11);
    dot(e, l.fcb.c_str(), chain[0]);
    if (uint16_t err = writeDirSector(l.parent, index)) return failed(err);
    return 0;
  }

  uint16_t removeDirectory(const std::string& path) {
    Located l;
    if (uint16_t e = resolve(path, l, kPathNotFound)) return e;
    if (l.isRoot) return kAccessDenied;
    if (!l.exists() || !l.isDirectory()) return kPathNotFound;
    uint16_t cluster = get16(l.entry() + 26);
    std::vector<uint16_t> chain;
    if (uint16_t e = chainOf(cluster, chain)) return e;
    DirData data;
    if (uint16_t e = loadDir(DirRef{false, cluster}, data)) return e;
    for (size_t i = 0; i < data.entries; ++i) {
      const uint8_t* e = data.entry(i);
      if (e[0] == 0) break;
      // Files, subdirectories and a label keep a directory from being removed. Dot entries,
      // deleted entries and long-name pieces do not count.
      if (isFileEntry(e) || (!isFree(e) && isLabel(e))) return kAccessDenied;
    }
    size_t index = static_cast<size_t>(l.index);
    l.parent.entry(index)[0] = kDeleted;
    if (uint16_t e = writeDirSector(l.parent, index)) return failed(e);
    freeFrom(chain, 0);
    if (uint16_t e = flushFat()) return failed(e);
    return 0;
  }

  uint16_t setAttributes(const std::string& path, uint8_t attributes) {
    Located l;
    if (uint16_t e = resolve(path, l, kFileNotFound)) return e;
    if (!l.exists()) return kFileNotFound;
    if (l.isRoot) return kAccessDenied;
    bool directory = l.isDirectory();
    // The directory bit is accepted for a directory alone and is put back below when the caller
    // leaves it out, so a call cannot turn one kind into the other.
    uint8_t allowed = attribute::kReadOnly | attribute::kHidden | attribute::kSystem |
                      attribute::kArchive | (directory ? attribute::kDirectory : 0);
    if (attributes & ~allowed) return kAccessDenied;
    size_t index = static_cast<size_t>(l.index);
    uint8_t bits = static_cast<uint8_t>(attributes | (directory ? attribute::kDirectory : 0));
    l.parent.entry(index)[11] = bits;
    if (uint16_t e = writeDirSector(l.parent, index)) return failed(e);
    if (auto s = openState(l.parent.sectorOf(index), l.parent.offsetOf(index))) {
      // Without this the next write through an open handle would put the old attributes back into
      // the entry.
      s->attributes = bits;
    }
    return 0;
  }

  uint16_t space(Drive::Space& space) {
    if (uint16_t e = prepare()) return e;
    space.bytesPerSector = kSector;
    space.sectorsPerCluster = static_cast<uint16_t>(sectorsPerCluster_);
    space.totalClusters = static_cast<uint16_t>(std::min<uint32_t>(clusters_, 65535));
    // freeCount_ is counted at mount and kept up to date by set, so the FAT is not scanned here.
    space.freeClusters = static_cast<uint16_t>(std::min<uint32_t>(freeCount_, 65535));
    return 0;
  }

  uint16_t volumeLabel(std::string& label) {
    label.clear();
    if (uint16_t e = prepare()) return e;
    DirData root;
    if (uint16_t e = loadDir(DirRef{}, root)) return e;
    long index = findLabel(root);
    if (index >= 0) {
      label = trimRight(std::string(reinterpret_cast<const char*>(root.entry(index)), 11));
    }
    return 0;
  }

  uint16_t setVolumeLabel(const std::string& text) {
    bool ok = false;
    std::string label = normaliseLabel(text, ok);
    if (!ok) return kAccessDenied;
    if (uint16_t e = prepare()) return e;
    DirData root;
    if (uint16_t e = loadDir(DirRef{}, root)) return e;
    long found = findLabel(root);
    std::string padded = (label + std::string(11, ' ')).substr(0, 11);
    if (label.empty()) {
      if (found < 0) return 0;
      root.entry(found)[0] = kDeleted;
      if (uint16_t e = writeDirSector(root, static_cast<size_t>(found))) return failed(e);
    } else {
      // When no label was found this value is meaningless, and slot replaces it before use.
      size_t index = static_cast<size_t>(found);
      if (found < 0) {
        if (uint16_t e = slot(root, index)) return e;
      }
      uint16_t date = 0, time = 0;
      toDosDateTime(clock(), date, time);
      uint8_t* e = root.entry(index);
      std::memset(e, 0, 32);
      std::memcpy(e, padded.data(), 11);
      e[11] = attribute::kVolumeLabel;
      put16(e + 22, time);
      put16(e + 24, date);
      if (uint16_t err = writeDirSector(root, index)) return failed(err);
    }
    // The boot sector's copy follows the root entry.
    uint8_t boot[kSector];
    if (uint16_t e = device_->readSector(0, boot)) return failed(e);
    // A boot sector with 29h in byte 38 has a label field at byte 43. Without that mark the bytes
    // may be something else and are left alone.
    if (boot[38] == 0x29) {
      std::memcpy(boot + 43, label.empty() ? "NO NAME    " : padded.data(), 11);
      if (uint16_t e = writeSector(0, boot)) return failed(e);
    }
    return 0;
  }

  // --- file contents -----------------------------------------------------

  uint16_t check(const FatFileState& s) {
    // Must run before the comparison, as it is prepare that notices a new medium and raises
    // generation_.
    if (uint16_t e = prepare()) return e;
    if (s.generation != generation_) return kNotReady;  // the medium was changed under it
    if (s.deleted) return kAccessDenied;
    return 0;
  }

  // Stops at the end of the file, so a read starting there or beyond answers 0 with done 0. An
  // error after some bytes were read is held back: those bytes count as success, and a read that
  // starts at the bad place reports it.
  uint16_t read(FatFileState& s, uint32_t offset, uint8_t* out, uint32_t length, uint32_t& done) {
    done = 0;
    if (uint16_t e = check(s)) return e;
    if (offset >= s.size) return 0;
    length = std::min(length, s.size - offset);
    std::vector<uint16_t> chain;
    if (uint16_t e = chainOf(s.firstCluster, chain)) return e;
    uint8_t sector[kSector];
    while (done < length) {
      uint32_t pos = offset + done;
      uint32_t index = pos / kSector;
      if (index / sectorsPerCluster_ >= chain.size()) return done > 0 ? 0 : kGeneralFailure;
      // With two sectors to a cluster, position 1500 is in file sector 2, the first sector of the
      // chain's second cluster, at byte 476.
      uint32_t at = clusterSector(chain[index / sectorsPerCluster_]) + index % sectorsPerCluster_;
      if (uint16_t e = device_->readSector(at, sector)) return done > 0 ? 0 : e;
      uint32_t n = std::min(kSector - pos % kSector, length - done);
      std::memcpy(out + done, sector + pos % kSector, n);
      done += n;
    }
    return 0;
  }

  // Sends data first, then the FAT, then the directory entry, and updates the shared state last. A
  // device error on the way leaves the state with its old size and clusters, as failed makes the
  // next call reread the FAT.
  uint16_t write(FatFileState& s, uint32_t offset, const uint8_t* data, uint32_t length,
                 uint32_t& done) {
    done = 0;
    if (uint16_t e = check(s)) return e;
    if (length == 0) return 0;
    uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(offset) + length, UINT32_MAX);
    std::vector<uint16_t> chain;
    if (uint16_t e = chainOf(s.firstCluster, chain)) return e;
    size_t had = chain.size();
    uint64_t clusterBytes = static_cast<uint64_t>(sectorsPerCluster_) * kSector;
    // Rounds up to clusters: with 1024-byte clusters an end at 3000 needs 3.
    uint64_t need = (end + clusterBytes - 1) / clusterBytes;
    if (need > chain.size()) allocate(static_cast<uint32_t>(need - chain.size()), chain);
    // allocate may have found fewer clusters than asked for; the write is then cut to what the
    // chain can hold.
    uint64_t writeEnd = std::min<uint64_t>(end, chain.size() * clusterBytes);
    if (writeEnd <= offset) {  // not a byte fits: leave everything as it was
      freeFrom(chain, had);
      dirty_.clear();
      return 0;
    }
    // From the old end (a write past it fills the gap with zeros) to writeEnd.
    uint64_t from = std::min<uint64_t>(s.size, offset);
    uint8_t sector[kSector];
    for (uint64_t pos = from; pos < writeEnd;) {
      uint64_t index = pos / kSector;
      uint64_t start = index * kSector;
      uint64_t stop = std::min<uint64_t>(start + kSector, writeEnd);
      uint32_t at = clusterSector(chain[index / sectorsPerCluster_]) +
                    static_cast<uint32_t>(index % sectorsPerCluster_);
      // A sector covered in part is read first, so that the bytes around the written range
      // survive.
      if (pos != start || stop != start + kSector) {
        if (uint16_t e = device_->readSector(at, sector)) return failed(e);
      }
      // Up to gapEnd zeros go in, after it data. With size 100 and 50 bytes written at 700, the
      // first sector gets zeros from 100 on; the second gets zeros up to 699 and then the data at
      // its byte 188.
      uint64_t gapEnd = std::min<uint64_t>(stop, std::max<uint64_t>(pos, offset));
      std::memset(sector + (pos - start), 0, gapEnd - pos);
      if (stop > gapEnd) {
        std::memcpy(sector + (gapEnd - start), data + (gapEnd - offset), stop - gapEnd);
      }
      if (uint16_t e = writeSector(at, sector)) return failed(e);
      pos = stop;
    }
    if (uint16_t e = flushFat()) return failed(e);
    // Writing inside the file does not shorten it; cutting is the work of truncate.
    uint32_t size = static_cast<uint32_t>(std::max<uint64_t>(s.size, writeEnd));
    uint16_t date = s.date, time = s.time;
    if (!s.dateSet) toDosDateTime(clock(), date, time);
    uint8_t bits = static_cast<uint8_t>(s.attributes | attribute::kArchive);
    uint16_t first = chain.empty() ? 0 : chain[0];
    if (uint16_t e = writeEntry(s, first, size, date, time, bits)) return failed(e);
    s.firstCluster = first, s.size = size, s.date = date, s.time = time, s.attributes = bits;
    done = static_cast<uint32_t>(writeEnd - offset);
    return 0;
  }

  uint16_t truncate(FatFileState& s, uint32_t size) {
    if (uint16_t e = check(s)) return e;
    if (size > s.size) {
      // Longer: zeros, all or nothing.
      uint64_t clusterBytes = static_cast<uint64_t>(sectorsPerCluster_) * kSector;
      std::vector<uint16_t> chain;
      if (uint16_t e = chainOf(s.firstCluster, chain)) return e;
      uint64_t need = (static_cast<uint64_t>(size) + clusterBytes - 1) / clusterBytes;
      // Checked before the first piece is written, so a disk that is too full refuses the call
      // with the file unchanged.
      if (need > chain.size() + freeCount_) return kAccessDenied;
      uint32_t oldSize = s.size;
      std::vector<uint8_t> zeros(64 * 1024, 0);
      while (s.size < size) {
        uint32_t n = std::min<uint32_t>(size - s.size, static_cast<uint32_t>(zeros.size()));
        uint32_t done = 0;
        // Each write raises s.size by done, which moves the loop on in pieces of up to 64 KB.
        if (uint16_t e = write(s, s.size, zeros.data(), n, done)) return e;
        if (done < n) {
          truncate(s, oldSize);
          return kAccessDenied;
        }
      }
      return 0;
    }
    std::vector<uint16_t> chain;
    if (uint16_t e = chainOf(s.firstCluster, chain)) return e;
    uint64_t clusterBytes = static_cast<uint64_t>(sectorsPerCluster_) * kSector;
    // Clusters that stay, rounded up: of 1024-byte clusters a size of 1025 keeps 2, and a size of
    // 0 keeps none, so the first cluster becomes 0 as well.
    size_t keep = static_cast<size_t>((size + clusterBytes - 1) / clusterBytes);
    uint16_t date = s.date, time = s.time;
    if (!s.dateSet) toDosDateTime(clock(), date, time);
    uint8_t bits = static_cast<uint8_t>(s.attributes | attribute::kArchive);
    uint16_t first = keep == 0 ? 0 : s.firstCluster;
    // The entry gets the shorter size before the clusters are freed, for the same reason as in
    // remove.
    if (uint16_t e = writeEntry(s, first, size, date, time, bits)) return failed(e);
    freeFrom(chain, keep);
    if (uint16_t e = flushFat()) return failed(e);
    s.firstCluster = first, s.size = size, s.date = date, s.time = time, s.attributes = bits;
    return 0;
  }

  uint16_t setDateTime(FatFileState& s, uint16_t date, uint16_t time) {
    if (uint16_t e = check(s)) return e;
    if (uint16_t e = writeEntry(s, s.firstCluster, s.size, date, time, s.attributes)) {
      return failed(e);
    }
    s.date = date, s.time = time, s.dateSet = true;
    return 0;
  }

 private:
  // Reads the boot sector and the first FAT copy into local variables and hands them to the
  // members after all checks and reads have passed. A failed mount therefore leaves mounted_ false
  // and the old geometry in place.
  uint16_t mount() {
    dirCache_.clear();
    uint8_t b[kSector];
    if (uint16_t e = device_->readSector(0, b)) return e;
    uint32_t bytesPerSector = get16(b + 11);
    uint32_t spc = b[13];
    uint32_t reserved = get16(b + 14);
    uint32_t fats = b[16];
    uint32_t rootEntries = get16(b + 17);
    // The 16-bit sector count is 0 on larger volumes, which use the 32-bit field instead.
    uint32_t total = get16(b + 19) ? get16(b + 19) : get32(b + 32);
    uint32_t spf = get16(b + 22);
    bool powerOfTwo = spc != 0 && (spc & (spc - 1)) == 0;
    if (bytesPerSector != kSector || !powerOfTwo || reserved == 0 || fats == 0 || fats > 4 ||
        rootEntries == 0 || spf == 0 || total > device_->sectorCount()) {
      return kGeneralFailure;  // not a FAT volume we can read
    }
    uint32_t rootSectors = (rootEntries * 32 + kSector - 1) / kSector;
    uint32_t firstRoot = reserved + fats * spf;
    uint32_t firstData = firstRoot + rootSectors;
    if (firstData >= total) return kGeneralFailure;
    uint32_t clusters = (total - firstData) / spc;
    // The number of clusters alone decides the FAT type. A diskette with 2880 sectors, 1 reserved,
    // 2 FATs of 9 and 224 root entries has its data at sector 33, so 2847 clusters and FAT12.
    bool fat16 = clusters >= 4085;
    if (clusters == 0 || clusters >= 65525) return kGeneralFailure;
    // Entries 0 and 1 have no cluster, hence the 2. FAT12 needs one and a half bytes per entry,
    // rounded up: 2849 entries take 4274 bytes. The test below keeps get and set inside the table.
    uint32_t fatBytes = fat16 ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
    if (fatBytes > spf * kSector) return kGeneralFailure;
    std::vector<uint8_t> fat(spf * kSector);
    for (uint32_t i = 0; i < spf; ++i) {
      if (uint16_t e = device_->readSector(reserved + i, fat.data() + i * kSector)) return e;
    }
    sectorsPerCluster_ = spc;
    reserved_ = reserved;
    fatCount_ = fats;
    sectorsPerFat_ = spf;
    rootEntries_ = rootEntries;
    firstRoot_ = firstRoot;
    rootSectors_ = rootSectors;
    firstData_ = firstData;
    clusters_ = clusters;
    fat16_ = fat16;
    fat_ = std::move(fat);
    dirty_.clear();
    freeCount_ = 0;
    // get uses fat16_ and fat_, so the count can start only after both are set.
    for (uint32_t c = 2; c < clusters + 2; ++c) {
      if (get(c) == 0) ++freeCount_;
    }
    nextFree_ = 2;
    mounted_ = true;
    return 0;
  }

  // A device error in the middle of a change: forget what memory holds and
  // reread the medium next time.
  uint16_t failed(uint16_t error) {
    // generation_ is not raised, so open files remain usable after the remount.
    mounted_ = false;
    dirty_.clear();
    dirCache_.clear();
    return error;
  }

  bool validCluster(uint32_t c) const { return c >= 2 && c < clusters_ + 2; }
  // Clusters are numbered from 2: with data from sector 33 and one sector each, cluster 5 is at
  // sector 36.
  uint32_t clusterSector(uint16_t c) const { return firstData_ + (c - 2u) * sectorsPerCluster_; }
  uint16_t endOfChain() const { return fat16_ ? 0xFFFF : 0xFFF; }
  bool isEnd(uint16_t v) const { return v >= (fat16_ ? 0xFFF8 : 0xFF8); }

  uint16_t get(uint32_t n) const {
    return fat16_ ? get16(fat_.data() + n * 2) : fat12Entry(fat_.data(), n);
  }

  // The single place where FAT entries change. It drops cached directories on the cluster, notes
  // the sectors to flush and keeps freeCount_ in step; the change is in memory until flushFat.
  void set(uint32_t n, uint16_t value) {
    if (!validCluster(n)) throw Fault("FAT entry " + std::to_string(n) + " out of range");
    uint16_t old = get(n);
    forgetDirectoriesOn(n);
    if (fat16_) {
      put16(fat_.data() + n * 2, value);
      dirty_.insert(n * 2 / kSector);
    } else {
      setFat12Entry(fat_.data(), n, value);
      dirty_.insert(n * 3 / 2 / kSector);
      // A FAT12 entry can lie across two sectors: entry 341 takes bytes 511 and 512, so sectors 0
      // and 1 must both be written.
      dirty_.insert((n * 3 / 2 + 1) / kSector);
    }
    if (old == 0 && value != 0) --freeCount_;
    if (old != 0 && value == 0) ++freeCount_;
  }

  uint16_t flushFat() {
    for (uint32_t index : dirty_) {
      for (uint32_t copy = 0; copy < fatCount_; ++copy) {
        uint32_t at = reserved_ + copy * sectorsPerFat_ + index;
        // On an error the remaining sectors stay in dirty_; the callers then run failed, which
        // clears it.
        if (uint16_t e = writeSector(at, fat_.data() + index * kSector)) return e;
      }
    }
    dirty_.clear();
    return 0;
  }

  // The clusters of a chain; 31 when it leaves the volume or runs in a circle.
  uint16_t chainOf(uint16_t first, std::vector<uint16_t>& chain) const {
    chain.clear();
    uint32_t c = first;
    while (c != 0) {
      // A sound chain has at most clusters_ members, so a longer one must run in a circle.
      if (!validCluster(c) || chain.size() > clusters_) return kGeneralFailure;
      chain.push_back(static_cast<uint16_t>(c));
      uint16_t next = get(c);
      if (isEnd(next)) break;
      // A chain that leads into a free cluster is damaged. Without this test the loop would end as
      // if the chain were complete.
      if (next == 0) return kGeneralFailure;
      c = next;
    }
    return 0;
  }

  // Appends up to count free clusters to chain; answers how many it found.
  uint32_t allocate(uint32_t count, std::vector<uint16_t>& chain) {
    uint32_t got = 0;
    // Starts where the last search stopped and wraps round to 2, looking at each cluster at most
    // once.
    uint32_t c = validCluster(nextFree_) ? nextFree_ : 2;
    for (uint32_t scanned = 0; got < count && scanned < clusters_; ++scanned) {
      if (get(c) == 0) {
        set(c, endOfChain());
        // The new cluster is already marked as an end, and its predecessor now points to it. With
        // an empty chain there is no predecessor, and the caller has to store the first cluster in
        // the entry.
        if (!chain.empty()) set(chain.back(), static_cast<uint16_t>(c));
        chain.push_back(static_cast<uint16_t>(c));
        ++got;
      }
      c = c + 1 < clusters_ + 2 ? c + 1 : 2;
    }
    nextFree_ = c;
    return got;
  }

  // Frees chain[keep...] and ends the chain after keep clusters.
  void freeFrom(std::vector<uint16_t>& chain, size_t keep) {
    // Changes the FAT in memory; callers flush afterwards, or clear dirty_ when they merely undo
    // an allocation.
    for (size_t i = keep; i < chain.size(); ++i) set(chain[i], 0);
    if (keep > 0 && keep < chain.size()) set(chain[keep - 1], endOfChain());
    chain.resize(std::min(keep, chain.size()));
  }

  // A copy of a directory, for a caller that changes it and writes sectors of it back.
  uint16_t loadDir(DirRef ref, DirData& d) {
    const DirData* cached = nullptr;
    if (uint16_t e = cachedDir(ref, cached)) return e;
    d = *cached;
    return 0;
  }

  // Directories are read from the device once and kept: path walks and searches read
  // the same few directories over and over. A write to one of their sectors is copied
  // into them, a FAT change to one of their clusters drops them, and a failed write,
  // a new medium or a remount forgets them all.
  uint16_t cachedDir(DirRef ref, const DirData*& d) {
    // The pointer handed out is good until the directory is dropped from the cache, so it must not
    // be held across set or failed.
    uint32_t key = ref.root ? kRootKey : ref.cluster;
    auto found = dirCache_.find(key);
    if (found == dirCache_.end()) {
      DirData read;
      if (uint16_t e = readDir(ref, read)) return e;
      found = dirCache_.emplace(key, std::move(read)).first;
    }
    d = &found->second;
    return 0;
  }

  uint16_t readDir(DirRef ref, DirData& d) {
    d = DirData{};
    d.ref = ref;
    if (ref.root) {
      for (uint32_t i = 0; i < rootSectors_; ++i) d.sectors.push_back(firstRoot_ + i);
    } else {
      std::vector<uint16_t> chain;
      if (uint16_t e = chainOf(ref.cluster, chain)) return e;
      for (uint16_t c : chain) {
        for (uint32_t i = 0; i < sectorsPerCluster_; ++i) d.sectors.push_back(clusterSector(c) + i);
      }
    }
    d.bytes.resize(d.sectors.size() * kSector);
    for (size_t i = 0; i < d.sectors.size(); ++i) {
      if (uint16_t e = device_->readSector(d.sectors[i], d.bytes.data() + i * kSector)) return e;
    }
    // The root's count comes from the boot sector, as its last sector need not be filled with
    // entries.
    d.entries = ref.root ? rootEntries_ : d.bytes.size() / 32;
    return 0;
  }

  // Every write to the device goes through here, so that kept directories stay as the
  // device holds them.
  uint16_t writeSector(uint32_t sector, const uint8_t* data) {
    uint16_t error = device_->writeSector(sector, data);
    if (error != 0) {
      dirCache_.clear();
      return error;
    }
    // Runs after the device has accepted the sector, so the cache does not get ahead of it. A
    // sector that belongs to no cached directory matches nothing.
    for (auto& [key, kept] : dirCache_) {
      auto at = std::find(kept.sectors.begin(), kept.sectors.end(), sector);
      if (at != kept.sectors.end()) {
        std::memcpy(kept.bytes.data() + (at - kept.sectors.begin()) * kSector, data, kSector);
      }
    }
    return 0;
  }

  // A FAT entry of cluster n changes: a kept directory whose chain holds it may grow,
  // shrink or go.
  void forgetDirectoriesOn(uint32_t n) {
    if (!validCluster(n)) return;
    // Cached subdirectories hold whole clusters, so looking for the cluster's first sector is
    // enough. The root has no FAT chain and is left out.
    uint32_t first = clusterSector(static_cast<uint16_t>(n));
    std::erase_if(dirCache_, [&](const auto& entry) {
      const std::vector<uint32_t>& sectors = entry.second.sectors;
      return !entry.second.ref.root &&
             std::find(sectors.begin(), sectors.end(), first) != sectors.end();
    });
  }

  uint16_t writeDirSector(DirData& d, size_t index) {
    // Rounds down to the sector's start: entry 20 at byte 640 gives 512. The whole sector is
    // written from d, so d must hold the current state of its neighbours too.
    return writeSector(d.sectorOf(index), d.bytes.data() + index * 32 / kSector * kSector);
  }

  static long find(const DirData& d, const std::string& fcb) {
    for (size_t i = 0; i < d.entries; ++i) {
      const uint8_t* e = d.entry(i);
      if (e[0] == 0) break;
      // Skips labels, dot entries and long-name pieces, so a label with the same 11 bytes is not
      // taken for a file.
      if (isFileEntry(e) && std::memcmp(e, fcb.data(), 11) == 0) return static_cast<long>(i);
    }
    return -1;
  }

  static long findLabel(const DirData& d) {
    for (size_t i = 0; i < d.entries; ++i) {
      const uint8_t* e = d.entry(i);
      if (e[0] == 0) break;
      if (!isFree(e) && isLabel(e)) return static_cast<long>(i);
    }
    return -1;
  }

  // A free entry in d, growing a subdirectory by a cluster when it is full;
  // a full root (or disk) answers access denied, as DOS does.
  uint16_t slot(DirData& d, size_t& index) {
    for (size_t i = 0; i < d.entries; ++i) {
      if (isFree(d.entry(i))) {
        index = i;
        return 0;
      }
    }
    if (d.ref.root) return kAccessDenied;
    std::vector<uint16_t> chain;
    if (uint16_t e = chainOf(d.ref.cluster, chain)) return e;
    size_t had = chain.size();
    if (allocate(1, chain) == 0) return kAccessDenied;
    uint8_t zero[kSector] = {};
    // chain[had] is the cluster just added. It is zeroed before the FAT is flushed, so on the
    // device the longer directory does not show old data as entries.
    uint32_t first = clusterSector(chain[had]);
    for (uint32_t i = 0; i < sectorsPerCluster_; ++i) {
      if (uint16_t e = writeSector(first + i, zero)) return failed(e);
      d.sectors.push_back(first + i);
    }
    if (uint16_t e = flushFat()) return failed(e);
    // The first entry of the new cluster: a full directory with 16 entries hands out index 16.
    index = d.entries;
    d.bytes.resize(d.sectors.size() * kSector, 0);
    d.entries = d.bytes.size() / 32;
    return 0;
  }

  uint16_t writeEntry(const FatFileState& s, uint16_t first, uint32_t size, uint16_t date,
                      uint16_t time, uint8_t attributes) {
    uint8_t sector[kSector];
    // Rereads the sector, as other entries in it may have changed since the file was opened; name
    // and remaining fields stay. The caller updates the shared state once this has succeeded.
    if (uint16_t e = device_->readSector(s.entrySector, sector)) return e;
    uint8_t* e = sector + s.entryOffset;
    e[11] = attributes;
    put16(e + 22, time);
    put16(e + 24, date);
    put16(e + 26, first);
    put32(e + 28, size);
    return writeSector(s.entrySector, sector);
  }

  std::shared_ptr<FatFileState> openState(uint32_t sector, uint16_t offset) {
    std::shared_ptr<FatFileState> found;
    std::erase_if(open_, [](const std::weak_ptr<FatFileState>& w) { return w.expired(); });
    for (auto& weak : open_) {
      auto s = weak.lock();
      if (s && s->entrySector == sector && s->entryOffset == offset &&
          s->generation == generation_ && !s->deleted) {
        found = s;
      }
    }
    return found;
  }

  // Returns the state of a file that is already open, else builds one from the entry and registers
  // it, so that later opens find it.
  std::shared_ptr<FatFileState> stateFor(const DirData& d, size_t index) {
    if (auto s = openState(d.sectorOf(index), d.offsetOf(index))) return s;
    auto s = std::make_shared<FatFileState>();
    const uint8_t* e = d.entry(index);
    s->entrySector = d.sectorOf(index);
    s->entryOffset = d.offsetOf(index);
    s->firstCluster = get16(e + 26);
    s->size = get32(e + 28);
    s->time = get16(e + 22);
    s->date = get16(e + 24);
    s->attributes = e[11];
    s->generation = generation_;
    open_.push_back(s);
    return s;
  }

  std::shared_ptr<BlockDevice> device_;
  bool mounted_ = false;
  uint64_t generation_ = 0;
  uint32_t sectorsPerCluster_ = 1, reserved_ = 1, fatCount_ = 2, sectorsPerFat_ = 0;
  uint32_t rootEntries_ = 0, firstRoot_ = 0, rootSectors_ = 0, firstData_ = 0, clusters_ = 0;
  bool fat16_ = false;
  // The first FAT copy as read at mount, with all changes since. dirty_ holds the numbers of its
  // changed sectors, counted from the start of a FAT.
  std::vector<uint8_t> fat_;
  std::set<uint32_t> dirty_;
  uint32_t freeCount_ = 0;
  uint32_t nextFree_ = 2;
  // Weak, so that the volume does not keep closed files alive; expired ones are removed at the
  // next search.
  std::vector<std::weak_ptr<FatFileState>> open_;
  // Directories as read, by first cluster (the root under a key no cluster has).
  static constexpr uint32_t kRootKey = 0x10000;
  std::map<uint32_t, DirData> dirCache_;
};

namespace {

// One handle's view of an open file. Size, date and clusters are in the shared state; the
// permission to write belongs to the handle.
class FatFile : public FileData {
 public:
  FatFile(std::shared_ptr<FatVolume> volume, std::shared_ptr<FatFileState> state, bool writable)
      : volume_(std::move(volume)), state_(std::move(state)), writable_(writable) {}

  uint32_t size() const override { return state_->size; }
  uint16_t read(uint32_t offset, void* buffer, uint32_t length, uint32_t& done) override {
    return volume_->read(*state_, offset, static_cast<uint8_t*>(buffer), length, done);
  }
  uint16_t write(uint32_t offset, const void* data, uint32_t length, uint32_t& done) override {
    done = 0;
    if (!writable_) return kAccessDenied;
    return volume_->write(*state_, offset, static_cast<const uint8_t*>(data), length, done);
  }
  uint16_t truncate(uint32_t size) override {
    if (!writable_) return kAccessDenied;
    return volume_->truncate(*state_, size);
  }
  void dateTime(uint16_t& date, uint16_t& time) const override {
    date = state_->date;
    time = state_->time;
  }
  uint16_t setDateTime(uint16_t date, uint16_t time) override {
    return volume_->setDateTime(*state_, date, time);
  }
  uint16_t commit() override { return 0; }  // every write is already on the device

 private:
  std::shared_ptr<FatVolume> volume_;
  std::shared_ptr<FatFileState> state_;
  bool writable_;
};

}  // namespace

FatDrive::FatDrive(std::shared_ptr<BlockDevice> device, bool removable)
    : volume_(std::make_shared<FatVolume>(std::move(device))), removable_(removable) {}

// Defined here because FatVolume is complete in this file, which destroying the kept copy needs.
FatDrive::~FatDrive() = default;

void FatDrive::save() {
  // The copy has its own FAT, geometry and cached directories, but shares the device and the
  // states of open files with the volume. The device's contents are not saved here.
  kept_ = std::make_unique<FatVolume>(*volume_);
}

void FatDrive::restore() {
  if (!kept_) throw Fault("a FAT drive restored without a save");
  *volume_ = *kept_;
  // Without this the next prepare could take the device's announcement for a new medium and cut
  // off the open files.
  volume_->mediumRestored();
}

void FatDrive::setClock(std::function<int64_t()> now) {
  volume_->clock = std::move(now);
}
bool FatDrive::isFat16() const {
  return volume_->fat16();
}
uint32_t FatDrive::clusterCount() const {
  return volume_->clusters();
}

uint16_t FatDrive::ready() {
  return volume_->prepare();
}
uint16_t FatDrive::list(const std::string& directory, std::vector<DirEntry>& entries) {
  return volume_->list(directory, entries);
}
uint16_t FatDrive::stat(const std::string& path, DirEntry& entry) {
  return volume_->stat(path, entry);
}
uint16_t FatDrive::open(const std::string& path, bool forWriting, std::shared_ptr<FileData>& file) {
  std::shared_ptr<FatFileState> state;
  if (uint16_t e = volume_->open(path, forWriting, state)) return e;
  file = std::make_shared<FatFile>(volume_, state, forWriting);
  return 0;
}
uint16_t FatDrive::create(const std::string& path, uint8_t attributes,
                          std::shared_ptr<FileData>& file) {
  std::shared_ptr<FatFileState> state;
  if (uint16_t e = volume_->create(path, attributes, state)) return e;
  // Writable even when the new file has the read-only attribute, which open tests and this handle
  // does not.
  file = std::make_shared<FatFile>(volume_, state, true);
  return 0;
}
uint16_t FatDrive::remove(const std::string& path) {
  return volume_->remove(path);
}
uint16_t FatDrive::rename(const std::string& from, const std::string& to) {
  return volume_->rename(from, to);
}
uint16_t FatDrive::makeDirectory(const std::string& path) {
  return volume_->makeDirectory(path);
}
uint16_t FatDrive::removeDirectory(const std::string& path) {
  return volume_->removeDirectory(path);
}
uint16_t FatDrive::setAttributes(const std::string& path, uint8_t attributes) {
  return volume_->setAttributes(path, attributes);
}
uint16_t FatDrive::space(Space& space) {
  return volume_->space(space);
}
uint16_t FatDrive::volumeLabel(std::string& label) {
  return volume_->volumeLabel(label);
}
uint16_t FatDrive::setVolumeLabel(const std::string& label) {
  return volume_->setVolumeLabel(label);
}

}  // namespace machine
