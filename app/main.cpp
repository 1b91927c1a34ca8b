// The `corvane` program.
#include <iostream>

#include "app/app.h"

// Runs Main on the arguments after the program name, returning its exit code.
int main(int argc, char **argv) {
  std::vector<std::string> Arguments(argv + 1, argv + argc);
  return corvane::app::Main(Arguments, std::cout, std::cerr);
}
