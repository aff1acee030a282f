#include "offline/image_type.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

using namespace std::string_literals;

TEST(ImageTypeTest, FromContentTypeThenBytesThenWxFmt) {
  struct Case {
    std::string media_type;
    std::string body;
    std::string url;
    std::optional<std::string> type;
  };
  const std::string png = "\x89PNG\r\n\x1A\n....";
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
  for (const Case& c : cases)
    EXPECT_EQ(imageType(c.media_type, c.body, c.url), c.type) << c.media_type << " " << c.url;
}

}  // namespace
}  // namespace wxsave
