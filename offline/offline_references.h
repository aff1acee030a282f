// What an offline page changes in the saved article: the places in its text
// where images and stylesheets come from the network, and the article body's
// hidden visibility.
#ifndef WXSAVE_OFFLINE_OFFLINE_REFERENCES_H_
#define WXSAVE_OFFLINE_OFFLINE_REFERENCES_H_

#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

struct OfflineReference {
  enum class Kind {
    image,       // [begin, end) is the value of an <img> src attribute
    stylesheet,  // [begin, end) is a whole <link rel="stylesheet"> tag
    visibility,  // [begin, end) is "hidden" in the style of the element with id js_content
  };
  Kind kind;
  size_t begin;
  size_t end;
  std::string url;    // image and stylesheet: the absolute http or https URL, references decoded
  std::string media;  // stylesheet: the link's media attribute as written, if any
};

// Finds them in page order, in one pass that reads the text as HTML is read:
// tags with quoted or unquoted attributes over any number of lines, comments,
// and the raw text of script and style elements, where nothing is a tag. Only
// http://, https:// and protocol-relative (//, taken as https) URLs count;
// relative and data: URLs stay as they are.
std::vector<OfflineReference> findOfflineReferences(std::string_view content);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_OFFLINE_REFERENCES_H_
