// An article as an XHTML chapter of the book: its title, date and account
// at the top, then its body as a reader sees it, read as the Markdown file
// reads it (hidden text out, the platform's code snippets as preformatted
// text, tables, lists, quotes, emphasis by tag and by style, images).
// Well-formed by construction: the writer puts in every tag itself and
// escapes every text and attribute it takes from the page
// (book/xml_text.h); nothing is copied through. No remote reference of any
// kind: an image is a file of the book or its alt text, a link to another
// chapter goes there, any other link keeps its text alone. No script,
// style, event attribute, frame or form. Never throws for any tree.
#ifndef WXSAVE_BOOK_CHAPTER_H_
#define WXSAVE_BOOK_CHAPTER_H_

#include <gumbo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wxsave {

struct ChapterHead {
  std::string title;
  std::string date;
  std::string account;
};

struct ChapterSources {
  std::string base;  // the page's URL, which relative links resolve against
  // The book's file (relative to the chapter) for the image at an absolute
  // http or https URL; nothing leaves the image out.
  std::function<std::optional<std::string>(const std::string& url)> image;
  // The chapter (relative to this one) of the article at an absolute URL.
  std::function<std::optional<std::string>(const std::string& url)> article;
};

// The whole XHTML document of the chapter; `body` may be null (a page
// without one gives the heading alone).
std::string chapterDocument(const ChapterHead& head, const GumboNode* body, const ChapterSources& sources);

// The absolute URLs of the images that chapterDocument shows, each once,
// in page order.
std::vector<std::string> chapterImages(const GumboNode* body, const std::string& base);

}  // namespace wxsave

#endif  // WXSAVE_BOOK_CHAPTER_H_
