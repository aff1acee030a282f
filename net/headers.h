// The request header set sent with every request.
#ifndef WXSAVE_NET_HEADERS_H_
#define WXSAVE_NET_HEADERS_H_

#include <string>
#include <utility>
#include <vector>

namespace wxsave {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The browser identification of the platform's Windows desktop client.
extern const char kUserAgent[];

// The header set a run builds once at start: the User-Agent alone.
Headers makeHeaders();

}  // namespace wxsave

#endif  // WXSAVE_NET_HEADERS_H_
