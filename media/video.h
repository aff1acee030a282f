// video: the video stage of one article.
#ifndef WXSAVE_MEDIA_VIDEO_H_
#define WXSAVE_MEDIA_VIDEO_H_

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "net/headers.h"
#include "platform/platform.h"

namespace wxsave {

// The first "wxv_" and the 19 characters after it, none a line feed.
std::optional<std::string> findVideoId(std::string_view page);

// The video that the video stage saved.
struct SavedVideo {
  std::string vid;
  std::string file;  // date___videotitle.mp4
};

// Looks up the first video of `page` (the page as received) at the
// video-info endpoint, with a 1-second time-out, and saves its first source
// as date___videotitle.mp4. Without a video id it does nothing and returns
// nothing. Catches nothing.
std::optional<SavedVideo> video(std::string_view page, const Headers& headers, const std::string& date,
                                const Platform& platform, std::ostream& out);

}  // namespace wxsave

#endif  // WXSAVE_MEDIA_VIDEO_H_
