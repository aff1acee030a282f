// Text made safe to write into HTML: what is appended reads back, as text
// or as a quoted attribute value, exactly as given, and can end no element,
// attribute or comment.
#ifndef WXSAVE_HTML_ESCAPE_H_
#define WXSAVE_HTML_ESCAPE_H_

#include <string>
#include <string_view>

namespace wxsave {

// Appends `text` with &, <, >, " and ' as character references.
void appendHtmlEscaped(std::string& out, std::string_view text);

}  // namespace wxsave

#endif  // WXSAVE_HTML_ESCAPE_H_
