#ifndef ORVATRACE_KML_KML_TEMPLATE_H_
#define ORVATRACE_KML_KML_TEMPLATE_H_

#include <string_view>

#include "kml/path_statistics.h"

namespace orvatrace {

// How a line is placed above the ground; Unset writes no altitudeMode.
enum class AltitudeMode { Unset, ClampToGround, RelativeToGround, Absolute };

// What a document holds beyond its default form.
struct DocumentForm {
  // The root in the namespaces of OGC KML 2.2 and of Google's extensions,
  // for TimeSpan and gx:Track; otherwise in the namespace of the default.
  bool timeNamespaces = false;
  AltitudeMode altitudeMode = AltitudeMode::Unset;
  // Altitudes written exactly, hundredths and all, not in whole metres.
  bool exactAltitudes = false;
  // Each path's figures (PathStatistics), in its description, in `units`,
  // and as the fields of the document's one schema.
  bool statistics = false;
  StatisticsUnits units = StatisticsUnits::Metric;
};

// The begin and end of a path's TimeSpan, as xsd:dateTime texts.
struct TimeSpanText {
  std::string_view begin;
  std::string_view end;
};

// The fixed texts of a document, in the order in which they are written:
// each line without its line end, which the writer adds after it, and the
// texts around the writer's own as their opening and closing parts.
// Readers of the document compare them byte for byte: their indentation is
// the document's form, down to the closing lines of a LineString, which are
// indented one space less between paths than at the document's end.
//
// Each is a character array, as a string literal is, so that the writer
// writes it exactly as it would a literal, its size known where it is
// written.
namespace kml_template {

// The head, its root in the namespace of the default form or, for TimeSpan
// and gx:Track, in those of OGC KML 2.2 and of Google's extensions.
inline constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
inline constexpr char kRoot[] = "<kml xmlns=\"http://earth.google.com/kml/2.2\">";
inline constexpr char kTimedRoot[] =
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
    "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">";
inline constexpr char kDocumentOpen[] = "  <Document>";
inline constexpr char kDocumentNameOpen[] = "  <name>";
inline constexpr char kDocumentDescriptionOpen[] = "  <description>";

// The one line style that every path shares; kColorOpen opens the colour of
// the line and that of the poly.
inline constexpr char kStyleOpen[] = "  <Style id=\"linestyleid\">";
inline constexpr char kLineStyleOpen[] = "   <LineStyle>";
inline constexpr char kColorOpen[] = "    <color>";
inline constexpr char kColorClose[] = "</color>";
inline constexpr char kWidthOpen[] = "    <width>";
inline constexpr char kWidthClose[] = "</width>";
inline constexpr char kLineStyleClose[] = "   </LineStyle>";
inline constexpr char kPolyStyleOpen[] = "   <PolyStyle>";
inline constexpr char kPolyStyleClose[] = "   </PolyStyle>";
inline constexpr char kStyleClose[] = "  </Style>";

// The schema of the paths' figures, after the style: its lines in order.
inline constexpr std::string_view kStatisticsSchema[] = {
    "  <Schema name=\"path_statistics\" id=\"path_statistics\">",
    "   <SimpleField type=\"int\" name=\"points\"><displayName>Points</displayName></SimpleField>",
    "   <SimpleField type=\"double\" name=\"distance_m\"><displayName>Distance (m)</displayName>"
    "</SimpleField>",
    "   <SimpleField type=\"double\" name=\"min_altitude_m\"><displayName>Lowest altitude (m)"
    "</displayName></SimpleField>",
    "   <SimpleField type=\"double\" name=\"max_altitude_m\"><displayName>Highest altitude (m)"
    "</displayName></SimpleField>",
    "   <SimpleField type=\"double\" name=\"climb_m\"><displayName>Climb (m)</displayName>"
    "</SimpleField>",
    "   <SimpleField type=\"double\" name=\"descent_m\"><displayName>Descent (m)</displayName>"
    "</SimpleField>",
    "   <SimpleField type=\"double\" name=\"duration_s\"><displayName>Duration (s)</displayName>"
    "</SimpleField>",
    "   <SimpleField type=\"double\" name=\"moving_time_s\"><displayName>Moving time (s)"
    "</displayName></SimpleField>",
    "   <SimpleField type=\"double\" name=\"average_speed_mps\"><displayName>Average speed (m/s)"
    "</displayName></SimpleField>",
    "   <SimpleField type=\"double\" name=\"moving_speed_mps\"><displayName>Moving speed (m/s)"
    "</displayName></SimpleField>",
    "   <SimpleField type=\"double\" name=\"top_speed_mps\"><displayName>Top speed (m/s)"
    "</displayName></SimpleField>",
    "  </Schema>",
};

// A path's Placemark: its name, of the two labels of its start, and its
// description, around the path's number (and its readable figures); then
// its TimeSpan, around its begin and end, if it has one, its style and its
// figures, if the document has them.
inline constexpr char kPlacemarkOpen[] = "  <Placemark>";
inline constexpr char kPathNameOpen[] = "   <name>LOG: ";
inline constexpr char kLabelSeparator[] = " ";
inline constexpr char kNameClose[] = "</name>";  // also of the document's name
inline constexpr char kPathDescriptionOpen[] = "   <description>Path ";
inline constexpr char kDescriptionClose[] = "</description>";  // also of the document's
inline constexpr char kTimeSpanOpen[] = "   <TimeSpan><begin>";
inline constexpr char kTimeSpanBetween[] = "</begin><end>";
inline constexpr char kTimeSpanClose[] = "</end></TimeSpan>";
inline constexpr char kStyleUrl[] = "   <styleUrl>#linestyleid</styleUrl>";
// A path's figures, after its style, around its SimpleData elements.
inline constexpr char kStatisticsOpen[] =
    "   <ExtendedData><SchemaData schemaUrl=\"#path_statistics\">";
inline constexpr char kStatisticsClose[] = "</SchemaData></ExtendedData>";

// A LineString up to its first coordinate line, with its altitudeMode, if
// any, before its coordinates.
inline constexpr char kLineStringOpen[] = "   <LineString>";
inline constexpr char kLineStringExtrude[] = "   <extrude>1</extrude>";
inline constexpr char kLineStringTessellate[] = "   <tessellate>1</tessellate>";
inline constexpr char kLineStringAltitudeModeOpen[] = "   <altitudeMode>";
inline constexpr char kAltitudeModeClose[] = "</altitudeMode>";
inline constexpr char kCoordinatesOpen[] = "   <coordinates>";
// A gx:Track up to its first when, its altitudeMode, if any, last.
inline constexpr char kTrackOpen[] = "   <gx:Track>";
inline constexpr char kTrackExtrude[] = "    <extrude>1</extrude>";
inline constexpr char kTrackTessellate[] = "    <tessellate>1</tessellate>";
inline constexpr char kTrackAltitudeModeOpen[] = "    <altitudeMode>";
inline constexpr char kWhenOpen[] = "    <when>";
inline constexpr char kWhenClose[] = "</when>";

// How a point is written, as a LineString's coordinate line or as a
// gx:coord: what comes before, between and after its longitude, latitude
// and altitude, then the line end.
struct PointTemplate {
  std::string_view before;
  char between;
  std::string_view after;
};
inline constexpr PointTemplate kCoordinateLine = {"    ", ',', ""};
inline constexpr PointTemplate kTrackCoord = {"    <gx:coord>", ' ', "</gx:coord>"};
// That of a gx:coord when `track`, else that of a coordinate line.
template <bool track>
inline constexpr const PointTemplate& kPoint = track ? kTrackCoord : kCoordinateLine;

// A path of parts, one geometry each: its LineStrings in a MultiGeometry,
// or its gx:Tracks in a gx:MultiTrack that draws no line across the gaps
// between them. Each part opens as a path of one would; each but the last
// closes as one does at the document's end.
inline constexpr char kMultiGeometryOpen[] = "   <MultiGeometry>";
inline constexpr char kMultiGeometryClose[] = "   </MultiGeometry>";
inline constexpr char kMultiTrackOpen[] = "   <gx:MultiTrack>";
inline constexpr char kMultiTrackInterpolate[] = "   <gx:interpolate>0</gx:interpolate>";
inline constexpr char kMultiTrackClose[] = "   </gx:MultiTrack>";

// The end of a path: of a LineString before the next path, of one at the
// document's end, and of a gx:Track, followed by kPlacemarkClose.
inline constexpr char kCoordinatesCloseBetweenPaths[] = "   </coordinates>";
inline constexpr char kLineStringCloseBetweenPaths[] = "  </LineString>";
inline constexpr char kPlacemarkCloseBetweenPaths[] = " </Placemark>";
inline constexpr char kCoordinatesClose[] = "    </coordinates>";
inline constexpr char kLineStringClose[] = "   </LineString>";
inline constexpr char kPlacemarkClose[] = "  </Placemark>";
inline constexpr char kTrackClose[] = "   </gx:Track>";

// The document's end: a line, then the root's end tag, after which the
// document ends without a line end.
inline constexpr char kDocumentClose[] = " </Document>";
inline constexpr char kRootClose[] = "</kml>";

// The value of an altitudeMode element: "clampToGround", "relativeToGround"
// or "absolute"; empty for Unset, which writes no element.
std::string_view altitudeModeText(AltitudeMode mode);

}  // namespace kml_template
}  // namespace orvatrace

#endif  // ORVATRACE_KML_KML_TEMPLATE_H_
