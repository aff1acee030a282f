/*
 * Tests the front matter writer by reading its output back the way note apps would, through PyYAML
 * in a python3 child process; that check is skipped on Windows or where python3 or its yaml module
 * is missing. Further tests pin the exact text when the optional members are absent. They also
 * check the local timestamps that localIsoTime gives under several TZ settings, and scriptString's
 * decoding of escapes and character references.
 */
#include "markdown/front_matter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "testing/work_dir.h"

namespace wxsave {
namespace {

// Each front matter as a YAML reader (PyYAML) takes it back, as JSON, in
// one run of python3; nothing where python3 or its yaml module is missing.
std::optional<nlohmann::json> readBack(const std::vector<std::string>& matters) {
#ifdef _WIN32
  (void)matters;
  // On Windows there is no read-back, so the test that needs it skips.
  return std::nullopt;
#else
  testing::WorkDir dir;
  for (size_t i = 0; i < matters.size(); ++i)
    std::ofstream(dir.path() / (std::to_string(i) + ".md"), std::ios::binary) << matters[i] << "\n# Body\n";
  // As note apps read it: the block between the first two "---" lines.
  std::string command =
      "python3 -c 'import json, sys, yaml\n"
      "out = []\n"
      "for i in range(" +
      std::to_string(matters.size()) +
      "):\n"
      "  text = open(str(i) + \".md\", encoding=\"utf-8\").read()\n"
      "  assert text.startswith(\"---\\n\")\n"
      "  out.append(yaml.safe_load(text[4:text.index(\"\\n---\\n\", 3) + 1]))\n"
      "print(json.dumps(out, default=lambda v: v.isoformat()))' 2>&1";
  // The script slices from after the opening "---\n" through the newline before the closing line,
  // and json.dumps writes any datetime that PyYAML made as its isoformat string. stderr is merged
  // in so the error text can be checked below.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // A missing module or command means skipping. Any other failure is recorded, and an empty array
  // is returned so the caller's size check fails too.
  if (pclose(pipe) != 0) {
    if (out.find("No module named") != std::string::npos || out.find("not found") != std::string::npos)
      return std::nullopt;
    ADD_FAILURE() << "YAML refused: " << out;
    return nlohmann::json::array();
  }
  return nlohmann::json::parse(out);
#endif
}

TEST(FrontMatterTest, HostileTitlesReadBackAsWritten) {
  // Probes for python3 and yaml first, with a trivial front matter.
  if (!readBack({"---\na: \"b\"\n---\n"})) GTEST_SKIP() << "python3 with yaml is not installed";
  // Each title is paired with what the reader must give back: the same text, except that each
  // invalid byte becomes U+FFFD.
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"a: b", "a: b"},
      {"# not a comment", "# not a comment"},
      {"\"quoted\" and 'single'", "\"quoted\" and 'single'"},
      {"*alias", "*alias"},
      {"&anchor !tag %directive @at `tick` |pipe >fold", "&anchor !tag %directive @at `tick` |pipe >fold"},
      {"- dash", "- dash"},
      {"[flow] {map}, comma", "[flow] {map}, comma"},
      {"yes", "yes"},
      {"null", "null"},
      {"0x1F", "0x1F"},
      {"2021-03-06", "2021-03-06"},
      {"---", "---"},
      {"...", "..."},
      {"", ""},
      {"  spaces around  ", "  spaces around  "},
      {"line\nbreak\r\nand\ttab", "line\nbreak\r\nand\ttab"},
      {"back\\slash \\n", "back\\slash \\n"},
      {"\x01\x1b[31m\x7f", "\x01\x1b[31m\x7f"},
      {"C1 \xC2\x85 \xC2\x9F, separators \xE2\x80\xA8\xE2\x80\xA9, BOM \xEF\xBB\xBF",
       "C1 \xC2\x85 \xC2\x9F, separators \xE2\x80\xA8\xE2\x80\xA9, BOM \xEF\xBB\xBF"},
      {"bad \xFF\xC0\x80 bytes \xED\xA0\x80",
       "bad \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD bytes \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"粗体：正文 # 标题", "粗体：正文 # 标题"},
      {"emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80"},
  };
  std::vector<std::string> matters;
  for (const auto& [title, expected] : titles) {
    FrontMatter matter;
    matter.title = title;
    // The title also goes into account, description and a clip name, so each quoted member is
    // tested with it.
    matter.account = title;
    matter.author = "作者: 甲";
    matter.published = "2022-07-31T21:34:31+08:00";
    matter.source = "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1#rd";
    // created uses the "Z" form; PyYAML reads it as a timestamp, and isoformat writes it back as
    // "+00:00", as checked below.
    matter.created = "2026-12-17T12:00:00Z";
    matter.description = title + "!";
    matter.clips = {"2022-07-31___" + title + "___1.mp3"};
    matter.video = "2022-07-31___V.mp4";
    matters.push_back(frontMatter(matter));
  }
  std::optional<nlohmann::json> back = readBack(matters);
  ASSERT_TRUE(back && back->size() == titles.size());
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string& expected = titles[i].second;
    const nlohmann::json& read = (*back)[i];
    ASSERT_TRUE(read.is_object()) << matters[i];
    EXPECT_EQ(read["title"], expected) << matters[i];
    EXPECT_EQ(read["account"], expected) << matters[i];
    EXPECT_EQ(read["description"], expected + "!") << matters[i];
    EXPECT_EQ(read["clips"][0], "2022-07-31___" + expected + "___1.mp3") << matters[i];
    // The author holds ": " and must still come back as one string.
    EXPECT_EQ(read["author"], "作者: 甲");
    EXPECT_EQ(read["published"], "2022-07-31T21:34:31+08:00");
    EXPECT_EQ(read["created"], "2026-12-17T12:00:00+00:00");
    EXPECT_EQ(read["source"], "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1#rd");
    EXPECT_EQ(read["video"], "2022-07-31___V.mp4");
  }
}

