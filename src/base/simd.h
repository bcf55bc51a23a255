#ifndef ORVATRACE_BASE_SIMD_H_
#define ORVATRACE_BASE_SIMD_H_

// Defines ORVATRACE_HAVE_SSE2 where the SSE2 code is built: on every
// processor the compiler targets with SSE2 (all x86-64 ones, and the 32-bit
// Windows program, which checks for it before it runs), unless
// ORVATRACE_PORTABLE asks for the portable code, as the tests of that code
// do. Each user keeps both forms next to each other.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(ORVATRACE_PORTABLE)
#include <emmintrin.h>
#define ORVATRACE_HAVE_SSE2 1
#endif

#endif  // ORVATRACE_BASE_SIMD_H_
