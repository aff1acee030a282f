// The article platform as wxsave knows it: its hosts and endpoints (this
// file), and how its pages and answers look, one rule to a file here:
//   harvest.h       the article link rule: which anchors are articles
//   page_vars.h     the article page's variables: title and time
//   date.h          that time as the date of every file name
//   rewrite.h       lazy images and protocol-relative resources made local
//   refusal.h       the notices in place of an article, and the wall
//   article_body.h  where a post keeps its body, in order of the post forms;
//                   a page with one is an article, never a notice
//   album_form.h    the album link, its list pages' URLs, their answers
//   album_links.h   the albums a page links to, wherever it writes them
//   host_link.h     a link to the article host, however it is written
//   video_info.h    the video-info answer: the video's URL and title
//   script_string.h the page's script strings, JsDecode('...') and quoted
//   post_vars.h     a post's title, time and account from its script data
// Voice and video ids are found in media/. This folder includes only sys/,
// net/ and html/.
#ifndef WXSAVE_PLATFORM_PLATFORM_H_
#define WXSAVE_PLATFORM_PLATFORM_H_

#include <string>
#include <string_view>

namespace wxsave {

inline constexpr std::string_view kArticleHost = "mp.weixin.qq.com";
inline constexpr std::string_view kResourceHost = "res.wx.qq.com";
// The path of an album's page and of its list pages, on the article host.
inline constexpr std::string_view kAlbumPath = "/mp/appmsgalbum";

// Where a run finds the platform. The shipped program uses builtinPlatform();
// tests point one at a loopback server.
struct Platform {
  std::string article_host;    // the host that harvested article links name
  std::string resource_host;   // the host of the pages' static resources
  std::string voice_url;       // a voice id is appended
  std::string video_info_url;  // a video id is appended
  std::string album_list_url;  // an album's list page: the album and the cursor are appended
};

// The endpoints on `article_host` and `resource_host`, reached by `scheme`.
Platform platformAt(std::string_view article_host, std::string_view resource_host, std::string_view scheme);

// The real platform, reached by HTTPS.
Platform builtinPlatform();

// Ids go into the URLs unchanged, without percent-encoding.
std::string voiceUrl(const Platform& platform, std::string_view voice_id);
std::string videoInfoUrl(const Platform& platform, std::string_view vid);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_PLATFORM_H_
