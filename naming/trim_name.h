// trimName: makes a title fit to stand inside a file name.
#ifndef WXSAVE_NAMING_TRIM_NAME_H_
#define WXSAVE_NAMING_TRIM_NAME_H_

#include <string>
#include <string_view>

namespace wxsave {

// Deletes spaces and turns into "，" (U+FF0C) the characters Windows reserves
// in file names, line breaks, the ASCII comma, U+200B, U+355B and U+0488.
// Everything else passes through. `title` is UTF-8.
std::string trimName(std::string_view title);

}  // namespace wxsave

#endif  // WXSAVE_NAMING_TRIM_NAME_H_
