/*
 * Checks AlbumMemory against files written byte for byte: how repeated links merge into one album
 * at its first place, what remember appends and a reopening reads back, how a torn last line is
 * cut with one warning, which lines are refused with their line number, and that a second opening
 * of a held file throws. Each test works inside its own WorkDir and names the file m.albums.
 */
#include "archive/album_memory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "archive/article_key.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

using testing::WorkDir;

// Binary mode keeps the bytes exact, so "\r\n" and the UTF-8 titles reach the file unaltered.
void writeBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// Reads the whole file back unaltered, to compare what remember appended with the exact expected
// text.
std::string readBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// kA and kA2 share album_id=1, kA2 with a newer title and listing; kB is a second album.
const std::string kA =
    R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=1","title":"一","listed":"2026-08-01T00:00:00Z"})";
const std::string kB =
    R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=2","title":"二","listed":"2026-08-01T00:00:01Z"})";
const std::string kA2 =
    R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=1","title":"一新","listed":"2026-08-08T00:00:00Z"})";

TEST(AlbumMemoryTest, IsTheRecordsNameWithAlbumsAdded) {
  EXPECT_EQ(AlbumMemory::pathFor("dir/saved.jsonl"), "dir/saved.jsonl.albums");
}

TEST(AlbumMemoryTest, KeepsEachAlbumInTheOrderFirstRememberedWithItsLatestLine) {
  WorkDir dir;
  // Lines kA, kB ended by "\r\n", a blank line, then kA2: the blank line is skipped, and kA2
  // replaces kA's fields yet keeps place 0, so two albums result.
  writeBytes("m.albums", kA + "\n" + kB + "\r\n\n" + kA2 + "\n");
  std::ostringstream warnings;
  AlbumMemory memory("m.albums", warnings);
  ASSERT_EQ(memory.albums().size(), 2u);
  EXPECT_EQ(memory.albums()[0].title, "一新");
  EXPECT_EQ(memory.albums()[0].listed, "2026-08-08T00:00:00Z");
  EXPECT_EQ(memory.albums()[1].title, "二");
  EXPECT_EQ(warnings.str(), "");
}

TEST(AlbumMemoryTest, AppendsALineThatTheNextOpeningReads) {
  WorkDir dir;
  {
    std::ostringstream warnings;
    AlbumMemory memory("m.albums", warnings);
    // The quote and line feed in this title must come back escaped inside one JSON line.
    memory.remember({"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=3", "\"三\"\n",
                     "2026-08-02T09:30:00Z", std::nullopt});
    memory.remember({"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=3", "bad \xFF",
                     "2026-08-09T09:30:00Z", std::nullopt});
    EXPECT_EQ(memory.albums().size(), 1u);
  }
  // nlohmann::json keeps object keys sorted, so each line reads album, listed, title, whatever
  // order remember built them in.
  EXPECT_EQ(
      readBytes("m.albums"),
      R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=3","listed":"2026-08-02T09:30:00Z","title":"\"三\"\n"})"
      "\n"
      R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=3","listed":"2026-08-09T09:30:00Z","title":"bad �"})"
      "\n");
  std::ostringstream warnings;
  AlbumMemory again("m.albums", warnings);
  ASSERT_EQ(again.albums().size(), 1u);
  EXPECT_EQ(again.albums()[0].listed, "2026-08-09T09:30:00Z");
}

