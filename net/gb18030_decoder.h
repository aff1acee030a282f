// GBK and GB18030 pages decoded as browsers decode them, whatever the
// system's own decoder does with a bad byte: a bad sequence becomes one
// U+FFFD, and an ASCII byte that follows a lead byte is kept (so "\x81<a"
// still holds its "<a"). The system provides only a strict decoder; the
// resynchronisation after a bad sequence is this loop's, the same on every
// system.
#ifndef WXSAVE_NET_GB18030_DECODER_H_
#define WXSAVE_NET_GB18030_DECODER_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

// The UTF-8 of `bytes` when all of them decode, and nothing as soon as one
// doesn't (a sequence cut off at the end included). Keeps no state between
// calls.
using StrictDecoder = std::function<std::optional<std::string>(std::string_view bytes)>;

// `bytes` as UTF-8, decoded by `strict` (GBK's or GB18030's) wherever it
// can, each bad sequence becoming one U+FFFD. Byte 0x80 is the euro sign,
// as in GBK, even where the strict decoder is GB18030's, which lacks it.
std::string decodeGb18030(std::string_view bytes, const StrictDecoder& strict);

}  // namespace wxsave

#endif  // WXSAVE_NET_GB18030_DECODER_H_
