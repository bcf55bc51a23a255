#include "convert/path_spools.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "kml/kml_path_writer.h"
#include "text_spool.h"

namespace orvatrace {
namespace {

class PathSpoolsTest : public ::testing::Test {
 protected:
  std::array<TextSpool, 6> textSpools_;
  std::array<PathSpool, 3> spools_{PathSpool{&textSpools_[0], &textSpools_[1]},
                                   PathSpool{&textSpools_[2], &textSpools_[3]},
                                   PathSpool{&textSpools_[4], &textSpools_[5]}};
  PathSpools pool_{spools_};
};

// The free spool of the lowest index becomes current; one that holds points
// still to be copied is taken again only once they are copied.
TEST_F(PathSpoolsTest, SwapsToTheFirstFreeSpool) {
  std::size_t current = 0;
  ASSERT_TRUE(pool_.swap(current));
  EXPECT_EQ(current, 1u);
  ASSERT_TRUE(pool_.swap(current));
  EXPECT_EQ(current, 2u);
  pool_.release(1);
  ASSERT_TRUE(pool_.swap(current));
  EXPECT_EQ(current, 1u);
  pool_.release(0);
  pool_.release(2);
  ASSERT_TRUE(pool_.swap(current));
  EXPECT_EQ(current, 0u);
  EXPECT_EQ(pool_[current].whens, &textSpools_[0]);
}

// With every other spool waiting to be copied, a swap waits for a copy to
// end on another thread, or for the conversion to stop.
TEST_F(PathSpoolsTest, WaitsForACopyOrAStop) {
  std::size_t current = 0;
  ASSERT_TRUE(pool_.swap(current));
  ASSERT_TRUE(pool_.swap(current));
  std::thread copier([&] { pool_.release(0); });
  EXPECT_TRUE(pool_.swap(current));
  EXPECT_EQ(current, 0u);
  copier.join();

  std::thread stopper([&] { pool_.stop(); });
  EXPECT_FALSE(pool_.swap(current));
  stopper.join();
}

// A range of spooled points is copied as it is, or, for a path without a
// valid time, its track coordinates become a LineString's; from a spool that
// keeps its bytes in memory (and lends them) as from one that is read.
TEST(CopySpooledTest, CopiesARangeAndTurnsTrackCoordinatesIntoLineOnes) {
  const std::string text =
      "xx    <gx:coord>1.5 2.5 3</gx:coord>\n    <gx:coord>4 5 6</gx:coord>\nyy";
  TextSpool readSpool;
  readSpool.append(text);
  MemorySpool lendingSpool(text.size());
  lendingSpool.append(text);
  for (Spool* spool : {static_cast<Spool*>(&readSpool), static_cast<Spool*>(&lendingSpool)}) {
    SpoolCopyBuffer buffer;
    std::string copied;
    const auto put = [&](std::string_view bytes) {
      copied += bytes;
      return true;
    };
    KmlPathWriter::TrackAsLine* const asIs = nullptr;
    ASSERT_TRUE(copySpooled(*spool, 2, text.size() - 2, asIs, buffer, put));
    EXPECT_EQ(copied, text.substr(2, text.size() - 4));
    copied.clear();
    KmlPathWriter::TrackAsLine asLine;
    ASSERT_TRUE(copySpooled(*spool, 2, text.size() - 2, &asLine, buffer, put));
    EXPECT_EQ(copied, "    1.5,2.5,3\n    4,5,6\n");
    EXPECT_FALSE(copySpooled(*spool, 2, 5, asIs, buffer, [](std::string_view) { return false; }));
  }
  // A range beyond what was written is not there to copy.
  SpoolCopyBuffer buffer;
  for (Spool* spool : {static_cast<Spool*>(&readSpool), static_cast<Spool*>(&lendingSpool)}) {
    EXPECT_FALSE(copySpooled(*spool, 2, text.size() + 10,
                             static_cast<KmlPathWriter::TrackAsLine*>(nullptr), buffer,
                             [](std::string_view) { return true; }));
  }
}

// A closed path's points are copied whens first, then coordinates, each
// from its own range; a path without a valid time has no whens, and its
// track coordinates become a LineString's.
TEST(CopySpooledPointsTest, CopiesTheWhensAndThenTheCoordinates) {
  const std::string whens = "..<when>a</when>\n<when>b</when>\n..";
  const std::string coords = "..<gx:coord>1 2 3</gx:coord>\n<gx:coord>4 5 6</gx:coord>\n..";
  TextSpool whensSpool, coordsSpool;
  whensSpool.append(whens);
  coordsSpool.append(coords);
  const PathSpool spool{&whensSpool, &coordsSpool};
  SpoolCopyBuffer buffer;
  std::string copied;
  const auto put = [&](std::string_view bytes) {
    copied += bytes;
    return true;
  };
  const SpooledPoints track{2, whens.size() - 2, 2, coords.size() - 2, false};
  ASSERT_TRUE(copySpooledPoints<KmlPathWriter::TrackAsLine>(spool, track, buffer, put));
  EXPECT_EQ(copied, whens.substr(2, whens.size() - 4) + coords.substr(2, coords.size() - 4));
  copied.clear();
  const SpooledPoints line{0, 0, 2, coords.size() - 2, true};
  ASSERT_TRUE(copySpooledPoints<KmlPathWriter::TrackAsLine>(spool, line, buffer, put));
  EXPECT_EQ(copied, "1,2,3\n4,5,6\n");

  // Whens that cannot be read stop the copy before the coordinates.
  copied.clear();
  const SpooledPoints beyond{2, whens.size() + 10, 2, coords.size() - 2, false};
  EXPECT_FALSE(copySpooledPoints<KmlPathWriter::TrackAsLine>(spool, beyond, buffer, put));
  EXPECT_EQ(copied.find("gx:coord"), std::string::npos);
}

}  // namespace
}  // namespace orvatrace
