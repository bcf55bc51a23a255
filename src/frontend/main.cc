#include <cstdio>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/console_texts.h"
#include "frontend/run_converter.h"
#include "platform/console.h"
#include "platform/console_input.h"
#include "platform/console_output.h"
#include "platform/files.h"

namespace {

int run(int argc, char** argv) {
  try {
    return orvatrace::runConverter(orvatrace::platform::commandLineArguments(argc, argv), std::cin,
                                   std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // The arguments did not fit in memory; no file is open yet.
    return orvatrace::reportMemoryError(std::cout, std::cerr);
  }
}

// Says why standard output could not be written, unless its reader has
// gone; the exit status tells that it failed.
void reportOutputFailure(const orvatrace::ConsoleOutput& output) {
  const std::error_code& error = output.error();
  if (!error || orvatrace::isReaderGone(error)) return;
  std::cerr << "orvatrace: writing standard output: " << orvatrace::platform::reasonText(error)
            << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  orvatrace::platform::prepareStandardStreams();
  // std::cin synced with the C library takes a failed read for the end of
  // the input; this reader tells the two apart. A Windows console is read
  // through its own functions instead, while `console` lives.
  orvatrace::ConsoleInput standardInput(stdin);
  std::streambuf* const originalInput = std::cin.rdbuf(&standardInput);
  // std::cout keeps no reason for a failed write; this writer keeps the
  // first. Standard output is descriptor 1, the C runtime's on Windows.
  orvatrace::ConsoleOutput standardOutput(1);
  std::streambuf* const originalOutput = std::cout.rdbuf(&standardOutput);
  int status;
  {
    // Gone before standardInput and standardOutput are: on going it hands
    // std::cin and std::cout back the buffers it took over, which must then
    // be restored in turn.
    const orvatrace::platform::Utf8Console console;
    // Each question must show before its answer is read, even through a pipe.
    std::cout << std::unitbuf;
    status = run(argc, argv);
    orvatrace::platform::holdOwnConsoleWindow(std::cout, orvatrace::texts::kCloseWindowPrompt);
  }
  reportOutputFailure(standardOutput);
  std::cout.rdbuf(originalOutput);
  std::cin.rdbuf(originalInput);
  // Standard output's reader has gone, whether the console's texts or the
  // document went there: the run has ended in order, its new document put
  // in place or discarded, and ends now as a GNU tool would, silently.
  if (status == orvatrace::kExitReaderGone || orvatrace::isReaderGone(standardOutput.error())) {
    return orvatrace::platform::endForGoneReader();
  }
  return status;
}
