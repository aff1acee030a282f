// A link that names a page of the article host, however a page or a user
// writes it: the one reading of such a link, shared by what checks a link
// the user gives and what finds an album in a page.
#ifndef WXSAVE_PLATFORM_HOST_LINK_H_
#define WXSAVE_PLATFORM_HOST_LINK_H_

#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

struct HostLink {
  std::string decoded;  // the link, its character references decoded
  std::string path;     // its path, as the URL parser gives it
};

// `link` when it is an http or https URL (character references decoded
// first, so that a link copied from a page's markup is one too) whose host
// is `article_host`, in any case, with the port a test's host carries and
// the scheme's own not written out. Nothing for any other link, and for
// what is no URL.
std::optional<HostLink> hostLinkOf(std::string_view link, std::string_view article_host);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_HOST_LINK_H_
