#include "files/macro_menu.h"

#include "files/file_commands.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"

namespace zantu {

namespace {

constexpr uint16_t macroMenuItemCount = 3;
constexpr const char* macroMenuItems[macroMenuItemCount] = {
    " Play macro  (immediate) ",
    " Set macro     <Alt - 0> ",
    " chdir and Launch  (EXE) ",
};
constexpr BoxSpec macroMenuBox{15, 35, 30, 3, 0};

constexpr const char* notInstalledLine2 = "TOLVAK is not installed";
constexpr const char* notInstalledLine3 = "Unable to set macro";
constexpr const char* noChdirLine4 = "Unable to change to the file's directory";

// One call of the companion's interface; AX as it comes back.
uint16_t companion(uint16_t function, platform::Registers& regs) {
  regs.ax = companionCall;
  regs.bx = function;
  platform::interrupt(0x16, regs);
  return regs.ax;
}

void storeMacro(const common::Text& text) {
  common::Text& stored = program().macroMenu.macroText;
  if (&stored != &text) stored = text;
  platform::Registers regs{};
  regs.cx = stored.length();
  regs.ds = platform::dataSegment();
  regs.dx = platform::nearOffset(stored.chars());
  companion(companionStore, regs);
}

void playMacro() {
  platform::Registers regs{};
  companion(companionPlay, regs);
}

}  // namespace

bool companionInstalled() {
  platform::Registers regs{};
  return companion(companionPresence, regs) == companionPresent;
}

bool macroMenu(common::Text& path) {
  if (!companionInstalled()) {
    setMessageLine(2, notInstalledLine2);
    setMessageLine(3, notInstalledLine3);
    setMessageLine(5, textLine(lineContinue));
    inverseMessageBox(-1);
    return false;
  }
  for (uint16_t k = 0; k < macroMenuItemCount; ++k) {
    menuItem(static_cast<uint16_t>(k + 1)).assign(macroMenuItems[k]);
  }
  boxSpec() = macroMenuBox;
  int16_t key = menuPlain;
  int16_t item = runMenu(key);
  if (item == 0) return false;
  if (item == macroChdirLaunch) {
    uint16_t p = lastBackslash(path);
    common::Text directory;
    directory.assign(path.chars(), p);
    // The bare name only means the file in its own directory: when that cannot be
    // entered (the drive has gone, the directory was removed), say so and type
    // nothing rather than a name that starts the wrong program or none.
    uint16_t error = changeDirectory(directory);
    if (error != 0) {
      failureBox(errorText(error), noChdirLine4, false);
      return false;
    }
    common::Text name;
    name.assign(path.chars() + p, static_cast<uint16_t>(path.length() - p));
    path = name;
  }
  storeMacro(path);
  if (item == macroStore) return false;
  playMacro();
  return true;
}

}  // namespace zantu
