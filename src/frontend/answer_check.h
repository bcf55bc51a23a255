#ifndef ORVATRACE_FRONTEND_ANSWER_CHECK_H_
#define ORVATRACE_FRONTEND_ANSWER_CHECK_H_

#include <string_view>

namespace orvatrace {

// Answers are written as given, but some a map viewer cannot use: it then
// draws nothing, or its default, without a word. These say what is wrong
// with such an answer, as the text of a warning, or return an empty text
// when there is nothing to say. An empty answer is the user's choice of the
// viewer's default and gets no warning; spaces and tabs around an answer are
// ignored, as KML readers ignore them, but an answer of nothing else is no
// empty answer: the viewer gets the blanks, and so does the warning.

// A colour is 8 hexadecimal digits in the form aabbggrr, and an alpha of
// 00 makes it invisible.
std::string_view colorProblem(std::string_view answer);
// A width is a positive decimal number.
std::string_view widthProblem(std::string_view answer);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_ANSWER_CHECK_H_
