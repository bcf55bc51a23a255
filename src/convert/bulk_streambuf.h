#ifndef ORVATRACE_CONVERT_BULK_STREAMBUF_H_
#define ORVATRACE_CONVERT_BULK_STREAMBUF_H_

#include <streambuf>

namespace orvatrace {

// A stream buffer whose writes all go through xsputn: overflow, when its
// put area is full or it has none, hands xsputn the one byte, so that each
// buffer of the conversion writes its bytes in one place.
class BulkStreambuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_BULK_STREAMBUF_H_
