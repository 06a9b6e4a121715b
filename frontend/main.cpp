// The launcher: boots the PC model and runs the programs in it.
#include <iostream>
#include <string>
#include <vector>

#include "frontend/launcher.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return frontend::runLauncher(arguments, std::cout, std::cerr);
}
