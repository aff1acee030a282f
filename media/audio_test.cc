#include "media/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <vector>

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
using Ids = std::vector<std::string>;

const std::string kComma = "\xEF\xBC\x8C";

TEST(VoiceIdsTest, FindsEveryEntryInOrder) {
  EXPECT_EQ(voiceIds(""), Ids{});
  EXPECT_EQ(voiceIds(R"({"voice_id":"a1","x":1},{"voice_id":"b2"},{"voice_id":"a1"})"),
            (Ids{"a1", "b2", "a1"}));
  EXPECT_EQ(voiceIds(R"("voice_id":"" "voice_id":"春&amp;")"), (Ids{"", "春&amp;"}));
  // Lazy to the next quote on the same line; no match crosses a line feed.
  EXPECT_EQ(voiceIds("\"voice_id\":\"open\n\"voice_id\":\"b\"\""), (Ids{"b"}));
  EXPECT_EQ(voiceIds(R"("voice_id": "spaced" "VOICE_ID":"upper")"), Ids{});
}

class AudioTest : public ::testing::Test {
 protected:
  AudioTest() {
    server_.set(Endpoint::clip, "m1", Body{kClipOne});
    server_.set(Endpoint::clip, "m2", Body{"clip two"});
  }

  const std::string kClipOne = std::string("ID3\0\x01clip one", 13);

  // Runs the stage; returns what it printed.
  std::string audioOf(const std::string& page, const std::string& title) {
    server_.start();
    saved_ = audio(page, makeHeaders(), "2021-03-06", title, server_.platform(), out_);
    return out_.str();
  }

  std::vector<SavedClip> saved_;

  WorkDir dir_;
  MediaServer server_;
  std::ostringstream out_;
};

TEST_F(AudioTest, SavesEveryClipNumberedFromOne) {
  std::string page = R"(<script>var list = [{"voice_id":"m1"},{"voice_id":"m2"}];
{"voice_id":"m1"}</script>)";
  std::string line = "正在下载音频：Talk / Q&A.mp3\n";
  EXPECT_EQ(audioOf(page, "Talk / Q&A"), line + line + line);
  std::string stem = "2021-03-06___Talk" + kComma + "Q&A___";
  EXPECT_EQ(dir_.files(),
            (Files{{stem + "1.mp3", kClipOne}, {stem + "2.mp3", "clip two"}, {stem + "3.mp3", kClipOne}}));
  ASSERT_EQ(saved_.size(), 3u);
  EXPECT_EQ(saved_[1].voice_id, "m2");
  EXPECT_EQ(saved_[2].voice_id, "m1");
  EXPECT_EQ(saved_[2].file, stem + "3.mp3");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/voice/getvoice?mediaid=m1");
  EXPECT_EQ(requests[1].target, "/voice/getvoice?mediaid=m2");
  EXPECT_EQ(requests[0].user_agent, kUserAgent);
}

TEST_F(AudioTest, PausesEvenWithoutClips) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(audioOf("<p>no clips</p>", "T"), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(dir_.files(), Files{});
}

TEST_F(AudioTest, AClipCutShortLeavesNoFileButKeepsEarlierOnes) {
  server_.set(Endpoint::clip, "cut", Body{std::string(100000, 'c'), Delivery::cut});
  EXPECT_THROW(audioOf(R"("voice_id":"m2" "voice_id":"cut" "voice_id":"m1")", "T"), std::runtime_error);
  EXPECT_EQ(out_.str(), "正在下载音频：T.mp3\n");
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06___T___1.mp3", "clip two"}}));
  EXPECT_EQ(server_.requests().size(), 2u);  // no retry, and nothing after the failure
}

TEST_F(AudioTest, AnErrorPageIsSavedLikeAClip) {
  EXPECT_EQ(audioOf(R"("voice_id":"missing")", "T"), "正在下载音频：T.mp3\n");
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06___T___1.mp3", "<html>404</html>"}}));
}

TEST_F(AudioTest, ASlowClipArrivesWhole) {
  server_.set(Endpoint::clip, "slow", Body{"0123456789abcdef", Delivery::trickle});
  EXPECT_EQ(audioOf(R"("voice_id":"slow")", "T"), "正在下载音频：T.mp3\n");
  EXPECT_EQ(dir_.files(), (Files{{"2021-03-06___T___1.mp3", "0123456789abcdef"}}));
}

}  // namespace
}  // namespace wxsave
