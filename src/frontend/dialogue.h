#ifndef ORVATRACE_FRONTEND_DIALOGUE_H_
#define ORVATRACE_FRONTEND_DIALOGUE_H_

#include <istream>
#include <ostream>
#include <string>

#include "kml/kml_path_writer.h"

namespace orvatrace {

// One line of console input without its line end (and a CR before it).
// Empty when the input has ended.
std::string readAnswer(std::istream& in);

// Asks the five questions and writes the document's name, description and
// style. Returns false, having stopped, when an answer could not be read.
// The answers are read as TextInputBuffer hands them on: text that begins
// with a byte-order mark is turned into UTF-8.
bool runDialogue(std::istream& in, std::ostream& out, KmlPathWriter& writer);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_DIALOGUE_H_
