// The documents that make a set of XHTML chapters and images one EPUB 3
// book: the container's pointer to the package, the package document
// (metadata, manifest, reading order), the navigation document (the table
// of contents) and the cover page. Every text in them is escaped
// (book/xml_text.h), so any title gives well-formed documents.
#ifndef WXSAVE_BOOK_PACKAGE_H_
#define WXSAVE_BOOK_PACKAGE_H_

#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

// Where the package lives in the container; the other paths are relative
// to its folder.
extern const char kPackagePath[];
extern const char kPackageFolder[];

struct PackageItem {
  std::string href;  // from the package's folder: "text/c0001.xhtml"
  std::string media_type;
  std::string title;  // chapters only
};

struct Package {
  std::string identifier;  // "urn:uuid:..."
  std::string title;
  std::string creator;                // may be empty
  std::string modified;               // UTC, "2021-03-06T01:02:03Z"
  std::vector<PackageItem> chapters;  // in reading order
  std::vector<PackageItem> images;
};

// META-INF/container.xml
std::string containerDocument();
// kPackagePath
std::string packageDocument(const Package& package);
// nav.xhtml: the chapters by title, in reading order.
std::string navigationDocument(const Package& package);
// cover.xhtml: the book's title and creator.
std::string coverPage(const Package& package);

// A UUID URN made from `key` (a SHA-256 name-based UUID, version 8 form):
// the same key always gives the same identifier.
std::string bookIdentifier(std::string_view key);

// The start of an XHTML content document of the book, up to and with
// <body>: the XML declaration, the doctype, the language and `title`.
std::string xhtmlHead(std::string_view title);

}  // namespace wxsave

#endif  // WXSAVE_BOOK_PACKAGE_H_
