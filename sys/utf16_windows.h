// UTF-8 and the UTF-16 of the Windows API, for the Windows ports of the
// seams (sys/os_windows.cc, net/charset_windows.cc). Windows only. Invalid
// input becomes U+FFFD, as the system's conversion makes it.
#ifndef WXSAVE_SYS_UTF16_WINDOWS_H_
#define WXSAVE_SYS_UTF16_WINDOWS_H_

#include <string>
#include <string_view>

namespace wxsave {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace wxsave

#endif  // WXSAVE_SYS_UTF16_WINDOWS_H_
