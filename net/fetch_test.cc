#include "net/fetch.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testing/env.h"
#include "testing/loopback_server.h"

namespace wxsave {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::RecordingProxy;

std::string gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);  // 31: gzip
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Sets an environment variable for one test and removes it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    testing::setEnv(name, value.c_str());
  }
  ~ScopedEnv() { testing::unsetEnv(name_); }

 private:
  const char* name_;
};

class FetchTest : public ::testing::Test {
 protected:
  FetchTest() {
    auto& http = server_.http();
    http.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("\xB4\xBA\xCC\xEC", "text/html; charset=gbk");
    });
    http.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\0\xFF\x01mp3", 6), "audio/mpeg");
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
    });
    http.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(gzip("unzipped body"), "text/plain");
    });
    http.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    http.Get("/to-file",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    http.Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=secret; Path=/");
      res.set_content("ok", "text/plain");
    });
    http.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(2500ms);
      res.set_content("late", "text/plain");
    });
    http.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      // Not a text type, so that the server sends each byte at once instead of compressing.
      res.set_chunked_content_provider(
          "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 6) {
              sink.done();
              return true;
            }
            std::this_thread::sleep_for(500ms);  // 3 s in all, each wait well under 1 s
            sink.write("x", 1);
            return true;
          });
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.origin() + path; }

  // The message fetch fails with; "fetched" when it doesn't fail.
  std::string failureOf(const std::string& link) {
    try {
      fetch(link, headers_);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "fetched";
  }

  Headers headers_ = makeHeaders();
  LoopbackServer server_;
};

TEST_F(FetchTest, DecodesTheCharsetThatContentTypeNames) {
  FetchResult result = fetch(url("/page"), headers_);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.charset, "gbk");
  EXPECT_EQ(result.media_type, "text/html");
  EXPECT_EQ(text(result), "春天");
  server_.http().Get("/typed", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("x", " Image/PNG ;q=1");
  });
  EXPECT_EQ(fetch(url("/typed"), headers_).media_type, "image/png");
}

TEST_F(FetchTest, KeepsBytesAndUndoesContentCoding) {
  EXPECT_EQ(fetch(url("/binary"), headers_).body, std::string("\0\xFF\x01mp3", 6));
  EXPECT_EQ(fetch(url("/gzip"), headers_).body, "unzipped body");
}

TEST_F(FetchTest, ReturnsAnErrorPageLikeAnyOther) {
  FetchResult result = fetch(url("/missing"), headers_);
  EXPECT_EQ(result.status, 404);
  EXPECT_EQ(result.body, "<html>not here</html>");
}

TEST_F(FetchTest, SendsTheUserAgentAcrossARedirectToAnotherHost) {
  LoopbackServer other;
  other.http().Get("/there", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  other.start();
  std::string target = "http://localhost:" + std::to_string(other.port()) + "/there";
  server_.http().Get("/away",
                     [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });

  FetchResult result = fetch(url("/away"), headers_);
  EXPECT_EQ(result.body, "arrived");
  EXPECT_EQ(result.url, target);  // where the body came from, as the platform's refusals are told
  EXPECT_EQ(fetch(url("/missing"), headers_).url, url("/missing"));
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].host, "localhost:" + std::to_string(other.port()));
  EXPECT_EQ(other.requests()[0].user_agent, kUserAgent);
  EXPECT_EQ(server_.requests().back().user_agent, kUserAgent);
}

TEST_F(FetchTest, KeepsNoCookies) {
  fetch(url("/set-cookie"), headers_);
  fetch(url("/page"), headers_);
  EXPECT_EQ(server_.requests().back().cookie, "");
}

