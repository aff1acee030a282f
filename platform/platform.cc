/*
 * Derives the platform's endpoint URLs from two hosts and a scheme. voiceUrl and videoInfoUrl then
 * only append an id to the prefixes that platformAt built.
 */
#include "platform/platform.h"

namespace wxsave {

Platform platformAt(std::string_view article_host, std::string_view resource_host, std::string_view scheme) {
  std::string article_origin = std::string(scheme) + "://" + std::string(article_host);
  std::string resource_origin = std::string(scheme) + "://" + std::string(resource_host);
  // The voice prefix is built on the resource origin, and the video-info and album prefixes on the
  // article origin.
  return Platform{
      std::string(article_host),
      std::string(resource_host),
      resource_origin + "/voice/getvoice?mediaid=",
      article_origin + "/mp/videoplayer?action=get_mp_video_play_url&preview=0&vid=",
      article_origin + std::string(kAlbumPath) + "?action=getalbum",
  };
}

Platform builtinPlatform() { return platformAt(kArticleHost, kResourceHost, "https"); }

std::string voiceUrl(const Platform& platform, std::string_view voice_id) {
  return platform.voice_url + std::string(voice_id);
}

std::string videoInfoUrl(const Platform& platform, std::string_view vid) {
  return platform.video_info_url + std::string(vid);
}

}  // namespace wxsave
