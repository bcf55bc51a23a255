#ifndef ORVATRACE_BASE_ASCII_H_
#define ORVATRACE_BASE_ASCII_H_

namespace orvatrace {

// Whether `c` is one of the ASCII digits 0 to 9, whatever the locale.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace orvatrace

#endif  // ORVATRACE_BASE_ASCII_H_
