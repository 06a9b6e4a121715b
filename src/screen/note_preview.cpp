// The note preview as the key reader sees it until notes are indexed: no file has a
// note yet, so the window only records that it was asked for.
#include "resident/program_data.h"
#include "screen/input.h"

namespace zantu {

void loadPreviewTitles() {
  NotePreviewState& preview = program().input.preview;
  ++preview.titleLoads;
  if (preview.titleSlot == 0) preview.titleSlot = 1;
}

void openPreviewWindow() {
  NotePreviewState& preview = program().input.preview;
  preview.windowOpen = -1;
  ++preview.opens;
}

void closePreviewWindow() {
  NotePreviewState& preview = program().input.preview;
  preview.windowOpen = 0;
  ++preview.closes;
}

}  // namespace zantu
