#include "archive/album_memory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "testing/work_dir.h"

namespace wxsave {
namespace {

using testing::WorkDir;

void writeBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string readBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    memory.remember(
        {"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=3", "\"三\"\n", "2026-08-02T09:30:00Z"});
    memory.remember(
        {"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=3", "bad \xFF", "2026-08-09T09:30:00Z"});
    EXPECT_EQ(memory.albums().size(), 1u);
  }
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

TEST(AlbumMemoryTest, CutsATornLastLineOffWithOneLine) {
  WorkDir dir;
  writeBytes("m.albums", kA + "\n" + kB.substr(0, 30));
  std::ostringstream warnings;
  AlbumMemory memory("m.albums", warnings);
  EXPECT_EQ(memory.albums().size(), 1u);
  EXPECT_EQ(warnings.str(), "wxsave: m.albums: its torn last line was cut off\n");
  EXPECT_EQ(readBytes("m.albums"), kA + "\n");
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
        Case{R"({"album":"https://x/","title":3})", "a \"title\" that is no string"}}) {
    WorkDir dir;
    writeBytes("m.albums", kA + "\n" + bad.line + "\n");
    std::ostringstream warnings;
    try {
      AlbumMemory memory("m.albums", warnings);
      ADD_FAILURE() << bad.line << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "m.albums, line 2: " + bad.reason) << bad.line;
    }
    EXPECT_EQ(readBytes("m.albums"), kA + "\n" + bad.line + "\n");
  }
}

TEST(AlbumMemoryTest, IsLockedWhileOpen) {
  WorkDir dir;
  std::ostringstream warnings;
  AlbumMemory memory("m.albums", warnings);
  EXPECT_THROW(AlbumMemory("m.albums", warnings), std::runtime_error);
}

}  // namespace
}  // namespace wxsave