TEST(FrontMatterTest, OptionalMembersOnlyWhenThereAreAny) {
  FrontMatter matter;
  matter.title = "T";
  matter.account = "A";
  matter.published = "2022-07-31T21:34:31+08:00";
  matter.source = "https://mp.weixin.qq.com/s?a";
  matter.created = "2026-12-17T12:00:00Z";
  // Absent optional members produce no lines, and the two times stay unquoted.
  EXPECT_EQ(frontMatter(matter),
            "---\ntitle: \"T\"\naccount: \"A\"\npublished: 2022-07-31T21:34:31+08:00\n"
            "source: \"https://mp.weixin.qq.com/s?a\"\ncreated: 2026-12-17T12:00:00Z\n---\n");
}

TEST(FrontMatterTest, PublishedInTheLocalZoneWithItsOffset) {
  // TZ is saved here so it can be restored after the cases.
  const char* saved = std::getenv("TZ");
  std::string previous = saved ? saved : "";
  // Windows' C runtime reads TZ in the short form alone ("CST-8").
  const std::vector<std::tuple<const char*, int64_t, std::string, bool>> cases = {
      {"CST-8", 1659274471, "2022-07-31T21:34:31+08:00", true},
      {"UTC0", 1659274471, "2022-07-31T13:34:31+00:00", true},
      {"EST5EDT,M3.2.0,M11.1.0", 1659274471, "2022-07-31T09:34:31-04:00", false},
      {"EST5EDT,M3.2.0,M11.1.0", 1641038400, "2022-01-01T07:00:00-05:00", false},
      {"<+0545>-5:45", 0, "1970-01-01T05:45:00+05:45", false},
      // Before 1901 the zone database gives Shanghai its local mean time,
      // +08:05:43: the offset kept to the whole minute, the clock with it,
      // the same instant.
      {"Asia/Shanghai", -2208988800, "1900-01-01T08:05:00+08:05", false},
      {"Asia/Shanghai", -62135596800, "0001-01-01T08:05:00+08:05", false},
      {"<-0030>0:30", -2208988800, "1899-12-31T23:30:00-00:30", false},
      // Years that no four digits hold, and year 0, which RFC 3339 writes
      // but Python's YAML reader refuses (the whole front matter with it).
      {"UTC0", -62135596801, "", true},
      {"UTC0", -62167219200, "", true},
      {"UTC0", 253402300800, "", true},
      {"UTC0", 253402300799, "9999-12-31T23:59:59+00:00", false},
  };
  // Each case sets TZ, and tzset makes the C library read it; an expected empty string means
  // localIsoTime gives nothing. −62135596801 is one second before year 1 in UTC, −62167219200 is
  // the start of year 0, and 253402300800 is the first second of year 10000.
  for (const auto& [zone, seconds, expected, short_form] : cases) {
#ifdef _WIN32
    // Windows runs only the short-form zones.
    if (!short_form) continue;
#else
    (void)short_form;
#endif
#ifdef _WIN32
    _putenv_s("TZ", zone);
    _tzset();
#else
    setenv("TZ", zone, 1);
    tzset();
#endif
    EXPECT_EQ(localIsoTime(seconds).value_or(""), expected) << zone;
  }
#ifdef _WIN32
  _putenv_s("TZ", previous.c_str());
  _tzset();
#else
  // TZ is put back as it was, or unset if it was unset, so later tests see the original zone.
  if (saved)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
#endif
}

TEST(FrontMatterTest, ScriptStringsDecoded) {
  const std::string page =
      "var nickname = \"掌上\\x26amp;绥德\";\n"
      "var msg_desc = htmlDecode(\"a &quot;b&quot; \\u4e2d &amp;lt;\");\n"
      "var author_id = \"\";\n"
      "var author = 'O\\'Brien';\n"
      "var unclosed = \"x\n";
  // \x26 decodes to '&', making "&amp;", which reference decoding then turns into '&'.
  EXPECT_EQ(scriptString(page, "nickname").value_or("?"), "掌上&绥德");
  // "&amp;lt;" loses only one level of references, leaving "&lt;".
  EXPECT_EQ(scriptString(page, "msg_desc").value_or("?"), "a \"b\" 中 &lt;");
  // The first "var author" match is author_id, which is skipped; in the single-quoted value, \'
  // becomes a quote.
  EXPECT_EQ(scriptString(page, "author").value_or("?"), "O'Brien");
  // A line feed comes before any closing quote, so there is no value.
  EXPECT_FALSE(scriptString(page, "unclosed"));
  EXPECT_FALSE(scriptString(page, "missing"));
}

}  // namespace
}  // namespace wxsave
