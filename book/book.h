// A run's articles as one EPUB 3 book (--epub FILE): a chapter per article
// in the order the run names them, each article once; every image inside,
// stored once per content however many chapters show it, typed by its bytes
// (PNG, JPEG and GIF, which every e-reader shows); a table of contents; the
// album's title, or the first article's, as the book's. Chapters and images
// wait in a temporary file until the book is written, so memory holds one
// image at a time. The book names the URL each image came from in a file of
// its own (META-INF/wxsave-images.json), so that a later book to the same
// FILE takes them from there instead of the network. Nothing of FILE exists
// before write(), which makes it whole or not at all.
#ifndef WXSAVE_BOOK_BOOK_H_
#define WXSAVE_BOOK_BOOK_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "offline/resource_fetcher.h"
#include "sys/scratch_file.h"

namespace wxsave {

class ZipReader;

struct BookArticle {
  std::string key;    // archive/article_key.h
  std::string link;   // where it came from: relative links resolve against it
  std::string title;  // as the page declares it
  std::string date;   // YYYY-MM-DD
  std::string page;   // the page, as received or as saved
};

// The images of a chapter that could not be put in the book, by distinct URL.
struct BookOutcome {
  size_t total = 0;
  size_t failed = 0;
  std::vector<std::string> failures;  // the first few messages, shortened
};

class Book {
 public:
  // Throws "cannot write the book FILE: it is a folder", or "cannot create
  // FILE: REASON" when no file can be made in its folder: before any fetch.
  explicit Book(std::string file);
  ~Book();
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  const std::string& file() const { return file_; }
  // The first album of the run names the book and gives its identifier.
  void setAlbum(const std::string& title, const std::string& key);
  bool holds(const std::string& key) const { return keys_.count(key) > 0; }
  size_t chapters() const { return chapters_.size(); }
  // Articles of the run that the book could not take, as its caller counts
  // them.
  void leaveOut() { ++left_out_; }
  size_t leftOut() const { return left_out_; }

  // A file of an article in the book (its page, its Markdown file, a
  // clip), saved by this run or an earlier one: when it is FILE, write()
  // refuses to replace it.
  void noteArticleFile(const std::string& name);

  // Adds the article's chapter, unless the book holds it already. Its
  // images come from the earlier book at FILE where it has them, else
  // through `fetcher`; one that fails is left out, its alt text in its
  // place. Throws only when the temporary file can't be written.
  BookOutcome add(const BookArticle& article, ResourceFetcher& fetcher);

  // Writes FILE, done with the earlier book there (Windows replaces no file
  // that is open). Throws "cannot write FILE: REASON"; with no chapter, "no
  // article to put in the book FILE"; "cannot write the book FILE: the run
  // saved an article's file under that name".
  void write();

 private:
  struct Chapter {
    std::string href;  // from the package's folder
    std::string title;
    uint64_t offset = 0;
    uint64_t size = 0;
  };
  struct Image {
    std::string href;
    std::string media_type;
    uint64_t offset = 0;
    uint64_t size = 0;
  };
  // The href of the image from its bytes' digest, stored now unless it was.
  std::string keep(const std::string& digest, const std::string& media_type, uint64_t offset, uint64_t size);
  std::optional<std::string> fromEarlierBook(const std::string& url, std::string& error);
  std::optional<std::string> fromFetcher(const std::string& url, ResourceFetcher& fetcher,
                                         std::string& error);

  std::string file_;
  bool file_taken_ = false;  // by an article's file
  std::optional<std::string> album_title_;
  std::string album_key_;
  std::string creator_;
  size_t left_out_ = 0;
  std::set<std::string> keys_;
  std::vector<std::string> key_order_;
  std::map<std::string, std::string> chapter_of_url_;  // article key -> href
  std::vector<Chapter> chapters_;
  std::vector<Image> images_;
  std::map<std::string, size_t> image_by_digest_;
  std::map<std::string, std::string> image_by_url_;  // what the book's map file lists
  ScratchFile store_;
  std::unique_ptr<ZipReader> earlier_;
  std::map<std::string, std::string> earlier_images_;  // URL -> entry
};

// "2 of 7 images of the book could not be saved: MESSAGE; MESSAGE" ("...;
// and 4 more" past those kept); empty when none failed.
std::string bookReport(const BookOutcome& outcome);

}  // namespace wxsave

#endif  // WXSAVE_BOOK_BOOK_H_
