#include "markdown/convert.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string_view>

#include "html/escape.h"
#include "html/tree.h"
#include "net/url_query.h"
#include "offline/urls.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

// The Markdown is built in two kinds of bytes: text, escaped only at the
// end, where it is known what stands at the start of a line; and markup
// (the syntax this writer puts in: markers, delimiters, links, code), each
// byte after a kMark byte, which no UTF-8 text holds. So peeling punctuation
// off emphasis, or escaping '|' in a table, never mistakes one for the other.
// A plain '\n' separates lines and is never text: text's white space is
// collapsed to spaces.
constexpr char kMark = '\xFF';
// Code's bytes are marked apart, so that nothing taken for the writer's own
// syntax (a run of delimiters) is ever looked for inside code.
constexpr char kCode = '\xFE';

bool isMark(char c) { return c == kMark || c == kCode; }
// Markup of no bytes: keeps an empty line of code from reading as blank.
constexpr char kNothing = '\0';

// Past this depth an element gives its text alone: the walk recurses.
constexpr int kMaxDepth = 256;

void addMarkup(std::string& out, std::string_view markup) {
  for (char c : markup) {
    out += kMark;
    out += c;
  }
}

std::string markup(std::string_view text) {
  std::string out;
  addMarkup(out, text);
  return out;
}

std::string code(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += kCode;
    out += c;
  }
  return out;
}

// The code point at `s[i]` and its length in bytes (U+FFFD, 1 for a stray
// byte).
char32_t codePointAt(std::string_view s, size_t i, size_t& length) {
  auto byte = static_cast<unsigned char>(s[i]);
  length = 1;
  if (byte < 0x80) return byte;
  size_t n = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  char32_t c = byte & (0x3F >> (n - 1));
  for (size_t k = 1; k < n; ++k) {
    auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (next & 0x3F);
  }
  length = n;
  return c;
}

// The code point that ends at s[end) (end > 0), and its length.
char32_t codePointBefore(std::string_view s, size_t end, size_t& length) {
  size_t begin = end - 1;
  while (begin > 0 && end - begin < 4 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
  char32_t c = codePointAt(s, begin, length);
  if (begin + length != end) {
    length = 1;
    return 0xFFFD;
  }
  return c;
}

bool isAsciiPunctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// What CommonMark counts as punctuation beside a delimiter, for the scripts
// these pages are written in: ASCII's, Latin-1's, the general punctuation
// block, CJK symbols and punctuation, and the full-width and vertical forms.
bool isPunctuation(char32_t c) {
  return isAsciiPunctuation(c) ||
         (c >= 0xA1 && c <= 0xBF && c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 && c != 0xB9 &&
          c != 0xBA && c != 0xBC && c != 0xBD && c != 0xBE) ||
         c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x205E) || (c >= 0x3001 && c <= 0x303F) ||
         (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF01 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) ||
         c == 0x30FB;
}

bool isSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || c == 0x200B || c == 0xFEFF ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F;
}

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isHtmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isHtmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The value of the declaration `property` in the element's style attribute,
// lowercased, without "!important"; the last one counts, as in a browser.
std::string styleValue(const GumboNode* node, std::string_view property) {
  const char* style = attributeOf(node, "style");
  if (style == nullptr) return "";
  std::string found;
  std::string_view rest(style);
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view declaration = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    if (asciiLower(trimmed(declaration.substr(0, colon))) != property) continue;
    std::string value = asciiLower(trimmed(declaration.substr(colon + 1)));
    if (size_t bang = value.find('!'); bang != std::string::npos) value = trimmed(value.substr(0, bang));
    found = value;
  }
  return found;
}

bool hasClass(const GumboNode* node, std::string_view name) {
  const char* classes = attributeOf(node, "class");
  if (classes == nullptr) return false;
  std::string_view rest(classes);
  while (!rest.empty()) {
    while (!rest.empty() && isHtmlSpace(rest.front())) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !isHtmlSpace(rest[end])) ++end;
    if (rest.substr(0, end) == name) return true;
    rest.remove_prefix(end);
  }
  return false;
}

// Bold, italic or neither by the element's style: 1 on, 0 off, -1 unsaid.
int weightSays(const GumboNode* node) {
  std::string weight = styleValue(node, "font-weight");
  if (weight.empty()) return -1;
  if (weight == "bold" || weight == "bolder") return 1;
  if (weight == "normal" || weight == "lighter") return 0;
  int number = 0;
  auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), number);
  if (error != std::errc()) return -1;
  return number >= 600 ? 1 : 0;
}