// A line of the form builds before the articles wrote, or for an album
// found but not walked, says nothing of them: those known stay.
TEST(AlbumMemoryTest, KeepsTheArticlesOfTheLatestLineThatNamesThem) {
  WorkDir dir;
  const std::string a_listed =
      R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=1","articles":["k1","k2"],"title":"一"})";
  const std::string a_relisted =
      R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=1","articles":["k3"],"title":"一"})";
  const std::string b_empty =
      R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=2","articles":[]})";
  // Reading order: kA, kB, a_listed (k1, k2), kA2 without articles, b_empty. Album 1 keeps k1 and
  // k2 under kA2's title. Album 2 takes b_empty whole, so its title is "" and its articles an
  // empty list rather than nothing.
  writeBytes("m.albums", kA + "\n" + kB + "\n" + a_listed + "\n" + kA2 + "\n" + b_empty + "\n");
  std::ostringstream warnings;
  {
    AlbumMemory memory("m.albums", warnings);
    ASSERT_EQ(memory.albums().size(), 2u);
    EXPECT_EQ(memory.albums()[0].title, "一新");
    EXPECT_EQ(memory.albums()[0].articles, (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(memory.albums()[1].title, "");
    EXPECT_EQ(memory.albums()[1].articles, std::vector<std::string>{});
    // Reading alone appends nothing, so added stays false.
    EXPECT_FALSE(memory.added());
  }
  // This time a_relisted names k3 after a_listed, and B's only line, kB, names no articles.
  writeBytes("m.albums", kA + "\n" + kB + "\n" + a_listed + "\n" + a_relisted + "\n");
  AlbumMemory memory("m.albums", warnings);
  EXPECT_EQ(memory.albums()[0].articles, std::vector<std::string>{"k3"});
  EXPECT_FALSE(memory.albums()[1].articles) << "no line of B named its articles";
  ASSERT_NE(memory.find("https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=2"), nullptr);
  EXPECT_EQ(memory.find("https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=2")->title, "二");
  // album_id=9 was never remembered, so find gives null.
  EXPECT_EQ(memory.find("https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=9"), nullptr);
  EXPECT_EQ(warnings.str(), "");
}

TEST(AlbumMemoryTest, AppendsTheArticlesOfAListAndTheNextOpeningReadsThem) {
  WorkDir dir;
  const std::string link = "https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=3";
  {
    std::ostringstream warnings;
    AlbumMemory memory("m.albums", warnings);
    memory.remember({link, "三", "2026-08-02T09:30:00Z",
                     std::vector<std::string>{"__biz=B&mid=1&idx=1", "__biz=B&mid=2&idx=1"}});
    // Listed again without articles: its line omits the field, and the reopening below keeps the
    // first line's two keys with this line's listing.
    memory.remember({link, "三", "2026-08-09T09:30:00Z", std::nullopt});
    EXPECT_TRUE(memory.added());
  }
  EXPECT_EQ(
      readBytes("m.albums"),
      R"({"album":")" + link +
          R"(","articles":["__biz=B&mid=1&idx=1","__biz=B&mid=2&idx=1"],"listed":"2026-08-02T09:30:00Z","title":"三"})"
          "\n"
          R"({"album":")" +
          link +
          R"(","listed":"2026-08-09T09:30:00Z","title":"三"})"
          "\n");
  std::ostringstream warnings;
  AlbumMemory again("m.albums", warnings);
  ASSERT_EQ(again.albums().size(), 1u);
  EXPECT_EQ(again.albums()[0].listed, "2026-08-09T09:30:00Z");
  EXPECT_EQ(again.albums()[0].articles,
            (std::vector<std::string>{"__biz=B&mid=1&idx=1", "__biz=B&mid=2&idx=1"}));
}

// The keys a walk makes of an album's links: percent-decoded values may
// hold a space, a line feed or bytes that are no UTF-8, as the record's
// keys do, and the next opening reads them back rather than refusing the file.
TEST(AlbumMemoryTest, ReadsBackEveryKeyItWrote) {
  WorkDir dir;
  const std::string link = "https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=3";
  std::vector<std::string> keys;
  // articleKey percent-decodes these values into a space, a line feed, a tab and a 0x7F byte; a
  // link holding such characters is refused, but a key needs only to be non-empty.
  for (const char* item : {"https://mp.weixin.qq.com/s?__biz=B&mid=1%20&idx=1",
                           "https://mp.weixin.qq.com/s?__biz=B&mid=2%0A&idx=1",
                           "https://mp.weixin.qq.com/s?__biz=B%09&mid=3&idx=%7F"})
    keys.push_back(articleKey(item));
  ASSERT_EQ(keys[0], "__biz=B&mid=1 &idx=1");
  {
    std::ostringstream warnings;
    AlbumMemory memory("m.albums", warnings);
    memory.remember({link, "三", "2026-08-02T09:30:00Z", keys});
  }
  std::ostringstream warnings;
  AlbumMemory again("m.albums", warnings);
  ASSERT_EQ(again.albums().size(), 1u);
  EXPECT_EQ(again.albums()[0].articles, keys);
}

