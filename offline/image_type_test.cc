/*
 * Table tests for imageType and rasterImageType, each case pairing its inputs with the expected
 * type or nothing. They pin the precedence of the declared type, the body's bytes and wx_fmt, and
 * the bodies that must never be typed as images: empty, HTML, plain text, and a declared type
 * carrying markup.
 */
#include "offline/image_type.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

using namespace std::string_literals;

// A declared image type beats both PNG bytes and wx_fmt, sniffed bytes beat wx_fmt, and an HTML
// body or a text/html type beats everything, a PNG signature included.
TEST(ImageTypeTest, FromContentTypeThenBytesThenWxFmt) {
  struct Case {
    std::string media_type;
    std::string body;
    std::string url;
    // nullopt where no image type may be given.
    std::optional<std::string> type;
  };
  // A PNG signature followed by filler; typing looks only at leading bytes.
  const std::string png = "\x89PNG\r\n\x1A\n....";
  // The s suffix keeps bodies with embedded zero bytes whole; a plain literal turned into
  // std::string would stop at the first zero.
  const std::vector<Case> cases = {
      {"image/jpeg", png, "https://a/x?wx_fmt=gif", "image/jpeg"},  // the server's word first
      {"application/octet-stream", png, "https://a/x?wx_fmt=gif", "image/png"},
      {"", "\xFF\xD8\xFF\xE0rest", "https://a/x", "image/jpeg"},
      {"", "GIF89a...", "https://a/x", "image/gif"},
      {"", "RIFF\x10\0\0\0WEBPVP8 "s, "https://a/x", "image/webp"},
      {"text/plain", "\xEF\xBB\xBF  <svg xmlns=\"http://www.w3.org/2000/svg\"/>", "https://a/x",
       "image/svg+xml"},
      {"", "<?xml version=\"1.0\"?>\n<svg/>", "https://a/x", "image/svg+xml"},
      {"application/octet-stream", "\x00\x01unknown"s, "https://a/640?wx_fmt=jpg&tp=webp", "image/jpeg"},
      {"", "\x00\x01unknown"s, "https://a/640?a=1&wx_fmt=PNG#top", "image/png"},
      {"", "\x00\x01unknown"s, "https://a/640?wx_fmt=svg", "image/svg+xml"},
      // No image.
      {"", "\x00\x01unknown"s, "https://a/640", std::nullopt},
      {"", "\x00\x01unknown"s, "https://a/640?wx_fmt=p\"ng", std::nullopt},
      {"image/png", "", "https://a/x", std::nullopt},
      {"text/html", png, "https://a/x?wx_fmt=png", std::nullopt},
      {"image/png", "<!DOCTYPE html><title>404</title>", "https://a/x?wx_fmt=png", std::nullopt},
      {"", "\n<html><body>Not Found</body></html>", "https://a/x?wx_fmt=png", std::nullopt},
      {"text/plain", "plain words", "https://a/x?wx_fmt=png", std::nullopt},
      {"image/png\"onerror=\"x", "\x00\x01"s, "https://a/x", std::nullopt},
  };
  // The media type and URL are printed on failure to tell which case failed.
  for (const Case& c : cases)
    EXPECT_EQ(imageType(c.media_type, c.body, c.url), c.type) << c.media_type << " " << c.url;
}

// rasterImageType ignores every declared type and URL. These cases reject SVG and XHTML even when
// well formed, an ISO media file of another brand, a brand lying beyond its box's size, a BMP
// magic without a known header size, and a truncated PNG signature.
TEST(ImageTypeTest, RasterImagesByTheirBytesAlone) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"\xFF\xD8\xFF\xDB", "image/jpeg"},
      {"GIF87a..", "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"\0\0\0\x1C"
       "ftypavif\0\0\0\0avifmif1"s,
       "image/avif"},
      {"\0\0\0\x1C"
       "ftypmif1\0\0\0\0mif1avif"s,
       "image/avif"},
      {"BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s, "image/bmp"},
      {"\0\0\1\0\1\0\x10\x10"s, "image/x-icon"},
      {"II*\0\x08\0\0\0"s, "image/tiff"},
      {"MM\0*\0\0\0\x08"s, "image/tiff"},
      // What a URL or a header may call an image.
      {"", std::nullopt},
      {"<p>not an image</p><script>alert(1)</script>", std::nullopt},
      {"{\"base_resp\":{\"ret\":-1}}", std::nullopt},
      {"<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"/>", std::nullopt},
      {"<!-- a comment --><svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt},
      {"\0\0\0\x1C"
       "ftypisom\0\0\0\0isomiso2"s,
       std::nullopt},  // a video
      {"\0\0\0\x0C"
       "ftypmif1avif"s,
       std::nullopt},  // the brand outside the box
      {"BMW is a car, not a bitmap", std::nullopt},
      {"\0\0\1\0\0\0"s, std::nullopt},  // an icon of no image
      {"\x89PNG\r\n", std::nullopt},    // cut short
  };
  // The head is printed on failure; its bytes may not be printable.
  for (const auto& [head, type] : cases) EXPECT_EQ(rasterImageType(head), type) << head;
}

}  // namespace
}  // namespace wxsave
