#include "html/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace wxsave {
namespace {

TEST(HtmlTreeTest, RepairsAPageAsABrowserDoes) {
  // Misnested and unclosed tags, a reference, a script's text, bytes that
  // are no UTF-8.
  HtmlTree tree("<div id=a><b><i>x</b>y</i><p>1<p>2&amp;<script>\"<p id=s>\"</script>\xFF</div>");
  const GumboNode* a = elementById(tree.root(), "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(elementById(tree.root(), "s"), nullptr);
  EXPECT_EQ(tagNameOf(elementByAttribute(tree.root(), "div", "id", "a")), "div");
  EXPECT_EQ(a->v.element.children.length, 4u);  // b (holding i), i reopened for "y", p, p
}

// Sections nested past the depth limit around a span, then a paragraph.
std::string pastTheDepthLimit() {
  std::string page = "<div id=top>";
  for (size_t i = 0; i < kMaxTreeDepth + 100; ++i) page += "<section>";
  page += "<span id=deep>text</span>";
  for (size_t i = 0; i < kMaxTreeDepth + 100; ++i) page += "</section>";
  return page + "<p id=after>after</p></div>";
}

TEST(HtmlTreeTest, ElementsPastTheDepthLimitKeepTheirTextInTheirParent) {
  std::string page = pastTheDepthLimit();
  HtmlTree tree(page);
  // The span is left out, its text kept; what follows the nest is in place.
  EXPECT_EQ(elementById(tree.root(), "deep"), nullptr);
  const GumboNode* after = elementById(tree.root(), "after");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->parent, elementById(tree.root(), "top"));
  size_t depth = 0;
  const GumboNode* node = elementById(tree.root(), "top");
  while (node->v.element.children.length > 0) {
    const auto* child = static_cast<const GumboNode*>(node->v.element.children.data[0]);
    if (child->type != GUMBO_NODE_ELEMENT) {
      EXPECT_EQ(std::string(child->v.text.text), "text");
      break;
    }
    node = child;
    ++depth;
  }
  EXPECT_LE(depth, kMaxTreeDepth);
  EXPECT_GE(depth, kMaxTreeDepth - 2);
}

// The deepest element's depth below `root`, without recursion.
size_t depthOf(const GumboNode* root) {
  size_t deepest = 0;
  std::vector<std::pair<const GumboNode*, size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
      stack.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
  }
  return deepest;
}

// Nesting that a count of start and end tags misses: a browser ignores the
// "/" of <div/>, nests an <rt> outside <ruby>, and opens an element again
// inside each new block for a </x> it ignores. The tree stays within the
// limit, so that its cost stays linear.
TEST(HtmlTreeTest, NestingACountOfTagsMissesIsCapped) {
  for (std::string piece : {"<div/>", "<rt>", "<div></x>", "<section><b>"}) {
    std::string page = "<body>";
    for (int i = 0; i < 20000; ++i) page += piece;
    page += "<span id=deep>text</span>";
    HtmlTree tree(page);
    EXPECT_LE(depthOf(tree.root()), kMaxTreeDepth + 8) << piece;
  }
}

// Elements the parser closed itself are no depth: 600 spans each closed by
// the </p> around it leave a tree 4 deep, and what follows is whole.
TEST(HtmlTreeTest, TheDepthCountedIsTheTreesOwn) {
  std::string page = "<body><div id=top>";
  for (int i = 0; i < 600; ++i) page += "<p><span>x</p>";
  for (int i = 0; i < 600; ++i) page += "<li><b>y</li>";
  page += "<h2 id=heading>t</h2><blockquote><strong id=bold>b</strong></blockquote></div>";
  HtmlTree tree(page);
  EXPECT_NE(elementById(tree.root(), "heading"), nullptr);
  EXPECT_NE(elementById(tree.root(), "bold"), nullptr);
  EXPECT_LE(depthOf(tree.root()), 12u) << depthOf(tree.root());
}

TEST(HtmlTreeTest, TagsPastTheCountLimitAreLeftOut) {
  std::string page = "<div id=top>";
  for (size_t i = 0; i < kMaxTreeTags + 10; ++i) page += "<br>";
  page += "<p id=late>late</p></div>";
  HtmlTree tree(page);
  EXPECT_EQ(elementById(tree.root(), "late"), nullptr);
}

size_t elementsOf(const GumboNode* root) {
  size_t elements = 0;
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    ++elements;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
      stack.push_back(static_cast<const GumboNode*>(children.data[i]));
  }
  return elements;
}

// Formatting elements a paragraph's end closed are opened again before the
// next paragraph's text: 400 of them and a few thousand short paragraphs
// would make a tree of hundreds of MB from a page of 20 KB. The count limit
// counts them.
TEST(HtmlTreeTest, FormattingOpenedAgainCountsTowardTheLimit) {
  std::string formatting;
  for (int i = 0; i < 400; ++i) formatting += "<b id=f" + std::to_string(i) + ">";
  for (std::string paragraph : {"<p>x", "<p>x</p>", "<p> "}) {
    std::string page = "<body><p>" + formatting + "x";
    for (int i = 0; i < 2000; ++i) page += paragraph;
    HtmlTree tree(page);
    EXPECT_LE(elementsOf(tree.root()), kMaxTreeTags + 2 * kMaxTreeDepth) << paragraph;
  }
}

// A page that outlives its tree is read in place, one that the limits cut
// from the tree's own copy: the same tree either way.
TEST(HtmlTreeTest, ABorrowedPageGivesTheSameTree) {
  std::string nested = pastTheDepthLimit();
  for (const std::string& page : {std::string("<div id=a><b><i>x</b>y</i><p id=after>1<p>2</div>"), nested}) {
    HtmlTree copied(page);
    HtmlTree borrowed(page, HtmlTree::Borrowed{});
    EXPECT_EQ(depthOf(borrowed.root()), depthOf(copied.root()));
    EXPECT_LE(depthOf(borrowed.root()), kMaxTreeDepth + 8);
    EXPECT_EQ(elementById(borrowed.root(), "deep"), nullptr);
    const GumboNode* after = elementById(borrowed.root(), "after");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(tagNameOf(after->parent), "div");
  }
}

}  // namespace
}  // namespace wxsave