// Only this program's lines: markup and script links in a title or a
// link are text the index escapes, as any title of a page.
TEST(AlbumMemoryTest, ReadsAnyTextOfAnAlbumLineAsItIs) {
  WorkDir dir;
  const std::string hostile =
      R"x({"album":"javascript:alert(1)","title":"<script>alert(2)</script>\u202e","articles":["<b>k</b>"]})x";
  // A title of 1 MiB (1 << 20 bytes) is read whole, with no length limit.
  std::string huge_title(1 << 20, 'x');
  writeBytes("m.albums", hostile + "\n" + R"({"album":"https://x/","title":")" + huge_title + "\"}\n");
  std::ostringstream warnings;
  AlbumMemory memory("m.albums", warnings);
  ASSERT_EQ(memory.albums().size(), 2u);
  EXPECT_EQ(memory.albums()[0].link, "javascript:alert(1)");
  EXPECT_EQ(memory.albums()[0].title, "<script>alert(2)</script>\xE2\x80\xAE");
  EXPECT_EQ(memory.albums()[0].articles, std::vector<std::string>{"<b>k</b>"});
  EXPECT_EQ(memory.albums()[1].title.size(), huge_title.size());
}

TEST(AlbumMemoryTest, CutsATornLastLineOffWithOneLine) {
  WorkDir dir;
  // The last line torn inside its list of articles: the list before stands.
  const std::string listed =
      R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=1","articles":["k1"]})";
  const std::string relisted =
      R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=1","articles":["k1","k2"]})";
  const std::string before = kA + "\n" + listed + "\n";
  // Two tears: kB cut after 30 characters, and relisted short of its last 8, inside its article
  // list. Either way the torn line is dropped from memory and from the file, so only kA's album
  // with k1 stands.
  for (const std::string& torn : {kB.substr(0, 30), relisted.substr(0, relisted.size() - 8)}) {
    writeBytes("m.albums", before + torn);
    std::ostringstream warnings;
    AlbumMemory memory("m.albums", warnings);
    EXPECT_EQ(memory.albums().size(), 1u);
    EXPECT_EQ(memory.albums()[0].articles, std::vector<std::string>{"k1"});
    EXPECT_EQ(warnings.str(), "wxsave: m.albums: its torn last line was cut off\n");
    EXPECT_EQ(readBytes("m.albums"), before);
  }
}

TEST(AlbumMemoryTest, RefusesALineThatIsNoAlbumsAndLeavesTheFileAsItWas) {
  struct Case {
    std::string line;
    std::string reason;
  };
  for (const Case& bad :
       {Case{"[1]", "not a JSON object"}, Case{"{\"album\"", "not a JSON object"},
        Case{R"({"key":"__biz=B&mid=1&idx=1"})", "no \"album\""}, Case{R"({"album":""})", "no \"album\""},
        Case{R"({"album":"https://x/ y"})", "an \"album\" with a space or control character"},
        Case{R"({"album":"https://x/","title":3})", "a \"title\" that is no string"},
        Case{R"({"album":"https://x/","articles":"k1"})", "an \"articles\" that is no list"},
        Case{R"({"album":"https://x/","articles":{"k1":1}})", "an \"articles\" that is no list"},
        Case{R"({"album":"https://x/","articles":["k1",2]})",
             "an \"articles\" with other than an article's key"},
        Case{R"({"album":"https://x/","articles":[""]})",
             "an \"articles\" with other than an article's key"}}) {
    WorkDir dir;
    writeBytes("m.albums", kA + "\n" + bad.line + "\n");
    std::ostringstream warnings;
    try {
      AlbumMemory memory("m.albums", warnings);
      ADD_FAILURE() << bad.line << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "m.albums, line 2: " + bad.reason) << bad.line;
    }
    // Refusing a line writes nothing: the file still holds both lines byte for byte.
    EXPECT_EQ(readBytes("m.albums"), kA + "\n" + bad.line + "\n");
  }
}

TEST(AlbumMemoryTest, IsLockedWhileOpen) {
  WorkDir dir;
  std::ostringstream warnings;
  AlbumMemory memory("m.albums", warnings);
  // A second opening of the same file while the first holds its lock throws.
  EXPECT_THROW(AlbumMemory("m.albums", warnings), std::runtime_error);
}

}  // namespace
}  // namespace wxsave
