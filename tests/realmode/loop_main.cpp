// The entry of KEYLOOP.COM, DOSLOOP.COM and DISKLOOP.COM from the real-mode start-up,
// one object each: LOOP_PROGRAM names the loop. DS = ES = SS = the PSP.
#include "machine/loops/loops.h"

extern "C" int rm_main() {
  loops::LOOP_PROGRAM();
  return 0;
}
