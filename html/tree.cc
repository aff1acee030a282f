#include "html/tree.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "html/scanner.h"
#include "sys/ascii.h"

namespace wxsave {

// Gumbo allocates node by node and frees the tree by recursion. Its memory
// comes from large blocks here instead, all released together, and what it
// frees while parsing stays until then (its vectors double, so that costs at
// most as much again).
struct HtmlTree::Arena {
  static constexpr size_t kBlock = size_t{1} << 20;
  static constexpr size_t kAlign = alignof(std::max_align_t);

  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::byte* next = nullptr;
  size_t left = 0;

  void* allocate(size_t size) {
    size = (size + kAlign - 1) / kAlign * kAlign;
    if (size > kBlock / 4) {
      // A large piece gets a block of its own; the current one stays in use.
      blocks.emplace_back(new std::byte[size]);  // uninitialized: gumbo writes before it reads
      return blocks.back().get();
    }
    if (size > left) {
      blocks.emplace_back(new std::byte[kBlock]);
      next = blocks.back().get();
      left = kBlock;
    }
    void* piece = next;
    next += size;
    left -= size;
    return piece;
  }

  static void* allocateFor(void* arena, size_t size) {
    try {
      return static_cast<Arena*>(arena)->allocate(size);
    } catch (const std::bad_alloc&) {
      return nullptr;  // gumbo's own allocator would fail the same way
    }
  }
  static void release(void* /*arena*/, void* /*piece*/) {}
};

namespace {

bool isVoid(std::string_view tag) {
  static constexpr std::string_view kVoid[] = {"area", "base",  "br",     "col",    "embed",
                                               "hr",   "img",   "input",  "keygen", "link",
                                               "meta", "param", "source", "track",  "wbr"};
  return std::find(std::begin(kVoid), std::end(kVoid), tag) != std::end(kVoid);
}

// Elements a page may leave open, which the parser closes itself: they
// nest no deeper by being left open.
bool closesItself(std::string_view tag) {
  static constexpr std::string_view kOptional[] = {
      "p",  "li",  "dt",    "dd",    "tr",    "td",       "th",      "option", "optgroup", "rb",  "rt",
      "rp", "rtc", "tbody", "thead", "tfoot", "colgroup", "caption", "html",   "head",     "body"};
  return std::find(std::begin(kOptional), std::end(kOptional), tag) != std::end(kOptional);
}

// `page` without the tags past the depth and count limits (and, for a
// raw-text element such as a script, without its text, which no reader sees).
// The page itself when none is.
std::string withinLimits(std::string_view page) {
  std::string out;
  size_t cursor = 0;
  size_t depth = 0;
  size_t tags = 0;
  size_t left_open = 0;  // start tags left out whose end tags go too
  bool cut = false;
  scanHtml(page, [&](const HtmlTag& tag) {
    bool keep = true;
    if (tag.kind == HtmlTag::Kind::start) {
      bool nests = !tag.self_closing && !isVoid(tag.name) && !closesItself(tag.name);
      keep = tags < kMaxTreeTags && (!nests || depth < kMaxTreeDepth);
      if (keep) {
        ++tags;
        if (nests) ++depth;
      } else if (nests) {
        ++left_open;
      }
    } else if (tag.kind == HtmlTag::Kind::end && !isVoid(tag.name) && !closesItself(tag.name)) {
      if (left_open > 0) {
        --left_open;
        keep = false;
      } else if (depth > 0) {
        --depth;
      }
    }
    if (keep) return;
    cut = true;
    out.append(page.substr(cursor, tag.begin - cursor));
    cursor = tag.element_end;
  });
  if (!cut) return std::string(page);
  out.append(page.substr(cursor));
  return out;
}

}  // namespace

HtmlTree::HtmlTree(std::string_view page) : page_(withinLimits(page)), arena_(std::make_unique<Arena>()) {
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
