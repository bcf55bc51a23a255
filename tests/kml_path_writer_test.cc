#include "kml/kml_path_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "failing_streams.h"

namespace orvatrace {
namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://earth.google.com/kml/2.2\">\n"
    "  <Document>\n"
    "  <name>Trip</name>\n"
    "  <description>Two days by bike</description>\n"
    "  <Style id=\"linestyleid\">\n"
    "   <LineStyle>\n"
    "    <color>ff0000ff</color>\n"
    "    <width>4</width>\n"
    "   </LineStyle>\n"
    "   <PolyStyle>\n"
    "    <color>7f00ff00</color>\n"
    "   </PolyStyle>\n"
    "  </Style>\n";

// A Placemark's head up to its description, then `more`.
std::string placemarkOf(const std::string& labels, const std::string& more) {
  return "  <Placemark>\n   <name>LOG: " + labels +
         "</name>\n   <description>Path 1</description>\n" + more;
}

std::string pathHead(const std::string& labels, int number) {
  return "  <Placemark>\n"
         "   <name>LOG: " +
         labels +
         "</name>\n"
         "   <description>Path " +
         std::to_string(number) +
         "</description>\n"
         "   <styleUrl>#linestyleid</styleUrl>\n"
         "   <LineString>\n"
         "   <extrude>1</extrude>\n"
         "   <tessellate>1</tessellate>\n"
         "   <coordinates>\n";
}

const std::string kBetweenPaths =
    "   </coordinates>\n"
    "  </LineString>\n"
    " </Placemark>\n";
const std::string kLastPathEnd =
    "    </coordinates>\n"
    "   </LineString>\n"
    "  </Placemark>\n";
const std::string kDocumentEnd = " </Document>\n</kml>";

class KmlPathWriterTest : public ::testing::Test {
 protected:
  void writeHeadAndStyle() {
    writer_.writeHead();
    writer_.writeDocumentName("Trip");
    writer_.writeDocumentDescription("Two days by bike");
    writer_.beginStyle();
    writer_.writeLineColor("ff0000ff");
    writer_.writeLineWidth("4");
    writer_.beginPolyStyle();
    writer_.writePolyColor("7f00ff00");
    writer_.endStyle();
  }

  std::string finished() {
    EXPECT_TRUE(writer_.finish());
    return out_.str();
  }

