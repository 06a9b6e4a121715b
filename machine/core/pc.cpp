/*
 * Assembles a PC from its options, and saves and restores its state. The constructor builds the
 * BIOS parts and devices on one shared machine, then DOS, and mounts the host folders and the
 * system folder. Diskettes and disk images are left to mountDisks(), which needs both DOS and the
 * diskette BIOS to exist. Bad drive options end the construction with an exception. snapshot()
 * collects the parts' states and restore() hands them back, with the mouse and EMS included only
 * when the PC has them.
 */
#include "machine/core/pc.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "machine/drives/fat_drive.h"
#include "machine/drives/host_folder_drive.h"
#include "machine/drives/image_file.h"

namespace machine {

namespace {

// The diskette drives, the FAT images and what the BIOS reports of them; bad options
// throw std::runtime_error with a message for the user.
void mountDisks(Pc& pc) {
  const PcOptions& options = pc.options;
  for (const auto& [letter, floppy] : options.floppies) {
    if (letter != 'A' && letter != 'B') {
      throw std::runtime_error(std::string("diskette drives are A: and B:, not ") + letter + ":");
    }
    // A letter may belong to only one of floppies, images and folders; the loop over the images
    // checks the remaining pair.
    if (options.images.count(letter) != 0 || options.folders.count(letter) != 0) {
      throw std::runtime_error(std::string("drive ") + letter + ": is given twice");
    }
    // The capacity comes from the option, else from the size of the image file, else it is 1440
    // KB. A missing image is created first, so its size can then be read like that of an existing
    // one.
    uint32_t kilobytes = floppy.driveKilobytes;
    if (!floppy.image.empty() && !std::filesystem::exists(floppy.image)) {
      createBlankImage(floppy.image, kilobytes != 0 ? kilobytes : 1440);
    }
    if (kilobytes == 0 && !floppy.image.empty()) {
      std::optional<DisketteSize> size =
          disketteSizeOfBytes(std::filesystem::file_size(floppy.image));
      if (size) kilobytes = static_cast<uint32_t>(*size);
    }
    std::optional<DisketteSize> driveSize =
        disketteSizeOfKilobytes(kilobytes != 0 ? kilobytes : 1440);
    if (!driveSize) {
      throw std::runtime_error("a diskette drive holds 360, 720, 1200 or 1440 KB, not " +
                               std::to_string(kilobytes));
    }
    int drive = letter - 'A';
    pc.diskettes->installDrive(drive, *driveSize);
    if (!floppy.image.empty()) pc.diskettes->insert(drive, floppy.image);
    if (options.writeProtected.count(letter) != 0) pc.diskettes->setWriteProtected(drive, true);
  }
  for (const PcOptions::BadTrack& bad : options.badTracks) {
    // Being in options.floppies also means the letter passed the A or B test above, so the drive
    // number below is 0 or 1.
    if (options.floppies.count(bad.letter) == 0) {
      throw std::runtime_error(std::string("a bad track needs a diskette drive; ") + bad.letter +
                               ": is none");
    }
    pc.diskettes->addBadTrack(bad.letter - 'A', bad.cylinder, bad.head);
  }
  for (const auto& [letter, image] : options.images) {
    if (options.folders.count(letter) != 0) {
      throw std::runtime_error(std::string("drive ") + letter + ": is given twice");
    }
    auto device = std::make_shared<ImageFile>(image, options.writeProtected.count(letter) != 0);
    // Only the image behind C: sets the BIOS's fixed disk size; images under other letters are
    // just mounted in DOS.
    if (letter == 'C') pc.diskettes->setFixedDiskSectors(device->sectorCount());
    auto drive = std::make_shared<FatDrive>(device, false);
    // A fixed disk is always there: one that does not read as FAT is a bad option, not a
    // drive that is not ready.
    if (drive->ready() != 0) {
      throw std::runtime_error(image + " does not hold a FAT file system");
    }
    pc.dos->mount(letter, drive);
  }
  if (options.images.count('C') == 0 && options.folders.count('C') != 0) {
    pc.diskettes->setFixedDiskSectors(81920);  // a folder as C: passes for a 40 MB disk
  }
  for (const auto& [letter, floppy] : options.floppies) {
    // The device gets the diskette BIOS and a drive number, 0 for A: and 1 for B:, rather than the
    // image file.
    auto device = std::make_shared<DisketteDevice>(pc.machine, letter - 'A', pc.diskettes.get());
    pc.dos->mount(letter, std::make_shared<FatDrive>(device, true));
  }
}

}  // namespace

// The machine member is declared first, so it is fully built before the parts below are given a
// reference to it.
Pc::Pc(const PcOptions& pcOptions) : options(pcOptions) {
  keyboard = std::make_unique<KeyboardBios>(machine);
  keyboard->setKeyCheckTakesInterrupts(options.keyCheckTakesInterrupts);
  timer = std::make_unique<TimerBios>(machine);
  video = std::make_unique<Video>(machine, parseAdapter(options.adapter));
  if (options.mouse) {
    mouse = std::make_unique<MouseDriver>(machine);
  } else {
    MouseDriver::removeVector(machine);
  }
  diskettes = std::make_unique<DisketteBios>(machine);
  diskettes->setMediaTypeFunctions(options.mediaTypeFunctions);
  if (options.emsKilobytes > 0) ems = std::make_unique<EmsManager>(machine, options.emsKilobytes);
  dos = std::make_unique<Dos>(machine);
  // A program in options.programs hides a utility of the same name. The lambda holds this, which
  // stays valid because a Pc can be neither copied nor moved.
  dos->setProgramFinder([this](const std::string& fileName) {
    const BuiltinProgram* program = findBuiltinProgram(options.programs, fileName);
    return program != nullptr ? program : findBuiltinProgram(utilityPrograms(), fileName);
  });
  for (const auto& [letter, folder] : options.folders) {
    dos->mount(letter, std::make_shared<HostFolderDrive>(folder));
  }
  std::filesystem::path system = systemFolderPath(options);
  std::filesystem::create_directories(system);
  dos->mount('Z', std::make_shared<HostFolderDrive>(system));
  // A folder for C: is mounted by now, but an image for C: only inside mountDisks(), hence the
  // second test after it. With neither, the current drive stays as Dos set it.
  if (options.folders.count('C') != 0) dos->setCurrentDrive('C');
  mountDisks(*this);
  if (options.folders.count('C') == 0 && options.images.count('C') != 0) dos->setCurrentDrive('C');
}

Pc::~Pc() = default;

Pc::Snapshot Pc::snapshot() {
  // The values follow the order of Snapshot's members. The two empty braces stand for the mouse
  // and EMS, filled in below when present.
  Snapshot saved{machine.snapshot(), keyboard->state(), video->state(), {}, diskettes->state(), {},
                 dos->state()};
  if (mouse) saved.mouse = mouse->state();
  if (ems) saved.ems = ems->state();
  return saved;
}

void Pc::restore(const Snapshot& saved) {
  // Tested before anything changes, so a mismatch leaves this PC as it was. It also ensures that
  // the optionals dereferenced below hold a value.
  if (saved.mouse.has_value() != (mouse != nullptr) || saved.ems.has_value() != (ems != nullptr)) {
    throw Fault("a snapshot of another PC");
  }
  machine.restore(saved.machine);
  keyboard->restore(saved.keyboard);
  video->restore(saved.video);
  if (mouse) mouse->restore(*saved.mouse);
  diskettes->restore(saved.diskettes);
  if (ems) ems->restore(*saved.ems);
  dos->restore(saved.dos);
}

// A variable set to an empty string counts as unset. With only HOME=/home/user set, the result is
// /home/user/.local/state/zantu; with neither variable it is relative to the current directory.
std::string systemFolderPath(const PcOptions& options) {
  if (!options.systemFolder.empty()) return options.systemFolder;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state != '\0') return (std::filesystem::path(state) / "zantu").string();
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home != nullptr && *home != '\0' ? home : ".";
  return (base / ".local" / "state" / "zantu").string();
}

}  // namespace machine
