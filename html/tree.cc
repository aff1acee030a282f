#include "html/tree.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "html/scanner.h"
#include "sys/ascii.h"

namespace wxsave {

// Gumbo allocates node by node and frees the tree by recursion. Its memory
// comes from large blocks here instead, all released together. What it
// frees while parsing (the tokens' buffers, the vectors it outgrows, a third
// of what it asks for on an article) is taken again by its next piece of
// the same size: each piece follows a word that holds its size, and a freed
// one holds the next freed piece of its size.
struct HtmlTree::Arena {
  static constexpr size_t kBlock = size_t{1} << 20;
  static constexpr size_t kLarge = kBlock / 4;
  // Gumbo's structures hold pointers and integers, nothing aligned wider.
  static constexpr size_t kUnit = sizeof(void*);
  static_assert(alignof(void*) <= kUnit && alignof(size_t) <= kUnit);

  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::byte* next = nullptr;
  size_t left = 0;
  // A large piece has a block of its own, gone when the piece is freed.
  std::unordered_map<void*, std::unique_ptr<std::byte[]>> large;
  std::vector<void*> freed;  // by size in units: the last piece freed

  static size_t sizeOf(void* piece) {
    size_t size = 0;
    std::memcpy(&size, static_cast<std::byte*>(piece) - kUnit, sizeof size);
    return size;
  }

  void* allocate(size_t size) {
    size = std::max(kUnit, (size + kUnit - 1) / kUnit * kUnit);
    if (size > kLarge) {
      // uninitialized: gumbo writes before it reads
      std::unique_ptr<std::byte[]> block(new std::byte[kUnit + size]);
      std::memcpy(block.get(), &size, sizeof size);
      void* piece = block.get() + kUnit;
      large.emplace(piece, std::move(block));
      return piece;
    }
    size_t units = size / kUnit;
    if (units < freed.size() && freed[units] != nullptr) {
      void* piece = freed[units];
      std::memcpy(&freed[units], piece, sizeof(void*));
      return piece;
    }
    if (kUnit + size > left) {
      // The rest of the current block stays unused.
      blocks.emplace_back(new std::byte[kBlock]);
      next = blocks.back().get();
      left = kBlock;
    }
    std::memcpy(next, &size, sizeof size);
    void* piece = next + kUnit;
    next += kUnit + size;
    left -= kUnit + size;
    return piece;
  }

  void takeBack(void* piece) {
    if (piece == nullptr) return;
    size_t size = sizeOf(piece);
    if (size > kLarge) {
      large.erase(piece);
      return;
    }
    size_t units = size / kUnit;
    if (freed.size() <= units) freed.resize(units + 1, nullptr);
    std::memcpy(piece, &freed[units], sizeof(void*));
    freed[units] = piece;
  }

  static void* allocateFor(void* arena, size_t size) {
    try {
      return static_cast<Arena*>(arena)->allocate(size);
    } catch (const std::bad_alloc&) {
      return nullptr;  // gumbo's own allocator would fail the same way
    }
  }
  static void release(void* arena, void* piece) { static_cast<Arena*>(arena)->takeBack(piece); }
};

namespace {

bool isVoid(std::string_view tag) {
  static constexpr std::string_view kVoid[] = {"area", "base",  "br",     "col",    "embed",
                                               "hr",   "img",   "input",  "keygen", "link",
                                               "meta", "param", "source", "track",  "wbr"};
  return std::find(std::begin(kVoid), std::end(kVoid), tag) != std::end(kVoid);
}

bool isIn(std::string_view tag, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), tag) != names.end();
}

bool isHeading(std::string_view tag) {
  return tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6';
}

