#include "html/charset_declarations.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "html/references.h"
#include "html/scanner.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct Span {
  size_t begin = 0;
  size_t end = 0;
};

// Where the charset of a Content-Type `content` value is, by the browsers'
// rule for a <meta>: the first "charset" followed by "=", then a value in
// quotes (none without its closing quote) or up to a space or ";".
std::optional<Span> charsetInContent(std::string_view content) {
  std::string lower = asciiLower(content);
  size_t at = 0;
  for (;;) {
    at = lower.find("charset", at);
    if (at == std::string::npos) return std::nullopt;
    size_t p = at + 7;
    while (p < lower.size() && isSpace(lower[p])) ++p;
    if (p >= lower.size()) return std::nullopt;
    if (lower[p] != '=') {
      at = p;
      continue;
    }
    ++p;
    while (p < lower.size() && isSpace(lower[p])) ++p;
    if (p >= lower.size()) return std::nullopt;
    if (lower[p] == '"' || lower[p] == '\'') {
      size_t close = lower.find(lower[p], p + 1);
      if (close == std::string::npos) return std::nullopt;
      return Span{p + 1, close};
    }
    size_t end = p;
    while (end < lower.size() && !isSpace(lower[end]) && lower[end] != ';') ++end;
    return Span{p, end};
  }
}

struct Replacement {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

// The attribute's value made to name utf-8 at `charset` (a span of its
// decoded value). Written as it was but for the name where the value holds
// no character reference; else the whole value decoded, changed and quoted
// anew, since positions in the decoded text are not those in the page.
Replacement renamed(std::string_view page, const HtmlAttribute& a, const std::string& decoded, Span charset) {
  std::string_view raw = page.substr(a.begin, a.end - a.begin);
  if (raw.find('&') == std::string_view::npos)
    return {a.begin + charset.begin, a.begin + charset.end, "utf-8"};
  std::string value = decoded.substr(0, charset.begin) + "utf-8" + decoded.substr(charset.end);
  std::string text = "\"";
  for (char c : value) {
    if (c == '&')
      text += "&amp;";
    else if (c == '"')
      text += "&quot;";
    else
      text += c;
  }
  text += '"';
  return {a.outer_begin, a.outer_end, std::move(text)};
}

std::string decodedValue(std::string_view page, const HtmlAttribute& a) {
  return decodeHtmlReferences(page.substr(a.begin, a.end - a.begin));
}

// Every attribute of the tag is read, the repeated ones too: the document
// keeps the first of a name and Chromium's look for the charset the last,
// so both readings must find utf-8.
void declaration(std::string_view page, const HtmlTag& tag, std::vector<Replacement>& out) {
  bool pragma = false;
  for (const auto* list : {&tag.attributes, &tag.repeated})
    for (const HtmlAttribute& a : *list)
      if (a.name == "http-equiv" && asciiLower(decodedValue(page, a)) == "content-type") pragma = true;
  for (const auto* list : {&tag.attributes, &tag.repeated}) {
    for (const HtmlAttribute& a : *list) {
      if (a.name == "charset") {
        std::string value = decodedValue(page, a);
        if (!value.empty() && !isUtf8Label(value)) out.push_back(renamed(page, a, value, {0, value.size()}));
      } else if (a.name == "content" && pragma) {
        std::string value = decodedValue(page, a);
        std::optional<Span> charset = charsetInContent(value);
        if (!charset || charset->begin == charset->end) continue;
        if (!isUtf8Label(std::string_view(value).substr(charset->begin, charset->end - charset->begin)))
          out.push_back(renamed(page, a, value, *charset));
      }
    }
  }
}

}  // namespace

bool isUtf8Label(std::string_view label) {
  while (!label.empty() && isSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && isSpace(label.back())) label.remove_suffix(1);
  std::string lower = asciiLower(label);
  for (std::string_view utf8 :
       {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"})
    if (lower == utf8) return true;
  return false;
}

std::string withUtf8Declarations(std::string page) {
  // Written as the tags come, so that a page of nothing but declarations
  // costs its copy, not a list of renames besides.
  std::optional<std::string> out;
  size_t cursor = 0;
  std::vector<Replacement> in_tag;
  auto rename = [&](std::string_view text, size_t base, const HtmlTag& tag) {
    in_tag.clear();
    declaration(text, tag, in_tag);
    if (in_tag.empty()) return;
    // A tag's content may come before its charset attribute.
    std::sort(in_tag.begin(), in_tag.end(),
              [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    if (!out) out.emplace().reserve(page.size() + 16);
    for (const Replacement& r : in_tag) {
      out->append(page, cursor, base + r.begin - cursor);
      *out += r.text;
      cursor = base + r.end;
    }
  };
  scanHtml(page, [&](const HtmlTag& tag) {
    if (tag.kind != HtmlTag::Kind::start) return;
    if (tag.name == "meta") rename(page, 0, tag);
    // A browser looks for the charset before it knows whether scripts run,
    // and reads the text of a <noscript> as markup: a declaration there
    // counts, though the page shows it as text.
    if (tag.name == "noscript" && tag.text_end > tag.end) {
      std::string_view text = std::string_view(page).substr(tag.end, tag.text_end - tag.end);
      scanHtml(text, [&](const HtmlTag& inner) {
        if (inner.kind == HtmlTag::Kind::start && inner.name == "meta") rename(text, tag.end, inner);
      });
    }
  });
  if (!out) return page;  // the common case, without a copy
  out->append(page, cursor);
  return std::move(*out);
}

}  // namespace wxsave
