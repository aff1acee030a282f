#include "archive/index_page.h"

#include <gtest/gtest.h>

#include "testing/work_dir.h"

namespace wxsave {
namespace {

TEST(IndexPageTest, LinksArePercentEncodedSegmentBySegment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2021-03-06_Spring.html", "2021-03-06_Spring.html"},
      {"2021-03-06_春天.html", "2021-03-06_%E6%98%A5%E5%A4%A9.html"},
      {"a b#c?d%e&f'g\".html", "a%20b%23c%3Fd%25e%26f%27g%22.html"},
      {"../account/x：y.mp3", "../account/x%EF%BC%9Ay.mp3"},
      {"dir/sub/f.mp4", "dir/sub/f.mp4"},
  };
  for (const auto& [name, link] : cases) EXPECT_EQ(fileLink(name), link) << name;
}

TEST(IndexPageTest, ListsEachArticleWithItsFilesAndNothingRunsOrLoads) {
  testing::WorkDir dir;
  std::vector<ArticleRecord> records = {
      {"k1",
       "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1",
       "2021-03-06",
       "<script>alert(1)</script> & 春",
       "2021-03-06_春.html",
       {"2021-03-06___春___1.mp3", "2021-03-06___春___2.mp3"},
       "2021-03-06___V.mp4",
       "s"},
      {"k2", "javascript:alert(2)", "2021-03-05", "Plain", "2021-03-05_Plain.html", {}, std::nullopt, "s"},
      {"k3",
       "https://l",
       "2021-03-04",
       "Md",
       "2021-03-04_Md.html",
       {},
       std::nullopt,
       "s",
       "2021-03-04_春 #.md"},
  };
  size_t next = 0;
  writeIndexPage("index.html", records.size(), [&] { return records[next++]; });
  std::string page = testing::readFile(dir.path() / "index.html");
  EXPECT_EQ(page.find("<script"), std::string::npos) << page;
  EXPECT_EQ(page.find("javascript:"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; 春"), std::string::npos) << page;
  for (const char* href :
       {"2021-03-06_%E6%98%A5.html", "2021-03-06___%E6%98%A5___1.mp3", "2021-03-06___%E6%98%A5___2.mp3",
        "2021-03-06___V.mp4", "https://mp.weixin.qq.com/s?__biz=B&amp;mid=1&amp;idx=1",
        "2021-03-05_Plain.html", "2021-03-04_%E6%98%A5%20%23.md"})
    EXPECT_NE(page.find(std::string("href=\"") + href + "\""), std::string::npos) << href;
  EXPECT_NE(page.find("<p>3 "), std::string::npos) << page;
  // Nothing that a browser would fetch: no src, no stylesheet link, no @import.
  for (const char* fetching : {"src=", "<link", "@import", "url("})
    EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
}

// A gone line's `seen` as another tool or a hand wrote it: shown whole,
// never cut inside a character; an RFC 3339 time shows its day.
TEST(IndexPageTest, TheDayAnArticleWasSeenGoneIsShownWholeUnlessATime) {
  testing::WorkDir dir;
  std::vector<ArticleRecord> gone(3);
  std::vector<std::string> seen = {"２０２６年１２月１７日", "2026-12-17T08:00:00Z", "last <week>"};
  for (size_t i = 0; i < gone.size(); ++i) {
    gone[i].key = "k" + std::to_string(i);
    gone[i].link = "https://mp.weixin.qq.com/s?k" + std::to_string(i);
    gone[i].status = "deleted";
    gone[i].notice = "该内容已被发布者删除";
    gone[i].seen = seen[i];
  }
  size_t next = 0;
  writeIndexPage(
      "index.html", 0, [] { return ArticleRecord{}; }, gone.size(), [&] { return gone[next++]; });
  std::string page = testing::readFile(dir.path() / "index.html");
  for (const char* shown :
       {"（２０２６年１２月１７日 发现）", "（2026-12-17 发现）", "（last &lt;week&gt; 发现）"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
}

// A right-to-left override in a title or a notice turns only its own text
// around; a notice written by hand at any length is quoted up to 512 bytes.
TEST(IndexPageTest, TitlesAndNoticesAreIsolatedAndLongNoticesCut) {
  testing::WorkDir dir;
  const std::string override_mark = "\xE2\x80\xAE";  // U+202E
  ArticleRecord saved{"k1",     "https://l", "2021-03-06", "春" + override_mark + "天",
                      "p.html", {},          std::nullopt, "s"};
  saved.status = "deleted";
  saved.notice = override_mark + "该内容已被发布者删除";
  saved.seen = "2026-12-17T08:00:00Z";
  ArticleRecord gone;
  gone.key = "k2";
  gone.link = "https://mp.weixin.qq.com/s?k2";
  gone.status = "removed";
  gone.seen = "2026-12-17T08:00:00Z";
  for (int i = 0; i < 1000; ++i) gone.notice += "违规";  // 6,000 bytes
  bool first = true;
  writeIndexPage(
      "index.html", 1, [&] { return saved; }, 1,
      [&] {
        EXPECT_TRUE(first);
        first = false;
        return gone;
      });
  std::string page = testing::readFile(dir.path() / "index.html");
  EXPECT_NE(page.find("<bdi>春" + override_mark + "天</bdi>"), std::string::npos) << page;
  EXPECT_NE(page.find("<bdi>" + override_mark + "该内容已被发布者删除</bdi>（2026-12-17 发现）"),
            std::string::npos)
      << page;
  std::string cut;
  for (int i = 0; i < 85; ++i) cut += "违规";  // 510 bytes, and the next character would pass 512
  EXPECT_NE(page.find("<bdi>" + cut + "…</bdi>（2026-12-17 发现）"), std::string::npos) << page;
  EXPECT_EQ(page.find(cut + "违"), std::string::npos);
}

// An album's title from FILE.albums, written by hand at any length or with
// an override, and a link that is no web link: cut, isolated, unlinked.
TEST(IndexPageTest, AlbumTitlesAreIsolatedAndCutAndOnlyWebLinksLinked) {
  testing::WorkDir dir;
  const std::string override_mark = "\xE2\x80\xAE";  // U+202E
  std::string long_title;
  for (int i = 0; i < 1000; ++i) long_title += "合集";  // 6,000 bytes
  std::vector<IndexAlbum> albums = {
      {override_mark + "<i>辑</i>", "https://mp.weixin.qq.com/mp/appmsgalbum?a=1&b=2",
       "https://mp.weixin.qq.com/mp/appmsgalbum?a=1&b=2", 1},
      {long_title, "javascript:alert(1)", "javascript:alert(1)", 0},
      {"", "<b>not-an-album</b>", "", 0}};
  ArticleRecord article{"k1", "https://l", "2021-03-06", "春", "p.html", {}, std::nullopt, "s"};
  size_t next = 0, articles = 0;
  writeIndexPage(
      "index.html", 0, [] { return ArticleRecord{}; }, 0, {},
      IndexAlbums{albums.size(), 1, [&] { return albums[next++]; },
                  [&] {
                    ++articles;
                    return article;
                  }});
  EXPECT_EQ(articles, 1u);
  std::string page = testing::readFile(dir.path() / "index.html");
  EXPECT_NE(
      page.find("<a class=\"album\" href=\"https://mp.weixin.qq.com/mp/appmsgalbum?a=1&amp;b=2\"><bdi>" +
                override_mark + "&lt;i&gt;辑&lt;/i&gt;</bdi></a>"),
      std::string::npos)
      << page;
  std::string cut;
  for (int i = 0; i < 85; ++i) cut += "合集";  // 510 bytes, and the next character would pass 512
  EXPECT_NE(page.find("<span class=\"album\"><bdi>" + cut + "…</bdi></span>"), std::string::npos) << page;
  EXPECT_EQ(page.find("javascript:"), std::string::npos) << page;
  EXPECT_NE(page.find("<span class=\"album\"><bdi>&lt;b&gt;not-an-album&lt;/b&gt;</bdi></span>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<p>1 篇，3 个合集</p>"), std::string::npos) << page;
  EXPECT_NE(page.find(testing::asTextFile("<h2>不在合集中的文章</h2>\n<p>0 篇，新的在前</p>")),
            std::string::npos)
      << page;
}

// The hrefs of `page`, in order.
std::vector<std::string> hrefsOf(const std::string& page) {
  std::vector<std::string> hrefs;
  for (size_t at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at)) {
    at += 6;
    hrefs.push_back(page.substr(at, page.find('"', at) - at));
  }
  return hrefs;
}

// Records are written by other tools and by hand: a name that leads out of
// the record's folder, to another host or another drive is never a link.
TEST(IndexPageTest, AFileNamedOutsideTheFolderIsShownAsTextAndNotLinked) {
  testing::WorkDir dir;
  const std::vector<std::string> outside = {
      "/etc/passwd",
      "//evil.example/share/x.html",
      "\\\\evil.example\\share\\x.html",
      "\\x.html",
      "../../x.mp3",
      "a/../../x.mp3",
      "a\\..\\..\\x.mp3",
      "a/..",
      "a/.. /x.mp3",  // Windows drops a name's trailing dots and spaces
      "a/.../x.mp3",
      "C:/Windows/x.html",
      "C:x.html",
      "c:\\x.html",
      "file:///etc/passwd",
      "http://evil.example/x.mp3",
      "javascript:alert(1)",
      "",
  };
  const std::vector<std::pair<std::string, std::string>> inside = {
      {"account/2021-03-06_T.html", "account/2021-03-06_T.html"},
      {"./x.mp3", "./x.mp3"},
      {"a..b/...c.mp4", "a..b/...c.mp4"},
      {"50% off.html", "50%25%20off.html"},
  };
  std::vector<ArticleRecord> records;
  for (const std::string& name : outside)
    records.push_back({"k", "https://mp.weixin.qq.com/s?k", "2021-03-06", "T", name, {name}, name, "s"});
  for (const auto& [name, link] : inside)
    records.push_back({"k", "https://mp.weixin.qq.com/s?k", "2021-03-06", "T", name, {name}, name, "s"});
  size_t next = 0;
  writeIndexPage("index.html", records.size(), [&] { return records[next++]; });
  std::string page = testing::readFile(dir.path() / "index.html");
  std::vector<std::string> expected;
  for (size_t i = 0; i < outside.size(); ++i) expected.push_back("https://mp.weixin.qq.com/s?k");
  for (const auto& [name, link] : inside)
    expected.insert(expected.end(), {link, link, link, "https://mp.weixin.qq.com/s?k"});
  EXPECT_EQ(hrefsOf(page), expected) << page;
  // Shown, so that the reader still learns where the record says it is.
  for (const std::string& name :
       {std::string("/etc/passwd"), std::string("../../x.mp3"), std::string("C:/Windows/x.html")})
    EXPECT_NE(page.find("(" + name + ")"), std::string::npos) << name;
}

}  // namespace
}  // namespace wxsave
