// Image and font typing: a type is a plain token of an image or font media
// type, never quotes or markup that would break out of a data: URL, and an
// HTML page is never an image.
#include <string>

#include "fuzz/fuzz_support.h"
#include "offline/image_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string input(reinterpret_cast<const char*>(data), size);
  // The media type and URL from the first two lines, the body after them.
  size_t first = input.find('\n');
  size_t second = first == std::string::npos ? std::string::npos : input.find('\n', first + 1);
  std::string media_type = input.substr(0, first);
  std::string url = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
  std::string body = second == std::string::npos ? "" : input.substr(second + 1);
  for (const std::optional<std::string>& type :
       {imageType(media_type, body, url), cssResourceType(media_type, body, url)}) {
    if (!type) continue;
    fuzz::require(type->rfind("image/", 0) == 0 || type->rfind("font/", 0) == 0, "an image or font type");
    fuzz::require(type->find_first_of("\"'<>;, \t\r\n()\\") == std::string::npos, "a plain token");
  }
  if (media_type == "text/html") fuzz::require(!imageType(media_type, body, url), "HTML is no image");
  return 0;
}
