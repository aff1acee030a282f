#include "media/video.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>

#include "net/fetch.h"
#include "testing/media_server.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

using namespace std::chrono_literals;
using testing::Body;
using testing::Delivery;
using testing::Endpoint;
using testing::MediaServer;
using testing::WorkDir;
using Files = std::map<std::string, std::string>;

const std::string kComma = "\xEF\xBC\x8C";
const std::string kVid = "wxv_1234567890123456789";  // 19 characters after "wxv_"

TEST(FindVideoIdTest, TakesTheFirstFullId) {
  struct Case {
    std::string page;
    std::optional<std::string> vid;
  } cases[] = {
      {"", std::nullopt},
      {"no video here", std::nullopt},
      {"vid=" + kVid + "&x wxv_9999999999999999999", kVid},
      // Too short before a line feed: the search goes on further down.
      {"wxv_short\n" + kVid, kVid},
      {"wxv_123456789012345678", std::nullopt},
      // Any 19 characters, a quote and what follows included, counted as code points.
      {"'wxv_123', next: 12345678", "wxv_123', next: 1234567"},
      {"wxv_春天春天春天春天春天春天春天春天春天春", "wxv_春天春天春天春天春天春天春天春天春天春"},
      {"WXV_1234567890123456789", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findVideoId(c.page), c.vid) << c.page;
}

class VideoTest : public ::testing::Test {
 protected:
  VideoTest() {
    server_.set(Endpoint::video, "v.mp4", Body{kMovie});
    answer("Clip / Take 1", server_.videoUrl("v.mp4"));
  }

  void answer(const std::string& title, const std::string& url, Delivery delivery = Delivery::whole,
              std::chrono::milliseconds delay = 0ms) {
    server_.set(Endpoint::video_info, kVid,
                Body{R"({"url_info":[{"url":")" + url + R"("},{"url":"other"}],"title":")" + title + "\"}",
                     delivery, delay});
  }

  const std::string kMovie = std::string(
      "\0\0\0\x18"
      "ftypmp42 movie",
      18);

  std::string videoOf(const std::string& page) {
    server_.start();
    saved_ = video(page, makeHeaders(), "2021-03-06", server_.platform(), out_);
    return out_.str();
  }

  std::optional<SavedVideo> saved_;

  WorkDir dir_;
  MediaServer server_;
  std::ostringstream out_;
};

TEST_F(VideoTest, SavesTheFirstVideoByItsOwnTitle) {
  EXPECT_EQ(videoOf("x " + kVid + " wxv_0000000000000000000"),
            "视频id " + kVid + "\n正在下载视频：Clip" + kComma + "Take1.mp4\n");
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06___Clip" + kComma + "Take1.mp4", kMovie}}));
  ASSERT_TRUE(saved_);
  EXPECT_EQ(saved_->vid, kVid);
  EXPECT_EQ(saved_->file, "2021-03-06___Clip" + kComma + "Take1.mp4");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/mp/videoplayer?action=get_mp_video_play_url&preview=0&vid=" + kVid);
  EXPECT_EQ(requests[1].target, "/video/v.mp4");
  for (const auto& request : requests) EXPECT_EQ(request.user_agent, kUserAgent);
}

TEST_F(VideoTest, WithoutAnIdDoesNothing) {
  EXPECT_EQ(videoOf("wxv_short\n"), "");
  EXPECT_FALSE(saved_);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(dir_.files(), Files{});
}

TEST_F(VideoTest, FailuresLeaveNoFile) {
  const std::string kLongMovie(200000, 'v');
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"answer_stalls", [&] { answer("T", server_.videoUrl("v.mp4"), Delivery::whole, 3000ms); },
       "timed out"},
      {"answer_not_json", [&] { server_.set(Endpoint::video_info, kVid, Body{"<html>verify</html>"}); },
       "is not JSON"},
      {"no_answer", [&] { server_.remove(Endpoint::video_info, kVid); }, "is not JSON"},
      {"video_cut",
       [&] {
         server_.set(Endpoint::video, "v.mp4", Body{kLongMovie, Delivery::cut});
       },
       server_.videoUrl("v.mp4")},
      {"file_url", [&] { answer("T", "file:///etc/passwd"); }, "unsupported scheme"},
      {"relative_url", [&] { answer("T", "/video/v.mp4"); }, "not a URL"},
  };
  server_.start();
  for (const Case& c : cases) {
    server_.set(Endpoint::video, "v.mp4", Body{kLongMovie});
    answer("Clip / Take 1", server_.videoUrl("v.mp4"));
    c.arrange();
    out_.str("");
    auto start = std::chrono::steady_clock::now();
    try {
      video(kVid, makeHeaders(), "2021-03-06", server_.platform(), out_);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << c.name;
    EXPECT_EQ(out_.str().rfind("视频id " + kVid + "\n", 0), 0u) << c.name;
    EXPECT_EQ(out_.str().find("正在下载视频"), std::string::npos) << c.name;
    EXPECT_EQ(dir_.files(), Files{}) << c.name;
  }
}

TEST_F(VideoTest, ASlowVideoArrivesWhole) {
  server_.set(Endpoint::video, "v.mp4", Body{"slow but steady video", Delivery::trickle});
  EXPECT_EQ(videoOf(kVid), "视频id " + kVid + "\n正在下载视频：Clip" + kComma + "Take1.mp4\n");
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06___Clip" + kComma + "Take1.mp4", "slow but steady video"}}));
}

}  // namespace
}  // namespace wxsave
