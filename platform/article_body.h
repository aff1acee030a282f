// Where an article page keeps its body. The platform serves, as far as was
// known in 2026 (its templates may change):
//   - articles with the body in #js_content, the common form;
//   - share posts: the body in #js_share_content, with a #js_share_source
//     link to the article shared;
//   - articles whose body is in the page's script data, not in #js_content:
//     content_noencode: JsDecode('\x3cp\x3e...') holds its HTML;
//   - text posts (item_show_type 10): content_noencode (or
//     text_page_info[].content_noencode) holds plain text with \x0a line ends;
//   - image posts (item_show_type 8): an empty, hidden #js_content, the
//     pictures in picture_page_info_list[].cdn_url, the caption in
//     content_noencode.
// Every reader of a body (the offline page, Markdown, the refusal rules)
// takes the first of these that the page has, by articleBody.
//
// What callers can rely on: the choice reads the page once (linear in its
// length, whatever it holds); a body from the data is HTML that shows the
// text and the pictures (whose URLs it writes as the data has them) and
// nothing more: text is escaped, a picture is an <img>. Data that can't be
// read (a string cut short, a body past kMaxDataBody, pictures past
// kMaxPictures) gives a line in `problems` and no body, or the pictures that
// fit. Never throws for any page.
#ifndef WXSAVE_PLATFORM_ARTICLE_BODY_H_
#define WXSAVE_PLATFORM_ARTICLE_BODY_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

enum class BodyForm {
  content,     // #js_content, which holds content
  share,       // #js_share_content
  data_html,   // content_noencode's HTML
  text_post,   // a text post's text, as paragraphs
  image_post,  // an image post's pictures in list order, then its caption
  none,        // the page shows no body: a notice, an error page
};

struct BodyChoice {
  BodyForm form = BodyForm::none;
  // For a body from the data, the HTML that shows it: for the others, the
  // element of the page with that id is the body.
  std::string html;
  // What of the page's data could not be read, a line each.
  std::vector<std::string> problems;
};

// The content_noencode string the platform writes caps at about 1 MB; one
// past this is no article's.
inline constexpr size_t kMaxDataBody = size_t{8} << 20;
// As many pictures as an offline page embeds references.
inline constexpr size_t kMaxPictures = 10000;

// The body of the page (as received), by the rule above.
BodyChoice chooseBody(std::string_view page);

// Whether the page carries an article body of any form: what the refusal
// rules ask of a page before reading it as a notice.
bool hasArticleBody(std::string_view page);

// The element id of the forms read from the page's HTML: "js_content",
// "js_share_content"; empty for the others.
std::string_view bodyElementId(BodyForm form);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_ARTICLE_BODY_H_