  std::ostringstream out_;
  KmlPathWriter writer_{out_, "\n"};
};

TEST_F(KmlPathWriterTest, WritesTwoPaths) {
  writeHeadAndStyle();
  writer_.beginPath("20261222", "0316");
  writer_.writePoint("52.1234567", "13.1234567", "12345");
  writer_.writePoint("52.1234568", "13.1234568", "-150");
  writer_.beginPath("20261223", "0800");
  writer_.writePoint("52.2", "13.2", "199");
  writer_.writePoint("52.3", "13.3", "-99");
  EXPECT_EQ(finished(), kHead + pathHead("20261222 0316", 1) +
                            "    13.1234567,52.1234567,123\n"
                            "    13.1234568,52.1234568,-1\n" +
                            kBetweenPaths + pathHead("20261223 0800", 2) +
                            "    13.2,52.2,1\n"
                            "    13.3,52.3,0\n" +
                            kLastPathEnd + kDocumentEnd);
}

TEST_F(KmlPathWriterTest, EmptyLogClosesOnlyTheDocument) {
  writeHeadAndStyle();
  EXPECT_EQ(finished(), kHead + kDocumentEnd);
}

TEST_F(KmlPathWriterTest, PathsWithoutPointsAndWithTheSameLabels) {
  writeHeadAndStyle();
  writer_.beginPath("a", "b");
  writer_.beginPath("a", "b");
  EXPECT_EQ(finished(), kHead + pathHead("a b", 1) + kBetweenPaths + pathHead("a b", 2) +
                            kLastPathEnd + kDocumentEnd);
}

TEST_F(KmlPathWriterTest, WritesADocumentInPieces) {
  writeHeadAndStyle();
  writer_.beginPath("a", "b");
  writer_.writePoint("1", "2", "300");
  writer_.flush();
  // A piece written before the paths ahead of it are counted.
  std::ostringstream piece;
  KmlPathWriter middle(piece, "\n");
  KmlPathWriter::MarkOffsets marks = {7};  // left from an earlier piece
  marks.reserve(1);
  middle.leavePathNumbersOut(true, marks);
  middle.writePoint("3", "4", "500");
  middle.beginPath("c", "d");
  middle.writePoint("5", "6", "700");
  middle.flush();
  EXPECT_EQ(middle.pathCount(), 1u);
  EXPECT_TRUE(KmlPathWriter::writeNumbered(out_, piece.str(), marks, 2));
  KmlPathWriter last(out_, "\n");
  last.continueAfter(2);
  EXPECT_TRUE(last.pathOpen());
  last.writePoint("7", "8", "900");
  EXPECT_TRUE(last.finish());
  EXPECT_EQ(out_.str(), kHead + pathHead("a b", 1) + "    2,1,3\n    4,3,5\n" + kBetweenPaths +
                            pathHead("c d", 2) + "    6,5,7\n    8,7,9\n" + kLastPathEnd +
                            kDocumentEnd);
}

// The marks are found where the writer left them whichever way their text
// went to the stream: through the buffer, flushed between paths, or past
// the buffer with a label longer than it.
TEST(KmlPathWriterNumberTest, NumbersEachPathLeftOutInTurn) {
  const std::string longLabel(KmlPathWriter::kBufferSize + 5, 'b');
  const auto writePaths = [&](KmlPathWriter& writer) {
    writer.beginPath("a", "x");
    writer.writePoint("1", "2", "300");
    writer.flush();
    writer.beginPath(longLabel, "x");
    for (int i = 0; i < 1000; ++i) writer.writePoint("10.1234567", "20.1234567", "12345");
    writer.beginPath("c", longLabel);
    writer.beginPath("d", "x");
    writer.flush();
  };
  std::ostringstream piece;
  KmlPathWriter writer(piece, "\n");
  KmlPathWriter::MarkOffsets marks;
  marks.reserve(4);
  writer.leavePathNumbersOut(true, marks);
  writePaths(writer);
  EXPECT_EQ(marks.size(), 4u);
  std::ostringstream numbered;
  EXPECT_TRUE(KmlPathWriter::writeNumbered(numbered, piece.str(), marks, 9));
  std::ostringstream expected;
  KmlPathWriter direct(expected, "\n");
  direct.continueAfter(8);
  writePaths(direct);
  EXPECT_EQ(numbered.str(), expected.str());
  EXPECT_NE(numbered.str().find("Path 12</description>"), std::string::npos);
  for (std::size_t room : {std::size_t{0}, std::size_t{30}, piece.str().size()}) {
    FullDisk disk(room);
    std::ostream out(&disk);
    EXPECT_FALSE(KmlPathWriter::writeNumbered(out, piece.str(), marks, 9)) << room;
  }
}

// A writer ahead of its turn must not allocate: a path with no room left
// for its mark fails the writer, and its piece is then written in turn.
TEST(KmlPathWriterNumberTest, FailsAPathBeyondTheRoomForMarks) {
  std::ostringstream piece;
  KmlPathWriter writer(piece, "\n");
  KmlPathWriter::MarkOffsets marks;
  marks.reserve(2);
  const std::size_t room = marks.capacity();
  writer.leavePathNumbersOut(false, marks);
  for (std::size_t path = 0; path < room; ++path) writer.beginPath("a", "b");
  EXPECT_FALSE(writer.failed());
  writer.beginPath("a", "b");
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(marks.size(), room);
  EXPECT_EQ(marks.capacity(), room);
}

TEST(KmlPathWriterLineEndTest, WritesTheGivenLineEnd) {
  std::ostringstream out;
  KmlPathWriter writer(out, std::string("\r\n"));  // gone before the writer writes
  writer.writeDocumentName("n");
  writer.beginPath("a", "b");
  writer.writePoint("1", "2", "300");
  ASSERT_TRUE(writer.finish());
  std::string expected =
      "  <name>n</name>\n" + pathHead("a b", 1) + "    2,1,3\n" + kLastPathEnd + kDocumentEnd;
  for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
    expected.insert(at, 1, '\r');
  }
  EXPECT_EQ(out.str(), expected);
}

struct AltitudeCase {
  const char* raw;
  const char* written;
  const char* exact;  // as the timed forms write it
};

