// The last step of writing Markdown: the writer's working text
// (markdown/marked.h) as the file's bytes, the page's text escaped wherever
// CommonMark or GFM would read it as syntax (emphasis and code delimiters,
// brackets, an autolink's or an entity's start, and at a line's start what
// would begin a heading, a quote, a list, a setext underline or a table's
// delimiter row), the markup as written.
#ifndef WXSAVE_MARKDOWN_ESCAPE_H_
#define WXSAVE_MARKDOWN_ESCAPE_H_

#include <string>
#include <string_view>

namespace wxsave {

// Each line of `marked` ends in a line feed.
std::string escapedMarkdown(std::string_view marked);

}  // namespace wxsave

#endif  // WXSAVE_MARKDOWN_ESCAPE_H_
