// A tree cache (TREEINFO.ZTC) of any bytes on a fixed drive: the tree is taken from
// it or scanned afresh, every entry's lines and path are found and drawn, and the
// current one is found.
#include <fuzzer/FuzzedDataProvider.h>

#include "files/browser.h"
#include "fuzz/program_keys.h"
#include "fuzz/resettable_pc.h"
#include "tree/tree_model.h"

namespace {

void setUp(fuzzsupport::ResettablePc& f) {
  f.folder("DOS");
  f.folder("GAMES/CHESS");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::ResettablePc& f = fuzzsupport::pcForInput(setUp);
  FuzzedDataProvider input(data, size);
  f.data().startup.tableSize = input.ConsumeIntegralInRange<uint16_t>(4, 60);
  fuzzsupport::feedKeys(f, input, 4);
  f.file(zantu::treeCacheName, input.ConsumeRemainingBytesAsString());

  zantu::loadTree();
  zantu::computeTreeLines();
  for (uint16_t i = 1; i <= zantu::treeEntryCount(); ++i) {
    zantu::treePath(i);
    zantu::drawTreeLine(i, static_cast<int16_t>(4 + (i - 1) % 16), i == 1);
  }
  zantu::findCurrentInTree();
  return 0;
}
