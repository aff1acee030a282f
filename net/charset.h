// Decoding of response bodies into the program's UTF-8 text.
#ifndef WXSAVE_NET_CHARSET_H_
#define WXSAVE_NET_CHARSET_H_

#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

// The charset parameter of a Content-Type value, unquoted; nothing if absent.
std::optional<std::string> charsetOf(std::string_view content_type);

// `bytes` decoded from `charset` (UTF-8 when none, or when the name is
// unknown) into UTF-8. Bytes that can't be decoded become U+FFFD.
std::string decodeText(std::string bytes, const std::optional<std::string>& charset);

}  // namespace wxsave

#endif  // WXSAVE_NET_CHARSET_H_
