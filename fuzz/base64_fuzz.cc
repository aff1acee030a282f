// Base64 decodes back to its input, and encoding piece by piece (pieces a
// multiple of 3 long) gives the same text as encoding whole.
#include <string>

#include "fuzz/fuzz_support.h"
#include "offline/base64.h"

namespace {

std::string decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  for (size_t i = 0; i + 3 < text.size(); i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = text[i + k] == '=' ? 0 : value(text[i + k]);
    for (int k = 0; k < 4; ++k) wxsave::fuzz::require(v[k] >= 0, "only the base64 alphabet");
    uint32_t n = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out += static_cast<char>(n >> 16);
    if (text[i + 2] != '=') out += static_cast<char>(n >> 8 & 0xFF);
    if (text[i + 3] != '=') out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string whole;
  appendBase64(bytes, whole);
  fuzz::require(whole.size() == (size + 2) / 3 * 4, "four characters for every three bytes");
  fuzz::require(decode(whole) == bytes, "decodes back to its input");
  size_t piece = size > 0 ? (data[0] % 5 + 1) * 3 : 3;
  std::string pieces;
  for (size_t at = 0; at < size; at += piece) appendBase64(bytes.substr(at, piece), pieces);
  fuzz::require(pieces == whole, "pieces give the same text");
  return 0;
}
