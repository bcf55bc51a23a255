#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "frontend/console_texts.h"
#include "frontend/platform.h"
#include "frontend/run_converter.h"

int main(int argc, char** argv) {
  orvatrace::platform::prepareStandardStreams();
  // Each question must show before its answer is read, even through a pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::cout << std::unitbuf;
  try {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return orvatrace::runConverter(arguments, std::cin, std::cout);
  } catch (const std::bad_alloc&) {
    // Under a memory limit the buffers may not fit; the document is then
    // left without its closing tags, as after any other failure.
    std::cout << orvatrace::texts::kMemoryError;
    return orvatrace::kExitFailure;
  }
}
