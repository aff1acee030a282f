#include "platform/album_links.h"

#include <set>
#include <string>
#include <tuple>

#include "html/references.h"
#include "html/scanner.h"
#include "html/shown_text.h"
#include "net/url_query.h"
#include "platform/platform.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

// `text` with the escapes by which a script writes "&" and "/" in a string
// undone: \x26, \u0026 (either case of their hex digits), \/.
std::string withScriptEscapesUndone(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      std::string_view rest = text.substr(at);
      if (rest.size() >= 4 && asciiLower(rest.substr(0, 4)) == "\\x26") {
        out += '&';
        at += 4;
        continue;
      }
      if (rest.size() >= 6 && asciiLower(rest.substr(0, 6)) == "\\u0026") {
        out += '&';
        at += 6;
        continue;
      }
      if (rest[1] == '/') {
        out += '/';
        at += 2;
        continue;
      }
    }
    out += text[at++];
  }
  return out;
}

// Where a URL written in markup or a script ends.
bool endsUrl(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' ||
         c == '\\' || c == '`' || c == ')' || c == 0x7F;
}

// What may come before a host-relative link: the start of a string or an
// attribute's value, or of the text.
bool startsValue(char c) { return endsUrl(c) || c == '=' || c == '(' || c == ','; }

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         asciiLower(text.substr(text.size() - suffix.size())) == asciiLower(suffix);
}

}  // namespace

std::vector<Album> findAlbums(std::string_view page, std::string_view article_host) {
  std::string text = withScriptEscapesUndone(decodeHtmlReferences(page));
  std::string path = std::string(kAlbumPath) + "?";
  std::string host = "//" + std::string(article_host);
  std::vector<Album> albums;
  std::set<std::tuple<std::string, std::string>> seen;
  for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + path.size())) {
    std::string_view before = std::string_view(text).substr(0, at);
    // Absolute and protocol-relative links name the host; a host-relative
    // one starts a value.
    if (!endsWithNoCase(before, host) && !(before.empty() || startsValue(before.back()))) continue;
    size_t end = at;
    while (end < text.size() && !endsUrl(text[end])) ++end;
    std::string link = "https:" + host + text.substr(at, end - at);
    std::optional<Album> album = albumOf(link, article_host);
    if (album && seen.insert({album->biz, album->album_id}).second) albums.push_back(std::move(*album));
  }
  return albums;
}

std::optional<std::string> pageAccount(std::string_view page) {
  std::optional<std::string> account;
  bool seen = false;
  scanHtml(page, [&](const HtmlTag& tag) {
    if (seen || tag.kind != HtmlTag::Kind::start || tag.name != "meta" ||
        attributeValue(page, tag, "property") != "og:url")
      return;
    seen = true;
    std::optional<std::string> biz = queryParameter(attributeValue(page, tag, "content"), "__biz");
    if (biz && !biz->empty()) account = std::move(*biz);
  });
  return account;
}

}  // namespace wxsave
