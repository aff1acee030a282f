#include "platform/album_form.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace wxsave {
namespace {

const std::string kHost = "mp.weixin.qq.com";

struct LinkCase {
  std::string name;
  std::string link;
  std::optional<std::string> biz;  // nothing: no album
  std::string album_id;
};

class AlbumOfTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(AlbumOfTest, KnowsAnAlbumLinkFromAnyOther) {
  std::optional<Album> album = albumOf(GetParam().link, kHost);
  ASSERT_EQ(album.has_value(), GetParam().biz.has_value());
  if (!album) return;
  EXPECT_EQ(album->biz, *GetParam().biz);
  EXPECT_EQ(album->album_id, GetParam().album_id);
}

const std::string kAlbum = "https://mp.weixin.qq.com/mp/appmsgalbum";

INSTANTIATE_TEST_SUITE_P(
    Links, AlbumOfTest,
    ::testing::Values(
        LinkCase{"plain", kAlbum + "?__biz=MzA3MDM3NjE5NQ==&action=getalbum&album_id=1234",
                 "MzA3MDM3NjE5NQ==", "1234"},
        LinkCase{"with_scene_and_redirect_fragment",
                 kAlbum + "?__biz=B&action=getalbum&album_id=99&scene=173#wechat_redirect", "B", "99"},
        LinkCase{"entity_encoded", kAlbum + "?__biz=B&amp;action=getalbum&amp;album_id=7&amp;scene=21", "B",
                 "7"},
        LinkCase{"percent_encoded_biz", kAlbum + "?album_id=5&__biz=MzA%3D", "MzA=", "5"},
        LinkCase{"plain_http_and_upper_case_host",
                 "http://MP.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=1", "B", "1"},
        LinkCase{"default_port_written", "https://mp.weixin.qq.com:443/mp/appmsgalbum?__biz=B&album_id=1",
                 "B", "1"},
        LinkCase{"no_album_id", kAlbum + "?__biz=B&action=getalbum", std::nullopt, ""},
        LinkCase{"empty_album_id", kAlbum + "?__biz=B&album_id=", std::nullopt, ""},
        LinkCase{"no_biz", kAlbum + "?action=getalbum&album_id=1", std::nullopt, ""},
        LinkCase{"album_id_only_in_the_fragment", kAlbum + "?__biz=B#album_id=1", std::nullopt, ""},
        LinkCase{"article_link", "https://mp.weixin.qq.com/s?__biz=B&album_id=1&mid=2", std::nullopt, ""},
        LinkCase{"other_path_below", kAlbum + "/x?__biz=B&album_id=1", std::nullopt, ""},
        LinkCase{"other_host", "https://example.com/mp/appmsgalbum?__biz=B&album_id=1", std::nullopt, ""},
        LinkCase{"look_alike_host", "https://mp.weixin.qq.com.example.com/mp/appmsgalbum?__biz=B&album_id=1",
                 std::nullopt, ""},
        LinkCase{"other_port", "https://mp.weixin.qq.com:8443/mp/appmsgalbum?__biz=B&album_id=1",
                 std::nullopt, ""},
        LinkCase{"other_scheme", "ftp://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=1", std::nullopt,
                 ""},
        LinkCase{"no_url", "appmsgalbum?__biz=B&album_id=1", std::nullopt, ""}),
    [](const auto& info) { return info.param.name; });

TEST(AlbumOfTest, APortIsPartOfTheHost) {
  EXPECT_TRUE(albumOf("http://127.0.0.1:8080/mp/appmsgalbum?__biz=B&album_id=1", "127.0.0.1:8080"));
  EXPECT_FALSE(albumOf("http://127.0.0.1/mp/appmsgalbum?__biz=B&album_id=1", "127.0.0.1:8080"));
}

TEST(AlbumListUrlTest, FirstPageThenTheCursorOfTheLastItem) {
  Platform platform = platformAt("mp.weixin.qq.com", "res.wx.qq.com", "https");
  Album album{"MzA=", "12"};
  EXPECT_EQ(
      albumListUrl(platform, album, std::nullopt),
      "https://mp.weixin.qq.com/mp/appmsgalbum?action=getalbum&__biz=MzA%3D&album_id=12&count=20&f=json");
  EXPECT_EQ(albumListUrl(platform, album, AlbumCursor{"2650000001", "2"}),
            "https://mp.weixin.qq.com/mp/appmsgalbum?action=getalbum&__biz=MzA%3D&album_id=12&count=20&f=json"
            "&begin_msgid=2650000001&begin_itemidx=2");
  // A hostile answer's cursor adds no parameter of its own.
  EXPECT_EQ(albumListUrl(platform, album, AlbumCursor{"1&count=9999", "1#x"}),
            "https://mp.weixin.qq.com/mp/appmsgalbum?action=getalbum&__biz=MzA%3D&album_id=12&count=20&f=json"
            "&begin_msgid=1%26count%3D9999&begin_itemidx=1%23x");
}

// An answer as the platform shapes it: `list` is article_list's JSON text,
// `tail` what follows it in getalbum_resp.
std::string answer(const std::string& list, const std::string& tail = R"(,"continue_flag":"1")",
                   const std::string& ret = "0") {
  return R"({"base_resp":{"ret":)" + ret + R"(,"errmsg":"ok"},"getalbum_resp":{"base_info":{"title":"T",)" +
         R"("article_count":"7"},"article_list":)" + list + tail + "}}";
}

std::string item(const std::string& url, const std::string& msgid, const std::string& itemidx) {
  return R"({"title":"A","url":")" + url + R"(","msgid":)" + msgid + R"(,"itemidx":)" + itemidx +
         R"(,"create_time":"1614963600"})";
}

// A JSON list of `items`.
std::string list(const std::vector<std::string>& items) {
  std::string text = "[";
  for (const std::string& i : items) text += (text.size() > 1 ? "," : "") + i;
  return text + "]";
}

const std::string kA = "http://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1&sn=a&chksm=c#rd";
const std::string kB = "http://mp.weixin.qq.com/s?__biz=B&mid=2&idx=2&sn=b#rd";

struct PageCase {
  std::string name;
  std::string answer;
  std::vector<std::optional<std::string>> urls;
  std::optional<AlbumCursor> last;
  bool continues;
};

class AlbumListPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(AlbumListPageTest, ReadsRealShapedAnswers) {
  AlbumListPage page = readAlbumListPage(GetParam().answer, "https://list");
  std::vector<std::optional<std::string>> urls;
  for (const AlbumItem& i : page.items) urls.push_back(i.url);
  EXPECT_EQ(urls, GetParam().urls);
  EXPECT_EQ(page.last, GetParam().last);
  EXPECT_EQ(page.continues, GetParam().continues);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AlbumListPageTest,
    ::testing::Values(
        PageCase{"array_numbers_as_strings",
                 answer(list({item(kA, "\"101\"", "\"1\""), item(kB, "\"102\"", "\"2\"")})),
                 {kA, kB},
                 AlbumCursor{"102", "2"},
                 true},
        PageCase{"numbers_as_numbers",
                 answer(list({item(kA, "2650000001", "1")}), R"(,"continue_flag":1)"),
                 {kA},
                 AlbumCursor{"2650000001", "1"},
                 true},
        PageCase{"one_item_as_an_object",
                 answer(item(kB, "\"9\"", "3"), R"(,"continue_flag":"0")"),
                 {kB},
                 AlbumCursor{"9", "3"},
                 false},
        PageCase{"continue_flag_missing",
                 answer(list({item(kA, "1", "1")}), ""),
                 {kA},
                 AlbumCursor{"1", "1"},
                 false},
        PageCase{"empty_list", answer("[]", R"(,"continue_flag":"0")"), {}, std::nullopt, false},
        PageCase{"no_list",
                 R"({"base_resp":{"ret":"0"},"getalbum_resp":{"continue_flag":"0"}})",
                 {},
                 std::nullopt,
                 false},
        PageCase{"items_without_url_and_cursor",
                 answer(R"([{"title":"no url","msgid":"1","itemidx":"1"},{"url":5},"text",{"url":")" + kA +
                        R"("}])"),
                 {std::nullopt, std::nullopt, std::nullopt, kA},
                 std::nullopt,
                 true},
        PageCase{"cursor_half_given", answer(list({item(kA, "\"\"", "1")})), {kA}, std::nullopt, true},
        // Half an emoji, escaped, is read as JavaScript reads it: U+FFFD.
        PageCase{"lone_surrogates",
                 answer(list({R"({"title":"春天来了\ud83d","url":")" + kA + R"(","msgid":"1","itemidx":"1"})",
                              R"({"title":"\udc00\u6625\ud83d\ude00\\ud83d","url":"x\ud83dy\uDBFF"})"})),
                 {kA, "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
                 std::nullopt,
                 true},
        // Brackets in strings nest nothing.
        PageCase{"brackets_in_a_title",
                 answer(list({R"({"title":"\")" + std::string(100, '[') + std::string(100, '{') +
                              R"(","url":")" + kA + R"(","msgid":"1","itemidx":"1"})"})),
                 {kA},
                 AlbumCursor{"1", "1"},
                 true},
        PageCase{"no_base_resp",
                 R"({"getalbum_resp":{"article_list":[{"url":"u","msgid":1,"itemidx":1}]}})",
                 {"u"},
                 AlbumCursor{"1", "1"},
                 false}),
    [](const auto& info) { return info.param.name; });

