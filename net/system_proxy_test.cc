#include "net/system_proxy.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

// The setting is read from WinHTTP on Windows only; its reading is the same
// everywhere, so it is tested here on every system.
TEST(SystemProxyTest, ChoosesAsWindowsDoes) {
  struct Case {
    std::string proxy;
    std::string bypass;
    std::string url;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"proxy.corp:8080", "", "https://mp.weixin.qq.com/s?x", "http://proxy.corp:8080"},
      {"proxy.corp:8080", "", "http://res.wx.qq.com/a", "http://proxy.corp:8080"},
      {"http=p1:80;https=p2:443", "", "https://mpvideo.qpic.cn/v.mp4", "http://p2:443"},
      {"http=p1:80;https=p2:443", "", "http://mp.weixin.qq.com/s", "http://p1:80"},
      {"http=p1:80", "", "https://mp.weixin.qq.com/s", ""},  // no entry for https: direct
      {"https=p2:443 socks=s:1080", "", "http://a.b/", "socks4://s:1080"},
      {"HTTPS=http://p2:443", "", "HTTPS://A.B/", "http://p2:443"},
      {"proxy:1", "*.qq.com;10.*", "https://mp.weixin.qq.com/s", ""},
      {"proxy:1", "*.QQ.com", "https://qq.com/s", "http://proxy:1"},
      {"proxy:1", "10.*", "http://10.1.2.3:8080/x", ""},
      {"proxy:1", "mp.weixin.qq.com:8443", "https://mp.weixin.qq.com:8443/s", ""},
      {"proxy:1", "https://*.qpic.cn", "http://mpvideo.qpic.cn/v", "http://proxy:1"},
      {"proxy:1", "https://*.qpic.cn", "https://mpvideo.qpic.cn/v", ""},
      {"proxy:1", "<local>", "http://intranet/page", ""},
      {"proxy:1", "<local>", "http://a.example/page", "http://proxy:1"},
      {"proxy:1", "", "http://127.0.0.1:8080/s", ""},  // loopback never goes through a proxy
      {"proxy:1", "", "http://[::1]:8080/s", ""},
      {"proxy:1", "<-loopback>", "http://localhost/s", "http://proxy:1"},
      {"proxy:1", "", "http://user@host.example/", "http://proxy:1"},
      {"", "", "http://a.b/", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(systemProxyFor({c.proxy, c.bypass}, c.url), c.expected)
        << c.proxy << " | " << c.bypass << " | " << c.url;
}

}  // namespace
}  // namespace wxsave