TEST_F(FetchTest, FailsWithTheUrlInTheMessage) {
  std::string refused = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/s?x=1";
  const std::string cases[] = {
      "",
      "mp.weixin.qq.com/s?x=1",
      "//mp.weixin.qq.com/s",
      "ftp://127.0.0.1/x",
      "file:///etc/passwd",
      "javascript:alert(1)",
      url("/loop"),
      url("/to-file"),
      "http://exa mple.com/",
      refused,
  };
  for (const std::string& bad : cases) {
    try {
      fetch(bad, headers_);
      ADD_FAILURE() << bad << " was fetched";
    } catch (const std::runtime_error& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(bad), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

TEST_F(FetchTest, SaysWhatIsWrongWithALink) {
  const std::string not_a_url = "not a URL (it must begin with http:// or https://)";
  const std::pair<std::string, std::string> cases[] = {
      {"mp.weixin.qq.com/s?x=1", not_a_url},
      {"//mp.weixin.qq.com/s", not_a_url},
      {"javascript:alert(1)", not_a_url},
      {"abc def", not_a_url},
      {"ftp://127.0.0.1/x", "unsupported scheme \"ftp\""},  // one this libcurl may lack
      {"FILE:///etc/passwd", "unsupported scheme \"file\""},
      {"http://", "No host part in the URL"},
      {"http://127.0.0.1:99999/", "Port number was not a decimal number between 0 and 65535"},
  };
  for (const auto& [bad, reason] : cases) EXPECT_EQ(failureOf(bad), "cannot fetch " + bad + ": " + reason);
  EXPECT_TRUE(server_.requests().empty());
  // A scheme in capitals is still http.
  std::string upper = url("/page");
  upper.replace(0, 4, "HTTP");
  EXPECT_EQ(text(fetch(upper, headers_)), "春天");
}

TEST_F(FetchTest, SaysWhereAUrlCantBeSent) {
  const std::pair<std::string, std::string> cases[] = {
      {url("/s?a=1 b"), "a space at character " + std::to_string(url("/s?a=1").size() + 1)},
      {url("/s?\x7F"), "a control character U+007F at character " + std::to_string(url("/s?").size() + 1)},
      {"https://mp.weixin.qq.com/s?标题\t", "a control character U+0009 at character 30"},
      {"http://x/\r\n", "a control character U+000D at character 10"},
  };
  for (const auto& [bad, where] : cases)
    EXPECT_EQ(failureOf(bad), "cannot fetch " + bad + ": " + where + " can't be sent in a URL");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FetchTest, AsksForThePathAsWritten) {
  server_.http().Get(
      ".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
  for (const std::string path : {"/a/../b", "/a/./b?c=/../d", "/%2e%2e/x"}) fetch(url(path), headers_);
  std::vector<std::string> targets;
  for (const auto& request : server_.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/a/../b", "/a/./b?c=/../d", "/%2e%2e/x"}));
}

TEST_F(FetchTest, TimeOutBoundsEachWaitForData) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(fetch(url("/stall"), headers_, ProxyMode::environment, 1000ms), std::runtime_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms) << "the time-out did not end the wait";
  // A slow body whose every wait is shorter than the time-out arrives whole.
  EXPECT_EQ(fetch(url("/trickle"), headers_, ProxyMode::environment, 1000ms).body, "xxxxxx");
  // Without a time-out, a slow server is waited for.
  EXPECT_EQ(fetch(url("/stall"), headers_).body, "late");
}

TEST_F(FetchTest, ProxyModes) {
  RecordingProxy proxy;
  ScopedEnv http_proxy("http_proxy", proxy.url());
  EXPECT_EQ(fetch(url("/binary"), headers_, ProxyMode::environment).body, std::string("\0\xFF\x01mp3", 6));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, url("/binary"));
  EXPECT_EQ(proxy.requests()[0].user_agent, kUserAgent);

  EXPECT_EQ(fetch(url("/page"), headers_, ProxyMode::direct).charset, "gbk");
  EXPECT_EQ(proxy.requests().size(), 1u) << "a direct request went through the proxy";
  EXPECT_EQ(server_.requests().back().target, "/page");
}

}  // namespace
}  // namespace wxsave
