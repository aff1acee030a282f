/*
 * Tests the round trip between recordLine and the two readers. Lines are written, then read back
 * through the pattern path for the written form and through the event-by-event JSON check, and are
 * compared member by member. asJson builds each record from a full nlohmann document as a separate
 * judge. The fuzz test mutates each line hundreds of times and requires the quick check, the full
 * parse and asJson to accept exactly the same lines and to agree on key and date.
 */
#include "archive/record_line.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace wxsave {
namespace {

// Fills key through saved by position, leaving markdown, status, notice and seen at their
// defaults. The title's quote and newline and the page's quotes make the writer escape.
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

// Compares the saved-article members only; markdown and the gone members are checked by the tests
// that set them.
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
  // The title's newline must be written as an escape, so the only LF is the last byte.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, whatever the title holds";
  expectSame(parseRecordLine(line.substr(0, line.size() - 1)), record);

  record.video.reset();
  record.clips.clear();
  line = recordLine(record);
  EXPECT_NE(line.find("\"clips\":[],\"video\":null"), std::string::npos) << line;
  // This line keeps its LF, so it fails the written form's full match and goes through the JSON
  // check, which accepts trailing whitespace.
  expectSame(parseRecordLine(line), record);

  std::string reason;
  std::optional<LineSummary> summary = checkRecordLine(line, reason);
  ASSERT_TRUE(summary) << reason;
  EXPECT_EQ(summary->key, "__biz=B&mid=1&idx=1");
  // "2021-03-06" without its dashes, as a number.
  EXPECT_EQ(summary->date, 20210306u);
}

TEST(RecordLineTest, TheDocumentedFormIsWhatOtherToolsRead) {
  ArticleRecord record{"k",      "https://l", "2021-03-06", "T",
                       "p.html", {"c.mp3"},   std::nullopt, "2026-01-02T03:04:05Z"};
  // An exact byte comparison pins member order, the lack of spaces and null for no video.
  EXPECT_EQ(
      recordLine(record),
      R"({"key":"k","link":"https://l","date":"2021-03-06","title":"T","page":"p.html","clips":["c.mp3"],)"
      R"("video":null,"saved":"2026-01-02T03:04:05Z"})"
      "\n");
}

ArticleRecord goneSample() {
  ArticleRecord gone;
  gone.key = "__biz=B&mid=2&idx=1";
  gone.link = "https://mp.weixin.qq.com/s?__biz=B&mid=2&idx=1&sn=y";
  gone.status = "deleted";
  gone.notice = "该内容已被发布者删除";
  gone.seen = "2026-12-17T08:00:00Z";
  return gone;
}

TEST(RecordLineTest, AGoneArticlesLineHoldsItsNoticeAndTellsItselfApart) {
  ArticleRecord gone = goneSample();
  std::string line = recordLine(gone);
  EXPECT_EQ(line,
            R"({"key":"__biz=B&mid=2&idx=1","link":"https://mp.weixin.qq.com/s?__biz=B&mid=2&idx=1&sn=y",)"
            R"("status":"deleted","notice":"该内容已被发布者删除","seen":"2026-12-17T08:00:00Z"})"
            "\n");
  ArticleRecord read = parseRecordLine(line.substr(0, line.size() - 1));
  EXPECT_EQ(read.key, gone.key);
  EXPECT_EQ(read.link, gone.link);
  EXPECT_EQ(read.status, "deleted");
  EXPECT_EQ(read.notice, gone.notice);
  EXPECT_EQ(read.seen, gone.seen);
  // A gone line holds no page, so the member stays empty.
  EXPECT_EQ(read.page, "");
  std::string reason;
  std::optional<LineSummary> summary = checkRecordLine(line.substr(0, line.size() - 1), reason);
  ASSERT_TRUE(summary) << reason;
  EXPECT_TRUE(summary->gone);
  EXPECT_EQ(summary->key, gone.key);
  // A line without "status" is a saved article, as every line written before.
  std::string saved = recordLine(sample());
  summary = checkRecordLine(saved.substr(0, saved.size() - 1), reason);
  ASSERT_TRUE(summary) << reason;
  EXPECT_FALSE(summary->gone);
  EXPECT_EQ(parseRecordLine(saved).status, "");
  // Another tool's spelling of a gone line: other order, more members.
  summary = checkRecordLine(
      R"({ "seen":"s", "notice":"n", "status":"removed", "link":"l", "key":"k", "date":"2021-03-06", "x":[1] })",
      reason);
  ASSERT_TRUE(summary) << reason;
  EXPECT_TRUE(summary->gone);
}

