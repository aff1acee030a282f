// trimName leaves none of the characters of its table in a name.
#include <string>

#include "fuzz/fuzz_support.h"
#include "naming/trim_name.h"
#include "net/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string title = decodeText(std::string(reinterpret_cast<const char*>(data), size), std::nullopt);
  std::string name = trimName(title);
  fuzz::require(fuzz::validUtf8(name), "a name is valid UTF-8");
  fuzz::require(name.find_first_of(" |\\/:*?<>\"\n\r,") == std::string::npos,
                "no ASCII character of the table");
  for (const char* banned : {"\u200B", "\u355B", "\u0488"})
    fuzz::require(name.find(banned) == std::string::npos, "no character of the table beyond ASCII");
  fuzz::require(trimName(name) == name, "a clean name stays as it is");
  return 0;
}
