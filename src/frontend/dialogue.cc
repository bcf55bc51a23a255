#include "frontend/dialogue.h"

#include <string_view>

#include "frontend/answer_check.h"
#include "frontend/console_texts.h"
#include "frontend/text_input.h"

namespace orvatrace {

std::string readAnswer(std::istream& in) {
  std::string answer;
  std::getline(in, answer);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

bool runDialogue(std::istream& console, std::ostream& out, std::ostream& hints,
                 const GivenAnswers& given, bool showQuestions, KmlPathWriter& writer) {
  // Answers from a file or a pipe may come from tools that mark their
  // encoding.
  TextInputBuffer answerText(*console.rdbuf());
  std::istream in(&answerText);
  std::string answer;
  // An answer that could not be read whole (the input failed, or the answer
  // did not fit in memory) stops the dialogue rather than being cut.
  const auto ask = [&](std::string_view question, const std::optional<std::string>& known) {
    if (known) {
      answer = *known;
      return true;
    }
    if (showQuestions) out << question;
    answer = readAnswer(in);
    return !in.bad();
  };
  // Each answer goes into the document before the next question is asked:
  // only one answer is held in memory at a time, however long each is.
  // An answer that a viewer cannot use is still written as given, but the
  // user hears of it before the next question.
  const auto hint = [&](std::string_view which, std::string_view problem) {
    if (!problem.empty()) hints << which << problem << '\n';
  };
  if (!ask(texts::kNameQuestion, given.name)) return false;
  writer.writeDocumentName(answer);
  if (!ask(texts::kDescriptionQuestion, given.description)) return false;
  writer.writeDocumentDescription(answer);
  writer.beginStyle();
  if (!ask(texts::kLineColorQuestion, given.lineColor)) return false;
  writer.writeLineColor(answer);
  hint(texts::kLineColorHint, colorProblem(answer));
  if (!ask(texts::kLineWidthQuestion, given.lineWidth)) return false;
  writer.writeLineWidth(answer);
  hint(texts::kLineWidthHint, widthProblem(answer));
  writer.beginPolyStyle();
  if (!ask(texts::kPolyColorQuestion, given.polyColor)) return false;
  writer.writePolyColor(answer);
  hint(texts::kPolyColorHint, colorProblem(answer));
  writer.endStyle();
  return true;
}

}  // namespace orvatrace