TEST(RecordLineTest, TheMarkdownFileIsRecordedAfterTheRestAndReadBothWays) {
  ArticleRecord record = sample();
  record.markdown = "2021-03-06_春天\"Spring\"，.md";
  std::string line = recordLine(record);
  EXPECT_NE(line.find(R"("saved":"2026-12-16T20:11:11Z","markdown":"2021-03-06_春天\"Spring\"，.md"})"),
            std::string::npos)
      << line;
  line.pop_back();
  // A markdown member after saved still matches the written form's optional tail.
  EXPECT_TRUE(isWrittenForm(line)) << line;
  EXPECT_EQ(parseRecordLine(line).markdown, record.markdown);
  // Read as JSON too: another member first, or written by another tool.
  std::string other = line.substr(0, line.size() - 1) + R"(,"tool":1})";
  ASSERT_FALSE(isWrittenForm(other));
  EXPECT_EQ(parseRecordLine(other).markdown, record.markdown);
  // Without it, none: lines of runs without --markdown.
  record.markdown.reset();
  EXPECT_FALSE(parseRecordLine(recordLine(record)).markdown);
  std::string reason;
  // A second markdown member, null: only video may be null, so the check fails with the plain "a
  // string" wording.
  EXPECT_FALSE(checkRecordLine(other.substr(0, other.size() - 1) + R"(,"markdown":null})", reason));
  EXPECT_EQ(reason, "\"markdown\" is not a string");
}

TEST(RecordLineTest, NamesWhatIsWrongWithAMalformedLine) {
  const std::string good =
      R"({"key":"k","link":"l","date":"2021-03-06","title":"t","page":"p","clips":[],"video":null,"saved":"s")";
  struct Case {
    std::string line;
    std::string reason;
  };
  // Each reason is compared by prefix, since "not JSON" carries a byte position. good has no
  // closing brace of its own, so each case adds whatever ends it.
  const std::vector<Case> cases = {
      {good.substr(0, 40), "not JSON"},
      {"[" + good + "}]", "not a JSON object"},
      {"\"text\"", "not a JSON object"},
      {"42", "not a JSON object"},
      {good + "} x", "not JSON"},
      {R"({"link":"l","date":"d","title":"t","page":"p","clips":[],"video":null,"saved":"s"})", "no \"key\""},
      {R"({"key":"k","link":"l","date":"d","title":"t","page":"p","video":null,"saved":"s"})",
       "no \"clips\""},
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
      {R"({"key":"k","link":"l","status":"deleted","notice":"n"})", "no \"seen\""},
      {R"({"key":"k","status":"removed","notice":"n","seen":"s"})", "no \"link\""},
      {R"({"key":"k","link":"l","status":"private","notice":"n","seen":"s"})",
       "\"status\" is neither deleted nor removed"},
      {R"({"key":"k","link":"l","status":"","notice":"n","seen":"s"})",
       "\"status\" is neither deleted nor removed"},
      {R"({"key":"k","link":"l","status":1,"notice":"n","seen":"s"})", "\"status\" is not a string"},
      {R"({"key":"k","link":"l","status":"deleted","notice":null,"seen":"s"})", "\"notice\" is not a string"},
      // A saved article's line with a status of its own is judged as a gone one.
      {good + R"(,"status":"saved"})", "\"status\" is neither deleted nor removed"},
  };
  // Every malformed case must fail both ways: no summary and an exception from parseRecordLine.
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(checkRecordLine(c.line, reason)) << c.line;
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.line;
    EXPECT_THROW(parseRecordLine(c.line), std::invalid_argument) << c.line;
  }
  // Members of later versions or other tools, and nested values in them, are no fault.
  std::string reason;
  // Unknown members may hold arrays, objects, numbers and null at any depth.
  EXPECT_TRUE(checkRecordLine(good + R"(,"tags":["a",{"b":[1,null]}],"size":12.5})", reason)) << reason;
}

