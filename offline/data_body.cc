/*
 * Splices the body HTML, wrapped in its own div, into the page just before the start of its last
 * </body> end tag, or after all of the page when it has none.
 */
#include "offline/data_body.h"

#include "html/scanner.h"

namespace wxsave {

std::string withDataBody(std::string_view content, std::string_view body_html) {
  size_t at = content.size();
  scanHtml(content, [&at](const HtmlTag& tag) {
    // Each later </body> overwrites `at`, so the last one wins; with none, `at` stays at the
    // content's size.
    if (tag.kind == HtmlTag::Kind::end && tag.name == "body") at = tag.begin;
  });
  std::string out;
  out.reserve(content.size() + body_html.size() + 64);
  out.append(content.substr(0, at));
  out.append("<div class=\"wxsave_data_body\">\n");
  out.append(body_html);
  out.append("\n</div>\n");
  out.append(content.substr(at));
  return out;
}

}  // namespace wxsave