int slantSays(const GumboNode* node) {
  std::string style = styleValue(node, "font-style");
  if (style.empty()) return -1;
  return style.starts_with("italic") || style.starts_with("oblique") ? 1 : 0;
}

bool struckByStyle(const GumboNode* node) {
  return styleValue(node, "text-decoration").find("line-through") != std::string::npos ||
         styleValue(node, "text-decoration-line").find("line-through") != std::string::npos;
}

bool hidden(const GumboNode* node) {
  if (attributeOf(node, "hidden") != nullptr) return true;
  std::string display = styleValue(node, "display");
  return display == "none";
}

const std::set<std::string, std::less<>>& blockTags() {
  static const std::set<std::string, std::less<>> kTags = {
      "address", "article", "aside",  "center",     "details", "dialog",  "dd",     "div",
      "dl",      "dt",      "figure", "figcaption", "footer",  "form",    "header", "hgroup",
      "main",    "nav",     "p",      "section",    "summary", "caption", "legend", "fieldset"};
  return kTags;
}

const std::set<std::string, std::less<>>& skippedTags() {
  static const std::set<std::string, std::less<>> kTags = {
      "script", "style",  "noscript", "template", "head",   "title",    "meta",     "link",
      "object", "embed",  "svg",      "math",     "canvas", "audio",    "video",    "input",
      "button", "select", "textarea", "iframe",   "frame",  "frameset", "noframes", "param",
      "source", "track",  "map",      "area",     "dialog"};
  return kTags;
}

std::string_view childText(const GumboNode* node) {
  return node->v.text.text == nullptr ? std::string_view() : std::string_view(node->v.text.text);
}

const GumboVector& childrenOf(const GumboNode* node) {
  static const GumboVector kNone = {nullptr, 0, 0};
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
      node->type != GUMBO_NODE_DOCUMENT)
    return kNone;
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

const GumboNode* childAt(const GumboVector& children, unsigned i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

// The text of an element as it stands in the source, without recursion:
// for code, and for what nests too deep. A <br> is a line end.
std::string rawText(const GumboNode* root, bool keep_lines) {
  std::string out;
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      out += childText(node);
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    std::string tag = tagNameOf(node);
    if (skippedTags().contains(tag) || hidden(node)) continue;
    if (tag == "br") {
      out += keep_lines ? '\n' : ' ';
      continue;
    }
    const GumboVector& children = childrenOf(node);
    for (unsigned i = children.length; i > 0; --i) stack.push_back(childAt(children, i - 1));
  }
  return out;
}

// White space as a browser shows it outside <pre>: each run one space.
std::string collapsed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (isHtmlSpace(c)) {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  if (space) out += ' ';
  return out;
}

