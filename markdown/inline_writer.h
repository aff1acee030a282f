// One line of a body's inline runs (reading/body.h) as the Markdown
// writer's working text (markdown/marked.h): text and code with their
// emphasis as delimiters CommonMark takes exactly where the page shows it
// (a letter beside a delimiter that would otherwise be read as text written
// as a character reference; white space at an emphasis's ends left
// outside it), code spans fenced past the backticks they hold, images and
// links written to where the caller's sources say.
#ifndef WXSAVE_MARKDOWN_INLINE_WRITER_H_
#define WXSAVE_MARKDOWN_INLINE_WRITER_H_

#include <string>

#include "markdown/convert.h"
#include "reading/body.h"

namespace wxsave {

// `line` holds no break (Kind::line_break); a link's content is written on it.
std::string markedLine(const Inlines& line, const MarkdownSources& sources);

}  // namespace wxsave

#endif  // WXSAVE_MARKDOWN_INLINE_WRITER_H_
