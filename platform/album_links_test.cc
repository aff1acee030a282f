#include "platform/album_links.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wxsave {
namespace {

const std::string kHost = "mp.weixin.qq.com";

struct PageCase {
  std::string name;
  std::string page;
  std::vector<std::string> album_ids;  // of account B, in the order found
};

class FindAlbumsTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(FindAlbumsTest, FindsEveryLinkedAlbumOnce) {
  std::vector<std::string> found;
  for (const Album& album : findAlbums(GetParam().page, kHost)) {
    EXPECT_EQ(album.biz, "B==");
    found.push_back(album.album_id);
  }
  EXPECT_EQ(found, GetParam().album_ids);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FindAlbumsTest,
    ::testing::Values(
        PageCase{"href",
                 R"(<a href="https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B==&album_id=1">往期合集</a>)",
                 {"1"}},
        PageCase{
            "http_and_upper_case_host",
            R"(<a href="http://MP.weixin.qq.com/mp/appmsgalbum?__biz=B%3D%3D&album_id=1#wechat_redirect">)",
            {"1"}},
        PageCase{
            "data_url_with_references",
            R"(<span data-url="//mp.weixin.qq.com/mp/appmsgalbum?__biz=B==&amp;action=getalbum&amp;album_id=2">)",
            {"2"}},
        PageCase{"numeric_references",
                 "<i data-link='/mp/appmsgalbum?__biz=B==&#38;album_id=3&#x26;scene=1'>",
                 {"3"}},
        PageCase{
            "script_escapes",
            R"(<script>var appmsgalbuminfo = {"album_id":"4","title":"T","link":"https:\/\/mp.weixin.qq.com\/mp\/appmsgalbum?__biz=B==\u0026album_id=4\x26scene=2"};
var other = '/mp/appmsgalbum?__biz=B==\X26album_id=5\U0026x=1';</script>)",
            {"4", "5"}},
        PageCase{"host_relative_in_a_script_string",
                 R"(<script>link: "/mp/appmsgalbum?__biz=B==&album_id=6",</script>)",
                 {"6"}},
        PageCase{
            "each_once_in_the_order_first_found",
            R"(<a href="/mp/appmsgalbum?__biz=B==&album_id=8">x</a><a href="/mp/appmsgalbum?album_id=7&__biz=B%3D%3D">)"
            R"(<a href="https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B==&album_id=8&scene=3">)",
            {"8", "7"}},
        PageCase{"another_host_is_none",
                 R"(<a href="https://evil.example/mp/appmsgalbum?__biz=B==&album_id=1">)"
                 R"(<a href="https://mp.weixin.qq.com.evil.example/mp/appmsgalbum?__biz=B==&album_id=2">)",
                 {}},
        PageCase{"a_longer_path_is_none", R"(<a href="/x/mp/appmsgalbum?__biz=B==&album_id=1">)", {}},
        PageCase{"no_album_id_is_none", R"(<a href="/mp/appmsgalbum?__biz=B==&action=getalbum">)", {}},
        PageCase{"text_of_the_page_ends_a_link",
                 "<p>see /mp/appmsgalbum?__biz=B==&album_id=9<br>and more</p>",
                 {"9"}},
        PageCase{"nothing", "<p>no album here</p>", {}}),
    [](const auto& info) { return info.param.name; });

TEST(PageAccountTest, TheBizOfTheFirstOgUrl) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"(<meta property="og:url" content="http://mp.weixin.qq.com/s?__biz=MzA%3D%3D&amp;mid=1#rd" />)",
       "MzA=="},
      {R"(<META PROPERTY="og:url" CONTENT="https://mp.weixin.qq.com/s?mid=1&__biz=B==">)", "B=="},
      {R"(<meta property="og:url" content="https://mp.weixin.qq.com/s/AbC"><meta property="og:url" )"
       R"(content="https://mp.weixin.qq.com/s?__biz=Later">)",
       std::nullopt},
      {R"(<meta property="og:url" content="https://mp.weixin.qq.com/s?__biz=&mid=1">)", std::nullopt},
      {R"(<meta name="og:title" content="https://mp.weixin.qq.com/s?__biz=T">)", std::nullopt},
      {R"(<p>og:url https://mp.weixin.qq.com/s?__biz=T</p>)", std::nullopt},
  };
  for (const auto& [page, account] : cases) EXPECT_EQ(pageAccount(page), account) << page;
}

}  // namespace
}  // namespace wxsave
