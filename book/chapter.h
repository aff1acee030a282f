// An article as an XHTML chapter of the book: its title, date and account
// at the top, then its body as a reader sees it, as reading/body.h reads it
// for every writer (hidden text out, the platform's code snippets as
// preformatted text, tables, lists, quotes, emphasis by tag and by style,
// images). Well-formed by construction: the writer puts in every tag
// itself and escapes every text and attribute value it writes
// (book/xml_text.h); nothing of the page is copied through. No remote
// reference of any kind: an image is a file of the book or its alt text, a
// link to another chapter goes there and any other link keeps its text
// alone. No script, style, event attribute, frame or form. Never throws.
#ifndef WXSAVE_BOOK_CHAPTER_H_
#define WXSAVE_BOOK_CHAPTER_H_

#include <functional>
#include <optional>
#include <string>

#include "reading/body.h"

namespace wxsave {

struct ChapterHead {
  std::string title;
  std::string date;
  std::string account;
};

struct ChapterSources {
  // The book's file (relative to the chapter) for the image at an absolute
  // URL; nothing gives its alt text instead.
  std::function<std::optional<std::string>(const std::string& url)> image;
  // The chapter (relative to this one) of the article at an absolute URL;
  // nothing gives the link's text alone.
  std::function<std::optional<std::string>(const std::string& url)> article;
};

// The whole XHTML document of the chapter.
std::string chapterDocument(const ChapterHead& head, const ArticleBody& body, const ChapterSources& sources);

}  // namespace wxsave

#endif  // WXSAVE_BOOK_CHAPTER_H_
