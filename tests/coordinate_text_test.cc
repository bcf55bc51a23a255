#include "kml/coordinate_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "kml/kml_path_writer.h"

namespace orvatrace {
namespace {

TEST(CoordinateTextTest, TellsWhatAKmlReaderTakesAsACoordinate) {
  const struct {
    std::string_view text;
    bool latitude;   // readable as a latitude
    bool longitude;  // readable as a longitude
  } cases[] = {
      {"60.1703070", true, true},
      {"-33.8688", true, true},
      {"+24.9386994", true, true},
      {"0", true, true},
      {".5", true, true},
      {"5.", true, true},
      {"-0.0", true, true},
      {"90", true, true},
      {"90.0000", true, true},
      {"-90.0000001", false, true},
      {"91", false, true},
      {"180.0", false, true},
      {"180.0000001", false, false},
      {"-181", false, false},
      {"0000060.5", true, true},
      {"99999999999999999999", false, false},
      {"60,1703070", false, false},  // a decimal comma
      {"N60.17", false, false},
      {"60.17N", false, false},
      {"1e1", false, false},
      {"nan", false, false},
      {"1.2.3", false, false},
      {".", false, false},
      {"-", false, false},
      {"+-1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isReadableCoordinate(c.text, kLatitudeLimit), c.latitude) << c.text;
    EXPECT_EQ(isReadableCoordinate(c.text, kLongitudeLimit), c.longitude) << c.text;
  }
}

TEST(CoordinateTextTest, AFormTakesTheCoordinatesOfItsShapeWithinTheLimit) {
  const struct {
    std::string_view text;  // the coordinate a form is made of
    unsigned limit;
    std::string_view fits[3];     // of the form
    std::string_view outside[3];  // not of it
  } cases[] = {
      {"58.3570761",
       kLatitudeLimit,
       {"89.9999999", "00.0000000", "58.3570762"},
       {"90.0000000", "58,3570761", "5a.3570761"}},
      {"-2.2693771", kLongitudeLimit, {"-9.9999999", "-0.0000000"}, {"+2.2693771", "--.2693771"}},
      {"179.12345", kLongitudeLimit, {"100.00000", "179.99999"}, {"180.00000", "099.12345"}},
      {"099.12345", kLongitudeLimit, {"000.00000", "099.99999"}, {"100.00000", "199.12345"}},
      {"+9.1234567890123",
       kLatitudeLimit,
       {"+0.0000000000000"},
       {"+9.123456789012.", "-9.1234567890123"}},
      {"12345.678", kLongitudeLimit, {}, {}},  // beyond the limit
      {"90.000000", kLatitudeLimit, {}, {}},   // the limit: told byte by byte
      {"58.357076", kLatitudeLimit, {"58.357076"}, {"58.3570761", "58.35707"}},
      {"58.3570", kLatitudeLimit, {}, {}},   // shorter than a form
      {"58357076", kLatitudeLimit, {}, {}},  // no point
      {"1.2.3456", kLatitudeLimit, {}, {}},
  };
  for (const auto& c : cases) {
    const CoordinateForm form = usualFormOf(c.text, c.limit);
    const bool hasForm = !c.fits[0].empty();
    EXPECT_EQ(form.size != 0, hasForm) << c.text;
    if (hasForm) {
      EXPECT_TRUE(fitsForm(c.text, form)) << c.text;
    }
    for (std::string_view text : c.fits) {
      if (!text.empty()) {
        EXPECT_TRUE(fitsForm(text, form)) << c.text << " " << text;
      }
    }
    for (std::string_view text : c.outside) {
      if (!text.empty()) {
        EXPECT_FALSE(fitsForm(text, form)) << c.text << " " << text;
      }
    }
  }
}

TEST(CoordinateTextTest, WhatFitsAFormIsReadable) {
  // Every byte of coordinates of each shape, changed to every value: what
  // still fits the form must be readable.
  for (const std::string_view text :
       {"58.3570761", "-89.12345", "+8.1234567", "179.99999", "-100.0000", "099.999999999999",
        ".12345678", "-0.000000000000"}) {
    for (const unsigned limit : {kLatitudeLimit, kLongitudeLimit}) {
      const CoordinateForm form = usualFormOf(text, limit);
      if (form.size == 0) continue;
      for (std::size_t i = 0; i < text.size(); ++i) {
        std::string changed(text);
        for (int b = 0; b < 256; ++b) {
          changed[i] = static_cast<char>(b);
          if (fitsForm(changed, form)) {
            EXPECT_TRUE(isReadableCoordinate(changed, limit)) << text << " " << changed;
          }
        }
      }
    }
  }
}

TEST(CoordinateTextTest, TheWritersQuickTestAgreesWithTheByteByByteOne) {
  // Coordinates of every length around the quick test's 8 to 16 bytes, of
  // the bytes that matter and a few that do not, mostly digits so that many
  // are numbers, some of them near the limits.
  constexpr std::string_view kBytes = "0123456789..-+,e9\xB0";
  std::uint32_t state = 20261222;
  const auto next = [&] { return state = state * 1664525 + 1013904223; };
  const auto coordinate = [&] {
    std::string text(next() % 20, ' ');
    for (char& c : text) c = kBytes[next() % kBytes.size()];
    if (next() % 4 != 0) {
      for (char& c : text) c = next() % 8 == 0 ? c : "0123456789189"[next() % 13];
      if (text.size() > 2) text[next() % 5 % text.size()] = '.';
      if (text.size() > 2 && next() % 4 == 0) text[next() % text.size()] = '.';
      if (!text.empty() && next() % 3 == 0) text[0] = next() % 2 ? '-' : '+';
    }
    return text;
  };
  std::ostringstream document;
  KmlPathWriter writer(document, "\n");
  writer.beginPath("a", "b");
  // Half the points are the one before with one byte changed, as the
  // points of a log follow one form.
  std::string latitude, longitude;
  for (int round = 0; round < 400000; ++round) {
    if (round % 2 == 0 || latitude.empty() || longitude.empty()) {
      latitude = coordinate();
      longitude = coordinate();
    } else {
      std::string& changed = next() % 2 ? latitude : longitude;
      changed[next() % changed.size()] = kBytes[next() % kBytes.size()];
    }
    ASSERT_EQ(writer.writePoint(latitude, longitude, "100"),
              isReadableCoordinate(latitude, kLatitudeLimit) &&
                  isReadableCoordinate(longitude, kLongitudeLimit))
        << "'" << latitude << "' '" << longitude << "'";
  }
}

}  // namespace
}  // namespace orvatrace
