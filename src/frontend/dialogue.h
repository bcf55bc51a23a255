#ifndef ORVATRACE_FRONTEND_DIALOGUE_H_
#define ORVATRACE_FRONTEND_DIALOGUE_H_

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "kml/kml_path_writer.h"

namespace orvatrace {

// The longest answer taken, in bytes without its line end: 1 MiB, as long
// as a field of the log may be. Endless input (/dev/zero, /dev/full) is no
// answer to wait for.
inline constexpr std::size_t kAnswerLimit = std::size_t{1} << 20;

// One line of console input without its line end (and a CR before it).
// Empty when the input has ended (eofbit is then set), or when `in` is not
// good at the start. A line longer than kAnswerLimit is read no further than
// a byte or two past the limit: failbit is set, and nothing of it is
// returned. A failed read (an exception from the buffer) sets badbit.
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

// How the dialogue ended: true when every answer was written.
struct DialogueResult {
  enum class Stop {
    None,        // complete
    ReadFailed,  // the input failed, or the answer did not fit in memory
    TooLong,     // the answer is longer than kAnswerLimit
  };
  Stop stop = Stop::None;
  // With a stop: the question (1 to 5) whose answer stopped the dialogue,
  // and what that answer is ("the name").
  int question = 0;
  std::string_view subject;

  explicit operator bool() const { return stop == Stop::None; }
};

// Asks the five questions, in their order, and writes the document's name,
// description and style. Each answer in `given` is taken as if typed, and
// its question is not asked; with `showQuestions` false no question is
// shown, but the answers not given are still read, one a line. A hint about
// an answer a viewer cannot use goes to `hints` as soon as the answer is
// known. Stops, and says where and why, when an answer could not be read or
// is longer than kAnswerLimit; that answer is not written, nor any after it.
// The answers are read as TextInputBuffer hands them on: text that begins
// with a byte-order mark is turned into UTF-8.
DialogueResult runDialogue(std::istream& in, std::ostream& out, std::ostream& hints,
                           const GivenAnswers& given, bool showQuestions, KmlPathWriter& writer);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_DIALOGUE_H_
