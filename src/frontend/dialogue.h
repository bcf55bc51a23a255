#ifndef ORVATRACE_FRONTEND_DIALOGUE_H_
#define ORVATRACE_FRONTEND_DIALOGUE_H_

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "kml/kml_path_writer.h"

namespace orvatrace {

// One line of console input without its line end (and a CR before it).
// Empty when the input has ended.
std::string readAnswer(std::istream& in);

// Answers given before the dialogue (as options); a question whose answer
// is here is not asked, and nothing is read for it.
struct GivenAnswers {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> lineColor;
  std::optional<std::string> lineWidth;
  std::optional<std::string> polyColor;
};

// Asks the five questions, in their order, and writes the document's name,
// description and style. Each answer in `given` is taken as if typed, and
// its question is not asked; with `showQuestions` false no question is
// shown, but the answers not given are still read, one a line. A hint about
// an answer a viewer cannot use goes to `hints` as soon as the answer is
// known. Returns false, having stopped, when an answer could not be read.
// The answers are read as TextInputBuffer hands them on: text that begins
// with a byte-order mark is turned into UTF-8.
bool runDialogue(std::istream& in, std::ostream& out, std::ostream& hints,
                 const GivenAnswers& given, bool showQuestions, KmlPathWriter& writer);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_DIALOGUE_H_
