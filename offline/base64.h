// Base64 (RFC 4648, with padding), for data: URLs.
#ifndef WXSAVE_OFFLINE_BASE64_H_
#define WXSAVE_OFFLINE_BASE64_H_

#include <string>
#include <string_view>

namespace wxsave {

// Appends the encoding of `bytes` to `out`. Encoding a long input piece by
// piece gives the same text as encoding it whole when every piece but the
// last is a multiple of 3 bytes long.
void appendBase64(std::string_view bytes, std::string& out);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_BASE64_H_
