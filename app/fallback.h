// The numbered file that holds a page whose capture failed.
#ifndef WXSAVE_APP_FALLBACK_H_
#define WXSAVE_APP_FALLBACK_H_

#include <string>
#include <string_view>

namespace wxsave {

// Writes `content` to k.html for a k drawn uniformly among the numbers 1 to
// 10 whose file does not exist yet, or the smallest free number above 10 when
// all ten are taken. Never replaces a file. Returns the name written.
std::string writeFallback(std::string_view content);

}  // namespace wxsave

#endif  // WXSAVE_APP_FALLBACK_H_
