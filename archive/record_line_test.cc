#include "archive/record_line.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

ArticleRecord sample() {
  return ArticleRecord{"__biz=B&mid=1&idx=1",
                       "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1&sn=x",
                       "2021-03-06",
                       "春天 \"Spring\"\n",
                       "2021-03-06_春天\"Spring\"，.html",
                       {"2021-03-06___a___1.mp3", "2021-03-06___a___2.mp3"},
                       "2021-03-06___V.mp4",
                       "2026-12-16T20:11:11Z"};
}

void expectSame(const ArticleRecord& a, const ArticleRecord& b) {
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.link, b.link);
  EXPECT_EQ(a.date, b.date);
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.page, b.page);
  EXPECT_EQ(a.clips, b.clips);
  EXPECT_EQ(a.video, b.video);
  EXPECT_EQ(a.saved, b.saved);
}

TEST(RecordLineTest, ALineReadsBackAsTheRecordItWasWrittenFrom) {
  ArticleRecord record = sample();
  std::string line = recordLine(record);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, whatever the title holds";
  expectSame(parseRecordLine(line.substr(0, line.size() - 1)), record);

  record.video.reset();
  record.clips.clear();
  line = recordLine(record);
  EXPECT_NE(line.find("\"clips\":[],\"video\":null"), std::string::npos) << line;
  expectSame(parseRecordLine(line), record);

  std::string reason;
  std::optional<LineSummary> summary = checkRecordLine(line, reason);
  ASSERT_TRUE(summary) << reason;
  EXPECT_EQ(summary->key, "__biz=B&mid=1&idx=1");
  EXPECT_EQ(summary->date, 20210306u);
}

TEST(RecordLineTest, TheDocumentedFormIsWhatOtherToolsRead) {
  ArticleRecord record{"k", "https://l", "2021-03-06", "T", "p.html", {"c.mp3"}, std::nullopt, "2026-01-02T03:04:05Z"};
  EXPECT_EQ(recordLine(record),
            R"({"key":"k","link":"https://l","date":"2021-03-06","title":"T","page":"p.html","clips":["c.mp3"],)"
            R"("video":null,"saved":"2026-01-02T03:04:05Z"})"
            "\n");
}

TEST(RecordLineTest, NamesWhatIsWrongWithAMalformedLine) {
  const std::string good =
      R"({"key":"k","link":"l","date":"2021-03-06","title":"t","page":"p","clips":[],"video":null,"saved":"s")";
  struct Case {
    std::string line;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {good.substr(0, 40), "not JSON"},
      {"[" + good + "}]", "not a JSON object"},
      {"\"text\"", "not a JSON object"},
      {"42", "not a JSON object"},
      {good + "} x", "not JSON"},
      {R"({"link":"l","date":"d","title":"t","page":"p","clips":[],"video":null,"saved":"s"})", "no \"key\""},
      {R"({"key":"k","link":"l","date":"d","title":"t","page":"p","video":null,"saved":"s"})", "no \"clips\""},
      {R"({"key":1,"link":"l","date":"d","title":"t","page":"p","clips":[],"video":null,"saved":"s"})",
       "\"key\" is not a string"},
      {R"({"key":"k","link":"l","date":"d","title":null,"page":"p","clips":[],"video":null,"saved":"s"})",
       "\"title\" is not a string"},
      {R"({"key":"k","link":"l","date":"d","title":"t","page":"p","clips":"c","video":null,"saved":"s"})",
       "\"clips\" is not an array of strings"},
      {R"({"key":"k","link":"l","date":"d","title":"t","page":"p","clips":["a",2],"video":null,"saved":"s"})",
       "\"clips\" is not an array of strings"},
      {R"({"key":"k","link":"l","date":"d","title":"t","page":"p","clips":[["a"]],"video":null,"saved":"s"})",
       "\"clips\" is not an array of strings"},
      {R"({"key":"k","link":"l","date":"d","title":"t","page":"p","clips":[],"video":false,"saved":"s"})",
       "\"video\" is not a string or null"},
      {R"({"key":"k","link":{"a":"b"},"date":"d","title":"t","page":"p","clips":[],"video":null,"saved":"s"})",
       "\"link\" is not a string"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(checkRecordLine(c.line, reason)) << c.line;
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.line;
    EXPECT_THROW(parseRecordLine(c.line), std::invalid_argument) << c.line;
  }
  // Members of later versions or other tools, and nested values in them, are no fault.
  std::string reason;
  EXPECT_TRUE(checkRecordLine(good + R"(,"tags":["a",{"b":[1,null]}],"size":12.5})", reason)) << reason;
}

TEST(RecordLineTest, TimestampsAreUtcRfc3339) {
  EXPECT_EQ(utcTimestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utcTimestamp(1614963600), "2021-03-05T17:00:00Z");
  EXPECT_EQ(utcTimestamp(951868799), "2000-02-29T23:59:59Z");
}

}  // namespace
}  // namespace wxsave
