// plain_copy LOG [COPY]: copies LOG to COPY, or only reads it, a mebibyte at
// a time with plain unbuffered reads and writes of the C runtime. Built for
// each platform, it shows what reading and writing alone cost a program
// there: the yardstick of the Windows program under Wine.
#include <cstdio>

namespace {

// Aligned, as the program aligns its reads: on some processors the
// system's copy to and from a buffer is several times slower otherwise.
alignas(64) char buffer[std::size_t{1} << 20];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: plain_copy LOG [COPY]\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = argc == 3 ? std::fopen(argv[2], "wb") : nullptr;
  if (in == nullptr || (argc == 3 && out == nullptr)) {
    std::perror("plain_copy");
    return 1;
  }
  std::setvbuf(in, nullptr, _IONBF, 0);
  if (out != nullptr) std::setvbuf(out, nullptr, _IONBF, 0);
  std::size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (out != nullptr && std::fwrite(buffer, 1, read, out) != read) break;
  }
  const bool failed = std::ferror(in) || (out != nullptr && (std::ferror(out) || std::fclose(out)));
  std::fclose(in);
  if (failed) std::perror("plain_copy");
  return failed ? 1 : 0;
}
