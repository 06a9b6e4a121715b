// The ZANTU program record: all of the program's program-wide state, one member
// per part of the program. Start-up places it at offset 0 of the program's data
// segment (PSP + 189h), and every entry into the program makes that segment the
// current one, so the record moves with the program's image when it swaps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dos/file_io.h"
#include "files/browser.h"
#include "files/copy_move.h"
#include "files/file_commands.h"
#include "files/listing.h"
#include "files/macro_menu.h"
#include "notes/note_editor.h"
#include "notes/notes_file.h"
#include "platform/platform.h"
#include "resident/kernel_layout.h"
#include "resident/popup_session.h"
#include "resident/startup.h"
#include "resident/swap_kernel.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "tree/tree_model.h"
#include "tree/tree_panel.h"

namespace zantu {

struct ProgramData {
  FileIoState files;
  StartupState startup;
  ScreenState screen;
  InputState input;
  SessionState session;
  TreeState tree;
  TreePanelState treePanel;
  ListingState listing;
  BrowserState browser;
  FileCommandsState fileCommands;
  CopyMoveState copyMove;
  MacroMenuState macroMenu;
  NotesState notes;
  NoteEditorState noteEditor;
  ResidentState resident;
};

static_assert(sizeof(ProgramData) <= kernel_layout::dataBytes,
              "the program record must fit in the data segment below the stack");

// The record of the running copy (DS:0).
inline ProgramData& program() {
  return platform::nearRecord<ProgramData>(0);
}

}  // namespace zantu
