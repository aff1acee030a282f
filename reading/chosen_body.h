// The element of an article's tree that holds its body, by the body choice
// of platform/article_body.h: the page's #js_content or #js_share_content,
// or the <body> of a tree of its own for a body that the page keeps in its
// script data, so that nothing in that HTML closes or opens an element of
// the page's. Every writer (the Markdown file, a book's chapter) reads the
// body from here.
#ifndef WXSAVE_READING_CHOSEN_BODY_H_
#define WXSAVE_READING_CHOSEN_BODY_H_

#include <gumbo.h>

#include <optional>

#include "html/tree.h"
#include "platform/article_body.h"

namespace wxsave {

// The body's element: in `page`'s tree, or in `data_tree`, which it parses
// the body from the data into and which must outlive the result (and
// `choice` it: the tree reads the body's HTML where the choice holds it). The page's
// #js_content (empty or missing) when the choice found no body; nullptr when
// there is none.
const GumboNode* chosenBodyElement(const HtmlTree& page, const BodyChoice& choice,
                                   std::optional<HtmlTree>& data_tree);

}  // namespace wxsave

#endif  // WXSAVE_READING_CHOSEN_BODY_H_
