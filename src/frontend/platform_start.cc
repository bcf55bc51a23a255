// The entry point of the 32-bit Windows program, ahead of the C runtime's.
//
// The rest of the program is built for SSE2, which the compiler may use
// anywhere: in main, in static initialisers, in the runtime's start-up as
// it runs them. On a processor without SSE2 any of that would crash, so the
// processor is checked here first. This file alone is built without SSE2,
// and it uses nothing but the processor and Windows itself: the C runtime
// is not started yet.
#include <cpuid.h>
#include <windows.h>

extern "C" int mainCRTStartup();

namespace {

constexpr char kNeedsSse2[] =
    "This program needs a processor with SSE2: a Pentium 4, an Athlon 64 or any later one.\r\n";

// CPUID leaf 1 says whether the processor has SSE2; a processor without
// CPUID (before the later 486s) has none.
bool hasSse2() {
  unsigned int eax, ebx, ecx, edx;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
}

}  // namespace

extern "C" int orvatraceStart() {
  if (!hasSse2()) {
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kNeedsSse2, sizeof kNeedsSse2 - 1, &written,
              nullptr);
    ExitProcess(1);
  }
  return mainCRTStartup();
}
