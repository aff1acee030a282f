// Charsets through the Windows code pages.
#include <windows.h>

#include <map>

#include "net/charset_converter.h"
#include "sys/utf16_windows.h"

namespace wxsave {
namespace {

// WHATWG labels and the code page that decodes each as browsers do (the
// GBK family goes through gbDecoder).
UINT codePageOf(const std::string& label) {
  static const std::map<std::string, UINT> kCodePages = {
      {"big5", 950},          {"big5-hkscs", 950},    {"x-x-big5", 950},      {"cn-big5", 950},
      {"shift_jis", 932},     {"sjis", 932},          {"ms_kanji", 932},      {"windows-31j", 932},
      {"x-sjis", 932},        {"euc-jp", 20932},      {"euc-kr", 949},        {"ks_c_5601-1987", 949},
      {"windows-949", 949},   {"iso-2022-jp", 50220}, {"utf-16le", 1200},     {"utf-16", 1200},
      {"utf-16be", 1201},     {"koi8-r", 20866},      {"koi8-u", 21866},      {"iso-8859-1", 1252},
      {"latin1", 1252},       {"us-ascii", 1252},     {"ascii", 1252},        {"windows-1252", 1252},
      {"iso-8859-2", 28592},  {"iso-8859-5", 28595},  {"iso-8859-7", 28597},  {"iso-8859-15", 28605},
      {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1253", 1253}, {"windows-1254", 1254},
      {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-874", 874},   {"tis-620", 874},
      {"macintosh", 10000},
  };
  auto found = kCodePages.find(label);
  return found == kCodePages.end() ? 0 : found->second;
}

// The whole of `bytes` in `code_page`, or nothing at the first byte that
// can't be decoded.
std::optional<std::string> decodeStrictly(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return std::string();
  int length = static_cast<int>(bytes.size());
  int size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), size);
  return narrow(wide);
}

}  // namespace

std::optional<std::string> convertToUtf8(std::string_view bytes, const std::string& label) {
  UINT code_page = codePageOf(label);
  if (code_page == 0) return std::nullopt;
  if (bytes.empty()) return std::string();
  if (code_page == 1200 || code_page == 1201) {
    std::wstring wide(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
      auto first = static_cast<unsigned char>(bytes[2 * i]),
           second = static_cast<unsigned char>(bytes[2 * i + 1]);
      wide[i] = static_cast<wchar_t>(code_page == 1200 ? first | second << 8 : first << 8 | second);
    }
    std::string out = narrow(wide);
    if (bytes.size() % 2 != 0) out += "\xEF\xBF\xBD";
    return out;
  }
  // The ISO-2022-JP code page is stateful and takes no MB_ERR_INVALID_CHARS
  // (asked for it, Windows fails with ERROR_INVALID_FLAGS, and the page kept
  // its escape sequences under a declaration that now says UTF-8): decoded
  // whole, without the byte-by-byte repair, its escape sequences gone.
  if (code_page == 50220) {
    int length = static_cast<int>(bytes.size());
    int size = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), size);
    return narrow(wide);
  }
  if (std::optional<std::string> whole = decodeStrictly(code_page, bytes)) return whole;
  if (GetLastError() != ERROR_NO_UNICODE_TRANSLATION) return std::nullopt;
  // Some bytes can't be decoded: character by character, each of those
  // becoming U+FFFD (the code page's own default would be '?'). A lead byte
  // followed by an ASCII byte that makes no pair costs only itself, as in
  // browsers. (GBK and GB18030 don't come here: gbDecoder serves them.)
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    size_t unit = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[at])) && at + 1 < bytes.size() ? 2 : 1;
    if (std::optional<std::string> decoded = decodeStrictly(code_page, bytes.substr(at, unit))) {
      out += *decoded;
    } else {
      out += "\xEF\xBF\xBD";
      if (unit == 2 && static_cast<unsigned char>(bytes[at + 1]) < 0x80) unit = 1;
    }
    at += unit;
  }
  return out;
}

std::optional<StrictDecoder> gbDecoder(unsigned code_page) {
  if (code_page != 54936 && code_page != 936) return std::nullopt;
  // Asked of the system: Wine, for one, lacks 54936.
  static const bool kHasGb18030 = [] {
    std::optional<std::string> spring = decodeStrictly(54936, "\xB4\xBA");
    return spring && *spring == "\xE6\x98\xA5";  // 春
  }();
  if (code_page == 54936 && !kHasGb18030) return std::nullopt;
  return StrictDecoder([code_page](std::string_view bytes) { return decodeStrictly(code_page, bytes); });
}

}  // namespace wxsave
