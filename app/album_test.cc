/*
 * Tests albumLinks against a loopback server that answers each list request by its exact target
 * from pages_, sends every list request to redirect_ when that is set, and otherwise gives an HTML
 * 404 page. walk() builds a fresh Session whose platform points at the server and whose list pace
 * is zero, so no test waits between pages. targets() reads back, in order, what the walk asked
 * for, and out_ collects the lines it printed. A test fills pages_ (and redirect_) before calling
 * walk, since the handler reads them only when a request arrives.
 */
#include "app/album.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/refusal.h"
#include "testing/loopback_server.h"

namespace wxsave {
namespace {

using Links = std::vector<std::string>;

// List pages on loopback by request target; an HTML 404 page otherwise.
class AlbumTest : public ::testing::Test {
 protected:
  AlbumTest() {
    // The redirect is checked before any page is looked up, so while redirect_ is set no entry of
    // pages_ is ever served.
    server_.http().Get("/mp/appmsgalbum", [this](const httplib::Request& req, httplib::Response& res) {
      if (!redirect_.empty()) {
        res.set_redirect(redirect_);
        return;
      }
      // The match is on the whole target, query included: a cursor query that differs from
      // listTarget by a single character misses and gets the 404 page, which the walk reports as
      // not JSON.
      auto page = pages_.find(req.target);
      if (page == pages_.end()) {
        res.status = 404;
        res.set_content("<html>404 not found</html>", "text/html");
        return;
      }
      res.set_content(page->second, "application/json");
    });
    // The wall's own path answers with an HTML page, so a redirect here ends on that path with a
    // body that is not JSON.
    server_.http().Get("/mp/wappoc_appmsgcaptcha", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><p>verify</p></body></html>", "text/html");
    });
    server_.start();
  }

  // The target albumListUrl must send for Album{"Mz==", "42"}, with the biz percent-encoded, and
  // with `cursor` appended for every page after the first.
  std::string listTarget(const std::string& cursor = "") const {
    return "/mp/appmsgalbum?action=getalbum&__biz=Mz%3D%3D&album_id=42&count=20&f=json" + cursor;
  }
  std::string article(int n) const {
    // walk gives platformAt the server's host, so these links pass usable()'s host and "/s?" check
    // and are kept.
    return "http://" + server_.host() + "/s?__biz=B&mid=" + std::to_string(n);
  }
  // A page of items n to m (msgid 100 + n, itemidx 1), continuing or not.
  std::string listPage(int n, int m, bool continues) const {
    // Each item's msgid is 100 plus its number: listPage(1, 3, true) lists msgids 101 to 103, and
    // after(3) then names 103, the cursor of its last item.
    std::string items;
    for (int i = n; i <= m; ++i)
      items += std::string(items.empty() ? "" : ",") + R"({"url":")" + article(i) + R"(","msgid":")" +
               std::to_string(100 + i) + R"(","itemidx":"1"})";
    return R"({"base_resp":{"ret":0},"getalbum_resp":{"article_list":[)" + items + R"(],"continue_flag":")" +
           (continues ? "1" : "0") + "\"}}";
  }
  // The cursor query of the page whose last item is n: after(3) is
  // "&begin_msgid=103&begin_itemidx=1".
  static std::string after(int n) { return "&begin_msgid=" + std::to_string(100 + n) + "&begin_itemidx=1"; }

  Links walk(size_t pages = 1000) {
    Session session{makeHeaders(), platformAt(server_.host(), server_.host(), "http"), out_};
    // A zero pace: the walk asks for each next list page at once.
    session.list_pages = Pace(Pace::Clock::duration::zero());
    return albumLinks(Album{"Mz==", "42"}, session, AlbumLimits{pages});
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> result;
    for (const auto& request : server_.requests()) result.push_back(request.target);
    return result;
  }

  testing::LoopbackServer server_;
  std::map<std::string, std::string> pages_;
  std::string redirect_;  // where every list page redirects, when set
  std::ostringstream out_;
};

