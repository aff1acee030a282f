#include "html/escape.h"

#include <gtest/gtest.h>

#include "html/tree.h"

namespace wxsave {
namespace {

// Read back by the HTML5 parser, as text and as either kind of quoted
// attribute value, the escaped text is the text, and nothing else appears.
TEST(HtmlEscapeTest, ReadsBackAsWrittenWhereverItStands) {
  for (std::string text : {"a & b", "</p><script>x()</script>", "\" onload=\"x", "' onload='x", "&amp; &lt;",
                           "<!-- -->", "a > b", "春 &copy"}) {
    std::string escaped;
    appendHtmlEscaped(escaped, text);
    std::string page = "<p id=\"t\" data-a=\"" + escaped + "\" data-b='" + escaped + "'>" + escaped + "</p>";
    HtmlTree tree(page);
    const GumboNode* p = elementById(tree.root(), "t");
    ASSERT_NE(p, nullptr) << text;
    EXPECT_EQ(std::string(attributeOf(p, "data-a")), text);
    EXPECT_EQ(std::string(attributeOf(p, "data-b")), text);
    ASSERT_EQ(p->v.element.children.length, 1u) << text;
    const auto* child = static_cast<const GumboNode*>(p->v.element.children.data[0]);
    ASSERT_EQ(child->type, GUMBO_NODE_TEXT) << text;
    EXPECT_EQ(std::string(child->v.text.text), text);
  }
}

}  // namespace
}  // namespace wxsave
