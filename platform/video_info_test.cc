/*
 * Checks parseVideoInfo on a well-formed answer and on each shape it refuses. The refusals are
 * checked by a piece of their message and by the address passed in.
 */
#include "platform/video_info.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

TEST(VideoInfoTest, ReadsTheFirstSourceAndTheTitle) {
  VideoInfo info =
      parseVideoInfo(R"({"base_resp":{"ret":0},"url_info":[{"url":"http://v.example/a.mp4?x=1&amp;y","w":1},)"
                     R"({"url":"http://v.example/b.mp4"}],"title":"春 / 天"})",
                     "http://info");
  EXPECT_EQ(info.video_url, "http://v.example/a.mp4?x=1&amp;y");
  EXPECT_EQ(info.title, "春 / 天");
}

TEST(VideoInfoTest, RejectsEveryOtherShape) {
  struct Case {
    std::string answer;
    std::string message;
  } cases[] = {
      {"", "is not JSON"},
      {"<html>verify</html>", "is not JSON"},
      {R"({"url_info":[{"url":"u"}],"title":"t")", "is not JSON"},
      {R"([{"url_info":[]}])", "is not a JSON object"},
      {R"({"title":"t"})", "has no url_info list"},
      {R"({"url_info":{"url":"u"},"title":"t"})", "has no url_info list"},
      {R"({"url_info":[],"title":"t"})", "url_info is empty"},
      {R"({"url_info":[{}],"title":"t"})", "no url for its first source"},
      {R"({"url_info":[{"url":5}],"title":"t"})", "no url for its first source"},
      {R"({"url_info":["u"],"title":"t"})", "no url for its first source"},
      {R"({"url_info":[{"u":1},{"url":"u"}],"title":"t"})", "no url for its first source"},
      {R"({"url_info":[{"url":"u"}]})", "gives no title"},
      {R"({"url_info":[{"url":"u"}],"title":null})", "gives no title"},
      {R"({"url_info":[{"url":"u"}],"title":7})", "gives no title"},
  };
  // Each answer must throw a runtime_error. Its message must hold the case's reason and also the
  // address, so a log line shows where the bad answer came from.
  for (const Case& c : cases) {
    try {
      parseVideoInfo(c.answer, "http://info/vid=wxv_1");
      ADD_FAILURE() << c.answer << " was accepted";
    } catch (const std::runtime_error& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << c.answer << ": " << message;
      EXPECT_NE(message.find("http://info/vid=wxv_1"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace wxsave
