#include "kml/kml_template.h"

namespace orvatrace::kml_template {

std::string_view altitudeModeText(AltitudeMode mode) {
  switch (mode) {
    case AltitudeMode::ClampToGround:
      return "clampToGround";
    case AltitudeMode::RelativeToGround:
      return "relativeToGround";
    case AltitudeMode::Absolute:
      return "absolute";
    case AltitudeMode::Unset:
      break;
  }
  return {};
}

}  // namespace orvatrace::kml_template
