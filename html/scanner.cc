#include "html/scanner.h"

#include <initializer_list>
#include <optional>
#include <unordered_map>

#include "html/references.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

constexpr size_t kNone = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view lower_word) {
  if (text.size() - at < lower_word.size()) return false;
  for (size_t i = 0; i < lower_word.size(); ++i)
    if (asciiLower(text[at + i]) != lower_word[i]) return false;
  return true;
}

// Whether an end tag of `name` starts at `at` ("</name" and a space, '/' or
// '>'), the only tag that ends a raw-text element.
bool endTagAt(std::string_view text, size_t at, std::string_view name) {
  if (text.compare(at, 2, "</") != 0 || !startsWithIgnoringCase(text, at + 2, name)) return false;
  size_t after = at + 2 + name.size();
  return after < text.size() && (isSpace(text[after]) || text[after] == '/' || text[after] == '>');
}

// The end tag that ends raw text or RCDATA begun at `from`; kNone if none.
size_t rawTextEnd(std::string_view text, size_t from, std::string_view name) {
  for (size_t at = from; (at = text.find("</", at)) != kNone; ++at)
    if (endTagAt(text, at, name)) return at;
  return kNone;
}

// Script text: "<!--" escapes it, and inside an escaped part "<script"
// starts a part where "</script" does not end the element, as the
// tokenizer's script data states have it.
size_t scriptEnd(std::string_view text, size_t from) {
  enum { data, escaped, double_escaped } state = data;
  int dashes = 0;
  auto script_word_at = [&](size_t at) {
    if (!startsWithIgnoringCase(text, at, "script")) return false;
    size_t after = at + 6;
    return after < text.size() && (isSpace(text[after]) || text[after] == '/' || text[after] == '>');
  };
  for (size_t p = from; p < text.size();) {
    char c = text[p];
    if (state == data) {
      if (c == '<' && endTagAt(text, p, "script")) return p;
      if (c == '<' && text.compare(p, 4, "<!--") == 0) {
        state = escaped;
        dashes = 2;
        p += 4;
        continue;
      }
      ++p;
      continue;
    }
    if (c == '-') {
      ++dashes;
      ++p;
      continue;
    }
    if (c == '>' && dashes >= 2) {
      state = data;
    } else if (c == '<' && state == escaped && endTagAt(text, p, "script")) {
      return p;
    } else if (c == '<' && state == escaped && script_word_at(p + 1)) {
      state = double_escaped;
      p += 7;
      dashes = 0;
      continue;
    } else if (c == '<' && state == double_escaped && p + 1 < text.size() && text[p + 1] == '/' &&
               script_word_at(p + 2)) {
      state = escaped;
      p += 8;
      dashes = 0;
      continue;
    }
    dashes = 0;
    ++p;
  }
  return kNone;
}

// Past a comment whose "<!--" ends at `from`.
size_t commentEnd(std::string_view text, size_t from) {
  if (from < text.size() && text[from] == '>') return from + 1;  // <!-->
  if (text.compare(from, 2, "->") == 0) return from + 2;         // <!--->
  for (size_t p = from; (p = text.find('-', p)) != kNone; ++p) {
    if (text.compare(p, 3, "-->") == 0) return p + 3;
    if (text.compare(p, 4, "--!>") == 0) return p + 4;
  }
  return text.size();
}

// Past a bogus comment or doctype: the next '>'.
size_t declarationEnd(std::string_view text, size_t from) {
  size_t close = text.find('>', from);
  return close == kNone ? text.size() : close + 1;
}

