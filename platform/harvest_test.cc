/*
 * Tests harvest against one host, with cases that fix the pattern's behaviour. It is
 * case-sensitive and takes double quotes only. It needs "<a" and href=" on one line, matches
 * lazily up to the first closing quote, and accepts any text between, so data-href and <abbr>
 * count. It wants "/s?" after the host and reads the host's dot literally.
 */
#include "platform/harvest.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

using Links = std::vector<std::string>;

struct Case {
  std::string name;
  std::string page;
  Links links;
};

class HarvestTest : public ::testing::TestWithParam<Case> {};

TEST_P(HarvestTest, FindsArticleLinks) {
  EXPECT_EQ(harvest(GetParam().page, "mp.weixin.qq.com"), GetParam().links);
}

// The &amp; stays as written, since harvest decodes no references.
const std::string kA = "https://mp.weixin.qq.com/s?__biz=A&amp;mid=1";
const std::string kB = "http://mp.weixin.qq.com/s?__biz=B";

INSTANTIATE_TEST_SUITE_P(
    Pages, HarvestTest,
    ::testing::Values(Case{"none", "<p>no links</p>", {}},
                      Case{"in_page_order_with_duplicates",
                           "<a href=\"" + kA + "\">1</a>\n<a class=x href=\"" + kB + "\">2</a>\n<a href=\"" +
                               kA + "\">",
                           {kA, kB, kA}},
                      Case{"two_on_one_line", "<a href=\"" + kB + "\"><a href=\"" + kA + "\">", {kB, kA}},
                      Case{"other_site_first_on_the_line",
                           "<a href=\"https://example.com/\">x</a> <a href=\"" + kA + "\">",
                           {kA}},
                      Case{"anchor_broken_over_lines", "<a\nhref=\"" + kA + "\">", {}},
                      Case{"upper_case_href", "<a HREF=\"" + kA + "\">", {}},
                      Case{"upper_case_anchor", "<A href=\"" + kA + "\">", {}},
                      Case{"single_quoted", "<a href='" + kA + "'>", {}},
                      Case{"short_link", "<a href=\"https://mp.weixin.qq.com/s/AbCdEf\">", {}},
                      Case{"look_alike_host", "<a href=\"https://mpXweixin.qq.com/s?x=1\">", {}},
                      Case{"other_scheme", "<a href=\"ftp://mp.weixin.qq.com/s?x=1\">", {}},
                      Case{"quote_missing_on_the_line", "<a href=\"https://mp.weixin.qq.com/s?x=1\n\">", {}},
                      Case{"lazy_up_to_the_first_quote",
                           "<a href=\"https://mp.weixin.qq.com/s?x=1\" title=\"y\">",
                           {"https://mp.weixin.qq.com/s?x=1"}},
                      Case{"data_href_also_counts", "<a data-href=\"" + kB + "\">", {kB}},
                      Case{"any_text_between", "<abbr>x</abbr> <b>href=\"" + kB + "\"", {kB}},
                      Case{"non_ascii_and_nul",
                           "<a title=\"春" + std::string(1, '\0') + "\" href=\"" + kB + "&#26085;\">",
                           {kB + "&#26085;"}}),
    [](const auto& info) { return info.param.name; });

// A long run of "<a " with no href, all on one line before the real anchor, must still give just
// that one link.
TEST(HarvestTest, ManyAnchorsWithoutHrefOnOneLine) {
  std::string page;
  for (int i = 0; i < 100000; ++i) page += "<a ";
  page += "<a href=\"" + kB + "\">";
  EXPECT_EQ(harvest(page, "mp.weixin.qq.com"), Links{kB});
}

TEST(HarvestTest, HostWithPortForLoopback) {
  EXPECT_EQ(harvest("<a href=\"http://127.0.0.1:8080/s?a=1\"><a href=\"http://127.0.0.1:80800/s?a\">",
                    "127.0.0.1:8080"),
            Links{"http://127.0.0.1:8080/s?a=1"});
}

}  // namespace
}  // namespace wxsave
