/*
 * Tests Book end to end against a loopback HTTP server that serves image byte strings under chosen
 * paths and labels, a 404 path and a WebP. Each test adds articles built from small pages, writes
 * the book, then opens the zip with libzip to check entry order, storage method, contents and the
 * package documents. When epubcheck is installed, the finished books must also pass it with no
 * error and no warning. The fixture's work directory is the current directory, so books are named
 * relative to it.
 */
#include "book/book.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "book/epub_zip.h"
#include "testing/loopback_server.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

namespace fs = std::filesystem;

const std::string kRed(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02"
    "\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01"
    "\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);
const std::string kBlue(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02"
    "\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\x60\xf8\x0f\x00\x01\x03\x01"
    "\x00\x08\x89\xc2\xec\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);
const std::string kWebp("RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00", 20);

// The smallest page Book can read: the nickname sits in script data, where the chapter head's
// account comes from, and the body inside #js_content.
std::string page(const std::string& body, const std::string& nickname = "测试号") {
  return "<!DOCTYPE html><html><head><script>var nickname = \"" + nickname +
         "\";</script></head><body><div id=\"js_content\">" + body + "</div></body></html>";
}

// epubcheck's words on `file`: empty when it finds no error and no warning.
std::string epubcheckFindings(const fs::path& file) {
  std::string command = "java -jar /usr/share/java/epubcheck.jar '" + file.string() + "' 2>&1";
  // pclose is the deleter, but the pointer is released before the explicit pclose below, so the
  // pipe is closed exactly once and its exit status kept.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  int status = pclose(pipe.release());
  // All four conditions must hold; any output at all is returned to show in the failure message.
  bool clean = status == 0 && output.find("No errors or warnings detected") != std::string::npos &&
               output.find("WARNING") == std::string::npos && output.find("ERROR") == std::string::npos;
  return clean ? "" : output;
}

// Java is Linux's: under Wine the books are judged by the end-to-end case.
bool haveEpubcheck() {
#ifdef _WIN32
  return false;
#else
  return fs::exists("/usr/share/java/epubcheck.jar");
#endif
}

// The container's entries in order, with their bytes and whether stored.
struct Entry {
  std::string name;
  std::string bytes;
  bool stored;
};

// ZIP_CHECKCONS makes libzip reject an archive whose central directory and local headers disagree;
// entries come back in index order, which the tests rely on.
std::vector<Entry> entriesOf(const fs::path& file) {
  int error = 0;
  zip_t* archive = zip_open(file.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) throw std::runtime_error("no zip: " + file.string());
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string bytes(stat.size, '\0');
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(entry, bytes.data(), bytes.size());
    zip_fclose(entry);
    // "stored" means the entry was written uncompressed.
    entries.push_back({stat.name, bytes, stat.comp_method == ZIP_CM_STORE});
  }
  zip_discard(archive);
  return entries;
}

// Drops the order; a duplicate name keeps the last entry's bytes.
std::map<std::string, std::string> byName(const std::vector<Entry>& entries) {
  std::map<std::string, std::string> named;
  for (const Entry& e : entries) named[e.name] = e.bytes;
  return named;
}

class BookTest : public ::testing::Test {
 protected:
  BookTest() {
    auto serve = [this](const std::string& path, const std::string& bytes, const std::string& type) {
      server_.http().Get(path, [bytes, type](const httplib::Request&, httplib::Response& response) {
        response.set_content(bytes, type);
      });
    };
    serve("/red.png", kRed, "image/png");
    // The same bytes as /red.png under another URL and a vague label: the book must keep a single
    // copy.
    serve("/red-again", kRed, "application/octet-stream");
    serve("/blue", kBlue, "image/jpeg");  // typed by its bytes, not its label
    serve("/pic.webp", kWebp, "image/webp");
    // Always answers 404, giving the fetch failure the tests expect in the report.
    server_.http().Get("/gone.png",
                       [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    server_.start();
  }
  std::string url(const std::string& path) const { return server_.origin() + path; }
  BookArticle article(const std::string& key, const std::string& title, const std::string& body) const {
    // The link carries the key, so each article has its own URL on the test server.
    return {key, url("/s?" + key), title, "2021-03-06", page(body)};
  }

  testing::WorkDir work_;
  testing::LoopbackServer server_;
  Headers headers_ = makeHeaders();
};

TEST_F(BookTest, HoldsEachImageOnceAndNothingRemote) {
  Book book("album.epub");
  book.setAlbum("课程 & 练习", "album B 1");
  ResourceFetcher fetcher(headers_);
  BookOutcome first =
      book.add(article("a", "第一课",
                       "<p>甲</p><img src=\"" + url("/red.png") + "\"><img src=\"" + url("/blue") +
                           "\"><img src=\"" + url("/gone.png") + "\" alt=\"丢失的图\"><img src=\"" +
                           url("/pic.webp") + "\" alt=\"动图\">"),
               fetcher);
  // Of four images two fail: /gone.png is a 404, and the WebP is typed but has no extension the
  // book accepts; both alt texts must stay in the chapter.
  EXPECT_EQ(first.total, 4u);
  EXPECT_EQ(first.failed, 2u);
  EXPECT_EQ(bookReport(first), "2 of 4 images of the book could not be saved: cannot fetch " +
                                   url("/gone.png") + ": HTTP status 404; the response to " +
                                   url("/pic.webp") + " is no image the book can hold (image/webp)");
  ResourceFetcher second_fetcher(headers_);
  BookOutcome second =
      book.add(article("b", "第二课",
                       "<p>乙</p><img src=\"" + url("/red-again") + "\"><img src=\"" + url("/blue") + "\">"),
               second_fetcher);
  // Nothing fails the second time: /red-again matches /red.png by digest and /blue is already
  // known by URL.
  EXPECT_EQ(second.failed, 0u);
  EXPECT_EQ(book.add(article("a", "第一课", "<p>again</p>"), second_fetcher).total, 0u)
      << "each article once";
  EXPECT_EQ(book.chapters(), 2u);
  book.write();

  std::vector<Entry> entries = entriesOf("album.epub");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].name, "mimetype");
  EXPECT_EQ(entries[0].bytes, "application/epub+zip");
  // Only mimetype may be uncompressed, and it must come first with exactly the EPUB media type.
  for (const Entry& e : entries) EXPECT_EQ(e.stored, e.name == "mimetype") << e.name;
  // Readers find the type at a fixed place: right after the first local header.
  std::string head = testing::readFile(work_.path() / "album.epub").substr(0, 58);
  // A zip local header is 30 bytes, then the 8-byte name "mimetype", then 20 bytes of data: 58
  // bytes in all.
  EXPECT_EQ(head.substr(30), "mimetypeapplication/epub+zip");
  std::vector<std::string> images;
  for (const Entry& e : entries)
    if (e.name.starts_with("EPUB/images/")) images.push_back(e.bytes);
  // Four fetched URLs leave exactly two images, in the order first met.
  EXPECT_EQ(images, (std::vector<std::string>{kRed, kBlue}));
  auto named = byName(entries);
  const std::string& chapter = named["EPUB/text/c0001.xhtml"];
  EXPECT_NE(chapter.find("丢失的图"), std::string::npos) << chapter;
  EXPECT_NE(chapter.find("动图"), std::string::npos) << chapter;
  for (const Entry& e : entries) {
    if (e.name != "META-INF/wxsave-images.json") {
      EXPECT_EQ(e.bytes.find("127.0.0.1"), std::string::npos) << e.name << ": " << e.bytes;
    }
  }
  const std::string& package = named["EPUB/package.opf"];
  // The album title wins over the first chapter's and is escaped as XML.
  EXPECT_NE(package.find("<dc:title>课程 &amp; 练习</dc:title>"), std::string::npos) << package;
  EXPECT_NE(package.find("<dc:creator>测试号</dc:creator>"), std::string::npos) << package;
  EXPECT_NE(package.find("<dc:language>zh-CN</dc:language>"), std::string::npos) << package;
  const std::string& nav = named["EPUB/nav.xhtml"];
  // The table of contents follows the order in which articles were added.
  EXPECT_LT(nav.find("第一课"), nav.find("第二课")) << nav;
  if (!haveEpubcheck()) GTEST_SKIP() << "epubcheck is not installed";
  EXPECT_EQ(epubcheckFindings(work_.path() / "album.epub"), "");
}

// The same album always gives the book the same identifier; a later book to
// the same FILE takes the images the earlier one holds from it.
TEST_F(BookTest, ARerunsBookIsTheSameBookWithTheSameImages) {
  // The first book is written in its own scope, so that Book is gone before the second one opens
  // the same file.
  std::string body = "<img src=\"" + url("/red.png") + "\">";
  {
    Book book("b.epub");
    book.setAlbum("课程", "album B 1");
    ResourceFetcher fetcher(headers_);
    book.add(article("a", "一", body), fetcher);
    book.write();
  }
  std::string first_package = byName(entriesOf("b.epub"))["EPUB/package.opf"];
  server_.http().Get("/red.png",
                     [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
  Book again("b.epub");
  again.setAlbum("课程", "album B 1");
  ResourceFetcher fetcher(headers_);
  EXPECT_EQ(again.add(article("a", "一", body), fetcher).failed, 0u);
  again.write();
  auto named = byName(entriesOf("b.epub"));
  auto identifier = [](const std::string& package) {
    size_t at = package.find("<dc:identifier");
    return package.substr(at, package.find("</dc:identifier>") - at);
  };
  // Same album key, same identifier, even though the book was rebuilt.
  EXPECT_EQ(identifier(named["EPUB/package.opf"]), identifier(first_package));
  EXPECT_NE(identifier(first_package).find("urn:uuid:"), std::string::npos);
  size_t images = 0;
  // Counts red images in the rebuilt book: the reused image must not be stored twice.
  for (const auto& [name, bytes] : named) images += name.starts_with("EPUB/images/") && bytes == kRed;
  EXPECT_EQ(images, 1u);

  Book other("c.epub");
  other.setAlbum("课程", "album B 2");
  other.add(article("a", "一", "<p>x</p>"), fetcher);
  other.write();
  // Another album key gives another identifier for an otherwise similar book.
  EXPECT_NE(identifier(byName(entriesOf("c.epub"))["EPUB/package.opf"]), identifier(first_package));
}

TEST_F(BookTest, HostileTitlesAndBodiesStillMakeABook) {
  // The explicit length 20 keeps the embedded NUL in the string; the rest adds a line separator,
  // invalid UTF-8 bytes, a control byte and both quote marks.
  const std::string hostile =
      std::string("]]> & <b>x</b> \0 nul", 20) + " \xE2\x80\xA8 \xFF\xFE bad \x01 \"'";
  std::string nested;
  // 100000 unclosed spans test that neither reading nor writing depends on nesting depth; the text
  // inside must survive.
  for (int i = 0; i < 100000; ++i) nested += "<span>";
  nested += "深处";
  Book book("hostile.epub");
  book.setAlbum(hostile, "album hostile");
  ResourceFetcher fetcher(headers_);
  book.add(article("a", hostile,
                   "<p>" + hostile +
                       "</p><script>alert(1)</script><a href=\"javascript:alert(1)\" onclick=\"x()\">链</a>"
                       "<iframe src=\"http://example.com/\"></iframe><form "
                       "action=\"http://example.com/\"><input></form>"
                       "<![CDATA[ ]]> ]]>" +
                       nested),
           fetcher);
  // An empty title and unclosed divs must still give a valid second chapter.
  book.add(article("b", "", "<div><div><div>" + nested), fetcher);
  book.write();
  auto named = byName(entriesOf("hostile.epub"));
  const std::string& chapter = named["EPUB/text/c0001.xhtml"];
  EXPECT_NE(chapter.find("深处"), std::string::npos);
  for (const char* absent :
       {"<script", "onclick", "<iframe", "<form", "<input", "javascript:", "example.com"})
    EXPECT_EQ(chapter.find(absent), std::string::npos) << absent;
  if (!haveEpubcheck()) GTEST_SKIP() << "epubcheck is not installed";
  EXPECT_EQ(epubcheckFindings(work_.path() / "hostile.epub"), "");
}

TEST_F(BookTest, RefusesAFileThatCantBeTheBook) {
  fs::create_directory("folder");
  EXPECT_THROW(
      {
        try {
          Book book("folder");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "cannot write the book folder: it is a folder");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(
      {
        try {
          Book book("missing/b.epub");
        } catch (const std::runtime_error& e) {
          // Only the start of the message is checked, as the reason after the colon comes from the
          // system.
          EXPECT_EQ(std::string(e.what()).rfind("cannot create missing/b.epub: ", 0), 0u) << e.what();
          throw;
        }
      },
      std::runtime_error);
  // The failed probe must not have made the missing folder.
  EXPECT_FALSE(fs::exists("missing"));
  Book empty("empty.epub");
  EXPECT_THROW(
      {
        try {
          empty.write();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "no article to put in the book empty.epub");
          throw;
        }
      },
      std::runtime_error);
  // A book with no chapter throws on write() and leaves no file behind.
  EXPECT_FALSE(fs::exists("empty.epub"));
  // Refusing the folder left nothing inside it.
  EXPECT_TRUE(fs::is_empty(work_.path() / "folder"));
}

}  // namespace
}  // namespace wxsave
