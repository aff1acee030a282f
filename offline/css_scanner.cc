#include "offline/css_scanner.h"

#include <algorithm>
#include <cstdint>

#include "net/charset.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

bool isNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || isNewline(c); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isName(char c) { return isNameStart(c) || isDigit(c) || c == '-'; }
bool isNonPrintable(char c) {
  auto u = static_cast<unsigned char>(c);
  return u <= 0x08 || u == 0x0B || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
}

void appendUtf8(uint32_t cp, std::string& out) {
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Tokenizer {
 public:
  Tokenizer(std::string_view css, bool declarations, size_t most)
      : css_(css), declarations_(declarations), most_(most) {}

  std::vector<CssReference> run() {
    while (p_ < css_.size() && found_.size() < most_) step();
    return std::move(found_);
  }

 private:
  char at(size_t i) const { return i < css_.size() ? css_[i] : '\0'; }
  bool validEscape(size_t i) const { return at(i) == '\\' && i + 1 < css_.size() && !isNewline(css_[i + 1]); }
  bool startsIdent(size_t i) const {
    if (at(i) == '-')
      return (i + 1 < css_.size() && (isNameStart(css_[i + 1]) || css_[i + 1] == '-')) || validEscape(i + 1);
    return (i < css_.size() && isNameStart(css_[i])) || validEscape(i);
  }
  bool startsNumber(size_t i) const {
    if (at(i) == '+' || at(i) == '-') ++i;
    return isDigit(at(i)) || (at(i) == '.' && isDigit(at(i + 1)));
  }

  // At a '\\' that starts a valid escape.
  void escape(std::string& out) {
    ++p_;
    if (!isHex(css_[p_])) {
      out += css_[p_++];
      return;
    }
    uint32_t value = 0;
    for (int digits = 0; digits < 6 && p_ < css_.size() && isHex(css_[p_]); ++digits, ++p_) {
      char h = css_[p_];
      value = value * 16 + (isDigit(h) ? h - '0' : (asciiLower(h) - 'a' + 10));
    }
    appendUtf8(value, out);
    if (css_.compare(p_, 2, "\r\n") == 0)
      p_ += 2;
    else if (p_ < css_.size() && isSpace(css_[p_]))
      ++p_;
  }

  std::string ident() {
    std::string name;
    while (p_ < css_.size()) {
      if (isName(css_[p_]))
        name += css_[p_++];
      else if (validEscape(p_))
        escape(name);
      else
        break;
    }
    return name;
  }

  // At a quote; past the string (or before the newline that breaks it).
  std::string string() {
    char quote = css_[p_++];
    std::string value;
    while (p_ < css_.size()) {
      char c = css_[p_];
      if (c == quote) {
        ++p_;
        break;
      }
      if (isNewline(c)) break;  // a bad string: the newline is no part of it
      if (c == '\\') {
        if (p_ + 1 >= css_.size()) {
          ++p_;
        } else if (css_.compare(p_ + 1, 2, "\r\n") == 0) {
          p_ += 3;
        } else if (isNewline(css_[p_ + 1])) {
          p_ += 2;
        } else {
          escape(value);
        }
        continue;
      }
      value += c;
      ++p_;
    }
    return value;
  }

  void skipSpace() {
    while (p_ < css_.size() && isSpace(css_[p_])) ++p_;
  }

  void add(CssReference::Kind kind, size_t begin, std::string url) {
    if (url.empty()) return;  // a browser asks for nothing
    CssReference ref{kind, begin, p_, std::move(url), 0, 0, {}};
    if (kind == CssReference::Kind::import && (!importRule(ref) || !import_kept_)) return;
    found_.push_back(std::move(ref));
  }

  // The rest of an @import rule after its URL: up to a ';' outside
  // parentheses, strings and comments. False when a block interrupts it.
  // Either way the tokenizer goes on after it (or at the block), since all
  // of it is the rule's own: each part of the text is read once.
  bool importRule(CssReference& ref) {
    size_t parens = 0;
    size_t i = ref.end;
    for (; i < css_.size(); ++i) {
      char c = css_[i];
      if (c == '"' || c == '\'') {
        for (++i; i < css_.size() && css_[i] != c && !isNewline(css_[i]); ++i)
          if (css_[i] == '\\') ++i;
      } else if (css_.compare(i, 2, "/*") == 0) {
        size_t close = css_.find("*/", i + 2);
        i = close == std::string_view::npos ? css_.size() : close + 1;
      } else if (c == '(') {
        ++parens;
      } else if (c == ')' && parens > 0) {
        --parens;
      } else if ((c == '{' || c == '}') && parens == 0) {
        p_ = i;
        return false;
      } else if (c == ';' && parens == 0) {
        break;
      }
    }
    size_t condition_end = std::min(i, css_.size());
    ref.rule_begin = import_begin_;
    ref.rule_end = std::min(i + 1, css_.size());
    std::string_view condition = css_.substr(ref.end, condition_end - ref.end);
    while (!condition.empty() && isSpace(condition.front())) condition.remove_prefix(1);
    while (!condition.empty() && isSpace(condition.back())) condition.remove_suffix(1);
    ref.condition = std::string(condition);
    p_ = ref.rule_end;
    return true;
  }

  // Past "url(" of a url(...) that began at `begin`.
  void url(size_t begin, CssReference::Kind kind) {
    skipSpace();
    if (at(p_) == '"' || at(p_) == '\'') {
      std::string value = string();
      skipSpace();
      if (at(p_) != ')') return;  // more than one string: no URL a browser reads
      ++p_;
      add(kind, begin, std::move(value));
      return;
    }
    std::string value;
    while (p_ < css_.size()) {
      char c = css_[p_];
      if (c == ')') {
        ++p_;
        add(kind, begin, std::move(value));
        return;
      }
      if (isSpace(c)) {
        skipSpace();
        if (p_ >= css_.size() || css_[p_] == ')') continue;
        break;
      }
      if (c == '"' || c == '\'' || c == '(' || isNonPrintable(c)) break;
      if (c == '\\') {
        if (!validEscape(p_)) break;
        escape(value);
        continue;
      }
      value += c;
      ++p_;
    }
    if (p_ >= css_.size()) {
      add(kind, begin, std::move(value));  // the text ends inside it: still a URL
      return;
    }
    // A bad url: its remnants, up to the ')'.
    while (p_ < css_.size() && css_[p_] != ')') {
      if (validEscape(p_)) {
        std::string ignored;
        escape(ignored);
      } else {
        ++p_;
      }
    }
    if (p_ < css_.size()) ++p_;
  }

  void number() {
    if (css_[p_] == '+' || css_[p_] == '-') ++p_;
    while (isDigit(at(p_))) ++p_;
    if (at(p_) == '.' && isDigit(at(p_ + 1))) {
      ++p_;
      while (isDigit(at(p_))) ++p_;
    }
    if ((at(p_) == 'e' || at(p_) == 'E') &&
        (isDigit(at(p_ + 1)) || ((at(p_ + 1) == '+' || at(p_ + 1) == '-') && isDigit(at(p_ + 2))))) {
      p_ += 2;
      while (isDigit(at(p_))) ++p_;
    }
    if (startsIdent(p_))
      ident();  // a dimension's unit, never a function
    else if (at(p_) == '%')
      ++p_;
  }

  void step() {
    char c = css_[p_];
    bool import = pending_import_;
    if (isSpace(c)) {
      skipSpace();
      return;
    }
    if (css_.compare(p_, 2, "/*") == 0) {
      size_t close = css_.find("*/", p_ + 2);
      p_ = close == std::string_view::npos ? css_.size() : close + 2;
      return;
    }
    pending_import_ = false;
    size_t begin = p_;
    if (c == '"' || c == '\'') {
      std::string value = string();
      if (import) add(CssReference::Kind::import, begin, std::move(value));
      return;
    }
    if (startsNumber(p_)) {
      number();
      return;
    }
    if (css_.compare(p_, 3, "-->") == 0 || css_.compare(p_, 4, "<!--") == 0) {
      p_ += c == '-' ? 3 : 4;
      return;
    }
    if (startsIdent(p_)) {
      std::string name = ident();
      if (at(p_) == '(') {
        ++p_;
        if (asciiLower(name) == "url")
          url(begin, import ? CssReference::Kind::import : CssReference::Kind::url);
      }
      return;
    }
    if (c == '@' && startsIdent(p_ + 1)) {
      import_begin_ = p_++;
      std::string name = asciiLower(ident());
      pending_import_ = name == "import" && depth_ == 0 && !declarations_;
      // A browser keeps an @import only before every other rule but
      // @charset and @layer statements; a later one is read, and dropped.
      import_kept_ = imports_allowed_;
      if (depth_ == 0 && name != "import" && name != "charset" && name != "layer") imports_allowed_ = false;
      return;
    }
    if (c == '#' && (isName(at(p_ + 1)) || validEscape(p_ + 1))) {
      ++p_;
      ident();
      return;
    }
    if (c == '{') {
      if (depth_ == 0) imports_allowed_ = false;
      ++depth_;
    }
    if (c == '}' && depth_ > 0) --depth_;
    ++p_;
  }

  std::string_view css_;
  bool declarations_;
  size_t most_;
  size_t p_ = 0;
  size_t depth_ = 0;
  bool pending_import_ = false;
  bool imports_allowed_ = true;
  bool import_kept_ = true;
  size_t import_begin_ = 0;
  std::vector<CssReference> found_;
};

}  // namespace