// Reads the tag whose name starts at `p` (after "<" or "</"); nothing when
// the text ends inside it.
std::optional<HtmlTag> readTag(std::string_view text, size_t begin, size_t p, HtmlTag::Kind kind) {
  HtmlTag tag;
  tag.kind = kind;
  tag.begin = begin;
  size_t name_begin = p;
  while (p < text.size() && !isSpace(text[p]) && text[p] != '/' && text[p] != '>') ++p;
  tag.name = asciiLower(text.substr(name_begin, p - name_begin));
  // Each name to the place of its last repeat in tag.repeated, if any:
  // linear however many attributes a tag has, and a tag of one name written
  // a million times holds two (three for http-equiv, below).
  std::unordered_map<std::string, size_t> names;
  // Chromium's look for a charset reads a <meta> as a pragma when any of
  // its http-equiv says content-type, one between other repeats too: the
  // first repeat that does is kept besides the last.
  bool pragma_kept = false;
  auto keep = [&tag, &names, &pragma_kept, text](HtmlAttribute attribute) {
    auto [kept, first] = names.try_emplace(attribute.name, kNone);
    if (first) {
      tag.attributes.push_back(std::move(attribute));
    } else if (!pragma_kept && attribute.name == "http-equiv" &&
               asciiLower(decodeHtmlReferences(
                   text.substr(attribute.begin, attribute.end - attribute.begin))) == "content-type") {
      pragma_kept = true;
      tag.repeated.push_back(std::move(attribute));
    } else if (kept->second == kNone) {
      kept->second = tag.repeated.size();
      tag.repeated.push_back(std::move(attribute));
    } else {
      tag.repeated[kept->second] = std::move(attribute);
    }
  };
  for (;;) {
    // Before an attribute name, and where a '/' does not end the tag.
    while (p < text.size() && (isSpace(text[p]) || (text[p] == '/' && text.compare(p, 2, "/>") != 0))) ++p;
    if (p >= text.size()) return std::nullopt;
    if (text[p] == '/') {  // "/>"
      tag.self_closing = true;
      ++p;
    }
    if (text[p] == '>') {
      tag.end = tag.text_end = tag.element_end = p + 1;
      return tag;
    }
    HtmlAttribute attribute;
    size_t attribute_begin = p++;  // a name may begin with '='
    while (p < text.size() && !isSpace(text[p]) && text[p] != '/' && text[p] != '>' && text[p] != '=') ++p;
    attribute.name = asciiLower(text.substr(attribute_begin, p - attribute_begin));
    size_t after_name = p;
    while (p < text.size() && isSpace(text[p])) ++p;
    if (p >= text.size()) return std::nullopt;
    if (text[p] != '=') {
      attribute.begin = attribute.end = attribute.outer_begin = attribute.outer_end = after_name;
      keep(std::move(attribute));
      continue;
    }
    ++p;
    while (p < text.size() && isSpace(text[p])) ++p;
    if (p >= text.size()) return std::nullopt;
    attribute.outer_begin = p;
    if (text[p] == '"' || text[p] == '\'') {
      size_t close = text.find(text[p], p + 1);
      if (close == kNone) return std::nullopt;
      attribute.begin = p + 1;
      attribute.end = close;
      p = close + 1;
    } else if (text[p] == '>') {
      attribute.begin = attribute.end = p;  // "a=>": an empty value
    } else {
      attribute.begin = p;
      while (p < text.size() && !isSpace(text[p]) && text[p] != '>') ++p;
      if (p >= text.size()) return std::nullopt;
      attribute.end = p;
    }
    attribute.outer_end = p;
    keep(std::move(attribute));
  }
}

