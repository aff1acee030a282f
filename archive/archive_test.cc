#include "archive/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "archive/album_memory.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

using testing::WorkDir;

std::string line(const std::string& key, const std::string& date = "2021-03-06",
                 const std::string& page = "p.html") {
  return recordLine(ArticleRecord{key,
                                  "https://mp.weixin.qq.com/s?" + key,
                                  date,
                                  "Title " + key,
                                  page,
                                  {},
                                  std::nullopt,
                                  "2026-12-16T20:11:11Z"});
}

// `line` with `text` as it stands (no escaping) for its title.
std::string withTitle(std::string line, const std::string& text) {
  size_t start = line.find(R"("title":")") + 9;
  return line.replace(start, line.find('"', start) - start, text);
}

void writeBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

ArticleRecord saved(const std::string& key, const std::string& date) {
  return ArticleRecord{key,
                       "https://mp.weixin.qq.com/s?" + key,
                       date,
                       "T" + key,
                       date + "_T" + key + ".html",
                       {date + "___T" + key + "___1.mp3"},
                       date + "___V" + key + ".mp4",
                       "2026-12-16T20:11:11Z"};
}

TEST(ArchiveTest, AMissingOrEmptyRecordHoldsNothingAndIsCreated) {
  WorkDir dir;
  for (const char* name : {"missing.jsonl", "empty.jsonl"}) {
    if (std::string(name) == "empty.jsonl") writeBytes(name, "");
    std::ostringstream warnings;
    Archive archive(name, warnings);
    EXPECT_FALSE(archive.find("k")) << name;
    EXPECT_FALSE(archive.added()) << name;
    EXPECT_EQ(warnings.str(), "") << name;
    EXPECT_EQ(testing::readFile(dir.path() / name), "") << name;
  }
}

// An editor that saves the record writes a new file and renames it over
// the old one; a user may move or delete it. Lines appended to the file
// held would reach no one.
TEST(ArchiveTest, ARecordWhoseNameNamesAnotherFileIsAppendedToNoMore) {
  WorkDir dir;
  // Windows refuses to rename a file over one held open, and a file deleted
  // while held open keeps its name until closed: there it can only be moved.
#ifdef _WIN32
  const char* changes[] = {"moved"};
#else
  const char* changes[] = {"saved over", "moved", "deleted"};
#endif
  for (const char* change : changes) {
    std::filesystem::remove("saved.jsonl");
    std::ostringstream warnings;
    Archive archive("saved.jsonl", warnings);
    archive.add(saved("k1", "2021-03-06"));
    EXPECT_NO_THROW(archive.checkNamed()) << change;
    std::string old = testing::readFile(dir.path() / "saved.jsonl");
    if (std::string(change) == "saved over") {
      writeBytes("saved.jsonl.new", old);
      std::filesystem::rename("saved.jsonl.new", "saved.jsonl");
    } else if (std::string(change) == "moved") {
      std::filesystem::rename("saved.jsonl", "elsewhere.jsonl");
    } else {
      std::filesystem::remove("saved.jsonl");
    }
    EXPECT_THROW(archive.checkNamed(), RecordReplaced) << change;
    EXPECT_THROW(archive.add(saved("k2", "2021-03-07")), RecordReplaced) << change;
    if (std::string(change) == "saved over") {
      EXPECT_EQ(testing::readFile(dir.path() / "saved.jsonl"), old);
    }
    if (std::string(change) == "moved") {
      EXPECT_EQ(testing::readFile(dir.path() / "elsewhere.jsonl"), old);
    }
    EXPECT_FALSE(archive.find("k2")) << change;
  }
}

// Windows makes symbolic links for privileged users only.
#ifndef _WIN32
TEST(ArchiveTest, ARecordNamedByALinkToAFileNotMadeYetCreatesThatFile) {
  WorkDir dir;
  std::filesystem::create_directory("disk");
  std::filesystem::create_symlink("disk/saved.jsonl", "saved.jsonl");
  std::ostringstream warnings;
  Archive archive("saved.jsonl", warnings);
  EXPECT_FALSE(archive.find("k"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "disk" / "saved.jsonl"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "saved.jsonl"));
}
#endif