std::vector<CssReference> findCssReferences(std::string_view css, bool declarations, size_t most) {
  return Tokenizer(css, declarations, most).run();
}

std::string stylesheetText(std::string bytes, const std::optional<std::string>& response_charset) {
  std::optional<std::string> charset = response_charset;
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    bytes.erase(0, 3);
    charset = "utf-8";
  } else if (bytes.rfind("\xFF\xFE", 0) == 0) {
    bytes.erase(0, 2);
    charset = "utf-16le";
  } else if (bytes.rfind("\xFE\xFF", 0) == 0) {
    bytes.erase(0, 2);
    charset = "utf-16be";
  } else if (!charset && bytes.rfind("@charset \"", 0) == 0) {
    size_t close = bytes.find("\";", 10);
    if (close != std::string::npos) {
      std::string named = asciiLower(bytes.substr(10, close - 10));
      // A stylesheet that can say so in ASCII is no UTF-16.
      charset = named == "utf-16be" || named == "utf-16le" ? "utf-8" : named;
    }
  }
  std::string text = decodeText(std::move(bytes), charset);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (text.rfind("@charset \"", 0) == 0) {
    size_t close = text.find("\";", 10);
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

std::string cssString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '<') {
      out += "\\3c ";  // never "</style" inside a style element
    } else if (isNewline(c) || c == '\0') {
      out += c == '\n' ? "\\a " : c == '\r' ? "\\d " : c == '\f' ? "\\c " : "\\fffd ";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace wxsave
