// Charsets through the Windows code pages.
#include <windows.h>

#include <map>

#include "net/charset_converter.h"

namespace wxsave {
namespace {

// WHATWG labels and the code page that decodes each as browsers do.
UINT codePageOf(const std::string& label) {
  static const std::map<std::string, UINT> kCodePages = {
      {"gb18030", 54936},     {"gbk", 54936},          {"gb2312", 54936},      {"x-gbk", 54936},
      {"chinese", 54936},     {"csgb2312", 54936},     {"big5", 950},          {"big5-hkscs", 950},
      {"x-x-big5", 950},      {"cn-big5", 950},        {"shift_jis", 932},     {"sjis", 932},
      {"ms_kanji", 932},      {"windows-31j", 932},    {"x-sjis", 932},        {"euc-jp", 20932},
      {"euc-kr", 949},        {"ks_c_5601-1987", 949}, {"windows-949", 949},   {"iso-2022-jp", 50220},
      {"utf-16le", 1200},     {"utf-16", 1200},        {"utf-16be", 1201},     {"koi8-r", 20866},
      {"koi8-u", 21866},      {"iso-8859-1", 1252},    {"latin1", 1252},       {"us-ascii", 1252},
      {"ascii", 1252},        {"windows-1252", 1252},  {"iso-8859-2", 28592},  {"iso-8859-5", 28595},
      {"iso-8859-7", 28597},  {"iso-8859-15", 28605},  {"windows-1250", 1250}, {"windows-1251", 1251},
      {"windows-1253", 1253}, {"windows-1254", 1254},  {"windows-1255", 1255}, {"windows-1256", 1256},
      {"windows-874", 874},   {"tis-620", 874},        {"macintosh", 10000},
  };
  auto found = kCodePages.find(label);
  return found == kCodePages.end() ? 0 : found->second;
}

// GB18030 where the system decodes it; a system that lacks it (Wine) still
// decodes GBK, its two-byte part, which is what pages hold.
UINT gb18030CodePage() {
  static const UINT kCodePage = [] {
    wchar_t spring = 0;
    int n = MultiByteToWideChar(54936, MB_ERR_INVALID_CHARS, "\xB4\xBA", 2, &spring, 1);
    return n == 1 && spring == 0x6625 ? 54936u : 936u;
  }();
  return kCodePage;
}

std::string narrow(const wchar_t* text, int length) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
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
    std::string out = narrow(wide.data(), static_cast<int>(wide.size()));
    if (bytes.size() % 2 != 0) out += "\xEF\xBF\xBD";
    return out;
  }
  int length = static_cast<int>(bytes.size());
  if (code_page == 54936) code_page = gb18030CodePage();
  int size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (size > 0) {
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), size);
    return narrow(wide.data(), size);
  }
  if (GetLastError() != ERROR_NO_UNICODE_TRANSLATION) return std::nullopt;
  // Some bytes can't be decoded: character by character, each of those
  // becoming U+FFFD (the code page's own default would be '?').
  std::wstring wide;
  for (size_t at = 0; at < bytes.size();) {
    size_t unit = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[at])) && at + 1 < bytes.size() ? 2 : 1;
    wchar_t decoded[2];
    int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data() + at, static_cast<int>(unit),
                                decoded, 2);
    if (n > 0) {
      wide.append(decoded, static_cast<size_t>(n));
    } else {
      wide += L'\xFFFD';
    }
    at += unit;
  }
  return narrow(wide.data(), static_cast<int>(wide.size()));
}

}  // namespace wxsave
