// The launcher: boots the PC model and runs the programs in it.
#include <cstdio>

int main() {
  std::puts("zantu: the launcher is being built");
  return 0;
}
