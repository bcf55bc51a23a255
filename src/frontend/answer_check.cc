#include "frontend/answer_check.h"

#include <algorithm>

#include "base/ascii.h"
#include "frontend/console_texts.h"

namespace orvatrace {
namespace {

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view colorProblem(std::string_view answer) {
  if (answer.empty()) return {};
  answer = trimmed(answer);
  if (answer.size() != 8 || !std::all_of(answer.begin(), answer.end(), isHexDigit)) {
    return texts::kColorNotHexadecimal;
  }
  if (answer.starts_with("00")) return texts::kColorInvisible;
  return {};
}

std::string_view widthProblem(std::string_view answer) {
  if (answer.empty()) return {};
  answer = trimmed(answer);
  if (answer.front() == '+') answer.remove_prefix(1);
  const std::size_t point = answer.find('.');
  const std::string_view whole = answer.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : answer.substr(point + 1);
  const bool decimal = !(whole.empty() && fraction.empty()) &&
                       std::all_of(whole.begin(), whole.end(), isDigit) &&
                       std::all_of(fraction.begin(), fraction.end(), isDigit);
  const bool positive = answer.find_first_of("123456789") != std::string_view::npos;
  return decimal && positive ? std::string_view() : texts::kWidthNotPositive;
}

}  // namespace orvatrace
