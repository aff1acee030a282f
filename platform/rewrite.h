// Rewriting a page so that its images and resources load from disk.
#ifndef WXSAVE_PLATFORM_REWRITE_H_
#define WXSAVE_PLATFORM_REWRITE_H_

#include <string>
#include <string_view>

namespace wxsave {

// Every "data-src" becomes "src" (lazy-loaded images load at once), then every
// protocol-relative "//" + `resource_host` becomes "https://" + `resource_host`.
// Plain text replacement, left to right, no HTML parsing; a reference that
// already has a scheme ("https://host", "http://host") stays as it is.
std::string rewrite(std::string_view page, std::string_view resource_host);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_REWRITE_H_
