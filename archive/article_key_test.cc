#include "archive/article_key.h"

#include <gtest/gtest.h>

#include <set>

#include "html/references.h"

namespace wxsave {
namespace {

TEST(ArticleKeyTest, OneArticleThroughEveryFormOfItsLink) {
  const std::string key = "__biz=MzA3MDM3NjE5NQ==&mid=2650000001&idx=2";
  // Links as pages write them: the request link is the decoded one.
  const std::vector<std::string> same = {
      "https://mp.weixin.qq.com/s?__biz=MzA3MDM3NjE5NQ==&mid=2650000001&idx=2&sn=aaa&chksm=111&scene=21",
      "https://mp.weixin.qq.com/"
      "s?__biz=MzA3MDM3NjE5NQ==&amp;mid=2650000001&amp;idx=2&amp;sn=bbb#wechat_redirect",
      "http://mp.weixin.qq.com/s?scene=4&idx=2&mid=2650000001&__biz=MzA3MDM3NjE5NQ%3D%3D",
      "https://mp.weixin.qq.com/s?__biz=MzA3MDM3NjE5NQ==&#x26;mid=2650000001&#38;idx=2&chksm=222",
      "https://127.0.0.1:8080/s?__biz=MzA3MDM3NjE5NQ==&mid=2650000001&idx=2&idx=9",
  };
  for (const std::string& link : same) EXPECT_EQ(articleKey(decodeHtmlReferences(link)), key) << link;
}

TEST(ArticleKeyTest, ALinkWithoutTheThreeIsItsOwnKey) {
  const std::vector<std::string> own = {
      "https://mp.weixin.qq.com/s?__biz=B&mid=1",               // no idx
      "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=",          // an empty idx
      "https://mp.weixin.qq.com/s?__biz&mid=1&idx=1",           // __biz without a value
      "https://mp.weixin.qq.com/s?biz=B&mid=1&idx=1&x__biz=B",  // names that only look alike
      "https://mp.weixin.qq.com/s/AbCdEfGh",                    // the short form: no query at all
      "mp.weixin.qq.com/s?__biz=B&mid=1&idx=1",                 // no scheme: libcurl reads no URL
      "",
  };
  for (const std::string& link : own) EXPECT_EQ(articleKey(link), link) << link;
}

TEST(ArticleKeyTest, DifferentArticlesHaveDifferentKeys) {
  const std::vector<std::string> links = {
      "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1", "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=2",
      "https://mp.weixin.qq.com/s?__biz=B&mid=2&idx=1", "https://mp.weixin.qq.com/s?__biz=C&mid=1&idx=1",
      "https://mp.weixin.qq.com/s?__biz=B&mid=1",       "https://mp.weixin.qq.com/s?__biz=B&mid=1&sn=x",
  };
  std::set<std::string> keys;
  for (const std::string& link : links) keys.insert(articleKey(link));
  EXPECT_EQ(keys.size(), links.size());
}

}  // namespace
}  // namespace wxsave
