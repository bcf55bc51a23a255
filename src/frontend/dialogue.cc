#include "frontend/dialogue.h"

#include <exception>
#include <string_view>

#include "frontend/answer_check.h"
#include "frontend/console_texts.h"
#include "frontend/text_input.h"

namespace orvatrace {

std::string readAnswer(std::istream& in) {
  std::string answer;
  if (!in.good()) return answer;
  // Byte by byte from the buffer, which hands them out of its own memory: a
  // line is read up to the limit and a CR that may follow it, no further.
  std::streambuf& source = *in.rdbuf();
  using Traits = std::streambuf::traits_type;
  try {
    for (;;) {
      const Traits::int_type c = source.sbumpc();
      if (Traits::eq_int_type(c, Traits::eof())) {
        in.setstate(std::ios::eofbit);
        break;
      }
      if (c == '\n') break;
      if (answer.size() == kAnswerLimit + 1) {
        in.setstate(std::ios::failbit);
        return {};
      }
      answer.push_back(Traits::to_char_type(c));
    }
  } catch (const std::exception&) {
    // The input failed, or the answer did not fit in memory.
    in.setstate(std::ios::badbit);
    return {};
  }
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  if (answer.size() > kAnswerLimit) {
    in.setstate(std::ios::failbit);
    return {};
  }
  return answer;
}

DialogueResult runDialogue(std::istream& console, std::ostream& out, std::ostream& hints,
                           const GivenAnswers& given, bool showQuestions, KmlPathWriter& writer) {
  // Answers from a file or a pipe may come from tools that mark their
  // encoding.
  TextInputBuffer answerText(*console.rdbuf());
  std::istream in(&answerText);
  std::string answer;
  DialogueResult result;
  // An answer that could not be read whole (the input failed, or the answer
  // did not fit in memory), or that is longer than the limit, stops the
  // dialogue rather than being cut.
  const auto ask = [&](int question, std::string_view subject, std::string_view text,
                       const std::optional<std::string>& known) {
    if (known) {
      answer = *known;
      return true;
    }
    if (showQuestions) out << text;
    answer = readAnswer(in);
    if (!in.fail()) return true;
    result.stop = in.bad() ? DialogueResult::Stop::ReadFailed : DialogueResult::Stop::TooLong;
    result.question = question;
    result.subject = subject;
    return false;
  };
  // Each answer goes into the document before the next question is asked:
  // only one answer, of at most kAnswerLimit bytes, is held in memory at a
  // time. An answer that a viewer cannot use is still written as given, but
  // the user hears of it before the next question.
  const auto hint = [&](std::string_view which, std::string_view problem) {
    if (!problem.empty()) hints << which << problem << '\n';
  };
  if (!ask(1, "the name", texts::kNameQuestion, given.name)) return result;
  writer.writeDocumentName(answer);
  if (!ask(2, "the description", texts::kDescriptionQuestion, given.description)) return result;
  writer.writeDocumentDescription(answer);
  writer.beginStyle();
  if (!ask(3, "the line color", texts::kLineColorQuestion, given.lineColor)) return result;
  writer.writeLineColor(answer);
  hint(texts::kLineColorHint, colorProblem(answer));
  if (!ask(4, "the line width", texts::kLineWidthQuestion, given.lineWidth)) return result;
  writer.writeLineWidth(answer);
  hint(texts::kLineWidthHint, widthProblem(answer));
  writer.beginPolyStyle();
  if (!ask(5, "the polygon color", texts::kPolyColorQuestion, given.polyColor)) return result;
  writer.writePolyColor(answer);
  hint(texts::kPolyColorHint, colorProblem(answer));
  writer.endStyle();
  return result;
}

}  // namespace orvatrace
