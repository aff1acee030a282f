// The body of a post that its page keeps in script data (see
// platform/article_body.h), written into the offline page: the page's own
// script would draw it, and an offline page runs no script.
#ifndef WXSAVE_OFFLINE_DATA_BODY_H_
#define WXSAVE_OFFLINE_DATA_BODY_H_

#include <string>
#include <string_view>

namespace wxsave {

// `content` with `body_html` in a <div> of its own right before the page's
// last </body> (at its end when it has none). Written there, whatever the
// body's HTML holds it can hide nothing of the page before it; the offline
// page's edits, policy and last pass then treat it as any other part of the
// page, its pictures embedded. Linear in both lengths.
std::string withDataBody(std::string_view content, std::string_view body_html);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_DATA_BODY_H_
