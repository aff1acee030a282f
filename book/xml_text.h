// Text made safe to write into the book's XML documents: what is appended
// reads back, as character data or as a double-quoted attribute value, as
// the same characters, and can end no element, attribute or CDATA section
// (`]]>` included) whatever it holds. Bytes that are no UTF-8 become
// U+FFFD; characters XML 1.0 has no place for (NUL and the other C0
// controls but tab and line feeds, U+FFFE, U+FFFF) are left out; carriage
// returns, which an XML reader turns into line feeds, are written as a
// reference so that they stay.
#ifndef WXSAVE_BOOK_XML_TEXT_H_
#define WXSAVE_BOOK_XML_TEXT_H_

#include <string>
#include <string_view>

namespace wxsave {

// Appends `text` as character data: &, < and > as references.
void appendXmlText(std::string& out, std::string_view text);

// Appends `text` for a double-quoted attribute value: also " as a
// reference, and tab and line feed, which attribute values fold to spaces.
void appendXmlAttribute(std::string& out, std::string_view text);

// `text` as appendXmlText writes it.
std::string xmlText(std::string_view text);

}  // namespace wxsave

#endif  // WXSAVE_BOOK_XML_TEXT_H_