// The third page differs from listPage in every way the reader has to take: ret and the numbers
// written as JSON numbers or strings, article_list a single object rather than an array, and no
// continue_flag, so the walk takes item 7 and then stops.
TEST_F(AlbumTest, FollowsTheCursorOfEachPagesLastItem) {
  pages_[listTarget()] = listPage(1, 3, true);
  pages_[listTarget(after(3))] = listPage(4, 6, true);
  // The last page of one item, as the platform sends it: the item itself.
  pages_[listTarget(after(6))] = R"({"base_resp":{"ret":"0"},"getalbum_resp":{"article_list":{"url":")" +
                                 article(7) + R"(","msgid":107,"itemidx":1}}})";

  EXPECT_EQ(walk(),
            (Links{article(1), article(2), article(3), article(4), article(5), article(6), article(7)}));
  // Each later request carries the cursor of the previous page's last item, and no fourth page is
  // asked for.
  EXPECT_EQ(targets(), (std::vector<std::string>{listTarget(), listTarget(after(3)), listTarget(after(6))}));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(AlbumTest, APageThatRepeatsACursorEndsTheListAndIsNotTakenAgain) {
  pages_[listTarget()] = listPage(1, 2, true);
  pages_[listTarget(after(2))] = listPage(3, 4, true);
  // The third page's last cursor (104) was already followed after the second page, so the walk
  // stops there before taking items 3 and 4 a second time, having made three requests.
  pages_[listTarget(after(4))] = listPage(3, 4, true);  // the cursor is not heeded

  EXPECT_EQ(walk(), (Links{article(1), article(2), article(3), article(4)}));
  EXPECT_EQ(targets().size(), 3u);
}

TEST_F(AlbumTest, AnEmptyPageEndsTheList) {
  // The second page lists nothing while saying it continues; an empty list ends the walk
  // regardless.
  pages_[listTarget()] = listPage(1, 1, true);
  pages_[listTarget(after(1))] =
      R"({"base_resp":{"ret":0},"getalbum_resp":{"article_list":[],"continue_flag":"1"}})";

  EXPECT_EQ(walk(), Links{article(1)});
  EXPECT_EQ(targets().size(), 2u);
}

TEST_F(AlbumTest, EndsAfterThePageLimitWithALine) {
  pages_[listTarget()] = listPage(1, 1, true);
  pages_[listTarget(after(1))] = listPage(2, 2, true);
  pages_[listTarget(after(2))] = listPage(3, 3, true);

  // With a limit of 2, pages 0 and 1 are fetched; at the third pass the url for after(2) is built
  // only to be named in the line, and it is never requested.
  EXPECT_EQ(walk(2), (Links{article(1), article(2)}));
  EXPECT_EQ(targets().size(), 2u);
  EXPECT_EQ(out_.str(), "the album list ends after 2 pages; " + server_.origin() + listTarget(after(2)) +
                            " and later pages are not asked for\n");
}

TEST_F(AlbumTest, SkipsItemsWithoutAUsableLinkWithALineEach) {
  std::string host = server_.host();
  // Eight items are rejected in turn: no url, another host, the right host without "/s?", a JSON
  // "\n" inside the link, "&#10;" that decodes to a newline, a space, "&#0;" that decodes to a
  // non-ASCII character, and an escaped lone surrogate; only the ninth, article(5), is kept.
  pages_[listTarget()] = R"({"getalbum_resp":{"article_list":[)"
                         R"({"title":"no url"},)"
                         R"({"url":"https://example.com/s?__biz=B"},)"
                         R"({"url":"http://)" +
                         host +
                         R"(/mp/appmsgalbum?__biz=B&album_id=1"},)"
                         R"({"url":"http://)" +
                         host +
                         R"(/s?__biz=B&mid=1\nX: y"},)"
                         R"({"url":"http://)" +
                         host +
                         R"(/s?__biz=B&#10;X: y"},)"
                         R"({"url":"http://)" +
                         host +
                         R"(/s?__biz=B a"},)"
                         R"({"url":"http://)" +
                         host +
                         R"(/s?__biz=B&#0;&mid=1"},)"
                         R"({"url":"http://)" +
                         host +
                         R"(/s?__biz=B&mid=\ud83d"},)"
                         R"({"url":")" +
                         article(5) + R"("}],"continue_flag":"0"}})";

  EXPECT_EQ(walk(), Links{article(5)});
  std::string list = server_.origin() + listTarget();
  // Items are numbered from 1 by their position on the page, counting the skipped ones too.
  EXPECT_EQ(out_.str(),
            "item 1 of the album list page " + list + " has no usable article link; it is skipped\n" +
                "item 2 of the album list page " + list + " has no usable article link; it is skipped\n" +
                "item 3 of the album list page " + list + " has no usable article link; it is skipped\n" +
                "item 4 of the album list page " + list + " has no usable article link; it is skipped\n" +
                "item 5 of the album list page " + list + " has no usable article link; it is skipped\n" +
                "item 6 of the album list page " + list + " has no usable article link; it is skipped\n" +
                "item 7 of the album list page " + list + " has no usable article link; it is skipped\n" +
                "item 8 of the album list page " + list + " has no usable article link; it is skipped\n");
}

