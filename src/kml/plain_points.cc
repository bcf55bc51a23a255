#include "kml/plain_points.h"

namespace orvatrace {

bool tellCoordinates(std::string_view latitude, std::string_view longitude,
                     CoordinateForm& latitudeForm, CoordinateForm& longitudeForm) {
  if (!areReadableCoordinates(latitude, longitude)) return false;
  latitudeForm = usualFormOf(latitude, kLatitudeLimit);
  longitudeForm = usualFormOf(longitude, kLongitudeLimit);
  return true;
}

}  // namespace orvatrace
