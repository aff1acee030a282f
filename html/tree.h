// A page read into its element tree by an HTML5 parser (gumbo), the tree a
// browser builds from the same bytes: misnested and unclosed tags repaired,
// character references decoded, the text of scripts and styles kept apart.
// Any input gives a tree, never an exception; bytes that are no UTF-8 read
// as U+FFFD. The tree lives as long as the HtmlTree and goes with it in one
// release. Its cost is linear whatever the page: the parser's work per tag
// grows with the depth of the elements open, so, as browsers do, elements
// that would open past kMaxTreeDepth levels of the tree and those past the
// first kMaxTreeTags tags are left out, their text kept in their parent's
// place. The depth is the tree's own, followed tag by tag as the parser
// moves its open elements (what it closes itself is no depth; <div/>, an
// <rt> outside <ruby>, an end tag it ignores nest), so a page of a million
// nested tags takes no more than one of a thousand. The tree costs a few
// times the page's size, and a few hundred bytes for each element.
#ifndef WXSAVE_HTML_TREE_H_
#define WXSAVE_HTML_TREE_H_

#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>

namespace wxsave {

constexpr size_t kMaxTreeDepth = 512;
constexpr size_t kMaxTreeTags = 200000;

class HtmlTree {
 public:
  explicit HtmlTree(std::string_view page);
  // The same of a page that outlives the tree: it is not copied (unless the
  // limits above cut it), which on a large page saves its size.
  struct Borrowed {};
  HtmlTree(std::string_view page, Borrowed);
  ~HtmlTree();
  HtmlTree(const HtmlTree&) = delete;
  HtmlTree& operator=(const HtmlTree&) = delete;

  // The <html> element.
  const GumboNode* root() const { return output_->root; }

 private:
  void parse();

  struct Arena;
  std::string kept_;       // the page, when the tree holds its own
  std::string_view page_;  // the tree's text points into it
  std::unique_ptr<Arena> arena_;
  GumboOutput* output_ = nullptr;
};

// The value of the attribute `name` (lowercase) of an element, decoded; nullptr
// when it has none or `node` is no element.
const char* attributeOf(const GumboNode* node, const char* name);

// The element's tag name, lowercase ("section", or the name of an unknown tag
// as written); empty for anything but an element.
std::string tagNameOf(const GumboNode* node);

// The first element, in document order, whose id is `id`.
const GumboNode* elementById(const GumboNode* root, std::string_view id);

// The first element named `tag` (lowercase) whose attribute `name` is `value`.
const GumboNode* elementByAttribute(const GumboNode* root, std::string_view tag, const char* name,
                                    std::string_view value);

}  // namespace wxsave

#endif  // WXSAVE_HTML_TREE_H_