TEST(ArchiveTest, ATornLastLineIsCutOffWithOneWarning) {
  WorkDir dir;
  std::string whole = line("a") + line("b");
  std::string torn = line("c");
  writeBytes("saved.jsonl", whole + torn.substr(0, torn.size() / 2));
  {
    std::ostringstream warnings;
    Archive archive("saved.jsonl", warnings);
    EXPECT_EQ(warnings.str(),
              "wxsave: saved.jsonl: its last line was cut short, by a run that ended while writing it; "
              "removed it\n");
    EXPECT_TRUE(archive.find("a"));
    EXPECT_TRUE(archive.find("b"));
    EXPECT_FALSE(archive.find("c"));
    EXPECT_EQ(testing::readFile(dir.path() / "saved.jsonl"), whole);
    archive.add(saved("c", "2021-03-07"));
  }
  // The next line starts on a line of its own: the record reads whole again.
  std::ostringstream warnings;
  Archive archive("saved.jsonl", warnings);
  EXPECT_EQ(warnings.str(), "");
  ASSERT_TRUE(archive.find("c"));
  EXPECT_EQ(archive.find("c")->page, "2021-03-07_Tc.html");
}

// A run that ended while writing a line leaves a start of it: that, and only
// that, is cut off. Anything else at the end without a line end is no line
// of a record, and the file is left as it is.
TEST(ArchiveTest, ALastLineWithoutItsEndIsCutOffOnlyWhenItIsTheStartOfARecordLine) {
  WorkDir dir;
  ArticleRecord record = saved("c", "2021-03-07");
  record.title = "春 \"quoted\" \\ tab\t";
  std::string whole = line("a");
  std::string written = recordLine(record);
  for (size_t cut = 1; cut < written.size(); ++cut) {
    writeBytes("saved.jsonl", whole + written.substr(0, cut));
    std::ostringstream warnings;
    try {
      Archive archive("saved.jsonl", warnings);
      EXPECT_NE(warnings.str(), "") << cut;
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << "cut at " << cut << ": " << e.what();
    }
    ASSERT_EQ(testing::readFile(dir.path() / "saved.jsonl"), whole) << cut;
  }

  struct Case {
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> foreign = {
      {R"({"settings":{"theme":"dark"}})", "data.json, line 1: "},
      {"hello", "data.json, line 1: "},
      {"[1,2", "data.json, line 1: "},
      {R"({"title":"T","key":"k")", "data.json, line 1: "},  // no line of this program's
      {R"({"key":"a"})", "data.json, line 1: "},             // whole, and no record
      {R"({"key":"a"}})", "data.json, line 1: "},            // no JSON up to its end
      {"{\"key\":\"a\x01"
       "b",
       "data.json, line 1: "},  // a control character: no JSON
      {line("a") + R"({"settings":1})", "data.json, line 2: "},
  };
  for (const Case& c : foreign) {
    writeBytes("data.json", c.bytes);
    std::ostringstream warnings;
    try {
      Archive archive("data.json", warnings);
      ADD_FAILURE() << "no error for " << c.bytes;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error) << e.what();
    }
    EXPECT_EQ(warnings.str(), "") << c.bytes;
    EXPECT_EQ(testing::readFile(dir.path() / "data.json"), c.bytes);
  }
}

