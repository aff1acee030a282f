/*
 * Runs `run` end to end against a loopback HTTP server that stands in for the article platform,
 * and a media server for clips, video info and videos, inside a temporary working directory. Each
 * test compares the progress text, the files written, the request targets and, where there is one,
 * the archive. The RunTest fixture serves pages by request target and can redirect a target or
 * call a hook before a page is sent. `runWith` builds a Session from the fixture's fields, feeds a
 * typed line, and copies the skip and wall counters out even when the run throws. Several tests
 * run twice to check what the archive on disk spares the second run.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>

#include "archive/archive.h"
#include "net/fetch.h"
#include "offline/page_edits.h"
#include "platform/refusal.h"
#include "testing/env.h"
#include "testing/loopback_server.h"
#include "testing/media_server.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

using testing::LoopbackServer;
using testing::WorkDir;
using Files = std::map<std::string, std::string>;

// The separator that file names use in place of characters they can't hold. The title "Q&A?"
// becomes "Q&A" + kComma, and "Spring / 春" becomes "Spring" + kComma + "春".
const std::string kComma = "\xEF\xBC\x8C";

// A minimal article: the msg_title and ct script variables the run reads, then one
// protocol-relative image on the resource host. `body` goes in just before the closing tag.
std::string articlePage(const std::string& title, const std::string& ct, const std::string& body = "") {
  return "<html><script>\nvar msg_title = '" + title + "'.html(false);\nvar ct = \"" + ct +
         "\";\n</script>\n<img data-src=\"//res.wx.qq.com/a.png\">" + body + "</html>";
}

// What a page becomes on disk: the rewrite of the fixtures above, as a text
// file.
std::string saved(const std::string& page) {
  // Mirrors the run's rewrite, so that a test can state the expected file from the page it served.
  std::string out = page;
  // The rewrite replaces all 8 characters of each "data-src" with "src". This also turns
  // "data-srcset" into "srcset", which the offline test relies on.
  for (size_t at; (at = out.find("data-src")) != std::string::npos;) out.replace(at, 8, "src");
  // Inserts "https:" after the opening quote. Moving `at` forward by 7 starts the next search past
  // the occurrence just edited.
  for (size_t at = 0; (at = out.find("\"//res.wx.qq.com", at)) != std::string::npos; at += 7)
    out.insert(at + 1, "https:");
  return testing::asTextFile(out);
}

// A fake article platform on loopback: pages by request target, 404 otherwise.
class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    // The ct values below are read in this zone. For example, 1614963600 is printed as 2021-03-06,
    // and 1614877200, which is 86400 s earlier, as 2021-03-05. The destructor restores the default
    // zone.
    testing::setEnv("TZ", testing::kChinaTimeZone);
    testing::readTimeZone();
    // Redirects are checked before pages, so one target can be both served and redirected. Only a
    // served page calls the hook, before its body is set. A hook that deletes the working
    // directory therefore strikes while the page is still on its way to the run.
    server_.http().Get("/s", [this](const httplib::Request& req, httplib::Response& res) {
      if (auto to = redirects_.find(req.target); to != redirects_.end()) {
        res.set_redirect(to->second);
        return;
      }
      auto page = pages_.find(req.target);
      if (page == pages_.end()) {
        res.status = 404;
        // This body is what the run keeps, unrewritten, when a link leads nowhere (see
        // FailedArticlesGoToFallbackFiles).
        res.set_content("<html>404 not found</html>", "text/html");
        return;
      }
      if (on_request_) on_request_(req.target);
      res.set_content(page->second, "text/html; charset=utf-8");
    });
    server_.start();
    media_.start();
  }
  ~RunTest() override {
    testing::unsetEnv("TZ");
    testing::readTimeZone();
  }

  // Request targets include the query, so `serve("a", …)` answers exactly `link("a")`. Links
  // written into pages use "&amp;", and the run must decode it before its request matches.
  std::string link(const std::string& query) const { return server_.origin() + "/s?" + query; }
  void serve(const std::string& query, const std::string& page) { pages_["/s?" + query] = page; }

  // Runs with `input` on stdin; returns stdout. Rethrows what ends the run.
  std::string runWith(const std::string& input) {
    std::istringstream in(input);
    Platform platform = media_.platform();
    // Article links are taken only from this host; links to any other host are not harvested. The
    // resource host is the one that articlePage and `saved` assume.
    platform.article_host = server_.host();
    platform.resource_host = "res.wx.qq.com";
    // Aggregate order: headers, platform, out, offline, archive, keep_going. The remaining fields
    // keep their defaults, so these runs have no Markdown, book, albums or pacing.
    Session session{makeHeaders(), platform, out_, offline_, archive_ ? &*archive_ : nullptr, keep_going_};
    try {
      run(in, session);
    } catch (...) {
      // Copied before rethrowing, so tests can check what was counted before an error ended the
      // run.
      skipped_ = session.skipped_pages;
      walled_ = session.walled_pages;
      throw;
    }
    skipped_ = session.skipped_pages;
    walled_ = session.walled_pages;
    return out_.str();
  }

  // The one fallback file in the working directory ("7.html"), or "" when
  // there is none or more than one.
  std::string fallbackName() const {
    std::string found;
    for (const auto& [name, bytes] : dir_.files()) {
      // Accepts only digits followed by ".html". For "7.html", the first non-digit is at index 1,
      // which equals 6 − 5. For "2021-03-06_Good.html", the first non-digit is at index 4, not 15.
      if (name.find_first_not_of("0123456789") != name.size() - 5 || name.substr(name.size() - 5) != ".html")
        continue;
      // With a second match the answer is "", so a test cannot take one of several fallback files
      // for the one it expects.
      if (!found.empty()) return "";
      found = name;
    }
    return found;
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> result;
    for (const auto& request : server_.requests()) result.push_back(request.target);
    return result;
  }

  // Every expected output starts with this prompt. It ends in no newline, so the next line follows
  // it directly.
  const std::string kPrompt = "Quenvar提示你，请输入文章链接：";
  WorkDir dir_;
  LoopbackServer server_;
  testing::MediaServer media_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::string> redirects_;
  // Called with the target of each served page, before the body is sent.
  std::function<void(const std::string&)> on_request_;
  std::ostringstream out_;
  bool offline_ = false;
  // Optional, so that a test can reset it and emplace it again to reload the record from disk, as
  // a later run would.
  std::optional<Archive> archive_;
  bool keep_going_ = false;
  size_t skipped_ = 0;
  size_t walled_ = 0;
};

// The start page links a twice, so four articles are counted: a, b, a and the start page. The
// example.com link is on another host and is not counted. The repeated a rewrites the same file,
// which leaves three files.
TEST_F(RunTest, CapturesEveryLinkedArticleThenTheTypedOne) {
  std::string a = articlePage("Spring / 春", "1614963600");
  std::string b = articlePage("Q&A?", "1614877200");
  std::string start = articlePage("Start", "1614963600",
                                  "\n<a href=\"" + link("id=a&amp;n=1") + "\">A</a>\n" +
                                      "<a href=\"https://example.com/s?x\"> <a href=\"" + link("id=b") +
                                      "\">\n" + "<a href=\"" + link("id=a&amp;n=1") + "\">again</a>\n");
  serve("id=a&n=1", a);
  serve("id=b", b);
  serve("start", start);

  std::string out = runWith(link("start") + "\n");

  // Linked articles are printed in page order, and the typed page comes last, under its own title.
  EXPECT_EQ(out, kPrompt + "文章总数 4\n" + "2021-03-06 Spring / 春\n" + "2021-03-05 Q&A?\n" +
                     "2021-03-06 Spring / 春\n" + "2021-03-06 Start\n");
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06_Spring" + kComma + "春.html", saved(a)},
                                 {"2021-03-05_Q&A" + kComma + ".html", saved(b)},
                                 {"2021-03-06_Start.html", saved(start)}}));
  // The start page once as typed, then every article in order, "&amp;" decoded.
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"/s?start", "/s?id=a&n=1", "/s?id=b", "/s?id=a&n=1", "/s?start"}));
  // Every request, harvest and capture alike, carries the session's user agent.
  for (const auto& request : server_.requests()) EXPECT_EQ(request.user_agent, kUserAgent);
}

TEST_F(RunTest, SavesEachArticlesMediaThenItsPage) {
  // This id holds "data-src" on purpose. The rewrite would turn it into "src", so the ids must be
  // read from the page before the rewrite.
  const std::string vid = "wxv_data-src-4567890123";
  media_.set(testing::Endpoint::clip, "data-src1", testing::Body{"voice one"});
  media_.set(testing::Endpoint::clip, "c2", testing::Body{"voice two"});
  media_.set(
      testing::Endpoint::video_info, vid,
      testing::Body{R"({"url_info":[{"url":")" + media_.videoUrl("v") + R"("}],"title":"Video: one"})"});
  media_.set(testing::Endpoint::video, "v", testing::Body{"movie bytes"});
  // The ids are read from the page as received: in the rewritten content their
  // "data-src" would read "src".
  std::string page = articlePage("Talk / Q&A", "1614963600",
                                 R"({"voice_id":"data-src1"}{"voice_id":"c2"} vid=")" + vid + "\"");
  serve("a", page);
  std::string out = runWith(link("a") + "\n");
  // Both clips are announced under the article's title. The video is named by the title in its
  // info, and "Video: one" becomes "Video" + kComma + "one".
  EXPECT_EQ(out, kPrompt + "文章总数 1\n2021-03-06 Talk / Q&A\n" + "正在下载音频：Talk / Q&A.mp3\n" +
                     "正在下载音频：Talk / Q&A.mp3\n" + "视频id " + vid + "\n" + "正在下载视频：Video" +
                     kComma + "one.mp4\n");
  // Clips get "___" and a count starting at 1. The page itself is named with a single underscore.
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06___Talk" + kComma + "Q&A___1.mp3", "voice one"},
                                 {"2021-03-06___Talk" + kComma + "Q&A___2.mp3", "voice two"},
                                 {"2021-03-06___Video" + kComma + "one.mp4", "movie bytes"},
                                 {"2021-03-06_Talk" + kComma + "Q&A.html", saved(page)}}));
}

TEST_F(RunTest, AMediaFailureSendsThePageToItsFallbackAndKeepsEarlierClips) {
  const std::string vid = "wxv_1234567890123456789";
  media_.set(testing::Endpoint::clip, "c1", testing::Body{"voice one"});
  // The info arrives only after 1.5 s, with no URLs. The run's failure line for this case says
  // "timed out".
  media_.set(testing::Endpoint::video_info, vid,
             testing::Body{"{\"url_info\":[]}", testing::Delivery::whole, std::chrono::milliseconds(1500)});
  std::string failing = articlePage("F", "1614963600", R"({"voice_id":"c1"} )" + vid);
  std::string next = articlePage("Next", "1614963600");
  serve("next", next);
  serve("start", failing + "\n<a href=\"" + link("next") + "\">");
  std::string out = runWith(link("start") + "\n");

  // Next comes first because linked articles are captured before the start page.
  std::string prefix =
      kPrompt + "文章总数 2\n2021-03-06 Next\n2021-03-06 F\n正在下载音频：F.mp3\n视频id " + vid + "\n";
  ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
  std::string message = out.substr(prefix.size());
  EXPECT_NE(message.find("timed out"), std::string::npos) << message;
  EXPECT_NE(message.find(vid), std::string::npos) << message;
  Files files = dir_.files();
  // The clip fetched before the failure stays on disk. The page goes to a fallback file instead of
  // its dated name.
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files["2021-03-06___F___1.mp3"], "voice one");
  EXPECT_EQ(files["2021-03-06_Next.html"], saved(next));
  EXPECT_EQ(files.count("2021-03-06_F.html"), 0u);
}

TEST_F(RunTest, SavesHostileBytesAsDecodedText) {
  std::string nul(1, '\0');
  // A leading 0xFF, a NUL inside the title and a truncated multibyte sequence in the body.
  serve("odd", "\xFF" + nul + articlePage("N" + nul + "ul", "1614963600", "\xE6\x98 end"));
  std::string out = runWith(link("odd") + "\n");
  // A title holding a NUL can't name a file: the page goes to its fallback.
  Files files = dir_.files();
  ASSERT_EQ(files.size(), 1u);
  // The NUL is printed as "\0" in the name that could not be created.
  EXPECT_EQ(
      out,
      kPrompt + "文章总数 1\n2021-03-06 N" + nul + "ul\n" +
          "cannot create 2021-03-06_N\\0ul.html: the name contains a NUL character; the page is kept in " +
          files.begin()->first + "\n");
  // Each undecodable byte or sequence is written as the three bytes shown here. The NUL itself is
  // written through unchanged.
  EXPECT_EQ(files.begin()->second,
            "\xEF\xBF\xBD" + nul + saved(articlePage("N" + nul + "ul", "1614963600", "\xEF\xBF\xBD end")));
}

// The text is written as UTF-8 whatever charset the page declares: so is the
// charset that the article's file and a fallback file declare.
TEST_F(RunTest, EveryPageWrittenDeclaresTheCharsetItIsWrittenIn) {
  std::string nul(1, '\0');
  const std::string gbk = "<meta charset=\"gbk\">", utf8 = "<meta charset=\"utf-8\">";
  // The title holds a NUL, so this page can only be written to a fallback file. That lets one run
  // check the charset in both kinds of file.
  std::string failing = gbk + articlePage("N" + nul + "ul", "1614963600");
  serve("failing", failing);
  std::string start = gbk + articlePage("Start", "1614963600", "<a href=\"" + link("failing") + "\">");
  serve("start", start);
  runWith(link("start") + "\n");
  Files files = dir_.files();
  ASSERT_EQ(files.size(), 2u);
  // The gbk declaration is replaced where it stood, and the rest of the page is rewritten as
  // usual.
  EXPECT_EQ(files["2021-03-06_Start.html"], saved(utf8 + start.substr(gbk.size())));
  ASSERT_FALSE(fallbackName().empty());
  EXPECT_EQ(files[fallbackName()], saved(utf8 + failing.substr(gbk.size())));
}

TEST_F(RunTest, StartPageWithoutLinksCapturesTheTypedArticleAlone) {
  // The only link points at a host other than the article host, so nothing is harvested. The title
  // of two spaces is printed as it is, and it adds nothing to the file name.
  std::string page = articlePage("  ", "1614963600", "<a href=\"https://mp.weixin.qq.com/s?x=1\">");
  serve("only", page);
  // The line ends in CRLF, and the CR is not part of the link.
  std::string out = runWith(link("only") + "\r\n");
  EXPECT_EQ(out, kPrompt + "文章总数 1\n2021-03-06   \n");
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06_.html", saved(page)}}));
}

TEST_F(RunTest, FailedArticlesGoToFallbackFilesAndTheRunGoesOn) {
  // The start page links to four failures: no title, a 404, a time that is not a number, and a
  // title too long for a file name.
  std::string no_title = "<html>verify<img data-src=x></html>";
  std::string bad_time = articlePage("T", "soon");
  std::string too_long = articlePage(std::string(300, 'x'), "1614963600");
  std::string good = articlePage("Good", "1614963600");
  serve("no-title", no_title);
  serve("bad-time", bad_time);
  serve("too-long", too_long);
  serve("start", good + "\n<a href=\"" + link("no-title") + "\">\n<a href=\"" + link("missing") +
                     "\">\n<a href=\"" + link("bad-time") + "\">\n<a href=\"" + link("too-long") + "\">");
  std::string out = runWith(link("start") + "\n");

  std::istringstream lines(out.substr(kPrompt.size()));
  std::vector<std::string> printed;
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  // The expected lines are the count, three failures, the long title's line followed by its
  // failure, and Good. The long page fails only after its title and date are read.
  ASSERT_EQ(printed.size(), 7u) << out;
  // The four links plus the start page make five.
  EXPECT_EQ(printed[0], "文章总数 5");
  EXPECT_NE(printed[1].find("no title"), std::string::npos) << printed[1];
  EXPECT_NE(printed[1].find(link("no-title")), std::string::npos) << printed[1];
  EXPECT_NE(printed[2].find(link("missing")), std::string::npos) << printed[2];  // the 404 page
  EXPECT_NE(printed[3].find("\"soon\" in the page of " + link("bad-time") + " is not a number"),
            std::string::npos)
      << printed[3];
  EXPECT_EQ(printed[4], "2021-03-06 " + std::string(300, 'x'));
  EXPECT_NE(printed[5].find("2021-03-06_xxx"), std::string::npos) << printed[5];
  EXPECT_EQ(printed[6], "2021-03-06 Good");

  Files files = dir_.files();
  ASSERT_EQ(files.size(), 5u);
  for (const auto& [name, bytes] : files) {
    if (name == "2021-03-06_Good.html") continue;
    // Fallback files are named by a small number. The test only requires a number from 1 to 10.
    int k = std::stoi(name);
    EXPECT_TRUE(k >= 1 && k <= 10 && name == std::to_string(k) + ".html") << name;
  }
  // Each failure line ends with where its page went.
  const std::vector<std::pair<size_t, std::string>> kept = {
      {1, saved(no_title)}, {2, "<html>404 not found</html>"}, {3, saved(bad_time)}, {5, saved(too_long)}};
  for (const auto& [line, page] : kept) {
    const std::string ending = "; the page is kept in ";
    size_t at = printed[line].rfind(ending);
    ASSERT_NE(at, std::string::npos) << printed[line];
    std::string name = printed[line].substr(at + ending.size());
    EXPECT_EQ(files[name], page) << printed[line];
  }
}

TEST_F(RunTest, WhiteSpaceAroundATypedLinkIsTrimmed) {
  std::string page = articlePage("Pasted", "1614963600");
  serve("a", page);
  // As terminals and chat clients paste it: spaces, a tab, a no-break space,
  // an em space, an ideographic space; or as a Windows editor saves it, after
  // a byte order mark.
  std::string out = runWith("\xEF\xBB\xBF \t" + link("a") + " \xC2\xA0\xE2\x80\x83\xE3\x80\x80\r\n");
  EXPECT_EQ(out, kPrompt + "文章总数 1\n2021-03-06 Pasted\n");
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06_Pasted.html", saved(page)}}));
  // The page is fetched once to harvest links and once to capture it.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/s?a", "/s?a"}));

  // A line of white space alone is still no link.
  try {
    // Each of these white-space characters is trimmed, so the line is treated as empty.
    runWith(" \t \xE3\x80\x80\r\n");
    ADD_FAILURE() << "a blank line was taken for a link";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "no link was entered (the line is empty)");
  }
  // The blank line led to no request.
  EXPECT_EQ(targets().size(), 2u);
}

TEST_F(RunTest, EndsEarlyWithoutWritingOnBadInput) {
  std::string refused = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/s?x";
  // These inputs are no line, an empty line, a link with no scheme, two schemes other than
  // http(s), and a port nobody listens on. Each must throw after printing only the prompt and
  // writing no file.
  for (const std::string& input :
       std::vector<std::string>{"", "\n", "\r\n", "mp.weixin.qq.com/s?x\n", "file:///etc/passwd\n",
                                "ftp://127.0.0.1/s?x\n", refused + "\n"}) {
    EXPECT_THROW(runWith(input), std::runtime_error) << input;
    EXPECT_EQ(out_.str(), kPrompt) << input;
    out_.str("");
  }
  EXPECT_EQ(dir_.files(), Files{});
}

TEST_F(RunTest, AnArticlePageThatCantBeFetchedEndsTheRun) {
  // The redirect leads to a port nobody listens on, so fetching "gone" fails.
  redirects_["/s?gone"] = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/s?gone";
  std::string first = articlePage("First", "1614963600");
  serve("first", first);
  // The run ends at "gone": the second "first" and the start page are never captured, though all
  // four were counted.
  serve("start", "<a href=\"" + link("first") + "\">\n<a href=\"" + link("gone") + "\">\n<a href=\"" +
                     link("first") + "\">");
  EXPECT_THROW(runWith(link("start") + "\n"), std::runtime_error);
  EXPECT_EQ(out_.str(), kPrompt + "文章总数 4\n2021-03-06 First\n");
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06_First.html", saved(first)}}));
}

// Windows can't remove a working directory that is in use; the end-to-end
// case disk_full_for_fallback shows this there.
#ifndef _WIN32
TEST_F(RunTest, AFallbackThatCantBeWrittenEndsTheRun) {
  // A page with no variables would go to a fallback file.
  serve("start", "no variables");
  // The working directory vanishes while the page is on its way.
  on_request_ = [this](const std::string&) { std::filesystem::remove_all(dir_.path()); };
  EXPECT_THROW(runWith(link("start") + "\n"), std::runtime_error);
  EXPECT_EQ(out_.str(), kPrompt + "文章总数 1\n");
}

TEST_F(RunTest, PagesSkippedBeforeAnErrorThatEndsTheRunStayCounted) {
  redirects_["/s?gone"] = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/s?gone";
  // "gone" is skipped under keep_going. "broken" then fails to write its fallback file, which ends
  // the run.
  serve("broken", "no variables");
  serve("start", "<a href=\"" + link("gone") + "\">\n<a href=\"" + link("broken") + "\">");
  on_request_ = [this](const std::string& target) {
    if (target == "/s?broken") std::filesystem::remove_all(dir_.path());
  };
  keep_going_ = true;
  EXPECT_THROW(runWith(link("start") + "\n"), std::runtime_error);
  // The skip counted before the throw is still there.
  EXPECT_EQ(skipped_, 1u);
}
#endif

TEST_F(RunTest, ArticlePagesBypassTheProxyAndTheRestUseIt) {
  testing::RecordingProxy proxy;
  const std::string vid = "wxv_1234567890123456789";
  media_.set(testing::Endpoint::clip, "c1", testing::Body{"voice"});
  media_.set(testing::Endpoint::video_info, vid,
             testing::Body{R"({"url_info":[{"url":")" + media_.videoUrl("v") + R"("}],"title":"V"})"});
  media_.set(testing::Endpoint::video, "v", testing::Body{"movie"});
  // Set through the environment for this run only, and unset right after.
  testing::setEnv("http_proxy", proxy.url().c_str());
  std::string a = articlePage("A", "1614963600", R"({"voice_id":"c1"} )" + vid);
  serve("a", a);
  serve("start", articlePage("S", "1614963600", "\n<a href=\"" + link("a") + "\">"));
  std::string out = runWith(link("start") + "\n");
  testing::unsetEnv("http_proxy");

  EXPECT_EQ(out, kPrompt + "文章总数 2\n2021-03-06 A\n正在下载音频：A.mp3\n视频id " + vid +
                     "\n正在下载视频：V.mp4\n2021-03-06 S\n");
  std::vector<std::string> proxied;
  for (const auto& request : proxy.requests()) proxied.push_back(request.target);
  Platform platform = media_.platform();
  // The proxy sees the start page's harvest fetch and every media request. The article captures,
  // including the start page's own at the end, go straight to the server.
  EXPECT_EQ(proxied, (std::vector<std::string>{link("start"), platform.voice_url + "c1",
                                               platform.video_info_url + vid, media_.videoUrl("v")}));
  // The server still receives the harvest fetch that went through the proxy.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/s?start", "/s?a", "/s?start"}));
}

TEST_F(RunTest, TitleAndTimeAreReadFromTheRewrittenPage) {
  // The rewrite turns every "data-src" into "src", in the title as well.
  serve("a", articlePage("Use data-src", "1614963600"));
  std::string out = runWith(link("a") + "\n");
  EXPECT_EQ(out, kPrompt + "文章总数 1\n2021-03-06 Use src\n");
  // The space in the title is dropped in the file name.
  EXPECT_EQ(dir_.files().count("2021-03-06_Usesrc.html"), 1u);
}

TEST_F(RunTest, OfflinePagesEmbedTheirImagesAndSayWhatFailed) {
  // The fixture's bytes begin with a PNG signature, and the media server serves them as an image.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
  media_.set(testing::Endpoint::video, "pic", testing::Body{png});
  // Three images: the PNG, the HTML article page used as an image, and a srcset candidate that
  // repeats the PNG's URL.
  std::string page =
      "<html><script>\nvar msg_title = 'Off'.html(false);\nvar ct = \"1614963600\";\n</script>\n"
      "<img data-src=\"" +
      media_.videoUrl("pic") + "\"><img data-src=\"" + link("a") + "\"><img data-srcset=\"" +
      media_.videoUrl("pic") + " 2x\"></html>";
  serve("a", page);
  offline_ = true;
  std::string out = runWith(link("a") + "\n");
  // The repeated URL is counted once, giving "1 of 2". The one failure names its URL and the type
  // that was served.
  EXPECT_EQ(out, kPrompt + "文章总数 1\n2021-03-06 Off\n" +
                     "1 of 2 images, stylesheets and fonts could not be saved: the response to " + link("a") +
                     " is no image (text/html)\n");
  std::string saved_page = saved(page);
  // The PNG's URL is replaced by a data URI of the fixture's bytes.
  saved_page.replace(saved_page.find(media_.videoUrl("pic")), media_.videoUrl("pic").size(),
                     "data:image/png;base64,iVBORw0KGgpwaXhlbHM=");
  // data-srcset became srcset in the rewrite, and each candidate is embedded.
  std::string srcset = "<img srcset=\"" + media_.videoUrl("pic") + " 2x\">";
  ASSERT_NE(saved_page.find(srcset), std::string::npos);
  saved_page.replace(saved_page.find(srcset), srcset.size(),
                     "<img srcset=\"data:image/png;base64,iVBORw0KGgpwaXhlbHM= 2x\">");
  // The page has no doctype: the policy comes first.
  saved_page.insert(0, std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                           kOfflinePolicy + "\">" + kOfflineCharset);
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06_Off.html", saved_page}}));
}

TEST_F(RunTest, AnOfflineBodyFromThePageDataDeclaresUtf8Too) {
  // No image and no markup outside the script. The body comes only from content_noencode, escaped
  // inside JsDecode, with a gbk declaration of its own.
  std::string page =
      "<html><script>\nvar msg_title = 'Data'.html(false);\nvar ct = \"1614963600\";\nvar d = "
      "{content_noencode: JsDecode('\\x3cmeta charset=\\x22gbk\\x22\\x3e\\x3cp\\x3eBody\\x3c/p\\x3e')};"
      "\n</script></html>";
  serve("a", page);
  offline_ = true;
  runWith(link("a") + "\n");
  std::string written = dir_.files()["2021-03-06_Data.html"];
  // The gbk declaration inside the body is written as utf-8.
  EXPECT_NE(written.find("<meta charset=\"utf-8\"><p>Body</p>"), std::string::npos) << written;
  // "gbk" is left only in the escaped script text, which is kept as it stands.
  EXPECT_EQ(written.find("gbk"), written.rfind("gbk")) << written;  // only the script's own text
}

TEST_F(RunTest, ARecordedArticleIsNotFetchedAgainAndAFailedOneIs) {
  const std::string vid = "wxv_1234567890123456789";
  media_.set(testing::Endpoint::clip, "c1", testing::Body{"voice"});
  media_.set(testing::Endpoint::video_info, vid,
             testing::Body{R"({"url_info":[{"url":")" + media_.videoUrl("v") + R"("}],"title":"V"})"});
  media_.set(testing::Endpoint::video, "v", testing::Body{"movie"});
  std::string a = articlePage("A", "1614963600", R"({"voice_id":"c1"} )" + vid);
  // The record's key is __biz, mid and idx. The later link with sn=second is the same article, so
  // it is found as saved before.
  serve("__biz=B&mid=1&idx=1&sn=first", a);
  // A page with no title is never recorded, so the next run fetches it again.
  serve("no-title", "<html>verify</html>");
  serve("start", articlePage("S", "1614877200",
                             "\n<a href=\"" + link("__biz=B&amp;mid=1&amp;idx=1&amp;sn=first") +
                                 "\">\n<a href=\"" + link("no-title") + "\">\n<a href=\"" +
                                 link("__biz=B&mid=1&idx=1&sn=second") + "\">"));
  std::ostringstream warnings;
  // The record is a JSON-lines file in the working directory, and this stream gets its warnings.
  archive_.emplace("saved.jsonl", warnings);
  std::string first = runWith(link("start") + "\n");
  // The same article through a link with another sn is found in the record.
  EXPECT_EQ(first,
            kPrompt + "文章总数 4\n2021-03-06 A\n正在下载音频：A.mp3\n视频id " + vid +
                "\n正在下载视频：V.mp4\nno title in the page of " + link("no-title") +
                " (most often a verification or error page, or a deleted article); the page is kept in " +
                fallbackName() + "\n2021-03-06 A (saved before)\n2021-03-05 S\n");
  EXPECT_TRUE(archive_->added());
  // The entry names the link it was first saved from, together with its clip and video file names.
  ASSERT_TRUE(archive_->find("__biz=B&mid=1&idx=1"));
  EXPECT_EQ(archive_->find("__biz=B&mid=1&idx=1")->link, link("__biz=B&mid=1&idx=1&sn=first"));
  EXPECT_EQ(archive_->find("__biz=B&mid=1&idx=1")->clips, std::vector<std::string>{"2021-03-06___A___1.mp3"});
  EXPECT_EQ(archive_->find("__biz=B&mid=1&idx=1")->video, "2021-03-06___V.mp4");
  Files files = dir_.files();
  size_t requests = server_.requests().size(), media_requests = media_.requests().size();

  // The next run, from the record on disk: only the start page and the
  // article that went to its fallback file are fetched.
  archive_.reset();
  archive_.emplace("saved.jsonl", warnings);
  out_.str("");
  std::string second = runWith(link("start") + "\n");
  EXPECT_EQ(second.substr(0, kPrompt.size() + 40),
            (kPrompt + "文章总数 4\n2021-03-06 A (saved before)\nno title").substr(0, kPrompt.size() + 40));
  EXPECT_NE(second.find("\n2021-03-06 A (saved before)\n2021-03-05 S (saved before)\n"), std::string::npos)
      << second;
  std::vector<std::string> all = targets();
  std::vector<std::string> later(all.begin() + static_cast<long>(requests), all.end());
  // The start page is fetched only to harvest. Its own capture is skipped because it too is in the
  // record.
  EXPECT_EQ(later, (std::vector<std::string>{"/s?start", "/s?no-title"}));
  // A recorded article fetches no media again.
  EXPECT_EQ(media_.requests().size(), media_requests);
  EXPECT_FALSE(archive_->added());
  EXPECT_EQ(dir_.files().size(), files.size() + 1);  // one more fallback file, nothing else
  EXPECT_EQ(warnings.str(), "");
}

TEST_F(RunTest, KeepGoingSkipsAPageThatCantBeFetchedAndCountsIt) {
  std::string gone = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/s?gone";
  // The redirect makes the link unfetchable, which keep_going turns into a skipped page.
  redirects_["/s?gone"] = gone;
  std::string first = articlePage("First", "1614963600");
  serve("first", first);
  // The start page has no script variables, so its own capture ends in a fallback file.
  serve("start", "<a href=\"" + link("gone") + "\">\n<a href=\"" + link("first") + "\">");
  keep_going_ = true;
  std::string out = runWith(link("start") + "\n");
  // The count covers "gone", "first" and the start page.
  std::string prefix = kPrompt + "文章总数 3\n";
  ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
  std::string rest = out.substr(prefix.size());
  std::string failure = rest.substr(0, rest.find('\n'));
  EXPECT_EQ(failure.rfind("cannot fetch " + link("gone"), 0), 0u) << failure;
  // Neither a fallback file nor any other line for it: the page never came.
  EXPECT_EQ(rest.substr(failure.size()),
            "\n2021-03-06 First\nno title in the page of " + link("start") +
                " (most often a verification or error page, or a deleted article); the page is kept in " +
                fallbackName() + "\n");
  EXPECT_EQ(skipped_, 1u);
  EXPECT_EQ(dir_.files().count("2021-03-06_First.html"), 1u);
  EXPECT_EQ(dir_.files().size(), 2u);  // and the start page's fallback
}

// The platform's notices as its pages carry them.
std::string noticePage(const std::string& words) {
  // The markup of a platform notice: its words in a heading inside a message block.
  return "<html><body><div class=\"weui-msg\"><h2 class=\"weui-msg__title\">" + words +
         "</h2></div></body></html>";
}
// The words the run reports as "deleted by its author".
const std::string kDeleted = "该内容已被发布者删除";
// The words the run reports as "removed for a violation".
const std::string kRemoved = "此内容因违规无法查看";

TEST_F(RunTest, WithAnArchiveGoneArticlesAreRecordedAndAWallEndsTheRun) {
  std::string quoting_all;
  // Q quotes every known notice, but it has a title and a time, so it is saved as an article.
  for (const Notice& notice : notices())
    quoting_all += noticePage(std::string(notice.words)) + "<div class=\"global_error_msg\">" +
                   std::string(notice.words) + "</div>";
  serve("__biz=D&mid=1&idx=1", noticePage(kDeleted));
  // The removal notice in a different form: an error block with a second class and newlines around
  // the words.
  serve("__biz=R&mid=1&idx=1", "<div class=\"global_error_msg warn\">\n" + kRemoved + "\n</div>");
  serve("__biz=Q&mid=1&idx=1", articlePage("Quoting", "1614963600", quoting_all));
  // The verification notice. With an archive it throws VerificationWall, so G is never requested.
  serve("__biz=W&mid=1&idx=1", noticePage("环境异常") + "<p>当前环境异常，完成验证后即可继续访问。</p>");
  serve("__biz=G&mid=1&idx=1", articlePage("Good", "1614963600"));
  std::string start_links;
  for (const char* name : {"D", "R", "Q", "W", "G"})
    start_links += "<a href=\"" + link(std::string("__biz=") + name + "&amp;mid=1&amp;idx=1") + "\">\n";
  serve("start", articlePage("S", "1614877200", "\n" + start_links));
  std::ostringstream warnings;
  archive_.emplace("saved.jsonl", warnings);
  try {
    runWith(link("start") + "\n");
    ADD_FAILURE() << "the wall did not end the run";
  } catch (const VerificationWall& wall) {
    EXPECT_EQ(std::string(wall.what()),
              "the platform asks for a verification (环境异常) instead of " + link("__biz=W&mid=1&idx=1"));
  }
  // The count of six covers D, R, Q, W, G and the start page. Gone articles are recorded and get
  // no fallback file.
  EXPECT_EQ(out_.str(), kPrompt + "文章总数 6\nthe platform says " + link("__biz=D&mid=1&idx=1") +
                            " was deleted by its author (" + kDeleted +
                            "); recorded as deleted\nthe platform says " + link("__biz=R&mid=1&idx=1") +
                            " was removed for a violation (" + kRemoved +
                            "); recorded as removed\n2021-03-06 Quoting\n");
  // Nothing after the wall, no fallback file for anything.
  EXPECT_EQ(targets().back(), "/s?__biz=W&mid=1&idx=1");
  EXPECT_EQ(dir_.files().count("2021-03-06_Quoting.html"), 1u);
  EXPECT_EQ(fallbackName(), "");
  // The record file itself is one of the directory's files.
  EXPECT_EQ(dir_.files().size(), 2u);  // the article quoting and the record
  ASSERT_TRUE(archive_->findGone("__biz=D&mid=1&idx=1"));
  EXPECT_EQ(archive_->findGone("__biz=D&mid=1&idx=1")->status, "deleted");
  EXPECT_EQ(archive_->findGone("__biz=R&mid=1&idx=1")->notice, kRemoved);
  EXPECT_TRUE(archive_->find("__biz=Q&mid=1&idx=1"));
  EXPECT_FALSE(archive_->findGone("__biz=W&mid=1&idx=1"));
  EXPECT_FALSE(archive_->find("__biz=W&mid=1&idx=1"));

  // The wall lifted: the rerun fetches neither gone article again.
  serve("__biz=W&mid=1&idx=1", articlePage("Walled", "1614963600"));
  archive_.reset();
  archive_.emplace("saved.jsonl", warnings);
  out_.str("");
  size_t requests = server_.requests().size();
  EXPECT_EQ(runWith(link("start") + "\n"),
            kPrompt + "文章总数 6\n" + link("__biz=D&mid=1&idx=1") + " (found deleted before: " + kDeleted +
                ")\n" + link("__biz=R&mid=1&idx=1") + " (found removed before: " + kRemoved +
                ")\n2021-03-06 Quoting (saved before)\n2021-03-06 Walled\n2021-03-06 Good\n2021-03-05 S\n");
  std::vector<std::string> all = targets();
  // The start page is fetched twice, to harvest and then to capture. Q is found saved, and D and R
  // are not fetched.
  EXPECT_EQ(
      std::vector<std::string>(all.begin() + static_cast<long>(requests), all.end()),
      (std::vector<std::string>{"/s?start", "/s?__biz=W&mid=1&idx=1", "/s?__biz=G&mid=1&idx=1", "/s?start"}));
}

TEST_F(RunTest, WithAnArchiveAnArticleQuotingANoticeGoesToAFallbackFileAndIsTriedAgain) {
  // An article body that quotes notice words, with only the given script variables.
  auto quoting = [](const std::string& vars, const std::string& words) {
    return "<html><body><div class=\"rich_media_content\" id=\"js_content\"><p>那天页面只写着“" + words +
           "”。</p></div><script>\n" + vars + "\n</script></body></html>";
  };
  // The time not found; the title in the double quotes of pages of 2018 to 2020.
  serve("__biz=T&mid=1&idx=1", quoting("var msg_title = '春'.html(false);", kDeleted));
  // A title in double quotes is not read here, which leads to the "no title" failure.
  serve("__biz=V&mid=1&idx=1", quoting("var msg_title = \"春\";\nvar ct = \"1614963600\";", "网络环境异常"));
  serve("start", articlePage("S", "1614877200",
                             "\n<a href=\"" + link("__biz=T&amp;mid=1&amp;idx=1") + "\">\n<a href=\"" +
                                 link("__biz=V&amp;mid=1&amp;idx=1") + "\">\n"));
  std::ostringstream warnings;
  // Two rounds, each with the archive reloaded from disk.
  for (int round = 0; round < 2; ++round) {
    archive_.reset();
    archive_.emplace("saved.jsonl", warnings);
    out_.str("");
    std::string out = runWith(link("start") + "\n");
    // Four lines: the count, two failures and the start page. The prompt ends in no newline.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_NE(out.find("no publication time in the page of " + link("__biz=T&mid=1&idx=1")),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("no title in the page of " + link("__biz=V&mid=1&idx=1")), std::string::npos) << out;
    std::string last = round == 0 ? "\n2021-03-05 S\n" : "\n2021-03-05 S (saved before)\n";
    EXPECT_TRUE(out.ends_with(last)) << out;
    size_t kept = 0;
    // Counts each failure line that names a fallback file; both T and V must have one.
    for (size_t at = 0; (at = out.find("; the page is kept in ", at)) != std::string::npos; ++at) ++kept;
    EXPECT_EQ(kept, 2u) << out;
    // Quoting a notice in the article text is neither a gone article nor a wall.
    EXPECT_FALSE(archive_->findGone("__biz=T&mid=1&idx=1"));
    EXPECT_FALSE(archive_->find("__biz=V&mid=1&idx=1"));
  }
  // Both asked for in each run: never recorded as gone, never a wall.
  std::vector<std::string> all = targets();
  EXPECT_EQ(std::count(all.begin(), all.end(), "/s?__biz=T&mid=1&idx=1"), 2);
  EXPECT_EQ(std::count(all.begin(), all.end(), "/s?__biz=V&mid=1&idx=1"), 2);
}

TEST_F(RunTest, WithKeepGoingAWallIsAPageNotHadAndGonePagesGoToFallbackFiles) {
  // With keep_going and no archive, a wall is counted as walled, not as skipped.
  serve("walled", noticePage("环境异常"));
  serve("deleted", noticePage(kDeleted));
  serve("good", articlePage("Good", "1614963600"));
  serve("start", "<a href=\"" + link("walled") + "\">\n<a href=\"" + link("deleted") + "\">\n<a href=\"" +
                     link("good") + "\">");
  keep_going_ = true;
  std::string out = runWith(link("start") + "\n");
  std::string prefix = kPrompt + "文章总数 4\nthe platform asks for a verification (环境异常) instead of " +
                       link("walled") + "\nthe platform says " + link("deleted") +
                       " was deleted by its author (" + kDeleted + "); the page is kept in ";
  ASSERT_EQ(out.substr(0, prefix.size()), prefix) << out;
  std::string kept = out.substr(prefix.size(), out.find('\n', prefix.size()) - prefix.size());
  // The notice page is kept, rewritten like any other page.
  EXPECT_EQ(dir_.files()[kept], saved(noticePage(kDeleted)));
  EXPECT_NE(out.find("\n2021-03-06 Good\n"), std::string::npos) << out;
  EXPECT_EQ(skipped_, 0u);
  EXPECT_EQ(walled_, 1u);
  // Good, plus the fallback files of the deleted article and of the start page, which has no
  // variables.
  EXPECT_EQ(dir_.files().size(), 3u);  // Good, the deleted page's fallback and the start page's
}

}  // namespace
}  // namespace wxsave