// The record as nlohmann-json reads the line into a document, or nothing
// when it is no record: what both ways of reading must agree with.
std::optional<ArticleRecord> asJson(const std::string& line) {
  // With exceptions off, bad JSON yields a discarded value, which is no object and so is rejected.
  nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  ArticleRecord record;
  // Checks the saved-article members only, so a gone line gets nothing here; every line this file
  // fuzzes is a saved article's.
  for (auto [name, field] : {std::pair{"key", &record.key},
                             {"link", &record.link},
                             {"date", &record.date},
                             {"title", &record.title},
                             {"page", &record.page},
                             {"saved", &record.saved}}) {
    if (!j.contains(name) || !j[name].is_string()) return std::nullopt;
    *field = j[name].get<std::string>();
  }
  if (!j.contains("clips") || !j["clips"].is_array()) return std::nullopt;
  for (const auto& clip : j["clips"]) {
    if (!clip.is_string()) return std::nullopt;
    record.clips.push_back(clip.get<std::string>());
  }
  if (!j.contains("video") || !(j["video"].is_null() || j["video"].is_string())) return std::nullopt;
  if (j["video"].is_string()) record.video = j["video"].get<std::string>();
  return record;
}

// Builds the same number as the library's date summary by other means: "2021-03-06" gives the
// digits "20210306" and the number 20210306, while "soon" gives 0.
uint32_t dateNumberOf(const std::string& date) {
  std::string digits;
  for (size_t i = 0; i < date.size(); ++i)
    if (i != 4 && i != 7) digits += date[i];
  // The size test comes first, so date[4] and date[7] are read only from a ten-byte string.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<uint32_t>(std::stoul(digits));
}

