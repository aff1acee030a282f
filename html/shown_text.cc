#include "html/shown_text.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

#include "html/references.h"

namespace wxsave {
namespace {

// Elements that hold nothing: no end tag closes them.
constexpr std::string_view kVoidElements[] = {"area", "base",  "br",     "col",    "embed",
                                              "hr",   "img",   "input",  "keygen", "link",
                                              "meta", "param", "source", "track",  "wbr"};

// Elements whose text the scanner passes over with them, and that show none.
constexpr std::string_view kTextElements[] = {"script",   "style",    "xmp",       "iframe",   "noembed",
                                              "noframes", "noscript", "plaintext", "textarea", "title"};

// How deep the elements inside an accepted one are followed; past it a
// hostile page's nesting costs no memory, and an end tag may close the
// accepted element early.
constexpr size_t kDeepest = 4096;

bool oneOf(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Appends what a reader sees of [from, to), a stretch between two tags:
// the scanner passed over the comments there (and the bogus ones, "<?...>",
// "<!x...>", "</1...>"), which show nothing, and a tag still open at the
// page's end, which a browser drops with all after it.
void appendShown(std::string_view page, size_t from, size_t to, std::string& out) {
  std::string_view text = page.substr(from, to - from);
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t at = 0;
  for (size_t lt; (lt = text.find('<', at)) != std::string_view::npos;) {
    out.append(text.substr(at, lt - at));
    std::string_view rest = text.substr(lt);
    if (rest.size() < 2) return;
    size_t past = std::string_view::npos;  // of what shows nothing
    if (rest.starts_with("<!-->")) {
      past = 5;
    } else if (rest.starts_with("<!--->")) {
      past = 6;
    } else if (rest.starts_with("<!--")) {
      size_t close = rest.find("--", 4);
      while (close != std::string_view::npos && !rest.substr(close).starts_with("-->") &&
             !rest.substr(close).starts_with("--!>"))
        close = rest.find("--", close + 1);
      past = close == std::string_view::npos ? rest.size() : close + (rest[close + 2] == '>' ? 3 : 4);
    } else if (rest[1] == '!' || rest[1] == '?' || (rest[1] == '/' && rest.size() > 2 && !letter(rest[2]))) {
      size_t close = rest.find('>', 2);  // "</>" included
      past = close == std::string_view::npos ? rest.size() : close + 1;
    } else if (letter(rest[1]) || rest[1] == '/') {
      return;  // a tag the page ends inside
    } else {
      out += '<';
      past = 1;
    }
    at = lt + past;
  }
  out.append(text.substr(std::min(at, text.size())));
}

}  // namespace

std::string shownText(std::string_view page, const std::function<bool(const HtmlTag&)>& within) {
  std::string shown;
  bool showing = !within;
  // With `within`, the elements open inside the accepted one, itself first.
  std::vector<std::string> open;
  size_t from = 0;
  scanHtml(page, [&](const HtmlTag& tag) {
    if (showing && tag.begin > from) appendShown(page, from, tag.begin, shown);
    from = std::max(from, tag.element_end);
    if (!within) return;
    if (tag.kind == HtmlTag::Kind::start) {
      bool holds = !oneOf(tag.name, kVoidElements) && !oneOf(tag.name, kTextElements) &&
                   !(tag.foreign && tag.self_closing);
      if (!showing) {
        if (!holds || !within(tag)) return;
        showing = true;
        open.assign(1, tag.name);
      } else if (holds && open.size() < kDeepest) {
        open.push_back(tag.name);
      }
    } else if (tag.kind == HtmlTag::Kind::end && showing) {
      auto last = std::find(open.rbegin(), open.rend(), tag.name);
      if (last == open.rend()) return;
      open.erase(std::prev(last.base()), open.end());
      showing = !open.empty();
    }
  });
  if (showing && from < page.size()) appendShown(page, from, page.size(), shown);
  return decodeHtmlReferences(shown);
}

std::string attributeValue(std::string_view page, const HtmlTag& tag, std::string_view name) {
  const HtmlAttribute* attribute = tag.find(name);
  if (attribute == nullptr) return "";
  return decodeHtmlReferences(page.substr(attribute->begin, attribute->end - attribute->begin));
}

bool hasWord(std::string_view list, const std::function<bool(std::string_view)>& accepts) {
  constexpr std::string_view kSpace = " \t\n\f\r";
  for (size_t at = list.find_first_not_of(kSpace); at != std::string_view::npos;
       at = list.find_first_not_of(kSpace, at)) {
    size_t end = std::min(list.find_first_of(kSpace, at), list.size());
    if (accepts(list.substr(at, end - at))) return true;
    at = end;
  }
  return false;
}

}  // namespace wxsave