TEST(KmlPathWriterAltitudeTest, DividesByOneHundredTowardZero) {
  const AltitudeCase cases[] = {
      {"12345", "123", "123.45"},
      {"199", "1", "1.99"},
      {"-150", "-1", "-1.5"},
      {"-99", "0", "-0.99"},
      {"+99", "0", "0.99"},
      {"0", "0", "0"},
      {"-0", "0", "0"},
      {"5", "0", "0.05"},
      {"-5", "0", "-0.05"},
      {"+150", "1", "1.5"},
      {"100", "1", "1"},
      {"-100", "-1", "-1"},
      {"-00012345", "-123", "-123.45"},
      {"000", "0", "0"},
      {"1234", "12", "12.34"},
      {"-123456", "-1234", "-1234.56"},
      {"1234567", "12345", "12345.67"},
      {"2147483647", "21474836", "21474836.47"},
      {"12345678901", "123456789", "123456789.01"},
      {"-123456789012345678", "-1234567890123456", "-1234567890123456.78"},
      {"1234567890123456789", "12345678901234567", "12345678901234567.89"},
      {"-2147483648", "-21474836", "-21474836.48"},
      {"123456789012345678901234567890", "1234567890123456789012345678",
       "1234567890123456789012345678.9"},
      {"-10000000000000000000000", "-100000000000000000000", "-100000000000000000000"},
      {"10", "0", "0.1"},
      {"-1", "0", "-0.01"},
      {"1200", "12", "12"},
      {"1230", "12", "12.3"},
      {"1201", "12", "12.01"},
      {"-00", "0", "0"},
  };
  // Short coordinates take the general way, the usual ones the faster way.
  const std::pair<std::string, std::string> coordinates[] = {{"lat", "lon"},
                                                             {"52.1234567", "-3.1234567"}};
  for (const AltitudeCase& c : cases) {
    for (const auto& [latitude, longitude] : coordinates) {
      SCOPED_TRACE(std::string(c.raw) + " after " + latitude);
      std::ostringstream out;
      KmlPathWriter writer(out, "\n");
      writer.beginPath("a", "b");
      writer.writePoint(latitude, longitude, c.raw);
      writer.finish();
      EXPECT_EQ(out.str(), pathHead("a b", 1) + "    " + longitude + "," + latitude + "," +
                               c.written + "\n" + kLastPathEnd + kDocumentEnd);
      std::ostringstream exact;
      KmlPathWriter exactWriter(exact, "\n", DocumentForm{false, AltitudeMode::Unset, true});
      exactWriter.writePoint(latitude, longitude, c.raw);
      exactWriter.writeTrackPoint(latitude, longitude, c.raw);
      exactWriter.finish();
      EXPECT_EQ(exact.str(), "    " + longitude + "," + latitude + "," + c.exact + "\n" +
                                 "    <gx:coord>" + longitude + " " + latitude + " " + c.exact +
                                 "</gx:coord>\n" + kDocumentEnd);
    }
  }
}

// A point whose exact altitude is longer than its field ("34" is "0.34")
// must fit wherever the buffer's fill stands when it comes: points of 32
// bytes, then of 31, bring the fill to every place before the buffer's end.
TEST(KmlPathWriterAltitudeTest, ExactAltitudesFitAtEveryPlaceInTheBuffer) {
  const std::size_t pointsToFill = KmlPathWriter::kBufferSize / 31 + 2;
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    for (std::size_t phase = 0; phase < 31; ++phase) {
      SCOPED_TRACE(std::to_string(phase) + (lineEnd.size() == 2 ? " CR LF" : " LF"));
      std::ostringstream out;
      KmlPathWriter writer(out, lineEnd, DocumentForm{false, AltitudeMode::Unset, true});
      std::string expected;
      for (std::size_t i = 0; i < phase + pointsToFill; ++i) {
        const std::string latitude = i < phase ? "60.12345678" : "60.1234567";
        if (i % 2 == 0) {
          writer.writePoint(latitude, "24.1234567", "34");
          expected += "    24.1234567," + latitude + ",0.34" + lineEnd;
        } else {
          writer.writeTrackPoint(latitude, "24.1234567", "-5");
          expected += "    <gx:coord>24.1234567 " + latitude + " -0.05</gx:coord>" + lineEnd;
        }
      }
      ASSERT_TRUE(writer.finish());
      EXPECT_EQ(out.str(), expected + " </Document>" + lineEnd + "</kml>");
    }
  }
}

