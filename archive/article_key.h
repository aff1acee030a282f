// The identity of an article on the platform, by which the archive knows it
// was saved before.
#ifndef WXSAVE_ARCHIVE_ARTICLE_KEY_H_
#define WXSAVE_ARCHIVE_ARTICLE_KEY_H_

#include <string>
#include <string_view>

namespace wxsave {

// "__biz=B&mid=M&idx=I" from the query of `link`, a request link (its HTML
// character references already decoded), with each value percent-decoded:
// the same article reached through links that differ in `sn`, `chksm`,
// `scene`, the parameters' order or the host is one key. A link that lacks
// one of the three, or gives it empty, or that libcurl can't parse as a URL,
// is its own key: the link itself. Never throws.
std::string articleKey(std::string_view link);

}  // namespace wxsave

#endif  // WXSAVE_ARCHIVE_ARTICLE_KEY_H_