bool isFormatting(std::string_view tag) {
  return isIn(
      tag, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

// The elements an end tag of another name does not pass while looking for its
// own (the HTML standard's "special" category).
bool isSpecial(std::string_view tag) {
  return isHeading(tag) ||
         isIn(tag, {"address",  "applet",     "area",     "article",    "aside",  "base",      "basefont",
                    "bgsound",  "blockquote", "body",     "br",         "button", "caption",   "center",
                    "col",      "colgroup",   "dd",       "details",    "dir",    "div",       "dl",
                    "dt",       "embed",      "fieldset", "figcaption", "figure", "footer",    "form",
                    "frame",    "frameset",   "head",     "header",     "hgroup", "hr",        "html",
                    "iframe",   "img",        "input",    "keygen",     "li",     "link",      "listing",
                    "main",     "marquee",    "menu",     "meta",       "nav",    "noembed",   "noframes",
                    "noscript", "object",     "ol",       "p",          "param",  "plaintext", "pre",
                    "script",   "section",    "select",   "source",     "style",  "summary",   "table",
                    "tbody",    "td",         "template", "textarea",   "tfoot",  "th",        "thead",
                    "title",    "tr",         "track",    "ul",         "wbr",    "xmp"});
}

// Start tags that close an open <p> first.
bool closesParagraph(std::string_view tag) {
  return isHeading(tag) ||
         isIn(tag, {"address", "article",   "aside", "blockquote", "center",     "details", "dialog",
                    "dir",     "div",       "dl",    "fieldset",   "figcaption", "figure",  "footer",
                    "header",  "hgroup",    "main",  "menu",       "nav",        "ol",      "p",
                    "section", "summary",   "ul",    "pre",        "listing",    "form",    "hr",
                    "xmp",     "plaintext", "li",    "dd",         "dt"});
}

// The element stack a browser keeps while it builds the tree, followed tag by
// tag as the HTML standard's tree construction moves it, closely enough
// that its depth is the tree's: elements closed by the parser itself (a <p>
// or <li> that the next one ends, what an end tag closes on its way to its
// own element) leave it, and what only looks closed (<div/>, an <rt>
// outside <ruby>, an end tag a browser ignores) stays. Where the standard's
// moves are beyond it (misnested formatting elements), it keeps elements
// rather than drop them, so the depth it reads is not less than the tree's.
// A tag costs constant time on average: an element is popped once, and a
// search for an open element goes by a count of each name first.
class OpenElements {
 public:
  size_t depth() const { return stack_.size(); }
  // Elements opened again that no tag of the page wrote: each is an
  // element of the tree all the same.
  size_t reopened() const { return reopened_; }

  // Text in the body reopens the formatting elements a block's end closed,
  // as a browser does before it adds the text: `<p><b><i>x` then many `<p>x`
  // make a <b> and an <i> for each paragraph.
  void text() { reopenFormatting(); }

  // `source` is the tag as written: formatting elements alike in it are
  // the same to a browser that reopens them.
  void start(const HtmlTag& tag, std::string_view source) {
    const std::string& name = tag.name;
    size_t key = isFormatting(name) ? std::hash<std::string_view>()(source) : 0;
    if (tag.foreign || foreign_ > 0) {
      if (!tag.self_closing) push(name);  // foreign content honours "/>"
      return;
    }
    if (isVoid(name) || isIn(name, {"html", "body", "head", "frameset", "frame", "image"})) return;
    bool in_table = open("table");
    if (isIn(name, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
      if (!in_table || name == "col") return;  // ignored outside a table
      if (name == "td" || name == "th") {
        popUntil({"tr", "table"});
        if (!top("tr")) {
          if (!top("tbody") && !top("thead") && !top("tfoot")) push("tbody");
          push("tr");
        }
      } else if (name == "tr") {
        popUntil({"tbody", "thead", "tfoot", "table"});
        if (top("table")) push("tbody");
      } else {
        popUntil({"table"});
      }
      push(name);
      return;
    }
    if (name == "table" && in_table && inScope("table", Scope::table) && !inScope("td", Scope::normal) &&
        !inScope("th", Scope::normal) && !inScope("caption", Scope::normal))
      popThrough("table");  // a table straight in a table ends the first
    if (name == "li" || name == "dd" || name == "dt") {
      // An open item ends, unless a block other than address, div or p
      // stands between.
      for (size_t i = stack_.size(); i > 0; --i) {
        std::string open_item = stack_[i - 1].name;
        if (open_item == name || (name != "li" && (open_item == "dd" || open_item == "dt"))) {
          popThrough(open_item);
          break;
        }
        if (isSpecial(open_item) && !isIn(open_item, {"address", "div", "p"})) break;
      }
    }
    if (closesParagraph(name) && inScope("p", Scope::button)) popThrough("p");
    if (isHeading(name) && !stack_.empty() && isHeading(stack_.back().name)) pop();
    if ((name == "option" || name == "optgroup") && top("option")) pop();
    if (isIn(name, {"rb", "rtc", "rp", "rt"}) && inScope("ruby", Scope::normal))
      while (!stack_.empty() && isIn(stack_.back().name, {"rb", "rp", "rt", "rtc"}) &&
             !((name == "rp" || name == "rt") && stack_.back().name == "rtc"))
        pop();
    if ((name == "button" && inScope("button", Scope::normal)) || (name == "a" && open("a")) ||
        (name == "nobr" && open("nobr")))
      endOther(name);
    // As a browser reopens them: inside what is no block.
    if (!isSpecial(name) || isIn(name, {"button", "applet", "marquee", "object"})) reopenFormatting();
    push(name, key);
  }

  void end(const HtmlTag& tag) {
    const std::string& name = tag.name;
    if (isVoid(name) || isIn(name, {"html", "body", "head"})) return;
    if (foreign_ > 0) {
      if (open(name)) popThrough(name);
      return;
    }
    if (name == "p" || name == "li") {
      if (inScope(name, name == "p" ? Scope::button : Scope::list)) popThrough(name);
      return;
    }
    if (isHeading(name)) {
      for (size_t i = stack_.size(); i > 0; --i) {
        if (isHeading(stack_[i - 1].name)) {
          while (stack_.size() >= i) pop();
          return;
        }
        if (isBoundary(stack_[i - 1].name, Scope::normal)) return;
      }
      return;
    }
    if (isSpecial(name)) {
      bool table_part = isIn(name, {"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption"});
      if (inScope(name, table_part ? Scope::table : Scope::normal)) popThrough(name);
      return;
    }
    endOther(name);
  }

 private:
  enum class Scope { normal, button, list, table };

  static bool isBoundary(std::string_view open, Scope scope) {
    if (scope == Scope::table) return isIn(open, {"html", "table", "template"});
    return isIn(open, {"html", "table", "td", "th", "caption", "marquee", "object", "applet", "template"}) ||
           (scope == Scope::button && open == "button") ||
           (scope == Scope::list && (open == "ol" || open == "ul"));
  }

  struct Open {
    std::string name;
    size_t key;  // of a formatting element's tag
  };

  void push(const std::string& name, size_t key = 0) {
    stack_.push_back({name, key});
    ++count_[name];
    if (name == "svg" || name == "math") ++foreign_;
  }
  void pop() {
    const std::string& name = stack_.back().name;
    if (name == "svg" || name == "math") --foreign_;
    if (auto found = count_.find(name); --found->second == 0) count_.erase(found);
    stack_.pop_back();
  }
  bool open(std::string_view name) const { return count_.find(name) != count_.end(); }
  bool top(std::string_view name) const { return !stack_.empty() && stack_.back().name == name; }
  void popThrough(const std::string& name) {
    while (!stack_.empty()) {
      bool last = stack_.back().name == name;
      if (!last && isFormatting(stack_.back().name)) closeFormatting(stack_.back());
      pop();
      if (last) return;
    }
  }
  // A browser keeps three formatting elements alike to reopen, no more.
  void closeFormatting(const Open& element) {
    size_t alike = 0;
    for (const Open& closed : closed_formatting_) alike += closed.key == element.key ? 1 : 0;
    if (alike >= 3) {
      auto first = std::find_if(closed_formatting_.begin(), closed_formatting_.end(),
                                [&](const Open& closed) { return closed.key == element.key; });
      closed_formatting_.erase(first);
    }
    closed_formatting_.push_back(element);
  }
  void popUntil(std::initializer_list<std::string_view> names) {
    while (!stack_.empty() && !isIn(stack_.back().name, names) && stack_.back().name != "html") pop();
  }
  // Whether an element named `name` is open with no boundary above it.
  bool inScope(const std::string& name, Scope scope) const {
    if (!open(name)) return false;
    for (size_t i = stack_.size(); i > 0; --i) {
      if (stack_[i - 1].name == name) return true;
      if (isBoundary(stack_[i - 1].name, scope)) return false;
    }
    return false;
  }
  // An end tag of no block closes its element when no block stands between;
  // otherwise a browser ignores it, or (for a formatting element) rebuilds
  // around it, which leaves no fewer elements open than here.
  void endOther(const std::string& name) {
    if (!open(name)) {
      auto pending = std::find_if(closed_formatting_.rbegin(), closed_formatting_.rend(),
                                  [&](const Open& closed) { return closed.name == name; });
      if (pending != closed_formatting_.rend()) closed_formatting_.erase(std::next(pending).base());
      return;
    }
    for (size_t i = stack_.size(); i > 0; --i) {
      if (stack_[i - 1].name == name) {
        while (stack_.size() >= i) pop();
        return;
      }
      if (isSpecial(stack_[i - 1].name)) return;
    }
  }
  // The formatting elements a block's end closed on its way are opened
  // again inside what comes next, as a browser reopens them.
  void reopenFormatting() {
    reopened_ += closed_formatting_.size();
    for (const Open& element : closed_formatting_) push(element.name, element.key);
    closed_formatting_.clear();
  }

  std::vector<Open> stack_;
  std::map<std::string, size_t, std::less<>> count_;
  std::vector<Open> closed_formatting_;
  size_t foreign_ = 0;
  size_t reopened_ = 0;
};

// `page` without the tags past the depth and count limits (and, for a
// raw-text element such as a script, without its text, which no reader sees);
// nothing when no tag is past them.
std::optional<std::string> cutToLimits(std::string_view page) {
  std::string out;
  size_t cursor = 0;
  size_t tags = 0;
  OpenElements elements;
  std::map<std::string, size_t, std::less<>> left_open;  // start tags left out, by name
  bool cut = false;
  size_t text_from = 0;  // past the tag before
  scanHtml(page, [&](const HtmlTag& tag) {
    if (tag.begin > text_from) elements.text();
    text_from = tag.element_end;
    bool keep = true;
    if (tag.kind == HtmlTag::Kind::start) {
      // The count is of the tree's elements: those the page's tags open and
      // those the parser opens again.
      keep = tags + elements.reopened() < kMaxTreeTags && elements.depth() < kMaxTreeDepth;
      if (keep) {
        ++tags;
        elements.start(tag, page.substr(tag.begin, tag.end - tag.begin));
      } else if (!isVoid(tag.name)) {
        ++left_open[tag.name];
      }
    } else if (tag.kind == HtmlTag::Kind::end) {
      // The end tag of an element left out goes with it.
      if (auto left = left_open.find(tag.name); left != left_open.end()) {
        if (--left->second == 0) left_open.erase(left);
        keep = false;
      } else {
        elements.end(tag);
      }
    }
    if (keep) return;
    cut = true;
    out.append(page.substr(cursor, tag.begin - cursor));
    cursor = tag.element_end;
  });
  if (!cut) return std::nullopt;
  out.append(page.substr(cursor));
  return out;
}

}  // namespace

HtmlTree::HtmlTree(std::string_view page) {
  std::optional<std::string> cut = cutToLimits(page);
  kept_ = cut ? std::move(*cut) : std::string(page);
  page_ = kept_;
  parse();
}

HtmlTree::HtmlTree(std::string_view page, Borrowed) : page_(page) {
  if (std::optional<std::string> cut = cutToLimits(page)) {
    kept_ = std::move(*cut);
    page_ = kept_;
  }
  parse();
}

void HtmlTree::parse() {
  arena_ = std::make_unique<Arena>();
  GumboOptions options = kGumboDefaultOptions;
#ifdef WXSAVE_GUMBO_ALLOCATOR
  options.allocator = &Arena::allocateFor;
  options.deallocator = &Arena::release;
  options.userdata = arena_.get();
#else
  // ruby-nokogiri's gumbo (the Windows build's) ends the parse at 400
  // levels or 400 attributes of one element, where Google's reads on: the
  // limits are those above, the same tree on every system.
  options.max_tree_depth = std::numeric_limits<unsigned>::max();
  options.max_attributes = -1;
#endif
  // Parse errors are of no use here, and a broken page has one per tag.
  options.max_errors = 0;
  output_ = gumbo_parse_with_options(&options, page_.data(), page_.size());
  if (output_ == nullptr) throw std::bad_alloc();
}

#ifdef WXSAVE_GUMBO_ALLOCATOR
// Everything gumbo allocated goes with the arena; gumbo_destroy_output would
// only walk the tree to free what the arena frees anyway.
HtmlTree::~HtmlTree() = default;
#else
// That gumbo frees its tree without recursion, however deep.
HtmlTree::~HtmlTree() { gumbo_destroy_output(output_); }
#endif

const char* attributeOf(const GumboNode* node, const char* name) {
  if (node == nullptr || node->type != GUMBO_NODE_ELEMENT) return nullptr;
  const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, name);
  return attribute == nullptr ? nullptr : attribute->value;
}

std::string tagNameOf(const GumboNode* node) {
  if (node == nullptr || node->type != GUMBO_NODE_ELEMENT) return "";
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  return piece.data == nullptr ? "" : asciiLower(std::string_view(piece.data, piece.length));
}

namespace {

// Document order without recursion: a page may nest elements a million deep.
template <typename Match>
const GumboNode* firstElement(const GumboNode* root, Match match) {
  std::vector<const GumboNode*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    if (match(node)) return node;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i > 0; --i)
      stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  }
  return nullptr;
}

}  // namespace

const GumboNode* elementById(const GumboNode* root, std::string_view id) {
  return firstElement(root, [id](const GumboNode* node) {
    const char* value = attributeOf(node, "id");
    return value != nullptr && value == id;
  });
}

const GumboNode* elementByAttribute(const GumboNode* root, std::string_view tag, const char* name,
                                    std::string_view value) {
  return firstElement(root, [&](const GumboNode* node) {
    const char* found = attributeOf(node, name);
    return found != nullptr && found == value && tagNameOf(node) == tag;
  });
}

}  // namespace wxsave
