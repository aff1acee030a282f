// ASCII case, as HTTP, HTML and URLs read it: never the locale's.
#ifndef WXSAVE_SYS_ASCII_H_
#define WXSAVE_SYS_ASCII_H_

#include <string>
#include <string_view>

namespace wxsave {

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

}  // namespace wxsave

#endif  // WXSAVE_SYS_ASCII_H_
