// Character-reference decoding keeps text valid UTF-8 and leaves text
// without references alone.
#include <string>

#include "fuzz/fuzz_support.h"
#include "html/references.h"
#include "net/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string text = decodeText(std::string(reinterpret_cast<const char*>(data), size), std::nullopt);
  std::string decoded = decodeHtmlReferences(text);
  fuzz::require(fuzz::validUtf8(decoded), "decoding yields valid UTF-8");
  if (text.find('&') == std::string::npos) fuzz::require(decoded == text, "text without '&' is unchanged");
  // A reference never decodes to more than its own length plus a few bytes:
  // the longest value, 4 bytes of UTF-8 per code point, from at least "&#0".
  fuzz::require(decoded.size() <= text.size() * 2 + 4, "decoding stays near the size of its input");
  return 0;
}
