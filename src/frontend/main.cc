#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/platform.h"
#include "frontend/run_converter.h"

int main(int argc, char** argv) {
  orvatrace::platform::prepareStandardStreams();
  // Each question must show before its answer is read, even through a pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::cout << std::unitbuf;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return orvatrace::runConverter(arguments, std::cin, std::cout);
}
