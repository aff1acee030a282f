#include <iconv.h>

#include <cerrno>
#include <memory>

#include "net/charset_converter.h"

namespace wxsave {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// WHATWG labels whose usual iconv name decodes less than browsers do (the
// GBK family goes through gbDecoder).
std::string iconvName(const std::string& label) {
  if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii")
    return "WINDOWS-1252";
  return label;
}

// `bytes` through `cd`, each byte that can't be decoded becoming U+FFFD; or,
// when `strict`, nothing at the first such byte.
std::optional<std::string> convert(iconv_t cd, std::string_view bytes, bool strict) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the state a call before left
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
    if (strict) return std::nullopt;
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

std::optional<StrictDecoder> gbDecoder(unsigned code_page) {
  const char* name = code_page == 54936 ? "GB18030" : code_page == 936 ? "CP936" : nullptr;
  if (name == nullptr) return std::nullopt;
  iconv_t cd = iconv_open("UTF-8", name);
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::shared_ptr<void> owner(cd, [](void* opened) { iconv_close(static_cast<iconv_t>(opened)); });
  return StrictDecoder(
      [owner](std::string_view bytes) { return convert(static_cast<iconv_t>(owner.get()), bytes, true); });
}

std::optional<std::string> convertToUtf8(std::string_view bytes, const std::string& label) {
  iconv_t cd = iconv_open("UTF-8", iconvName(label).c_str());
  // iconv_open signals failure with (iconv_t)-1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::optional<std::string> out = convert(cd, bytes, false);
  iconv_close(cd);
  return out;
}

}  // namespace wxsave
