#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "frontend/console_texts.h"
#include "frontend/platform.h"
#include "frontend/run_converter.h"

namespace {

int run(int argc, char** argv) {
  try {
    return orvatrace::runConverter(orvatrace::platform::commandLineArguments(argc, argv), std::cin,
                                   std::cout);
  } catch (const std::bad_alloc&) {
    // Under a memory limit the buffers may not fit; the document is then
    // left without its closing tags, as after any other failure.
    std::cout << orvatrace::texts::kMemoryError;
    return orvatrace::kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvatrace::platform::prepareStandardStreams();
  const orvatrace::platform::Utf8Console console;
  // Each question must show before its answer is read, even through a pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::cout << std::unitbuf;
  const int status = run(argc, argv);
  orvatrace::platform::holdOwnConsoleWindow(std::cout, orvatrace::texts::kCloseWindowPrompt);
  return status;
}