// The longest run of `c` in `text`.
size_t longestRun(std::string_view text, char c) {
  size_t longest = 0;
  size_t run = 0;
  for (char x : text) {
    run = x == c ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// A link destination as CommonMark reads it bare: what would end it or
// change it percent-encoded.
std::string destination(std::string_view url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : url) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '(' || c == ')' || c == '<' || c == '>' || c == '\\') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// The lines of `s`, split at plain line feeds.
std::vector<std::string_view> linesOf(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t from = 0;
  for (;;) {
    size_t end = s.find('\n', from);
    lines.push_back(s.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return lines;
    from = end + 1;
  }
}

// Where the text of a line begins: past its leading markup (quote markers,
// list markers, indentation).
size_t prefixEnd(std::string_view line) {
  size_t at = 0;
  while (at + 1 < line.size() && isMark(line[at])) at += 2;
  return at;
}

bool markupOnly(std::string_view line) {
  for (size_t at = 0; at < line.size(); at += 2)
    if (!isMark(line[at])) return false;
  return true;
}

// Whether a line shows nothing: no text, and no markup but spaces.
bool blank(std::string_view line) {
  for (size_t at = 0; at < line.size(); at += 2) {
    if (line[at] != kMark || at + 1 >= line.size()) return false;
    if (line[at + 1] != ' ') return false;
  }
  return true;
}

// Appends `piece` to `out`; where the one ends in the close of an emphasis
// and the other opens the same, both go: `**六****粗**` is no bold.
void appendJoined(std::string& out, std::string_view piece) {
  for (std::string_view delimiter : {"***", "**", "~~"}) {
    std::string marked = markup(delimiter);
    if (out.ends_with(marked) && piece.starts_with(marked)) {
      out.resize(out.size() - marked.size());
      piece.remove_prefix(marked.size());
      break;
    }
  }
  out.append(piece);
}

// One line's text spaces trimmed at both ends (past its leading markup) and
// runs of them made one.
std::string tidyLine(std::string_view line) {
  std::string out;
  size_t at = prefixEnd(line);
  out.append(line.substr(0, at));
  bool text_started = false;
  bool pending_space = false;
  while (at < line.size()) {
    if (isMark(line[at])) {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(line.substr(at, 2));
      at += 2;
      text_started = true;
      continue;
    }
    size_t length = 0;
    char32_t c = codePointAt(line, at, length);
    if (isSpace(c)) {
      if (text_started) pending_space = true;
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(line.substr(at, length));
      text_started = true;
    }
    at += length;
  }
  return out;
}

// Lines tidied, blank ones at the ends dropped and runs of them made one;
// a hard break that ends a paragraph, or stands alone, dropped.
std::string normalize(std::string_view s) {
  std::vector<std::string> lines;
  for (std::string_view line : linesOf(s)) {
    std::string tidy = tidyLine(line);
    std::string_view text(tidy);
    // A line of nothing but a hard break: the break before it stands.
    if (text.size() >= 2 && text.substr(text.size() - 2) == std::string_view("\xFF\\", 2) &&
        markupOnly(text) && blank(text.substr(0, text.size() - 2)))
      continue;
    lines.push_back(std::move(tidy));
  }
  std::string out;
  bool pending_blank = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    if (blank(line)) {
      pending_blank = !out.empty();
      continue;
    }
    bool ends_paragraph = i + 1 == lines.size() || blank(lines[i + 1]);
    if (ends_paragraph && line.size() >= 2 && std::string_view(line).substr(line.size() - 2) == "\xFF\\")
      line.resize(line.size() - 2);
    if (!out.empty()) out += pending_blank ? "\n\n" : "\n";
    pending_blank = false;
    out += line;
  }
  return out;
}

// `s` with `prefix` (markup) before each line, `blank_prefix` before blank
// ones.
std::string prefixed(std::string_view s, std::string_view first, std::string_view rest,
                     std::string_view blank_prefix) {
  std::string out;
  bool is_first = true;
  for (std::string_view line : linesOf(s)) {
    if (!is_first) out += '\n';
    if (line.empty())
      out += is_first ? first : blank_prefix;
    else
      out.append(is_first ? first : rest).append(line);
    is_first = false;
  }
  return out;
}

// Emphasis around one line: its leading and trailing spaces and
// punctuation moved outside the delimiters, which CommonMark would not take
// as emphasis next to them (`**粗体：**正文`); nothing when no text is left.
std::string emphasizeLine(std::string_view line, std::string_view delimiter) {
  // A hard break ends the line after the emphasis, never inside it.
  std::string_view line_break("\xFF\\", 2);
  std::string_view after_all;
  if (line.ends_with(line_break)) {
    line.remove_suffix(2);
    after_all = line_break;
  }
  size_t head = 0;
  while (head < line.size() && !isMark(line[head])) {
    size_t length = 0;
    char32_t c = codePointAt(line, head, length);
    if (!isSpace(c) && !isPunctuation(c)) break;
    head += length;
  }
  size_t tail = line.size();
  while (tail > head && !(tail >= 2 && isMark(line[tail - 2]))) {
    size_t length = 0;
    char32_t c = codePointBefore(line, tail, length);
    if (!isSpace(c) && !isPunctuation(c)) break;
    tail -= length;
  }
  std::string_view core = line.substr(head, tail - head);
  std::string out(line.substr(0, head));
  // A delimiter next to the writer's own punctuation (a link's "[", an
  // image's "!", a code span's backtick) is no emphasis between two letters,
  // as CJK text has them: a link takes the emphasis inside its text, code
  // and images go without (they stand out anyway).
  std::string open_link = markup("[");
  std::string middle = markup("](");
  size_t split = core.find(middle);
  bool one_link = core.starts_with(open_link) && split != std::string_view::npos &&
                  core.find(middle, split + 1) == std::string_view::npos && core.ends_with(markup(")")) &&
                  markupOnly(core.substr(split));
  bool bare = core.starts_with(markup("!")) || core.starts_with(markup("`")) || core.ends_with(markup("`")) ||
              (!core.empty() && core.front() == kCode) ||
              (core.size() >= 2 && core[core.size() - 2] == kCode);
  if (one_link) {
    out.append(open_link);
    out += emphasizeLine(core.substr(open_link.size(), split - open_link.size()), delimiter);
    out.append(core.substr(split));
  } else if (core.empty() || bare) {
    out.append(core);
  } else {
    addMarkup(out, delimiter);
    out.append(core);
    addMarkup(out, delimiter);
  }
  out.append(line.substr(tail));
  out.append(after_all);
  return out;
}

std::string emphasize(std::string_view s, std::string_view delimiter) {
  std::string out;
  bool first = true;
  for (std::string_view line : linesOf(s)) {
    if (!first) out += '\n';
    first = false;
    out += emphasizeLine(line, delimiter);
  }
  return out;
}

// Text escaped where Markdown would read it as syntax, markup as written:
// the last step.
std::string finish(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::string_view line : linesOf(s)) {
    size_t start = prefixEnd(line);
    for (size_t at = 0; at < start; at += 2)
      if (line[at + 1] != kNothing) out += line[at + 1];
    // What only the start of a line makes syntax.
    std::string_view text = line.substr(start);
    size_t first_markup = text.find_first_of(std::string_view("\xFF\xFE", 2));
    std::string_view plain = text.substr(0, first_markup);
    bool escape_first = false;
    size_t escape_at = std::string_view::npos;
    if (!plain.empty()) {
      char c = plain[0];
      char next = plain.size() > 1 ? plain[1] : ' ';
      if (c == '#' || c == '>' || c == '=' || ((c == '-' || c == '+') && (next == ' ' || next == '\t')))
        escape_first = true;
      // A setext underline, or a table's delimiter row (`:-: | ---`) that
      // would make the line above it a table's header.
      if (plain.find_first_not_of("-=:| \t") == std::string_view::npos &&
          first_markup == std::string_view::npos &&
          (plain.find_first_of("-=") != std::string_view::npos || c != ':'))
        escape_first = true;
      size_t digits = 0;
      while (digits < plain.size() && digits < 10 && plain[digits] >= '0' && plain[digits] <= '9') ++digits;
      if (digits > 0 && digits < plain.size() && (plain[digits] == '.' || plain[digits] == ')') &&
          (digits + 1 == plain.size() || plain[digits + 1] == ' ' || plain[digits + 1] == '\t'))
        escape_at = digits;
    }
    for (size_t at = 0; at < text.size(); ++at) {
      char c = text[at];
      if (isMark(c)) {
        if (at + 1 < text.size() && text[at + 1] != kNothing) out += text[at + 1];
        ++at;
        continue;
      }
      char before = at > 0 ? text[at - 1] : ' ';
      char after = at + 1 < text.size() ? text[at + 1] : ' ';
      auto alnum = [](char x) {
        return (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9');
      };
      bool escape = (at == 0 && escape_first) || at == escape_at;
      switch (c) {
        case '*':
        case '`':
        case '[':
        case ']':
        case '~':
          escape = true;
          break;
        case '_':
          escape = escape || !(alnum(before) && alnum(after));
          break;
        case '\\':
          escape = escape || isAsciiPunctuation(static_cast<unsigned char>(after)) || at + 1 == text.size();
          break;
        case '<':
          escape = escape || alnum(after) || after == '/' || after == '!' || after == '?';
          break;
        case '&':
          escape = escape || alnum(after) || after == '#';
          break;
        default:
          break;
      }
      if (escape) out += '\\';
      out += c;
    }
    out += '\n';
  }
  return out;
}

// An item's nested list follows its text with no blank line between, so
// that a list of one-line items stays tight.
std::string tightNested(std::string_view item) {
  std::string out;
  std::vector<std::string_view> lines = linesOf(item);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view next = i + 1 < lines.size() ? lines[i + 1] : std::string_view();
    bool marker =
        next.size() >= 2 && isMark(next[0]) && (next[1] == '-' || (next[1] >= '0' && next[1] <= '9'));
    if (lines[i].empty() && i > 0 && marker) continue;
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

class Converter {
 public:
  Converter(const MarkdownSources& sources, std::vector<std::string>* images)
      : sources_(sources), images_(images) {
    for (const SavedClip& clip : sources.clips) {
      clip_number_[clip.file] = clip_number_.size() + 1;
      waiting_clips_[clip.voice_id].push_back(clip.file);
    }
  }

  std::string convert(const GumboNode* body) {
    std::string out = children(body, State{});
    // Players the body never showed: their files at the end.
    for (auto& [id, files] : waiting_clips_)
      for (const std::string& file : files) out += "\n\n" + clipLink(file) + "\n\n";
    if (sources_.video && !video_placed_) out += "\n\n" + videoLink() + "\n\n";
    std::string text = normalize(out);
    return text.empty() ? "" : finish(text);
  }

 private:
  struct State {
    bool bold = false;
    bool italic = false;
    bool struck = false;
    bool one_line = false;  // a heading's or a table cell's: no line breaks
    int depth = 0;
  };

  std::string children(const GumboNode* node, const State& state) {
    std::string out;
    const GumboVector& list = childrenOf(node);
    for (unsigned i = 0; i < list.length; ++i) appendJoined(out, render(childAt(list, i), state));
    return out;
  }

  std::string clipLink(const std::string& file) {
    return markup("[") + "音频 " + std::to_string(clip_number_[file]) +
           markup("](" + destination(relativeLink(file)) + ")");
  }

  std::string videoLink() {
    video_placed_ = true;
    return markup("[") + "视频" + markup("](" + destination(relativeLink(sources_.video->file)) + ")");
  }

  bool isSavedVideo(const GumboNode* node) const {
    if (!sources_.video || video_placed_) return false;
    if (const char* mpvid = attributeOf(node, "data-mpvid"); mpvid && sources_.video->vid == mpvid)
      return true;
    const char* src = attributeOf(node, "src");
    if (src == nullptr) src = attributeOf(node, "data-src");
    if (src == nullptr) return false;
    std::optional<std::string> url = resolveNetworkUrl(sources_.base, src);
    return url && queryParameter(*url, "vid") == sources_.video->vid;
  }

  std::string render(const GumboNode* node, const State& state) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        return collapsed(childText(node));
      case GUMBO_NODE_ELEMENT:
        return element(node, state);
      default:
        return "";
    }
  }

  std::string element(const GumboNode* node, const State& outer) {
    if (hidden(node)) return "";
    std::string tag = tagNameOf(node);
    std::string clip;
    if (const char* voice = attributeOf(node, "voice_encode_fileid")) {
      auto waiting = waiting_clips_.find(voice);
      if (waiting != waiting_clips_.end() && !waiting->second.empty()) {
        clip = "\n\n" + clipLink(waiting->second.front()) + "\n\n";
        waiting->second.pop_front();
        if (waiting->second.empty()) waiting_clips_.erase(waiting);
        return clip;
      }
    }
    if ((tag == "iframe" || hasClass(node, "video_iframe")) && isSavedVideo(node))
      return "\n\n" + videoLink() + "\n\n";
    if (skippedTags().contains(tag)) return "";
    if (tag == "ul" && hasClass(node, "code-snippet__line-index")) return "";
    State state = outer;
    ++state.depth;
    if (state.depth > kMaxDepth) return collapsed(rawText(node, false));

    if (tag == "br") return state.one_line ? " " : markup("\\") + "\n";
    if (tag == "hr") return state.one_line ? " " : "\n\n" + markup("---") + "\n\n";
    if (tag == "img") return image(node);
    if (tag == "pre") return state.one_line ? collapsed(rawText(node, false)) : codeBlock(node);
    if (tag == "code" || tag == "kbd" || tag == "samp" || tag == "tt") return codeSpan(rawText(node, false));
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6')
      return heading(node, tag[1] - '0', state);
    if (tag == "blockquote") return state.one_line ? children(node, state) : quote(node, state);
    if (tag == "ul" || tag == "ol")
      return state.one_line ? children(node, state) : list(node, tag == "ol", state);
    if (tag == "table") return state.one_line ? collapsed(rawText(node, false)) : table(node, state);
    if (tag == "a") return link(node, state);

    // Emphasis, by tag or by style; an element inside the same emphasis adds none.
    int weight = weightSays(node);
    int slant = slantSays(node);
    bool bold = weight == 1 || ((tag == "strong" || tag == "b") && weight != 0);
    bool italic = slant == 1 || ((tag == "em" || tag == "i" || tag == "cite" || tag == "var") && slant != 0);
    bool struck = tag == "s" || tag == "del" || tag == "strike" || struckByStyle(node);
    bool add_bold = bold && !state.bold;
    bool add_italic = italic && !state.italic;
    bool add_strike = struck && !state.struck;
    state.bold = state.bold || bold;
    state.italic = state.italic || italic;
    state.struck = state.struck || struck;

    std::string content = children(node, state);
    if (add_strike) content = emphasize(content, "~~");
    if (add_italic) content = emphasize(content, "*");
    if (add_bold) content = emphasize(content, "**");
    if (blockTags().contains(tag) || tag == "li" || tag == "tr")
      // On one line (a cell, a heading), blocks are still apart: "p1 p2", not "p1p2".
      return state.one_line ? " " + content + " " : "\n\n" + content + "\n\n";
    if (tag == "td" || tag == "th") return " " + content + " ";
    return content;
  }

  std::string image(const GumboNode* node) {
    // The platform's images are lazy: the real one in data-src.
    const char* src = attributeOf(node, "data-src");
    if (src == nullptr || *src == '\0') src = attributeOf(node, "src");
    if (src == nullptr) return "";
    std::optional<std::string> url = resolveNetworkUrl(sources_.base, src);
    if (!url) return "";  // a data: placeholder, or no address at all
    if (images_ != nullptr) {
      if (seen_images_.insert(*url).second) images_->push_back(*url);
      return "";
    }
    std::optional<std::string> local = sources_.image ? sources_.image(*url) : std::nullopt;
    const char* alt = attributeOf(node, "alt");
    std::string text = alt == nullptr ? "" : collapsed(alt);
    return markup("![") + text + markup("](" + destination(local ? *local : *url) + ")");
  }

  std::string link(const GumboNode* node, const State& state) {
    std::string content = children(node, state);
    const char* href = attributeOf(node, "href");
    if (href == nullptr) return content;
    bool shows_something = false;
    for (size_t at = 0; at < content.size(); ++at) {
      if (isMark(content[at])) {
        ++at;
        shows_something = true;  // an image, or code
      } else if (!isHtmlSpace(content[at]) && content[at] != '\n') {
        shows_something = true;
      }
    }
    if (!shows_something) return content;
    std::string target;
    std::string_view written = trimmed(href);
    if (written.size() >= 7 && asciiLower(written.substr(0, 7)) == "mailto:") {
      target = std::string(written);
    } else if (std::optional<std::string> url = resolveNetworkUrl(sources_.base, written)) {
      std::optional<std::string> note = sources_.article ? sources_.article(*url) : std::nullopt;
      target = note ? *note : *url;
    } else {
      return content;  // a script's, or a place in the page: its text stands
    }
    // A link holds no line: its breaks become spaces.
    std::string flat;
    std::string tidy = normalize(content);
    for (std::string_view line : linesOf(tidy)) {
      if (!flat.empty()) flat += ' ';
      std::string_view piece = line;
      if (piece.size() >= 2 && piece.substr(piece.size() - 2) == "\xFF\\") piece.remove_suffix(2);
      flat += piece;
    }
    return markup("[") + flat + markup("](" + destination(target) + ")");
  }

  std::string codeSpan(const std::string& raw) {
    std::string text = collapsed(raw);
    if (text.empty() || text == " ") return text;
    std::string fence(longestRun(text, '`') + 1, '`');
    bool pad = text.front() == '`' || text.back() == '`' || (text.front() == ' ' && text.back() == ' ');
    return markup(fence + (pad ? " " : "")) + code(text) + markup((pad ? " " : "") + fence);
  }

  std::string codeBlock(const GumboNode* node) {
    // The platform's snippet: a <code> per line; any other <pre>, its text.
    std::vector<std::string> lines;
    const GumboVector& list = childrenOf(node);
    size_t codes = 0;
    for (unsigned i = 0; i < list.length; ++i)
      if (tagNameOf(childAt(list, i)) == "code") ++codes;
    if (codes > 1) {
      for (unsigned i = 0; i < list.length; ++i) {
        const GumboNode* child = childAt(list, i);
        if (tagNameOf(child) != "code") continue;
        std::string line = rawText(child, true);
        // Each <code> is a line of its own: a <br> that ends it (how the
        // platform writes an empty line) starts none.
        if (line.ends_with('\n')) line.pop_back();
        for (std::string_view piece : linesOf(line)) lines.emplace_back(piece);
      }
    } else {
      std::string text = rawText(node, true);
      for (std::string_view piece : linesOf(text)) lines.emplace_back(piece);
      while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
    }
    std::string language;
    if (const char* lang = attributeOf(node, "data-lang")) {
      for (char c : std::string_view(lang))
        if (!isHtmlSpace(c) && c != '`' && c != '~') language += c;
    }
    size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, longestRun(line, '`'));
    std::string fence(std::max<size_t>(3, longest + 1), '`');
    std::string out = "\n\n" + markup(fence + language);
    for (std::string line : lines) {
      for (char& c : line)
        if (c == '\r' || c == '\0') c = ' ';
      out += '\n';
      out += line.empty() ? std::string{kMark, kNothing} : code(line);
    }
    out += '\n' + markup(fence) + "\n\n";
    return out;
  }

  std::string heading(const GumboNode* node, int level, State state) {
    state.one_line = true;
    std::string content = normalize(children(node, state));
    for (char& c : content)
      if (c == '\n') c = ' ';
    if (content.empty()) return "";
    return "\n\n" + markup(std::string(static_cast<size_t>(level), '#') + " ") + content + "\n\n";
  }

  std::string quote(const GumboNode* node, const State& state) {
    std::string content = normalize(children(node, state));
    if (content.empty()) return "";
    return "\n\n" + prefixed(content, markup("> "), markup("> "), markup(">")) + "\n\n";
  }

  std::string list(const GumboNode* node, bool ordered, const State& state) {
    long number = 1;
    if (const char* start = attributeOf(node, "start")) {
      std::string_view text = trimmed(start);
      long value = 1;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && value >= 0 && value < 1000000000) number = value;
    }
    std::string out = "\n\n";
    const GumboVector& items = childrenOf(node);
    bool any = false;
    for (unsigned i = 0; i < items.length; ++i) {
      const GumboNode* item = childAt(items, i);
      if (item->type != GUMBO_NODE_ELEMENT || hidden(item)) continue;
      State inner = state;
      ++inner.depth;
      std::string content = normalize(tagNameOf(item) == "li" ? children(item, inner) : render(item, inner));
      if (content.empty()) continue;
      content = tightNested(content);
      std::string marker = ordered ? std::to_string(number++) + ". " : "- ";
      out += prefixed(content, markup(marker), markup(std::string(marker.size(), ' ')), "") + "\n";
      any = true;
    }
    return any ? out + "\n" : "";
  }

  // A cell as one line of a GFM table: '|' escaped, text or code alike.
  std::string cell(const GumboNode* node, const State& state) {
    State inner = state;
    inner.one_line = true;
    std::string content = normalize(children(node, inner));
    std::string out;
    for (size_t at = 0; at < content.size(); ++at) {
      char c = content[at];
      if (c == '\n') {
        out += ' ';
      } else if (isMark(c) && at + 1 < content.size()) {
        if (content[at + 1] == '|') addMarkup(out, "\\");
        out.append(content, at, 2);
        ++at;
      } else if (c == '|') {
        addMarkup(out, "\\|");
      } else {
        out += c;
      }
    }
    return out;
  }

  static std::vector<const GumboNode*> rowsOf(const GumboNode* table) {
    std::vector<const GumboNode*> rows;
    const GumboVector& parts = childrenOf(table);
    for (unsigned i = 0; i < parts.length; ++i) {
      const GumboNode* part = childAt(parts, i);
      std::string tag = tagNameOf(part);
      if (tag == "tr") rows.push_back(part);
      if (tag != "thead" && tag != "tbody" && tag != "tfoot") continue;
      const GumboVector& inner = childrenOf(part);
      for (unsigned k = 0; k < inner.length; ++k)
        if (tagNameOf(childAt(inner, k)) == "tr" && !hidden(childAt(inner, k)))
          rows.push_back(childAt(inner, k));
    }
    return rows;
  }

  static std::vector<const GumboNode*> cellsOf(const GumboNode* row) {
    std::vector<const GumboNode*> cells;
    const GumboVector& list = childrenOf(row);
    for (unsigned i = 0; i < list.length; ++i) {
      std::string tag = tagNameOf(childAt(list, i));
      if ((tag == "td" || tag == "th") && !hidden(childAt(list, i))) cells.push_back(childAt(list, i));
    }
    return cells;
  }

  static int span(const GumboNode* cell, const char* name) {
    const char* value = attributeOf(cell, name);
    if (value == nullptr) return 1;
    std::string_view text = trimmed(value);
    int number = 1;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
  }

  std::string table(const GumboNode* node, const State& state) {
    std::vector<const GumboNode*> rows = rowsOf(node);
    bool merged = false;
    size_t columns = 0;
    for (const GumboNode* row : rows) {
      std::vector<const GumboNode*> cells = cellsOf(row);
      columns = std::max(columns, cells.size());
      for (const GumboNode* c : cells) merged = merged || span(c, "colspan") > 1 || span(c, "rowspan") > 1;
    }
    if (rows.empty() || columns == 0) return "";
    if (merged) return htmlTable(rows);
    std::string out = "\n\n";
    for (size_t r = 0; r < rows.size(); ++r) {
      std::vector<const GumboNode*> cells = cellsOf(rows[r]);
      std::string line = markup("|");
      for (size_t c = 0; c < columns; ++c)
        line += markup(" ") + (c < cells.size() ? cell(cells[c], state) : "") + markup(" |");
      out += line + "\n";
      if (r == 0) {
        std::string rule = markup("|");
        for (size_t c = 0; c < columns; ++c) rule += markup(" --- |");
        out += rule + "\n";
      }
    }
    return out + "\n";
  }

  // The one piece of HTML: GFM tables have no merged cells. Text and images
  // alone, escaped.
  std::string htmlTable(const std::vector<const GumboNode*>& rows) {
    auto escape = [](std::string_view text) {
      std::string out;
      appendHtmlEscaped(out, text);
      return out;
    };
    std::string html = "<table>\n";
    for (const GumboNode* row : rows) {
      html += "<tr>";
      for (const GumboNode* c : cellsOf(row)) {
        std::string tag = tagNameOf(c);
        html += "<" + tag;
        if (int n = span(c, "colspan"); n > 1) html += " colspan=\"" + std::to_string(n) + "\"";
        if (int n = span(c, "rowspan"); n > 1) html += " rowspan=\"" + std::to_string(n) + "\"";
        html += ">" + escape(trimmed(collapsed(rawText(c, false))));
        std::vector<const GumboNode*> stack{c};
        while (!stack.empty()) {
          const GumboNode* n = stack.back();
          stack.pop_back();
          if (tagNameOf(n) == "img") {
            std::string md = image(n);
            size_t open = md.find(markup("](")), close = md.rfind(markup(")"));
            if (open == std::string::npos || close == std::string::npos) continue;
            std::string src;
            for (size_t at = open + 4; at < close; at += 2) src += md[at + 1];
            html += "<img src=\"" + escape(src) + "\" alt=\"\">";
            continue;
          }
          const GumboVector& list = childrenOf(n);
          for (unsigned i = list.length; i > 0; --i) stack.push_back(childAt(list, i - 1));
        }
        html += "</" + tag + ">";
      }
      html += "</tr>\n";
    }
    html += "</table>";
    std::string out = "\n\n";
    for (std::string_view line : linesOf(html)) out += markup(line) + "\n";
    return out + "\n";
  }

  const MarkdownSources& sources_;
  std::vector<std::string>* images_;  // collecting the images instead of writing
  std::set<std::string> seen_images_;
  std::map<std::string, std::deque<std::string>> waiting_clips_;
  std::map<std::string, size_t> clip_number_;
  bool video_placed_ = false;
};

}  // namespace

std::string bodyMarkdown(const GumboNode* body, const MarkdownSources& sources) {
  if (body == nullptr) return "";
  return Converter(sources, nullptr).convert(body);
}

std::vector<std::string> bodyImages(const GumboNode* body, const std::string& base) {
  std::vector<std::string> images;
  if (body == nullptr) return images;
  MarkdownSources sources;
  sources.base = base;
  Converter(sources, &images).convert(body);
  return images;
}

}  // namespace wxsave