// The timed forms, element by element: the root in both namespaces, the
// TimeSpan between description and styleUrl, a gx:Track of extrude,
// tessellate, altitudeMode, every when, then every gx:coord.
TEST(KmlPathWriterTimedTest, WritesTracksAndTimeSpans) {
  std::ostringstream out;
  KmlPathWriter writer(out, "\n", DocumentForm{true, AltitudeMode::Absolute, true});
  writer.writeHead();
  writer.beginTrack("2026-06-14", "07:02:21", {"2026-06-14T07:02:21Z", "2026-06-14T07:02:22.5Z"});
  writer.writeWhen("2026-06-14T07:02:21Z");
  writer.writeWhen("2026-06-14T07:02:22.5Z");
  EXPECT_TRUE(writer.writeTrackPoint("60.1703070", "24.9386994", "1450"));
  EXPECT_FALSE(writer.writeTrackPoint("6<0", "24", "-5"));
  writer.beginPath("a", "b", {"2026-06-14T08:00:00Z", "2026-06-14T09:00:00Z"});
  writer.writePoint("60.1703070", "24.9386994", "1234");
  writer.beginTrack("c", "d", {"2026-06-14T10:00:00Z", "2026-06-14T10:00:00Z"});
  writer.writeWhen("2026-06-14T10:00:00Z");
  writer.writeTrackPoint("1", "2", "300");
  ASSERT_TRUE(writer.finish());
  const std::string track =
      "   <gx:Track>\n"
      "    <extrude>1</extrude>\n"
      "    <tessellate>1</tessellate>\n"
      "    <altitudeMode>absolute</altitudeMode>\n";
  const std::string trackEnd =
      "   </gx:Track>\n"
      "  </Placemark>\n";
  EXPECT_EQ(out.str(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
            "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
            "  <Document>\n"
            "  <Placemark>\n"
            "   <name>LOG: 2026-06-14 07:02:21</name>\n"
            "   <description>Path 1</description>\n"
            "   <TimeSpan><begin>2026-06-14T07:02:21Z</begin>"
            "<end>2026-06-14T07:02:22.5Z</end></TimeSpan>\n"
            "   <styleUrl>#linestyleid</styleUrl>\n" +
                track +
                "    <when>2026-06-14T07:02:21Z</when>\n"
                "    <when>2026-06-14T07:02:22.5Z</when>\n"
                "    <gx:coord>24.9386994 60.1703070 14.5</gx:coord>\n"
                "    <gx:coord>24 6&lt;0 -0.05</gx:coord>\n" +
                trackEnd +
                "  <Placemark>\n"
                "   <name>LOG: a b</name>\n"
                "   <description>Path 2</description>\n"
                "   <TimeSpan><begin>2026-06-14T08:00:00Z</begin>"
                "<end>2026-06-14T09:00:00Z</end></TimeSpan>\n"
                "   <styleUrl>#linestyleid</styleUrl>\n"
                "   <LineString>\n"
                "   <extrude>1</extrude>\n"
                "   <tessellate>1</tessellate>\n"
                "   <altitudeMode>absolute</altitudeMode>\n"
                "   <coordinates>\n"
                "    24.9386994,60.1703070,12.34\n" +
                kBetweenPaths +
                "  <Placemark>\n"
                "   <name>LOG: c d</name>\n"
                "   <description>Path 3</description>\n"
                "   <TimeSpan><begin>2026-06-14T10:00:00Z</begin>"
                "<end>2026-06-14T10:00:00Z</end></TimeSpan>\n"
                "   <styleUrl>#linestyleid</styleUrl>\n" +
                track +
                "    <when>2026-06-14T10:00:00Z</when>\n"
                "    <gx:coord>2 1 3</gx:coord>\n" +
                trackEnd + kDocumentEnd);
}

TEST(KmlPathWriterTimedTest, WritesEachAltitudeModeAfterTessellate) {
  const struct {
    AltitudeMode mode;
    std::string line;
  } cases[] = {
      {AltitudeMode::ClampToGround, "   <altitudeMode>clampToGround</altitudeMode>\n"},
      {AltitudeMode::RelativeToGround, "   <altitudeMode>relativeToGround</altitudeMode>\n"},
      {AltitudeMode::Absolute, "   <altitudeMode>absolute</altitudeMode>\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    KmlPathWriter writer(out, "\n", DocumentForm{false, c.mode, true});
    writer.writeHead();
    writer.beginPath("a", "b");
    writer.writePoint("1", "2", "1234");
    ASSERT_TRUE(writer.finish());
    std::string head = pathHead("a b", 1);
    head.insert(head.find("   <coordinates>"), c.line);
    EXPECT_EQ(out.str(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<kml xmlns=\"http://earth.google.com/kml/2.2\">\n"
              "  <Document>\n" +
                  head + "    2,1,12.34\n" + kLastPathEnd + kDocumentEnd);
  }
}

// A path closed at once has the form of the document's last; a writer that
// goes on after it has no path to close.
TEST(KmlPathWriterTimedTest, ClosesAPathAtOnce) {
  std::ostringstream out;
  KmlPathWriter writer(out, "\n", DocumentForm{true, AltitudeMode::Unset, true});
  writer.beginTrack("a", "b", {"t", "u"});
  writer.writeTrackPoint("1", "2", "300");
  writer.endPath();
  writer.beginPath("c", "d");
  writer.endPath();
  writer.flush();
  KmlPathWriter after(out, "\n", DocumentForm{true, AltitudeMode::Unset, true});
  after.continueAfter(2, false);
  ASSERT_TRUE(after.finish());
  EXPECT_EQ(out.str(),
            placemarkOf("a b", "   <TimeSpan><begin>t</begin><end>u</end></TimeSpan>\n") +
                "   <styleUrl>#linestyleid</styleUrl>\n"
                "   <gx:Track>\n"
                "    <extrude>1</extrude>\n"
                "    <tessellate>1</tessellate>\n"
                "    <gx:coord>2 1 3</gx:coord>\n"
                "   </gx:Track>\n"
                "  </Placemark>\n" +
                pathHead("c d", 2) + kLastPathEnd + kDocumentEnd);
}

struct TextCase {
  const char* name;
  std::string text;
  std::string written;
};

// Every text reaches the document as well-formed XML text in UTF-8.
TEST(KmlPathWriterTextTest, EscapesMarkupAndMakesValidXmlCharacters) {
  const TextCase cases[] = {
      {"plain", "A whole sentence, with spaces.", "A whole sentence, with spaces."},
      {"empty", "", ""},
      {"markup", "Tom & Jerry <b>\"it's\"</b>", "Tom &amp; Jerry &lt;b&gt;\"it's\"&lt;/b&gt;"},
      {"entity stays text", "&amp;", "&amp;amp;"},
      {"tab and delete stay", "a\tb\x7F", "a\tb\x7F"},
      {"control characters",
       std::string("a\x01"
                   "b\x1B[31mc\rd\0",
                   12),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD[31mc\xEF\xBF\xBD"
       "d\xEF\xBF\xBD"},
      {"valid UTF-8", "K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x9A\xB2 \xEF\xBF\xBD",
       "K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x9A\xB2 \xEF\xBF\xBD"},
      {"Windows-1252 bytes", "K\xF6ln \x80 \x93q\x94 \xA0",
       "K\xC3\xB6ln \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC2\xA0"},
      {"unassigned Windows-1252 bytes", "\x81\x8D\x8F\x90\x9D",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"non-characters", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong and surrogate forms", "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80",
       "\xC3\x80\xC2\xAF\xC3\xA0\xE2\x82\xAC\xC2\xAF\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"overlong four-byte forms", "\xF0\x80\x80\x80\xF0\x8F\xBF\xBF",
       "\xC3\xB0\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xC3\xB0\xEF\xBF\xBD\xC2\xBF\xC2\xBF"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC"},
      {"truncated sequence at the end", "a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},
      {"lead byte without continuation", "\xC3(", "\xC3\x83("},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    KmlPathWriter writer(out, "\n");
    writer.writeDocumentName(c.text);
    writer.finish();
    EXPECT_EQ(out.str(), "  <name>" + c.written + "</name>\n" + kDocumentEnd);
  }
}

TEST(KmlPathWriterTextTest, EscapesLabelsAndCoordinates) {
  std::ostringstream out;
  KmlPathWriter writer(out, "\n");
  writer.beginPath("<a>", "&");
  writer.writePoint("1<2", "3&4", "0");
  writer.finish();
  EXPECT_EQ(out.str(), pathHead("&lt;a&gt; &amp;", 1) + "    3&amp;4,1&lt;2,0\n" + kLastPathEnd +
                           kDocumentEnd);
}

// Coordinates of 8 to 16 bytes take a faster way; a byte that needs care
// anywhere in them must still be found.
TEST(KmlPathWriterTextTest, EscapesEveryPositionOfACoordinate) {
  const std::string specials[] = {"&",    "<",    ">",       "\t", std::string(1, '\0'),
                                  "\x1F", "\x80", "\xC3\xA9"};
  const std::string written[] = {"&amp;",        "&lt;",         "&gt;",         "\t",
                                 "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xE2\x82\xAC", "\xC3\xA9"};
  for (std::size_t length = 8; length <= 16; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (std::size_t s = 0; s < std::size(specials); ++s) {
        std::string text(length, '5');
        text.replace(at, 1, specials[s]);
        std::string expected = std::string(length, '5');
        expected.replace(at, 1, written[s]);
        SCOPED_TRACE(std::to_string(length) + " bytes, at " + std::to_string(at));
        for (const bool asLatitude : {true, false}) {
          std::ostringstream out;
          KmlPathWriter writer(out, "\n");
          writer.writePoint(asLatitude ? text : "52.1234567", asLatitude ? "13.1234567" : text,
                            "100");
          writer.finish();
          EXPECT_EQ(out.str(), (asLatitude ? "    13.1234567," + expected
                                           : "    " + expected + ",52.1234567") +
                                   ",1\n" + kDocumentEnd);
        }
      }
    }
  }
}

TEST(KmlPathWriterTextTest, KeepsTextsLongerThanTheBufferWhole) {
  std::string name;
  for (int i = 0; name.size() < 3 * KmlPathWriter::kBufferSize; ++i) {
    name += "segment " + std::to_string(i) + " & \xE9 ";
  }
  std::string written = name;
  for (std::size_t at = 0; (at = written.find_first_of("&\xE9", at)) != std::string::npos;) {
    const bool amp = written[at] == '&';
    written.replace(at, 1, amp ? "&amp;" : "\xC3\xA9");
    at += amp ? 5 : 2;
  }
  std::ostringstream out;
  KmlPathWriter writer(out, "\n");
  writer.writeDocumentName(name);
  for (int i = 0; i < 20000; ++i) writer.writePoint("52.0000001", "13.0000001", "100");
  ASSERT_TRUE(writer.finish());
  std::string expected = "  <name>" + written + "</name>\n";
  for (int i = 0; i < 20000; ++i) expected += "    13.0000001,52.0000001,1\n";
  EXPECT_EQ(out.str(), expected + kDocumentEnd);
}

TEST(KmlPathWriterFailureTest, ReportsAFailedWrite) {
  for (std::size_t room : {std::size_t{0}, std::size_t{100}, KmlPathWriter::kBufferSize + 7}) {
    SCOPED_TRACE(room);
    FullDisk disk(room);
    std::ostream out(&disk);
    KmlPathWriter writer(out, "\n");
    writer.writeHead();
    writer.beginPath("a", "b");
    for (int i = 0; i < 10000; ++i) writer.writePoint("52.1234567", "13.1234567", "12345");
    EXPECT_FALSE(writer.finish());
    EXPECT_TRUE(writer.failed());
  }
}

// A track's spooled coordinates become a line's, however the bytes are cut
// into runs: tags dropped, the spaces between values commas, the indent
// kept.
TEST(KmlPathWriterTrackAsLineTest, RewritesTrackCoordinatesCutAnywhere) {
  const std::string track =
      "     <gx:coord>24.9 60.1 14.50</gx:coord>\r\n"
      "     <gx:coord>-1 2 -3</gx:coord>\r\n"
      "     <gx:coord>7777777777 8 9</gx:coord>\n";
  const std::string line = "     24.9,60.1,14.50\r\n     -1,2,-3\r\n     7777777777,8,9\n";
  for (std::size_t cut = 0; cut <= track.size(); ++cut) {
    for (std::size_t second = cut; second <= track.size(); second += 7) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " and " + std::to_string(second));
      KmlPathWriter::TrackAsLine asLine;
      std::string out(track.size(), '\0');
      std::size_t written = 0;
      for (const auto& [from, to] :
           {std::pair{std::size_t{0}, cut}, {cut, second}, {second, track.size()}}) {
        written +=
            asLine.rewrite(std::string_view(track).substr(from, to - from), out.data() + written);
      }
      EXPECT_EQ(out.substr(0, written), line);
    }
  }
}

}  // namespace
}  // namespace orvatrace
