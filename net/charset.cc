#include "net/charset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "net/charset_converter.h"
#include "net/gb18030_decoder.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at the start of `s`, or the length of
// its maximal invalid prefix as a negative number (each becomes one U+FFFD).
long sequenceAt(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (size_t k = 1; k < length; ++k) {
    if (k >= s.size()) return -static_cast<long>(k);
    unsigned char b = byte(k);
    bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return -static_cast<long>(k);
  }
  return static_cast<long>(length);
}

size_t asciiRun(std::string_view s, size_t from) {
  size_t i = from;
  while (i + 8 <= s.size()) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Where the first invalid sequence of `s` starts, or its size. Chinese text
// is mostly three-byte sequences whose second byte may be any continuation
// byte (leads E1 to EC, EE and EF): those are checked here, in line (a
// 2 MB article's check went from 16.8 to 9.5 million instructions); the
// rest go to sequenceAt.
size_t validPrefix(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  size_t i = 0;
  while (i < s.size()) {
    unsigned char lead = byte(i);
    if (lead < 0x80) {
      i = asciiRun(s, i);
    } else if (lead >= 0xE1 && lead != 0xED && lead <= 0xEF && s.size() - i >= 3 &&
               (byte(i + 1) & 0xC0) == 0x80 && (byte(i + 2) & 0xC0) == 0x80) {
      i += 3;
    } else {
      long n = sequenceAt(s.substr(i));
      if (n < 0) return i;
      i += static_cast<size_t>(n);
    }
  }
  return i;
}

// Replaces each maximal invalid subsequence with U+FFFD, as browsers do.
std::string repairUtf8(std::string bytes) {
  std::string_view in(bytes);
  size_t i = validPrefix(in);
  if (i == in.size()) return bytes;  // the common case, valid text, without a copy
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  out.append(in.data(), i);
  while (i < in.size()) {
    size_t end = asciiRun(in, i);
    out.append(in.data() + i, end - i);
    i = end;
    if (i == in.size()) break;
    long n = sequenceAt(in.substr(i));
    if (n > 0) {
      out.append(in.data() + i, static_cast<size_t>(n));
      i += static_cast<size_t>(n);
    } else {
      out += kReplacement;
      i += static_cast<size_t>(-n);
    }
  }
  return out;
}

// A charset label as browsers read it: trimmed of white space, lower case.
// Empty when it holds characters no charset name has.
std::string labelOf(std::string_view charset) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!charset.empty() && space(charset.front())) charset.remove_prefix(1);
  while (!charset.empty() && space(charset.back())) charset.remove_suffix(1);
  for (char c : charset) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.' || c == ':';
    if (!ok) return "";
  }
  return asciiLower(charset);
}

// The WHATWG labels of GBK and GB18030, which browsers decode alike.
bool isGbLabel(const std::string& label) {
  for (const char* gb : {"gb18030", "gbk", "gb2312", "x-gbk", "chinese", "csgb2312", "csiso58gb231280",
                         "gb_2312", "gb_2312-80", "iso-ir-58"})
    if (label == gb) return true;
  return false;
}

}  // namespace

std::optional<std::string> charsetOf(std::string_view content_type) {
  size_t at = 0;
  while ((at = content_type.find(';', at)) != std::string_view::npos) {
    ++at;
    while (at < content_type.size() && (content_type[at] == ' ' || content_type[at] == '\t')) ++at;
    std::string_view rest = content_type.substr(at);
    if (rest.size() < 8 || asciiLower(rest.substr(0, 8)) != "charset=") continue;
    std::string_view value = rest.substr(8);
    if (!value.empty() && value.front() == '"') {
      value.remove_prefix(1);
      value = value.substr(0, value.find('"'));
    } else {
      value = value.substr(0, std::min(value.find(';'), value.size()));
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    }
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::string decodeText(std::string bytes, const std::optional<std::string>& charset) {
  std::string label = charset ? labelOf(*charset) : "utf-8";
  if (label.empty() || label == "utf-8" || label == "utf8") return repairUtf8(std::move(bytes));
  if (isGbLabel(label)) {
    std::optional<StrictDecoder> strict = gbDecoder(54936);
    // A system without GB18030 (Wine) still decodes GBK, its two-byte part,
    // which is what pages hold.
    if (!strict) strict = gbDecoder(936);
    if (strict) return repairUtf8(decodeGb18030(bytes, *strict));
  }
  std::optional<std::string> out = convertToUtf8(bytes, label);
  if (!out) return repairUtf8(std::move(bytes));
  // Some converters pass through forms that are no UTF-8 (five-byte
  // sequences, for one); the rest of the program relies on valid text.
  return repairUtf8(std::move(*out));
}

}  // namespace wxsave
