#include "offline/image_type.h"

#include <algorithm>
#include <cctype>

#include "sys/ascii.h"
namespace wxsave {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The start of a text body, lowercased, past a byte order mark and white space.
std::string textStart(std::string_view body) {
  if (startsWith(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
  size_t at = 0;
  while (at < body.size() && std::isspace(static_cast<unsigned char>(body[at]))) ++at;
  return asciiLower(body.substr(at, 1024));
}

std::optional<std::string> sniffed(std::string_view body) {
  if (startsWith(body, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (startsWith(body, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWith(body, "GIF87a") || startsWith(body, "GIF89a")) return "image/gif";
  if (body.size() >= 12 && startsWith(body, "RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
  std::string start = textStart(body);
  if (startsWith(start, "<svg") || (startsWith(start, "<?xml") && start.find("<svg") != std::string::npos))
    return "image/svg+xml";
  return std::nullopt;
}

std::optional<std::string> sniffedFont(std::string_view body) {
  if (startsWith(body, "wOFF")) return "font/woff";
  if (startsWith(body, "wOF2")) return "font/woff2";
  if (startsWith(body, std::string_view("\0\1\0\0", 4)) || startsWith(body, "true")) return "font/ttf";
  if (startsWith(body, "OTTO")) return "font/otf";
  if (startsWith(body, "ttcf")) return "font/collection";
  return std::nullopt;
}

bool isToken(std::string_view media_type) {
  return std::all_of(media_type.begin(), media_type.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("/+-.!#$&^_").find(c) != std::string_view::npos;
  });
}

bool isHtml(std::string_view media_type, std::string_view body) {
  if (media_type == "text/html" || media_type == "application/xhtml+xml") return true;
  std::string start = textStart(body);
  return startsWith(start, "<!doctype html") || startsWith(start, "<html") || startsWith(start, "<head") ||
         startsWith(start, "<body");
}

// The value of the query parameter wx_fmt ("png", "jpeg", "gif"...).
std::optional<std::string> wxFormat(std::string_view url) {
  size_t query = url.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(query + 1);
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    std::string_view pair = rest.substr(0, rest.find('&'));
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    if (!startsWith(pair, "wx_fmt=")) continue;
    std::string format = asciiLower(pair.substr(7));
    if (format == "jpg") format = "jpeg";
    if (format == "svg") format = "svg+xml";
    bool plain = !format.empty() && std::all_of(format.begin(), format.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    if (plain) return "image/" + format;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> imageType(std::string_view media_type, std::string_view body,
                                     std::string_view url) {
  if (body.empty() || isHtml(media_type, body)) return std::nullopt;
  // Only a plain token may go into the page, never quotes or markup.
  if (isToken(media_type) && startsWith(media_type, "image/") && media_type.size() > 6)
    return std::string(media_type);
  if (std::optional<std::string> type = sniffed(body)) return type;
  // Text is no image, whatever the URL says.
  if (startsWith(media_type, "text/") || media_type == "application/json") return std::nullopt;
  return wxFormat(url);
}

std::optional<std::string> cssResourceType(std::string_view media_type, std::string_view body,
                                           std::string_view url) {
  if (std::optional<std::string> image = imageType(media_type, body, url)) return image;
  if (body.empty() || isHtml(media_type, body)) return std::nullopt;
  if (isToken(media_type) && startsWith(media_type, "font/") && media_type.size() > 5)
    return std::string(media_type);
  return sniffedFont(body);
}

}  // namespace wxsave
