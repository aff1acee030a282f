#include <iconv.h>

#include <cerrno>

#include "net/charset_converter.h"

namespace wxsave {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// WHATWG labels whose usual iconv name decodes less than browsers do.
std::string iconvName(const std::string& label) {
  if (label == "gb2312" || label == "gbk" || label == "x-gbk") return "GB18030";
  if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii")
    return "WINDOWS-1252";
  return label;
}

std::string convert(iconv_t cd, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char buffer[64 * 1024];
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    int error = errno;
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) break;
    if (error == E2BIG) continue;
    out += kReplacement;
    if (error == EINVAL) break;  // a sequence cut off by the end of the body
    ++in;                        // EILSEQ: skip the byte that can't be decoded
    --in_left;
  }
  // Flush the shift state of stateful encodings.
  char* dst = buffer;
  size_t dst_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buffer, static_cast<size_t>(dst - buffer));
  return out;
}

}  // namespace

std::optional<std::string> convertToUtf8(std::string_view bytes, const std::string& label) {
  iconv_t cd = iconv_open("UTF-8", iconvName(label).c_str());
  // iconv_open signals failure with (iconv_t)-1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out = convert(cd, bytes);
  iconv_close(cd);
  return out;
}

}  // namespace wxsave
