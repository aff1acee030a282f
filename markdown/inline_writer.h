// One line of a body's inline runs (reading/body.h) as the Markdown
// writer's working text (markdown/marked.h): text with its emphasis as
// delimiters CommonMark takes (spaces and punctuation at an emphasis's ends
// moved outside it, where a delimiter next to them would be read as text),
// code spans fenced past the backticks they hold, images and links written
// to where the caller's sources say.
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