struct BrokenCase {
  std::string name;
  std::string answer;
  std::string reason;
};

class BrokenAlbumListPageTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenAlbumListPageTest, FailsNamingTheListPage) {
  try {
    readAlbumListPage(GetParam().answer, "https://mp.weixin.qq.com/mp/appmsgalbum?x=1");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "the album list page https://mp.weixin.qq.com/mp/appmsgalbum?x=1 " + GetParam().reason);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BrokenAlbumListPageTest,
    ::testing::Values(
        BrokenCase{"not_json", "<html>verify</html>", "is not JSON"},
        BrokenCase{"cut_short", answer(list({item(kA, "1", "1")})).substr(0, 60), "is not JSON"},
        BrokenCase{"not_an_object", "[1,2]", "is not a JSON object"},
        BrokenCase{"ret_not_0", answer("[]", "", "-6"), "answers ret -6 instead of 0"},
        BrokenCase{"ret_as_string", answer("[]", "", "\"200013\""), "answers ret \"200013\" instead of 0"},
        // Neither a whole answer's text in the line, nor a crash writing it out.
        BrokenCase{"ret_deeply_nested", answer("[]", "", std::string(30, '[') + std::string(30, ']')),
                   "answers ret [...] instead of 0"},
        // Past the limits no list page comes near, unread.
        BrokenCase{"nested_too_deep", answer("[]", "", std::string(100000, '[') + std::string(100000, ']')),
                   "is nested deeper than 32, which no list page is"},
        BrokenCase{"too_large", answer("[{\"title\":\"" + std::string(4 << 20, 'x') + "\"}]"),
                   "is larger than 4 MiB, which no list page is"},
        BrokenCase{"ret_long_string", answer("[]", "", "\"" + std::string(100, 'x') + "\\n\""),
                   "answers ret \"" + std::string(39, 'x') + "... instead of 0"},
        BrokenCase{"no_getalbum_resp", R"({"base_resp":{"ret":0}})", "has no getalbum_resp"},
        BrokenCase{"getalbum_resp_not_an_object", R"({"base_resp":{"ret":0},"getalbum_resp":"x"})",
                   "has no getalbum_resp"},
        BrokenCase{"list_of_text", answer("\"x\""),
                   "has an article_list that is neither a list nor an item"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace wxsave