TEST_F(AlbumTest, ABrokenPageFailsTheWholeListNamingIt) {
  // Only the first page exists and it continues, so the second request gets the 404 page and the
  // whole walk fails, keeping none of the links it had already taken.
  pages_[listTarget()] = listPage(1, 1, true);
  // The next page is not there: an HTML 404 page, no JSON.
  try {
    walk();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "the album list page " + server_.origin() + listTarget(after(1)) + " is not JSON");
  }
}

TEST_F(AlbumTest, APageThatContinuesWithoutACursorFails) {
  // The item has a url but neither msgid nor itemidx, so a page that continues gives no cursor;
  // the walk throws after one request.
  pages_[listTarget()] =
      R"({"getalbum_resp":{"article_list":[{"url":")" + article(1) + R"("}],"continue_flag":"1"}})";
  EXPECT_THROW(walk(), std::runtime_error);
  EXPECT_EQ(targets().size(), 1u);
}

// The verification wall answers in place of a list page, by a redirect to
// its path or by its words; a list whose titles quote those words is a list.
TEST_F(AlbumTest, TheVerificationWallInPlaceOfAListPageIsAWall) {
  struct Case {
    std::string name;
    std::string first_page;  // "" for the redirect
    bool walled;
  };
  const std::string wall_words =
      "<html><body><h2 "
      "class=\"weui-msg__title\">环境异常</h2><p>当前环境异常，完成验证后即可继续访问。</p></body></html>";
  const std::string quoting_list =
      R"({"base_resp":{"ret":0},"getalbum_resp":{"article_list":[{"title":"环境异常","url":")" + article(1) +
      R"(","msgid":"101","itemidx":"1"}],"continue_flag":"0"}})";
  // The cases share the fixture, so each one sets both redirect_ and the first page; clearing
  // redirect_ matters for the cases that follow the redirect case.
  for (const Case& c :
       {Case{"a redirect to the wall's path", "", true}, Case{"the wall's page", wall_words, true},
        Case{"a list quoting its words", quoting_list, false}}) {
    redirect_ = c.first_page.empty() ? "/mp/wappoc_appmsgcaptcha?poc_token=x&target_url=y" : "";
    pages_[listTarget()] = c.first_page;
    if (c.walled) {
      EXPECT_THROW(walk(), VerificationWall) << c.name;
    } else {
      // That answer begins with '{' and was not redirected, so it is read as a list without any
      // search for the wall's words.
      EXPECT_EQ(walk(), Links{article(1)}) << c.name;
    }
  }
}

TEST_F(AlbumTest, AListPageThatCantBeFetchedFailsNamingIt) {
  // No server listens on an unused port, so the first fetch fails, and its error must name the
  // first list page's url, the one built with no cursor.
  Session session{makeHeaders(),
                  platformAt("127.0.0.1:" + std::to_string(testing::unusedPort()), "r", "http"), out_};
  try {
    albumLinks(Album{"B", "1"}, session);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(albumListUrl(session.platform, Album{"B", "1"}, std::nullopt)),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace wxsave
