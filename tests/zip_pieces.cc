// Writes a ZIP archive of one entry, doc.kml, whose text is a file's bytes
// (repeated, if asked), deflated in pieces on several threads as the
// program deflates a document: for the tests that have other programs read
// such archives. The entry is of any size, ZIP64 from its local header on,
// unless `small` promises it below 4 GiB; `zip64` also writes the central
// directory's ZIP64 records, needed or not.
//
// Usage: zip_pieces TEXT ARCHIVE PIECE_SIZE THREADS LEVEL REPEAT [small|zip64]

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zip/piece_deflater.h"
#include "zip/zip_archive_writer.h"

namespace {

using orvatrace::CompressedSink;
using orvatrace::PieceDeflater;
using orvatrace::ZipArchiveWriter;

// The pieces go into the archive in order, each in its turn; a piece that
// spills takes its turn early.
class InTurn : public CompressedSink {
 public:
  InTurn(ZipArchiveWriter& archive, std::mutex& mutex, std::condition_variable& passed,
         std::size_t& turn, std::size_t index)
      : archive_(archive), mutex_(mutex), passed_(passed), turn_(turn), index_(index) {}
  bool take(std::string_view bytes) override {
    await();
    return archive_.take(bytes);
  }
  void await() {
    std::unique_lock<std::mutex> lock(mutex_);
    passed_.wait(lock, [&] { return turn_ == index_; });
  }
  void pass() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++turn_;
    }
    passed_.notify_all();
  }

 private:
  ZipArchiveWriter& archive_;
  std::mutex& mutex_;
  std::condition_variable& passed_;
  std::size_t& turn_;
  std::size_t index_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view form = argc == 8 ? argv[7] : "";
  if ((argc != 7 && argc != 8) || (argc == 8 && form != "small" && form != "zip64")) {
    std::fprintf(stderr,
                 "usage: zip_pieces TEXT ARCHIVE PIECE_SIZE THREADS LEVEL REPEAT "
                 "[small|zip64]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::ofstream out(argv[2], std::ios::binary);
  const std::size_t pieceSize = std::strtoull(argv[3], nullptr, 10);
  const unsigned threadCount = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
  const int level = std::atoi(argv[5]);
  const std::size_t repeat = std::strtoull(argv[6], nullptr, 10);
  const auto size =
      form == "small" ? ZipArchiveWriter::EntrySize::Small : ZipArchiveWriter::EntrySize::Any;
  const auto zip64 =
      form == "zip64" ? ZipArchiveWriter::Zip64::Always : ZipArchiveWriter::Zip64::AsNeeded;

  ZipArchiveWriter archive(out, "doc.kml", size, zip64);
  const std::size_t total = text.size() * repeat;
  const std::size_t pieces = total == 0 ? 1 : (total + pieceSize - 1) / pieceSize;
  std::mutex mutex;
  std::condition_variable passed;
  std::size_t turn = 0;
  bool failed = false;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      PieceDeflater deflater(level, std::size_t{1} << 20);
      std::ostream pieceText(&deflater);
      for (std::size_t i = t; i < pieces; i += threadCount) {
        InTurn inTurn(archive, mutex, passed, turn, i);
        deflater.beginPiece(inTurn);
        for (std::size_t at = i * pieceSize; at < std::min(total, (i + 1) * pieceSize);) {
          const std::size_t offset = at % text.size();
          const std::size_t size =
              std::min<std::size_t>({text.size() - offset, (i + 1) * pieceSize - at, total - at});
          pieceText.write(text.data() + offset, static_cast<std::streamsize>(size));
          at += size;
        }
        const bool ended = deflater.endPiece(i + 1 == pieces ? PieceDeflater::End::Final
                                                             : PieceDeflater::End::Flush);
        inTurn.await();
        if (!ended || !archive.appendPiece(deflater)) failed = true;
        inTurn.pass();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (failed || !archive.finish()) {
    std::fprintf(stderr, "zip_pieces: writing %s failed\n", argv[2]);
    return 1;
  }
  return 0;
}