// The elements whose text is no markup.
bool rawText(std::string_view name) {
  for (std::string_view raw :
       {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea", "title"})
    if (name == raw) return true;
  return false;
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

// Start tags that end foreign content, as the tree builder's rules for it
// have them.
bool breaksOut(const HtmlTag& tag) {
  if (tag.name == "font") return tag.find("color") || tag.find("face") || tag.find("size");
  return oneOf(
      tag.name,
      {"b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
       "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
       "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
       "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"});
}

// The svg and MathML elements open where the scanner stands, as the tree
// builder keeps them, so that raw text is raw only where a browser reads it
// so. HTML elements are not followed: inside an integration point the
// scanner cannot tell what an end tag closes, so it never pops past one
// but for the integration point's own end tag, and when unsure it stays
// inside (where nothing is embedded).
class ForeignElements {
 public:
  explicit ForeignElements(std::string_view text) : text_(text) {}

  // Whether the HTML rules read the next start tag (raw text among them).
  bool html() const { return open_.empty() || open_.back().integration_point; }
  // Whether any foreign element is open (or may be): a CDATA section is
  // text then, and the tag read there is `foreign`.
  bool inside() const { return !open_.empty() || lost_; }

  void start(const HtmlTag& tag) {
    if (!html() && breaksOut(tag)) {
      while (!open_.empty() && !open_.back().integration_point) open_.pop_back();
      return;
    }
    Space space;
    if (html()) {
      bool mathml_text = !open_.empty() && open_.back().space == Space::math &&
                         open_.back().integration_point && open_.back().name != "annotation-xml";
      if ((mathml_text && (tag.name == "mglyph" || tag.name == "malignmark")) || tag.name == "math") {
        space = Space::math;
      } else if (tag.name == "svg") {
        space = Space::svg;
      } else {
        return;  // an HTML element
      }
    } else if (tag.name == "svg" && open_.back().name == "annotation-xml") {
      space = Space::svg;
    } else {
      space = open_.back().space;
    }
    if (tag.self_closing) return;
    if (open_.size() >= kMostOpen) {
      lost_ = true;  // from here on always inside
      return;
    }
    bool point = false;
    if (space == Space::svg) {
      point = oneOf(tag.name, {"foreignobject", "desc", "title"});
    } else if (tag.name == "annotation-xml") {
      const HtmlAttribute* encoding = tag.find("encoding");
      std::string value =
          encoding ? asciiLower(text_.substr(encoding->begin, encoding->end - encoding->begin)) : "";
      point = value == "text/html" || value == "application/xhtml+xml";
    } else {
      point = oneOf(tag.name, {"mi", "mo", "mn", "ms", "mtext"});
    }
    open_.push_back({tag.name, space, point});
  }

  void end(const HtmlTag& tag) {
    if (!html() && (tag.name == "p" || tag.name == "br")) {
      while (!open_.empty() && !open_.back().integration_point) open_.pop_back();
      return;
    }
    for (size_t i = open_.size(); i-- > 0;) {
      if (open_[i].name == tag.name) {
        open_.resize(i);
        return;
      }
      if (open_[i].integration_point) return;
    }
  }

 private:
  enum class Space { svg, math };
  struct Open {
    std::string name;
    Space space;
    bool integration_point;
  };
  // Beyond this depth a hostile page would cost memory without end.
  static constexpr size_t kMostOpen = 10000;
  std::vector<Open> open_;
  bool lost_ = false;
  std::string_view text_;
};

}  // namespace

const HtmlAttribute* HtmlTag::find(std::string_view lower_name) const {
  for (const HtmlAttribute& a : attributes)
    if (a.name == lower_name) return &a;
  return nullptr;
}

void scanHtml(std::string_view text, const std::function<void(const HtmlTag&)>& visit) {
  ForeignElements foreign(text);
  // Whether only spaces and comments came so far (a byte order mark aside).
  bool initial = true;
  size_t text_from = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  size_t at = 0;
  while ((at = text.find('<', at)) != kNone) {
    for (size_t i = text_from; initial && i < at; ++i) initial = isSpace(text[i]);
    size_t next = at + 1;
    char c = next < text.size() ? text[next] : '\0';
    if (next >= text.size()) return;
    if (c == '!') {
      if (text.compare(at, 4, "<!--") == 0) {
        at = commentEnd(text, at + 4);
      } else if (foreign.inside() && text.compare(at, 9, "<![CDATA[") == 0) {
        size_t close = text.find("]]>", at + 9);
        at = close == kNone ? text.size() : close + 3;
        initial = false;
      } else if (startsWithIgnoringCase(text, at + 2, "doctype")) {
        HtmlTag doctype;
        doctype.kind = HtmlTag::Kind::doctype;
        doctype.begin = at;
        doctype.end = doctype.text_end = doctype.element_end = declarationEnd(text, at + 2);
        doctype.initial = initial;
        initial = false;
        visit(doctype);
        at = doctype.end;
      } else {
        at = declarationEnd(text, at + 2);
      }
      text_from = at;
      continue;
    }
    if (c == '?') {
      at = declarationEnd(text, next);
      text_from = at;
      continue;
    }
    initial = false;
    if (c == '/') {
      if (next + 1 >= text.size()) return;
      char n = text[next + 1];
      if (n == '>') {
        at = next + 2;  // "</>" is nothing
        continue;
      }
      if (!isLetter(n)) {
        at = declarationEnd(text, next + 1);
        continue;
      }
      std::optional<HtmlTag> tag = readTag(text, at, next + 1, HtmlTag::Kind::end);
      if (!tag) return;
      foreign.end(*tag);
      visit(*tag);
      at = tag->end;
      continue;
    }
    if (!isLetter(c)) {
      at = next;
      continue;
    }
    std::optional<HtmlTag> tag = readTag(text, at, next, HtmlTag::Kind::start);
    if (!tag) return;
    bool html_rules = foreign.html();
    foreign.start(*tag);
    tag->foreign = foreign.inside() || tag->name == "svg" || tag->name == "math";
    if (!html_rules || !(rawText(tag->name) || tag->name == "plaintext")) {
      visit(*tag);
      at = tag->end;
      continue;
    }
    if (tag->name == "plaintext") {
      tag->text_end = tag->element_end = text.size();
      visit(*tag);
      return;
    }
    size_t end_tag =
        tag->name == "script" ? scriptEnd(text, tag->end) : rawTextEnd(text, tag->end, tag->name);
    if (end_tag == kNone) {
      tag->text_end = tag->element_end = text.size();
      visit(*tag);
      return;
    }
    tag->text_end = end_tag;
    std::optional<HtmlTag> close = readTag(text, end_tag, end_tag + 2, HtmlTag::Kind::end);
    tag->element_end = close ? close->end : text.size();
    visit(*tag);
    if (!close) return;
    visit(*close);
    at = close->end;
  }
}

}  // namespace wxsave
