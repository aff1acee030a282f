/*
 * Runs rewrite over small pages with the resource host fixed to res.wx.qq.com. Each case pairs an
 * input page with the exact text expected back, so any change in the order or scope of the two
 * replacements shows up as a mismatch.
 */
#include "platform/rewrite.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

struct Case {
  std::string page;
  std::string content;
};

class RewriteTest : public ::testing::TestWithParam<Case> {};

TEST_P(RewriteTest, RewritesForDisk) {
  EXPECT_EQ(rewrite(GetParam().page, "res.wx.qq.com"), GetParam().content);
}

// The cases pin down these rules. "data-src" is replaced wherever it occurs: inside "data-srcset",
// in script text, and twice in a row. Only a "//" not preceded by ':' gains "https:". The host
// matches as a prefix, so "res.wx.qq.comx" still gains a scheme, while "res-wx" and other hosts do
// not. A data-src whose value is protocol-relative receives both rewrites. Non-ASCII text after
// the replacements is kept intact.
INSTANTIATE_TEST_SUITE_P(Pages, RewriteTest,
                         ::testing::Values(Case{"", ""}, Case{"plain text", "plain text"},
                                           Case{"<img data-src=\"a.png\">", "<img src=\"a.png\">"},
                                           Case{"<img data-srcset=\"a 2x\">", "<img srcset=\"a 2x\">"},
                                           Case{"var data-src = 'x'; data-srcdata-src",
                                                "var src = 'x'; srcsrc"},
                                           Case{"<link href=\"//res.wx.qq.com/a.css\">",
                                                "<link href=\"https://res.wx.qq.com/a.css\">"},
                                           Case{"url(//res.wx.qq.com/a.png)//res.wx.qq.com",
                                                "url(https://res.wx.qq.com/a.png)https://res.wx.qq.com"},
                                           // References that already carry a scheme stay as they are.
                                           Case{"\"https://res.wx.qq.com/a\" 'http://res.wx.qq.com/b'",
                                                "\"https://res.wx.qq.com/a\" 'http://res.wx.qq.com/b'"},
                                           Case{"//res.wx.qq.com", "https://res.wx.qq.com"},
                                           Case{"//res.wx.qq.comx //res-wx.qq.com //mp.weixin.qq.com",
                                                "https://res.wx.qq.comx //res-wx.qq.com //mp.weixin.qq.com"},
                                           Case{"<img data-src=\"//res.wx.qq.com/i.png\">\n<p>春</p>",
                                                "<img src=\"https://res.wx.qq.com/i.png\">\n<p>春</p>"}));

}  // namespace
}  // namespace wxsave