// Lines in the form that wxsave writes are checked by a pattern, others as
// JSON: both must come to the same answer. Every line below is checked both
// ways, and so is each of many broken copies of it.
TEST(RecordLineTest, TheQuickCheckAgreesWithTheJsonReaderOnEveryLine) {
  std::vector<ArticleRecord> records = {sample()};
  ArticleRecord tricky = sample();
  // Link text shaped like a date member: written with its quote escaped, it must not mislead the
  // quick summary's search for the date.
  tricky.link = R"(https://x/s?a","date":"1999-01-01&b=\)";
  // Control bytes, quotes, a backslash and text shaped like a key member, cut to their first 23
  // bytes.
  tricky.title = std::string("\"\\\x01\x1f\x7f\t\u00e9\xF0\x9F\x98\x80 \",\"key\":\"evil", 23);
  tricky.clips = {"", "a\"b", "\\"};
  tricky.video.reset();
  records.push_back(tricky);
  ArticleRecord odd = sample();
  // A date of another form must give 0 on both paths.
  odd.date = "soon";
  odd.title = "\xFF\xFE broken UTF-8";
  records.push_back(odd);

  std::vector<std::string> lines;
  for (const ArticleRecord& record : records) {
    std::string line = recordLine(record);
    lines.push_back(line.substr(0, line.size() - 1));
    EXPECT_TRUE(isWrittenForm(lines.back())) << lines.back();
    if (record.title.find('\xFF') == std::string::npos) expectSame(parseRecordLine(lines.back()), record);
  }
  // Written by other tools: other member order, spaces, escapes in the key.
  lines.push_back(
      R"( { "saved":"s", "video":null, "clips":[ ], "page":"p", "title":"t", "date":"2021-03-06",)"
      R"( "link":"l", "key":"k\u0031" } )");
  lines.push_back(
      R"({"key":"k","link":"l","date":"2021-03-06","title":"t","page":"p","clips":[],"video":null,)"
      R"("saved":"s","more":1})");
  // One extra member is enough to leave the written form.
  EXPECT_FALSE(isWrittenForm(lines.back()));
  // The shape of the written form around strings that the JSON reader
  // refuses (a lone surrogate, escaped or as bytes; beyond U+10FFFF; an
  // overlong form) or reads otherwise than they stand (an escaped date).
  for (const char* text : {"\\ud800", "\\udc00x", "\\uDBFF\\u0041", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                           "\xF0\x80\x80\x80", "\xE0\x80\xAF", "\xC1\xBF", "\\ud83d\\ude00", "\\uD83D\\uDE00",
                           "\xF4\x8F\xBF\xBF\xEF\xBF\xBF\xED\x9F\xBF\x7F", "\\u0000\\u001f"}) {
    // Each text goes in as the title of an otherwise good line, in the written form's member
    // order.
    lines.push_back(std::string(R"({"key":"k","link":"l","date":"2021-03-06","title":")") + text +
                    R"(","page":"p","clips":[],"video":null,"saved":"s"})");
  }
  // An escaped first digit: the quick path must unescape the date before turning it into a number,
  // giving 20210306.
  lines.push_back(
      R"({"key":"k","link":"l","date":"\u0032021-03-06","title":"t","page":"p","clips":[],"video":null,)"
      R"("saved":"s"})");

  // A fixed seed makes every run produce the same broken copies.
  std::mt19937 random(17);
  size_t checked = 0, accepted = 0;
  for (const std::string& original : lines) {
    std::vector<std::string> variants = {original};
    for (int i = 0; i < 400; ++i) {
      std::string broken = original;
      // at may equal the size, so an insert can add a byte at the end while an erase or overwrite
      // there does nothing.
      size_t at = random() % (broken.size() + 1);
      const char bytes[] = {'"', '\\', ',', ':', '{', '}', '[', ']', 'u', '\x01', '\xC3', 'n', ' '};
      switch (random() % 3) {
        case 0:
          if (at < broken.size()) broken.erase(at, 1);
          break;
        case 1:
          broken.insert(at, 1, bytes[random() % sizeof bytes]);
          break;
        default:
          if (at < broken.size()) broken[at] = bytes[random() % sizeof bytes];
      }
      variants.push_back(broken);
    }
    for (const std::string& line : variants) {
      std::string reason;
      std::optional<LineSummary> quick = checkRecordLine(line, reason);
      std::optional<ArticleRecord> full;
      try {
        full = parseRecordLine(line);
      } catch (const std::invalid_argument&) {
      }
      std::optional<ArticleRecord> expected = asJson(line);
      ++checked;
      // ASSERT stops at the first disagreement, printing the line and the quick check's reason.
      ASSERT_EQ(quick.has_value(), expected.has_value()) << line << "\n" << reason;
      ASSERT_EQ(full.has_value(), expected.has_value()) << line;
      if (!quick) continue;
      ++accepted;
      // The full parse and the document reading must agree member by member on every accepted
      // line.
      expectSame(*full, *expected);
      EXPECT_EQ(quick->key, expected->key) << line;
      EXPECT_EQ(quick->date, dateNumberOf(expected->date)) << line;
    }
  }
  // The originals, and the broken copies that still hold a record (a lost
  // space, a changed letter), are accepted; most are not.
  EXPECT_GE(accepted, lines.size());
  EXPECT_LT(accepted, checked / 2);
}

TEST(RecordLineTest, TimestampsAreUtcRfc3339) {
  EXPECT_EQ(utcTimestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utcTimestamp(1614963600), "2021-03-05T17:00:00Z");
  // A leap day in a century year divisible by 400, one second before midnight.
  EXPECT_EQ(utcTimestamp(951868799), "2000-02-29T23:59:59Z");
}

}  // namespace
}  // namespace wxsave
