/*
 * Reads a post's title, account and time from the cgiDataNew script object. Each member lookup
 * starts just past the first cgiDataNew in the page, so text before that point is not searched for
 * the member.
 */
#include "platform/post_vars.h"

#include "html/references.h"
#include "platform/script_string.h"

namespace wxsave {
namespace {

constexpr std::string_view kData = "cgiDataNew";

bool onlySpaces(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The text of cgiDataNew's member `name`.
std::optional<std::string> dataText(std::string_view page, std::string_view name) {
  size_t data = page.find(kData);
  if (data == std::string_view::npos) return std::nullopt;
  std::optional<ScriptString> read = scriptMember(page, name, data + kData.size());
  // A read that carries an error counts as absent, the same as no member at all.
  if (!read || !read->error.empty()) return std::nullopt;
  std::string text = decodeHtmlReferences(read->value);
  // The check runs after decoding, so a title made only of whitespace references still counts as
  // nothing.
  if (onlySpaces(text)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> postTitle(std::string_view page) { return dataText(page, "title"); }

std::optional<std::string> postAccount(std::string_view page) { return dataText(page, "nick_name"); }

std::optional<std::string> postTime(std::string_view page) {
  // window.ct is preferred. create_time is read only when it gives no number and a cgiDataNew
  // exists.
  std::optional<long long> seconds = scriptNumber(page, "window.ct");
  if (!seconds) {
    size_t data = page.find(kData);
    if (data != std::string_view::npos) seconds = scriptNumber(page, "create_time", data + kData.size());
  }
  if (!seconds) return std::nullopt;
  // The number is rendered again, so the result holds only plain decimal digits.
  return std::to_string(*seconds);
}

}  // namespace wxsave
