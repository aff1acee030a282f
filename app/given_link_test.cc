#include "app/given_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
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
// idx; a cut album link has no album_id. "&amp;" stands for "&". A whole
// link, another page of the platform, another host or what is no URL is no
// cut link.
TEST(GivenLinkTest, KnowsALinkTheShellCut) {
  const std::string host = "mp.weixin.qq.com";
  struct Case {
    std::string link;
    std::optional<std::string_view> lacks;
  };
  const std::vector<Case> cases = {
      {"https://mp.weixin.qq.com/s?__biz=MzA5NjQ==", "mid or idx"},
      {"http://MP.weixin.qq.com/s?__biz=X", "mid or idx"},
      {"https://mp.weixin.qq.com/s?__biz=X&mid=1", "mid or idx"},
      {"https://mp.weixin.qq.com/s?__biz=X&idx=1", "mid or idx"},
      {"https://mp.weixin.qq.com/s?__biz=X&mid=1&idx=1", std::nullopt},
      {"https://mp.weixin.qq.com/s?__biz=X&mid=1&idx=1&sn=abc", std::nullopt},
      {"https://mp.weixin.qq.com/s?mid=1&idx=1&__biz=X", std::nullopt},
      {"https://mp.weixin.qq.com/s/AbCdEf", std::nullopt},
      {"https://mp.weixin.qq.com/s?src=11&timestamp=1", std::nullopt},
      {"https://mp.weixin.qq.com/s?__biz=X&amp;mid=1&amp;idx=1&amp;sn=abc", std::nullopt},
      {"https://mp.weixin.qq.com/s?__biz=X&amp;mid=1", "mid or idx"},
      {"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=X", "album_id"},
      {"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=X&amp;album_id=1", std::nullopt},
      {"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=X&action=getalbum&album_id=1#wechat_redirect",
       std::nullopt},
      {"https://mp.weixin.qq.com/mp/appmsgalbum?action=getalbum", std::nullopt},
      {"https://mp.weixin.qq.com/s/?__biz=X", std::nullopt},
      {"https://other.example/s?__biz=X", std::nullopt},
      {"https://mp.weixin.qq.com:8443/s?__biz=X", std::nullopt},
      {"ftp://mp.weixin.qq.com/s?__biz=X", std::nullopt},
      {"mp.weixin.qq.com/s?__biz=X", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cutLinkLacks(c.link, host), c.lacks) << c.link;
  EXPECT_EQ(cutLinkLacks("http://127.0.0.1:8080/s?__biz=X", "127.0.0.1:8080"), "mid or idx");
}

}  // namespace
}  // namespace wxsave
