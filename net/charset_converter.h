// The charset seam: bytes of a named charset turned into UTF-8. A port
// provides convertToUtf8 and gbDecoder in a charset_*.cc of its own:
// charset_iconv.cc (iconv of the C library) and charset_windows.cc (the
// Windows code pages).
#ifndef WXSAVE_NET_CHARSET_CONVERTER_H_
#define WXSAVE_NET_CHARSET_CONVERTER_H_

#include <optional>
#include <string>
#include <string_view>

#include "net/gb18030_decoder.h"

namespace wxsave {

// `bytes` decoded from the charset `label` (a lower-case WHATWG label other
// than UTF-8's), each byte that can't be decoded becoming U+FFFD; nothing
// when the system knows no such charset. The result may still need its
// UTF-8 repaired.
std::optional<std::string> convertToUtf8(std::string_view bytes, const std::string& label);

// The strict decoder of Windows code page `code_page`: 54936 (GB18030) or
// 936 (GBK, GB18030's two-byte part, with 0x80 as the euro sign); nothing
// when the system lacks it.
std::optional<StrictDecoder> gbDecoder(unsigned code_page);

}  // namespace wxsave

#endif  // WXSAVE_NET_CHARSET_CONVERTER_H_
