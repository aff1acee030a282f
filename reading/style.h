// What an element's attributes say about how it shows: its inline style's
// declarations (the last of a property counting, "!important" dropped, as
// a browser reads them), its classes, and whether it is hidden. Any
// attribute value reads as something; nothing throws.
#ifndef WXSAVE_READING_STYLE_H_
#define WXSAVE_READING_STYLE_H_

#include <gumbo.h>

#include <string>
#include <string_view>

namespace wxsave {

// The value of the declaration `property` in the element's style attribute,
// lowercased and trimmed; empty when it has none.
std::string styleValue(const GumboNode* node, std::string_view property);

bool hasClass(const GumboNode* node, std::string_view name);

// Bold or italic by the element's style: 1 on, 0 off, -1 unsaid.
int weightSays(const GumboNode* node);
int slantSays(const GumboNode* node);

bool struckByStyle(const GumboNode* node);

// display: none, or the hidden attribute.
bool hidden(const GumboNode* node);

bool isHtmlSpace(char c);
std::string_view trimmedHtmlSpace(std::string_view text);

}  // namespace wxsave

#endif  // WXSAVE_READING_STYLE_H_
