#include "media/video.h"

#include <re2/re2.h>

#include <chrono>

#include "media/download.h"
#include "naming/trim_name.h"
#include "net/fetch.h"
#include "platform/video_info.h"
#include "sys/console.h"
#include "sys/pattern.h"

namespace wxsave {
namespace {

constexpr std::chrono::milliseconds kVideoInfoTimeout{1000};

}  // namespace

std::optional<std::string> findVideoId(std::string_view page) {
  static const RE2 kVideoId("(wxv_.{19})", patternOptions());
  std::string vid;
  if (!RE2::PartialMatch(re2::StringPiece(page.data(), page.size()), kVideoId, &vid)) return std::nullopt;
  return vid;
}

std::optional<SavedVideo> video(std::string_view page, const Headers& headers, const std::string& date,
                                const Platform& platform, std::ostream& out) {
  std::optional<std::string> vid = findVideoId(page);
  if (!vid) return std::nullopt;
  printLine(out, "视频id " + *vid);
  std::string info_url = videoInfoUrl(platform, *vid);
  VideoInfo info =
      parseVideoInfo(text(fetch(info_url, headers, ProxyMode::environment, kVideoInfoTimeout)), info_url);
  std::string name = trimName(info.title);
  std::string file = date + "___" + name + ".mp4";
  download(info.video_url, headers, file, "正在下载视频：" + name + ".mp4", out);
  return SavedVideo{*vid, std::move(file)};
}

}  // namespace wxsave
