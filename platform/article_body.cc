#include "platform/article_body.h"

#include <string>

#include "html/shown_text.h"

namespace wxsave {
namespace {

// Text beyond the white space that pads an empty body: ASCII's, the
// no-break and the ideographic space.
bool showsText(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (std::string_view(" \t\r\n\f").find(text[at]) != std::string_view::npos) {
      ++at;
    } else if (text.substr(at).starts_with("\xC2\xA0")) {
      at += 2;
    } else if (text.substr(at).starts_with("\xE3\x80\x80")) {
      at += 3;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

bool carriesArticleBody(std::string_view page) {
  return showsText(shownText(
      page, [page](const HtmlTag& tag) { return attributeValue(page, tag, "id") == "js_content"; }));
}

}  // namespace wxsave
