// What a reader sees of a page's text, or of some of its elements: the text
// between tags, past comments and the text of scripts, styles and titles,
// with its character references decoded, as one string. Words cut by tags
// (<span>该内容</span>已被...) or written as references (&#x73af;境异常)
// read whole, as a reader reads them.
#ifndef WXSAVE_HTML_SHOWN_TEXT_H_
#define WXSAVE_HTML_SHOWN_TEXT_H_

#include <functional>
#include <string>
#include <string_view>

#include "html/scanner.h"

namespace wxsave {

// The text shown by the elements whose start tag `within` accepts, and by
// everything inside them, in page order; without `within`, the whole page's.
// An element ends at the end tag of its name (an end tag for which nothing
// is open is dropped, as a browser drops it), else at the page's end. Never
// throws for any page.
std::string shownText(std::string_view page, const std::function<bool(const HtmlTag&)>& within = nullptr);

// The value of the attribute `name` of `tag` in `page`, its references
// decoded; empty when it has none.
std::string attributeValue(std::string_view page, const HtmlTag& tag, std::string_view name);

// Whether the white-space-separated list `list` (a class attribute) holds a
// word that `accepts`.
bool hasWord(std::string_view list, const std::function<bool(std::string_view)>& accepts);

}  // namespace wxsave

#endif  // WXSAVE_HTML_SHOWN_TEXT_H_
