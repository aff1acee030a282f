#include "offline/offline_references.h"

#include <optional>

#include "app/html_references.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool equalsIgnoringCase(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (asciiLower(text[i]) != lower_word[i]) return false;
  return true;
}

struct Attribute {
  std::string name;  // lowercased
  size_t begin = 0;  // of the value as written, without its quotes
  size_t end = 0;
};

struct Tag {
  std::string name;  // lowercased
  bool closing = false;
  size_t begin = 0;  // of the '<'
  size_t end = 0;    // past the '>'
  std::vector<Attribute> attributes;

  // The first attribute of that name counts, as browsers read it.
  const Attribute* find(std::string_view attribute) const {
    for (const Attribute& a : attributes)
      if (a.name == attribute) return &a;
    return nullptr;
  }
};

// Reads the tag at `at` (a '<' followed by a letter, or "</" and a letter).
// Nothing when the text ends inside it: then no further tag exists.
std::optional<Tag> readTag(std::string_view text, size_t at) {
  Tag tag;
  tag.begin = at;
  size_t p = at + 1;
  if (text[p] == '/') {
    tag.closing = true;
    ++p;
  }
  size_t name_begin = p;
  while (p < text.size() && !isSpace(text[p]) && text[p] != '/' && text[p] != '>') ++p;
  tag.name = asciiLower(text.substr(name_begin, p - name_begin));
  for (;;) {
    while (p < text.size() && (isSpace(text[p]) || text[p] == '/')) ++p;
    if (p >= text.size()) return std::nullopt;
    if (text[p] == '>') {
      tag.end = p + 1;
      return tag;
    }
    size_t attribute_begin = p++;  // a name may begin with '=', as HTML reads it
    while (p < text.size() && !isSpace(text[p]) && text[p] != '/' && text[p] != '>' && text[p] != '=') ++p;
    Attribute attribute;
    attribute.name = asciiLower(text.substr(attribute_begin, p - attribute_begin));
    size_t after_name = p;
    while (p < text.size() && isSpace(text[p])) ++p;
    if (p < text.size() && text[p] == '=') {
      ++p;
      while (p < text.size() && isSpace(text[p])) ++p;
      if (p >= text.size()) return std::nullopt;
      if (text[p] == '"' || text[p] == '\'') {
        size_t close = text.find(text[p], p + 1);
        if (close == std::string_view::npos) return std::nullopt;
        attribute.begin = p + 1;
        attribute.end = close;
        p = close + 1;
      } else {
        attribute.begin = p;
        while (p < text.size() && !isSpace(text[p]) && text[p] != '>') ++p;
        attribute.end = p;
      }
    } else {
      p = after_name;
      attribute.begin = attribute.end = after_name;
    }
    tag.attributes.push_back(std::move(attribute));
  }
}

// The absolute URL that a src or href value names, or nothing for relative
// and non-network URLs.
std::optional<std::string> networkUrl(std::string_view value) {
  while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
  std::string url = decodeHtmlReferences(value);
  if (url.rfind("//", 0) == 0) return "https:" + url;
  std::string scheme = asciiLower(url.substr(0, 8));
  if (scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0) return url;
  return std::nullopt;
}

bool hasToken(std::string_view list, std::string_view lower_token) {
  size_t p = 0;
  while (p < list.size()) {
    while (p < list.size() && isSpace(list[p])) ++p;
    size_t begin = p;
    while (p < list.size() && !isSpace(list[p])) ++p;
    if (p > begin && equalsIgnoringCase(list.substr(begin, p - begin), lower_token)) return true;
  }
  return false;
}

// Every "visibility: hidden" declaration of a style value: the word "hidden".
void findHidden(std::string_view text, const Attribute& style, std::vector<OfflineReference>& out) {
  std::string value = asciiLower(text.substr(style.begin, style.end - style.begin));
  for (size_t at = 0; (at = value.find("visibility", at)) != std::string::npos;) {
    size_t p = at + 10;
    at = p;
    while (p < value.size() && isSpace(value[p])) ++p;
    if (p >= value.size() || value[p] != ':') continue;
    ++p;
    while (p < value.size() && isSpace(value[p])) ++p;
    if (value.compare(p, 6, "hidden") != 0) continue;
    out.push_back({OfflineReference::Kind::visibility, style.begin + p, style.begin + p + 6, "", ""});
  }
}

void collect(std::string_view text, const Tag& tag, std::vector<OfflineReference>& out) {
  if (tag.name == "img") {
    const Attribute* src = tag.find("src");
    if (!src) return;
    if (std::optional<std::string> url = networkUrl(text.substr(src->begin, src->end - src->begin)))
      out.push_back({OfflineReference::Kind::image, src->begin, src->end, *url, ""});
    return;
  }
  if (tag.name == "link") {
    const Attribute* rel = tag.find("rel");
    const Attribute* href = tag.find("href");
    if (rel && href && hasToken(text.substr(rel->begin, rel->end - rel->begin), "stylesheet")) {
      if (std::optional<std::string> url = networkUrl(text.substr(href->begin, href->end - href->begin))) {
        const Attribute* media = tag.find("media");
        std::string media_text =
            media ? std::string(text.substr(media->begin, media->end - media->begin)) : "";
        out.push_back({OfflineReference::Kind::stylesheet, tag.begin, tag.end, *url, media_text});
        return;
      }
    }
  }
  const Attribute* id = tag.find("id");
  const Attribute* style = tag.find("style");
  if (id && style && text.substr(id->begin, id->end - id->begin) == "js_content")
    findHidden(text, *style, out);
}

// Past the end tag of the raw-text element `name` that starts at `from`, or
// npos when it never ends.
size_t skipRawText(std::string_view text, size_t from, std::string_view name) {
  for (size_t at = from; (at = text.find("</", at)) != std::string_view::npos; at += 2) {
    std::string_view candidate = text.substr(at + 2, name.size());
    size_t after = at + 2 + name.size();
    if (equalsIgnoringCase(candidate, name) &&
        (after >= text.size() || isSpace(text[after]) || text[after] == '>' || text[after] == '/'))
      return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<OfflineReference> findOfflineReferences(std::string_view content) {
  std::vector<OfflineReference> found;
  size_t at = 0;
  while ((at = content.find('<', at)) != std::string_view::npos) {
    if (content.compare(at, 4, "<!--") == 0) {
      size_t end = content.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    size_t name_at = at + 1 < content.size() && content[at + 1] == '/' ? at + 2 : at + 1;
    if (name_at >= content.size() || !isLetter(content[name_at])) {
      ++at;
      continue;
    }
    std::optional<Tag> tag = readTag(content, at);
    if (!tag) break;
    at = tag->end;
    if (tag->closing) continue;
    collect(content, *tag, found);
    for (std::string_view raw : {"script", "style", "textarea", "title"}) {
      if (tag->name != raw) continue;
      at = skipRawText(content, at, raw);
      break;
    }
    if (at == std::string_view::npos) break;
  }
  return found;
}

}  // namespace wxsave
