// Shared checks of the fuzz targets.
#ifndef WXSAVE_FUZZ_FUZZ_SUPPORT_H_
#define WXSAVE_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace wxsave::fuzz {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
inline bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF)
      n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else
      return false;
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      unsigned char b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return false;
    }
    i += n;
  }
  return true;
}

// `bytes` as a browser reads UTF-8, byte by byte (the WHATWG decoder):
// each valid sequence kept, each maximal invalid subsequence one U+FFFD.
inline std::string browserUtf8(std::string_view bytes) {
  std::string out;
  size_t needed = 0, seen = 0, start = 0;
  unsigned char low = 0x80, high = 0xBF;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      start = i;
      seen = 0;
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c >= 0xC2 && c <= 0xDF) {
        needed = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        needed = 2;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        needed = 3;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
      } else {
        out += "\xEF\xBF\xBD";
      }
      continue;
    }
    if (c < low || c > high) {  // the sequence ends before this byte, which starts afresh
      needed = 0;
      low = 0x80, high = 0xBF;
      out += "\xEF\xBF\xBD";
      --i;
      continue;
    }
    low = 0x80, high = 0xBF;
    if (++seen == needed) {
      out.append(bytes.data() + start, needed + 1);
      needed = 0;
    }
  }
  if (needed != 0) out += "\xEF\xBF\xBD";
  return out;
}

// Aborts, so that libFuzzer keeps the input, when a property does not hold.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

}  // namespace wxsave::fuzz

#endif  // WXSAVE_FUZZ_FUZZ_SUPPORT_H_