TEST(ArchiveTest, AMalformedLineIsAnErrorNamingTheFileAndLineAndChangesNothing) {
  WorkDir dir;
  struct Case {
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {line("a") + "{\"key\":\"b\"\n" + line("c"), "saved.jsonl, line 2: not JSON"},
      {line("a") + "\n" + "[1,2]\n" + line("c"), "saved.jsonl, line 3: not a JSON object"},
      {line("a") + line("b") + "{}\n", "saved.jsonl, line 3: no \"key\""},
      // In the form wxsave writes but for a title that is no JSON text: a
      // lone surrogate.
      {line("a") + withTitle(line("b"), "\\ud800") + line("c"), "saved.jsonl, line 2: not JSON"},
  };
  for (const Case& c : cases) {
    writeBytes("saved.jsonl", c.bytes);
    std::ostringstream warnings;
    try {
      Archive archive("saved.jsonl", warnings);
      ADD_FAILURE() << "no error for " << c.bytes;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error) << e.what();
    }
    EXPECT_EQ(testing::readFile(dir.path() / "saved.jsonl"), c.bytes);
  }
}

TEST(ArchiveTest, ARecordWithWindowsLineEndsReads) {
  WorkDir dir;
  std::string a = line("a"), b = line("b");
  std::string crlf = a.substr(0, a.size() - 1) + "\r\n" + b.substr(0, b.size() - 1) + "\r\n";
  writeBytes("saved.jsonl", crlf);
  {
    std::ostringstream warnings;
    Archive archive("saved.jsonl", warnings);
    EXPECT_EQ(warnings.str(), "");
    ASSERT_TRUE(archive.find("b"));
    EXPECT_EQ(archive.find("b")->saved, "2026-12-16T20:11:11Z");
    archive.add(saved("c", "2021-03-07"));
  }
  // Appended lines end in a line feed alone, on every system.
  std::string after = testing::readFile(dir.path() / "saved.jsonl");
  EXPECT_EQ(after.substr(0, crlf.size()), crlf);
  EXPECT_EQ(after.substr(crlf.size()), recordLine(saved("c", "2021-03-07")));
}

TEST(ArchiveTest, ASecondOpeningOfTheRecordIsRefusedWhileTheFirstHoldsIt) {
  WorkDir dir;
  std::ostringstream warnings;
  {
    Archive first("saved.jsonl", warnings);
    try {
      Archive second("saved.jsonl", warnings);
      ADD_FAILURE() << "the record was opened twice";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "saved.jsonl is in use by another wxsave");
    }
  }
  Archive again("saved.jsonl", warnings);  // released with the first
  EXPECT_FALSE(again.find("k"));
}

TEST(ArchiveTest, ARecordThatCantBeOpenedIsAnErrorNamingIt) {
  WorkDir dir;
  std::filesystem::create_directory("folder.jsonl");
  std::ostringstream warnings;
  try {
    Archive archive("folder.jsonl", warnings);
    ADD_FAILURE() << "a folder was opened as the record";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot open folder.jsonl: ", 0), 0u) << e.what();
  }
}

// Only a regular file is a record, reached by a link too: a device, a pipe
// or a folder is refused before anything is read or written.
TEST(ArchiveTest, TheRecordIsARegularFileOrIsRefusedAndLeftAsItIs) {
  WorkDir dir;
  writeBytes("real.jsonl", line("a"));
  std::filesystem::create_directory("folder.jsonl");
  struct Case {
    std::string name;
    bool opens;
  };
  std::vector<Case> cases = {
      {"real.jsonl", true}, {"folder.jsonl", false},
#ifdef _WIN32
      {"NUL", false},       {"nul.jsonl", false},    {"CON", false}, {"account/../NUL", false},
#else
      {"/dev/null", false}, {"fifo.jsonl", false},   {"null.jsonl", false},  // a link to /dev/null
      {"link.jsonl", true},                                                  // a link to real.jsonl
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(mkfifo("fifo.jsonl", 0600), 0);
  std::filesystem::create_symlink("/dev/null", "null.jsonl");
  std::filesystem::create_symlink("real.jsonl", "link.jsonl");
#endif
  std::string expected = line("a");
  for (const Case& c : cases) {
    std::ostringstream warnings;
    try {
      Archive archive(c.name, warnings);
      EXPECT_TRUE(c.opens) << c.name << " was opened as the record";
      if (c.opens) {
        EXPECT_TRUE(archive.find("a")) << c.name;
        archive.add(saved(c.name, "2021-03-07"));
        expected += recordLine(saved(c.name, "2021-03-07"));
      }
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.opens) << e.what();
      EXPECT_EQ(std::string(e.what()), "cannot open " + c.name + ": not a regular file");
    }
  }
  EXPECT_EQ(testing::readFile(dir.path() / "real.jsonl"), expected);
  EXPECT_TRUE(std::filesystem::is_directory("folder.jsonl"));
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_fifo("fifo.jsonl"));
  EXPECT_TRUE(std::filesystem::is_symlink("link.jsonl"));
