#include "html/tree.h"

#include <gtest/gtest.h>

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

TEST(HtmlTreeTest, ElementsPastTheDepthLimitKeepTheirTextInTheirParent) {
  std::string page = "<div id=top>";
  for (size_t i = 0; i < kMaxTreeDepth + 100; ++i) page += "<section>";
  page += "<span id=deep>text</span>";
  for (size_t i = 0; i < kMaxTreeDepth + 100; ++i) page += "</section>";
  page += "<p id=after>after</p></div>";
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

TEST(HtmlTreeTest, TagsPastTheCountLimitAreLeftOut) {
  std::string page = "<div id=top>";
  for (size_t i = 0; i < kMaxTreeTags + 10; ++i) page += "<br>";
  page += "<p id=late>late</p></div>";
  HtmlTree tree(page);
  EXPECT_EQ(elementById(tree.root(), "late"), nullptr);
}

}  // namespace
}  // namespace wxsave
