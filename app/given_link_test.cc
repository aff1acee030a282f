#include "app/given_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wxsave {
namespace {

TEST(GivenLinkTest, TrimsThePastesWhiteSpaceOnly) {
  EXPECT_EQ(trimLinkSpace("\xEF\xBB\xBF \t https://a/s?x=1 \r\n"), "https://a/s?x=1");
  EXPECT_EQ(trimLinkSpace("\xE3\x80\x80\xC2\xA0link\xE2\x80\xAF"), "link");
  EXPECT_EQ(trimLinkSpace("a b"), "a b");
  EXPECT_EQ(trimLinkSpace(" \xC2\xA0 "), "");
}

// A link cut at its first unquoted "&" keeps only __biz; one cut later lacks
// idx. A whole link, another page of the platform, another host or what is no
// URL is no cut link.
TEST(GivenLinkTest, KnowsALinkTheShellCut) {
  const std::string host = "mp.weixin.qq.com";
  struct Case {
    std::string link;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"https://mp.weixin.qq.com/s?__biz=MzA5NjQ==", true},
      {"http://MP.weixin.qq.com/s?__biz=X", true},
      {"https://mp.weixin.qq.com/s?__biz=X&mid=1", true},
      {"https://mp.weixin.qq.com/s?__biz=X&idx=1", true},
      {"https://mp.weixin.qq.com/s?__biz=X&mid=1&idx=1", false},
      {"https://mp.weixin.qq.com/s?__biz=X&mid=1&idx=1&sn=abc", false},
      {"https://mp.weixin.qq.com/s?mid=1&idx=1&__biz=X", false},
      {"https://mp.weixin.qq.com/s/AbCdEf", false},
      {"https://mp.weixin.qq.com/s?src=11&timestamp=1", false},
      {"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=X", false},
      {"https://mp.weixin.qq.com/s/?__biz=X", false},
      {"https://other.example/s?__biz=X", false},
      {"https://mp.weixin.qq.com:8443/s?__biz=X", false},
      {"ftp://mp.weixin.qq.com/s?__biz=X", false},
      {"mp.weixin.qq.com/s?__biz=X", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looksCut(c.link, host), c.cut) << c.link;
  EXPECT_TRUE(looksCut("http://127.0.0.1:8080/s?__biz=X", "127.0.0.1:8080"));
}

}  // namespace
}  // namespace wxsave