#endif
}

#ifdef F_SETLEASE
// Another program's lease on the record (as Samba or an NFS server takes
// one) is broken and waited for, as by any program that opens the file: the
// open that refuses a FIFO's wait must not refuse the record.
int g_leased = -1;

extern "C" void releaseLease(int) {
  fcntl(g_leased, F_SETLEASE, F_UNLCK);
  _exit(0);
}

TEST(ArchiveTest, ARecordThatAnotherProgramHoldsALeaseOnOpensOnceTheLeaseIsBroken) {
  WorkDir dir;
  writeBytes("leased.jsonl", line("a"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    signal(SIGIO, releaseLease);
    g_leased = open("leased.jsonl", O_RDONLY);
    char leased = g_leased >= 0 && fcntl(g_leased, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    if (write(ready[1], &leased, 1) != 1 || leased == 'n') _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char leased = 'n';
  if (read(ready[0], &leased, 1) != 1) leased = 'n';
  close(ready[0]);
  if (leased != 'y') {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "no lease on this file system";
  }
  std::ostringstream warnings;
  try {
    Archive archive("leased.jsonl", warnings);
    EXPECT_TRUE(archive.find("a"));
  } catch (const std::runtime_error& e) {
    ADD_FAILURE() << e.what();
  }
  kill(holder, SIGKILL);  // had it not been told of the break
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lease was never broken";
}
#endif

// The index beside the record would replace it at the end of the run.
TEST(ArchiveTest, ARecordNamedAsTheIndexIsRefusedAndLeftAsItIs) {
  WorkDir dir;
  std::filesystem::create_directory("account");
  std::ofstream("account/index.html") << "<p>a page of the user's</p>";
  std::filesystem::create_hard_link("account/index.html", "account/front.html");
  // In "fresh", before either exists: names that Windows opens as
  // index.html, which would be the record until the index replaced it.
  std::filesystem::create_directory("fresh");
  std::ostringstream warnings;
  for (const std::string& name :
       {std::string("index.html"), std::string("account/index.html"), std::string("account/INDEX.HTML"),
        std::string("account/front.html"), std::string("fresh/index.html."), std::string("fresh/index.html "),
        std::string("fresh/Index.HTML. ."), std::string("fresh/index.html::$DATA"),
        std::string("fresh/index.html:record")}) {
    try {
      Archive archive(name, warnings);
      ADD_FAILURE() << name << " was opened as the record";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), name +
                                           ": the archive's index is written under that name beside "
                                           "the record; give the record another name")
          << e.what();
    }
  }
  EXPECT_EQ(testing::readFile("account/index.html"), "<p>a page of the user's</p>");
  EXPECT_FALSE(std::filesystem::exists("index.html"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("account"), {}), 2);  // nothing made
  EXPECT_TRUE(std::filesystem::is_empty("fresh"));
}

TEST(ArchiveTest, AddedArticlesAreFoundNowAndByTheNextRun) {
  WorkDir dir;
  std::ostringstream warnings;
  {
    Archive archive("saved.jsonl", warnings);
    archive.add(saved("a", "2021-03-06"));
    EXPECT_TRUE(archive.added());
    ASSERT_TRUE(archive.find("a"));
    EXPECT_EQ(archive.find("a")->clips, std::vector<std::string>{"2021-03-06___Ta___1.mp3"});
  }
  Archive archive("saved.jsonl", warnings);
  ASSERT_TRUE(archive.find("a"));
  EXPECT_EQ(archive.find("a")->video, "2021-03-06___Va.mp4");
  EXPECT_FALSE(archive.added());
}

TEST(ArchiveTest, NamesAreKeptRelativeToTheRecordsFolderAndTheIndexLiesBesideIt) {
  WorkDir dir;
  std::filesystem::create_directories("archive/account");
  std::filesystem::current_path("archive/account");
  std::ostringstream warnings;
  Archive archive("../saved.jsonl", warnings);
  EXPECT_EQ(archive.indexPath(), "../index.html");
  archive.add(saved("a", "2021-03-06"));
  ASSERT_TRUE(archive.find("a"));
  EXPECT_EQ(archive.find("a")->page, "account/2021-03-06_Ta.html");
  EXPECT_EQ(archive.find("a")->clips, std::vector<std::string>{"account/2021-03-06___Ta___1.mp3"});
  EXPECT_EQ(archive.find("a")->video, "account/2021-03-06___Va.mp4");
  archive.writeIndex();
  std::string index = testing::readFile(dir.path() / "archive" / "index.html");
  EXPECT_NE(index.find("href=\"account/2021-03-06_Ta.html\""), std::string::npos) << index;
  std::filesystem::current_path(dir.path());
}

// The index, beside the record, links only files in its own folder: a run
// from outside it still saves and records, and its files are named unlinked.
TEST(ArchiveTest, AWorkingDirectoryOutsideTheRecordsFolderIsWarnedOfAndItsFilesAreNotLinked) {
  WorkDir dir;
  std::filesystem::create_directories("records");
  writeBytes("records/saved.jsonl", line("a"));
  std::filesystem::create_directories("work");
  std::filesystem::current_path("work");
  std::ostringstream warnings;
  {
    Archive archive("../records/saved.jsonl", warnings);
    archive.add(saved("b", "2021-03-06"));
    EXPECT_EQ(archive.find("b")->page, "../work/2021-03-06_Tb.html");
    archive.writeIndex();
  }
  EXPECT_EQ(warnings.str(),
            "wxsave: ../records/saved.jsonl: the working directory lies outside its folder; index.html will "
            "name this run's files without linking them\n");
  std::filesystem::current_path(dir.path());
  std::string index = testing::readFile("records/index.html");
  EXPECT_EQ(index.find("href=\"../"), std::string::npos) << index;
  EXPECT_NE(index.find("../work/2021-03-06_Tb.html"), std::string::npos) << index;
}

TEST(ArchiveTest, TheIndexListsNewestDatesFirstAndOneDateInRecordOrder) {
  WorkDir dir;
  writeBytes("saved.jsonl", line("old", "2020-01-01", "old.html") + line("new1", "2021-05-01", "new1.html") +
                                line("mid", "2020-06-01", "mid.html") +
                                line("new2", "2021-05-01", "new2.html"));
  std::ostringstream warnings;
  Archive archive("saved.jsonl", warnings);
  archive.writeIndex();
  std::string index = testing::readFile(dir.path() / "index.html");
  std::vector<size_t> at;
  for (const char* page : {"new1.html", "new2.html", "mid.html", "old.html"}) {
    at.push_back(index.find(std::string("href=\"") + page));
    EXPECT_NE(at.back(), std::string::npos) << page;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << index;
}

ArticleRecord gone(const std::string& key, const std::string& status, const std::string& notice) {
  ArticleRecord record;
  record.key = key;
  record.link = "https://mp.weixin.qq.com/s?" + key;
  record.status = status;
  record.notice = notice;
  record.seen = "2026-12-17T08:00:00Z";
  return record;
}

TEST(ArchiveTest, GoneLinesAmongSavedOnesAreReadApart) {
  WorkDir dir;
  // As an earlier run leaves it: a saved a; b found deleted before it was
  // saved; c saved, then found removed; blank lines and CR LF between.
  std::string gone_c = recordLine(gone("c", "removed", "此内容因违规无法查看"));
  writeBytes("saved.jsonl",
             line("a", "2021-03-06", "a.html") + recordLine(gone("b", "deleted", "该内容已被发布者删除")) +
                 "\n" + line("c", "2021-03-07", "c.html") + gone_c.substr(0, gone_c.size() - 1) + "\r\n");
  std::ostringstream warnings;
  {
    Archive archive("saved.jsonl", warnings);
    EXPECT_EQ(warnings.str(), "");
    EXPECT_TRUE(archive.find("a"));
    EXPECT_FALSE(archive.findGone("a"));
    EXPECT_FALSE(archive.find("b")) << "a gone line is no saved article";
    ASSERT_TRUE(archive.findGone("b"));
    EXPECT_EQ(archive.findGone("b")->notice, "该内容已被发布者删除");
    ASSERT_TRUE(archive.find("c"));
    EXPECT_EQ(archive.find("c")->page, "c.html");
    ASSERT_TRUE(archive.findGone("c"));
    EXPECT_EQ(archive.findGone("c")->status, "removed");

    std::vector<std::string> standing;
    archive.forEachStanding([&](const ArticleRecord& record) { standing.push_back(record.key); });
    EXPECT_EQ(standing, std::vector<std::string>{"a"});
    // Found gone during the walk: recorded, and the walk goes on safely.
    archive.forEachStanding([&](const ArticleRecord& record) {
      archive.add(gone(record.key, "deleted", "该内容已被发布者删除"));
    });
    EXPECT_TRUE(archive.added());
    EXPECT_TRUE(archive.find("a")) << "its saved line stays";
    archive.writeIndex();
  }
  Archive archive("saved.jsonl", warnings);
  ASSERT_TRUE(archive.findGone("a"));
  size_t standing = 0;
  archive.forEachStanding([&](const ArticleRecord&) { ++standing; });
  EXPECT_EQ(standing, 0u);

  // The saved ones keep their rows and files, with the notice; b has a row of its own.
  std::string index = testing::readFile(dir.path() / "index.html");
  size_t c_row = index.find("href=\"c.html\"");
  size_t a_row = index.find("href=\"a.html\"");
  size_t b_row = index.find("href=\"https://mp.weixin.qq.com/s?b\"");
  ASSERT_NE(c_row, std::string::npos) << index;
  ASSERT_NE(a_row, std::string::npos) << index;
  ASSERT_NE(b_row, std::string::npos) << index;
  EXPECT_LT(c_row, a_row);
  EXPECT_LT(a_row, b_row) << "the articles never saved come after the saved ones";
  auto row = [&](size_t at) { return index.substr(at, index.find("</li>", at) - at); };
  EXPECT_NE(row(c_row).find("此内容因违规无法查看</bdi>（2026-12-17 发现）"), std::string::npos)
      << row(c_row);
  EXPECT_NE(row(a_row).find("该内容已被发布者删除</bdi>（2026-12-17 发现）"), std::string::npos)
      << row(a_row);
  EXPECT_NE(row(b_row).find("该内容已被发布者删除"), std::string::npos) << row(b_row);
  EXPECT_NE(index.find("<p>2 "), std::string::npos) << "two saved articles";
  EXPECT_EQ(index.find("<script"), std::string::npos);
}

// Albums as FILE.albums remembers them, one written by hand: each with the
// saved articles of its latest list in its order, an article of two under
// both, those of none in the list of every article, the rest escaped and
// linked only to an album on the platform.
TEST(ArchiveTest, TheIndexListsEachAlbumWithItsArticlesThenThoseInNone) {
  WorkDir dir;
  writeBytes("saved.jsonl", line("k1", "2021-03-01", "k1.html") + line("k2", "2021-03-02", "k2.html") +
                                line("k3", "2021-03-03", "k3.html") + line("k4", "2021-03-04", "k4.html") +
                                recordLine(gone("k3", "deleted", "该内容已被发布者删除")));
  const std::string first = "https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&action=getalbum&album_id=1";
  writeBytes(
      "saved.jsonl.albums",
      R"({"album":")" + first + R"(","title":"第一辑","articles":["k2","kX","k1","k2"]})" + "\n" +
          R"x({"album":"javascript:alert(1)","title":"<script>alert(2)</script>","articles":["k2","k3"]})x" +
          "\n" + R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=3"})" + "\n");
  std::ostringstream warnings;
  Archive archive("saved.jsonl", warnings);
  AlbumMemory albums("saved.jsonl.albums", warnings);
  archive.writeIndex(&albums, [](const std::string& link) -> std::optional<std::string> {
    if (!link.starts_with("https://mp.weixin.qq.com/mp/appmsgalbum?")) return std::nullopt;
    return link + "#linked";
  });
  std::string index = testing::readFile(dir.path() / "index.html");
  EXPECT_EQ(index.find("<script"), std::string::npos) << index;
  EXPECT_EQ(index.find("javascript:"), std::string::npos) << index;
  // What the page shows, in its order: headings and the pages linked.
  std::vector<std::string> shown;
  for (size_t at = index.find("<body>"); (at = index.find('<', at + 1)) != std::string::npos;) {
    if (index.compare(at, 3, "<h2") == 0) {
      size_t end = index.find("</h2>", at);
      shown.push_back(index.substr(at, end - at));
    } else if (index.compare(at, 21, "<a class=\"page\" href=") == 0) {
      shown.push_back(index.substr(at + 22, index.find('"', at + 22) - at - 22));
    }
  }
  EXPECT_EQ(
      shown,
      (std::vector<std::string>{
          "<h2 class=\"album\"><a class=\"album\" href=\"" +
              std::string("https://mp.weixin.qq.com/"
                          "mp/appmsgalbum?__biz=B&amp;action=getalbum&amp;album_id=1#linked") +
              "\"><bdi>第一辑</bdi></a>",
          "k2.html", "k1.html",
          "<h2 class=\"album\"><span class=\"album\"><bdi>&lt;script&gt;alert(2)&lt;/script&gt;</bdi></span>",
          "k2.html", "k3.html",
          std::string("<h2 class=\"album\"><a class=\"album\" href=\"https://mp.weixin.qq.com/mp/") +
              "appmsgalbum?__biz=B&amp;album_id=3#linked\"><bdi>https://mp.weixin.qq.com/mp/" +
              "appmsgalbum?__biz=B&amp;album_id=3</bdi></a>",
          "<h2>不在合集中的文章", "k4.html"}))
      << index;
  for (const char* count : {"<p>4 篇，3 个合集</p>", "<p>2 篇，按合集的顺序</p>", "<p>0 篇，按合集的顺序</p>",
                            "<p>1 篇，新的在前</p>"})
    EXPECT_NE(index.find(count), std::string::npos) << count << "\n" << index;
  // Found gone once saved: under its album, with its notice.
  size_t k3 = index.find("href=\"k3.html\"");
  EXPECT_NE(index.substr(k3, index.find("</li>", k3) - k3).find("该内容已被发布者删除"), std::string::npos);
}

// No album remembered: the page of a record alone, as before there were any.
TEST(ArchiveTest, AnIndexWithoutAlbumsIsTheRecordsList) {
  WorkDir dir;
  writeBytes("saved.jsonl", line("k1", "2021-03-01", "k1.html"));
  std::ostringstream warnings;
  Archive archive("saved.jsonl", warnings);
  archive.writeIndex();
  std::string alone = testing::readFile(dir.path() / "index.html");
  AlbumMemory albums("saved.jsonl.albums", warnings);
  archive.writeIndex(&albums, [](const std::string& link) { return std::optional<std::string>(link); });
  EXPECT_EQ(testing::readFile(dir.path() / "index.html"), alone);
  EXPECT_NE(alone.find("<p>1 篇，新的在前</p>"), std::string::npos);
  EXPECT_EQ(alone.find("<h2"), std::string::npos);
}

}  // namespace
}  // namespace wxsave
