// TOLVAK.COM's entry from the real-mode start-up: DS = ES = SS = the PSP.
#include "companion/companion.h"

extern "C" int rm_main() {
  companion::start();
  return 0;
}
