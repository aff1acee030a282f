/*
 * Finds the article title and time in page script by regular expression. It tries the var form
 * first, matched greedily, and then the window form, matched lazily up to the first closing quote.
 */
#include "platform/page_vars.h"

#include <re2/re2.h>

#include "sys/pattern.h"

namespace wxsave {
namespace {

// PartialMatch is unanchored and fills only the pattern's first group; no match gives nothing.
std::optional<std::string> firstMatch(std::string_view text, const RE2& pattern) {
  std::string group;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &group)) return std::nullopt;
  return group;
}

std::optional<std::string> firstOf(std::string_view text, const RE2& main, const RE2& window) {
  if (auto found = firstMatch(text, main)) return found;
  return firstMatch(text, window);
}

}  // namespace

std::optional<std::string> findTitle(std::string_view content) {
  static const RE2 kTitle("var msg_title = \\'(.*)\\'", patternOptions());
  static const RE2 kWindowTitle("window\\.msg_title = \\'(.*?)\\'", patternOptions());
  return firstOf(content, kTitle, kWindowTitle);
}

std::optional<std::string> findTime(std::string_view content) {
  static const RE2 kTime("var ct = \"(.*)\";", patternOptions());
  static const RE2 kWindowTime("window\\.ct = \\'(.*?)\\'", patternOptions());
  return firstOf(content, kTime, kWindowTime);
}

}  // namespace wxsave
