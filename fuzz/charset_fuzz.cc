// A body decoded by the charset of a Content-Type is always valid UTF-8;
// without a charset, it reads as a browser reads the bytes as UTF-8.
// The input is a Content-Type line, then the body.
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string content_type = input.substr(0, newline);
  std::string body = newline == std::string::npos ? "" : input.substr(newline + 1);
  std::optional<std::string> charset = charsetOf(content_type);
  std::string text = decodeText(body, charset);
  fuzz::require(fuzz::validUtf8(text), "decoded text is valid UTF-8");
  if (!charset && fuzz::validUtf8(body)) fuzz::require(text == body, "valid UTF-8 passes unchanged");
  if (!charset) fuzz::require(text == fuzz::browserUtf8(body), "UTF-8 repaired as a browser reads it");
  return 0;
}
