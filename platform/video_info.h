// The video-info answer: where a video is, and what it is called.
#ifndef WXSAVE_PLATFORM_VIDEO_INFO_H_
#define WXSAVE_PLATFORM_VIDEO_INFO_H_

#include <string>
#include <string_view>

namespace wxsave {

struct VideoInfo {
  std::string video_url;  // the url of the first url_info element, unchanged
  std::string title;
};

// Reads a JSON object with a non-empty array url_info whose first element
// has a string url, and a string title. Anything else is an error whose
// message names `url`, the address the answer came from.
VideoInfo parseVideoInfo(std::string_view answer, const std::string& url);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_VIDEO_INFO_H_
