/*
 * Decides the media type of a fetched image or CSS resource from, in order, the response's
 * declared type, the body's leading bytes and the URL's wx_fmt parameter. imageType rejects empty
 * and HTML bodies before trusting anything else. cssResourceType falls back from imageType to a
 * font type, and rasterImageType reads magic bytes alone. Every returned type is a fixed literal,
 * a declared type that passes isToken, or a wx_fmt value limited to letters, digits, '+', '-' and
 * '.'.
 */
#include "offline/image_type.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "sys/ascii.h"
namespace wxsave {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr clamps, so text shorter than the prefix simply compares unequal instead of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

// The start of a text body, lowercased, past a byte order mark and white space.
std::string textStart(std::string_view body) {
  // Skips the three bytes of a UTF-8 byte order mark.
  if (startsWith(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
  size_t at = 0;
  while (at < body.size() && std::isspace(static_cast<unsigned char>(body[at]))) ++at;
  // Only 1024 bytes past the white space are kept, so the "<svg" search in sniffed and the HTML
  // checks look no further.
  return asciiLower(body.substr(at, 1024));
}

std::optional<std::string> sniffed(std::string_view body) {
  if (startsWith(body, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (startsWith(body, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWith(body, "GIF87a") || startsWith(body, "GIF89a")) return "image/gif";
  // The size check keeps substr(8, 4) whole: a RIFF container whose form type at offset 8 is WEBP.
  if (body.size() >= 12 && startsWith(body, "RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
  std::string start = textStart(body);
  // An XML declaration alone is not enough; an "<svg" must also appear within the kept 1024 bytes.
  if (startsWith(start, "<svg") || (startsWith(start, "<?xml") && start.find("<svg") != std::string::npos))
    return "image/svg+xml";
  return std::nullopt;
}

std::optional<std::string> sniffedFont(std::string_view body) {
  if (startsWith(body, "wOFF")) return "font/woff";
  if (startsWith(body, "wOF2")) return "font/woff2";
  // The view is built with an explicit length of 4 so its zero bytes count; a bare literal would
  // stop at the first zero.
  if (startsWith(body, std::string_view("\0\1\0\0", 4)) || startsWith(body, "true")) return "font/ttf";
  if (startsWith(body, "OTTO")) return "font/otf";
  if (startsWith(body, "ttcf")) return "font/collection";
  return std::nullopt;
}

bool isToken(std::string_view media_type) {
  return std::all_of(media_type.begin(), media_type.end(), [](char c) {
    // Letters, digits and this punctuation only, so a type carrying a space, a quote, '<' or ';'
    // fails.
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("/+-.!#$&^_").find(c) != std::string_view::npos;
  });
}

bool isHtml(std::string_view media_type, std::string_view body) {
  // A declared HTML type counts whatever the body holds.
  if (media_type == "text/html" || media_type == "application/xhtml+xml") return true;
  std::string start = textStart(body);
  // Lowercased by textStart, so "<!DOCTYPE html" matches too.
  return startsWith(start, "<!doctype html") || startsWith(start, "<html") || startsWith(start, "<head") ||
         startsWith(start, "<body");
}

// The value of the query parameter wx_fmt ("png", "jpeg", "gif"...).
std::optional<std::string> wxFormat(std::string_view url) {
  size_t query = url.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(query + 1);
  // The fragment is dropped: "?a=1&wx_fmt=PNG#top" leaves "a=1&wx_fmt=PNG".
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    std::string_view pair = rest.substr(0, rest.find('&'));
    // min covers the last pair, which has no '&' after it.
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    if (!startsWith(pair, "wx_fmt=")) continue;
    // Skips the seven bytes of "wx_fmt="; "PNG" becomes "png" and then "image/png".
    std::string format = asciiLower(pair.substr(7));
    if (format == "jpg") format = "jpeg";
    if (format == "svg") format = "svg+xml";
    // An empty value or one holding a quote, such as p"ng, is not plain; the loop goes on to any
    // later wx_fmt pair.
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
  // Checked before any declared type, so an HTML error page served as image/png gives nothing.
  if (body.empty() || isHtml(media_type, body)) return std::nullopt;
  // Only a plain token may go into the page, never quotes or markup.
  if (isToken(media_type) && startsWith(media_type, "image/") && media_type.size() > 6)
    return std::string(media_type);
  if (std::optional<std::string> type = sniffed(body)) return type;
  // Text is no image, whatever the URL says.
  if (startsWith(media_type, "text/") || media_type == "application/json") return std::nullopt;
  // The URL's word is trusted last, only after the body matched no known signature.
  return wxFormat(url);
}

std::optional<std::string> rasterImageType(std::string_view head) {
  if (startsWith(head, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (startsWith(head, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) return "image/gif";
  if (head.size() >= 12 && startsWith(head, "RIFF") && head.substr(8, 4) == "WEBP") return "image/webp";
  auto byte = [&head](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(head[at])); };
  // AVIF: an ISO media file whose ftyp box names the brand, as major or as
  // a compatible brand (after the minor version), within the box.
  if (head.size() >= 16 && head.substr(4, 4) == "ftyp") {
    // The first four bytes read as a big-endian 32-bit box size.
    size_t box = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    // Clamped so the brand scan never reads past the bytes held.
    box = std::min(box, head.size());
    // Offset 8 holds the major brand and 12 the minor version, so the step from 8 is 8 and then 4.
    // With a size of 28, brands are read at 8, 16, 20 and 24; with a size of 12, only at 8.
    for (size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4) {
      std::string_view brand = head.substr(at, 4);
      if (brand == "avif" || brand == "avis") return "image/avif";
    }
  }
  // BMP: "BM", then an information header of one of its known sizes.
  if (head.size() >= 18 && startsWith(head, "BM")) {
    // A little-endian 32-bit value at offset 14.
    uint32_t info = byte(14) | byte(15) << 8 | byte(16) << 16 | byte(17) << 24;
    if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124)
      return "image/bmp";
  }
  // ICO: reserved 0, type 1, then at least one image.
  if (head.size() >= 6 && startsWith(head, std::string_view("\0\0\1\0", 4)) && (byte(4) | byte(5)) != 0)
    return "image/x-icon";
  // The two byte orders of a TIFF header.
  if (startsWith(head, std::string_view("II*\0", 4)) || startsWith(head, std::string_view("MM\0*", 4)))
    return "image/tiff";
  return std::nullopt;
}

std::optional<std::string> cssResourceType(std::string_view media_type, std::string_view body,
                                           std::string_view url) {
  // An image type takes precedence over any font reading.
  if (std::optional<std::string> image = imageType(media_type, body, url)) return image;
  // Rechecked because imageType also returns nothing for bodies that may still be fonts.
  if (body.empty() || isHtml(media_type, body)) return std::nullopt;
  // The size check rejects a bare "font/".
  if (isToken(media_type) && startsWith(media_type, "font/") && media_type.size() > 5)
    return std::string(media_type);
  return sniffedFont(body);
}

}  // namespace wxsave
