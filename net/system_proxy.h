// The system's own proxy setting (Windows Internet Options), read as
// Windows reads it: which proxy, if any, a URL goes through.
#ifndef WXSAVE_NET_SYSTEM_PROXY_H_
#define WXSAVE_NET_SYSTEM_PROXY_H_

#include <string>
#include <string_view>

#include "sys/os.h"

namespace wxsave {

// The proxy URL for `url` under `setting`, or "" for none (direct): the entry
// for the URL's scheme when the setting lists one per scheme ("http=a:80;
// https=b:443"), else its single proxy ("a:8080"), else a socks= entry; none
// when the host matches the bypass list, whose entries may hold '*', where
// "<local>" matches every host without a dot, and where loopback hosts match
// unless "<-loopback>" is listed.
std::string systemProxyFor(const SystemProxySetting& setting, std::string_view url);

}  // namespace wxsave

#endif  // WXSAVE_NET_SYSTEM_PROXY_H_
