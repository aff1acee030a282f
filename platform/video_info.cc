/*
 * Turns a video-info JSON answer into a VideoInfo: the first url_info source's url and the title.
 * Each shape it refuses throws a runtime_error whose message names the address the answer came
 * from. The parse runs with exceptions off, so text that is not JSON ends up as a discarded value
 * and gets this module's own message.
 */
#include "platform/video_info.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace wxsave {

VideoInfo parseVideoInfo(std::string_view answer, const std::string& url) {
  auto fail = [&](const std::string& what) {
    throw std::runtime_error("the video info from " + url + " " + what);
  };
  nlohmann::json json = nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) fail("is not JSON");
  if (!json.is_object()) fail("is not a JSON object");
  auto sources = json.find("url_info");
  if (sources == json.end() || !sources->is_array()) fail("has no url_info list");
  if (sources->empty()) fail("lists no video source (url_info is empty)");
  const nlohmann::json& first = sources->front();
  // `find` is asked only of an object; for anything else the lookup stays `end()`, so the check
  // below fails.
  auto video_url = first.is_object() ? first.find("url") : first.end();
  if (!first.is_object() || video_url == first.end() || !video_url->is_string())
    fail("gives no url for its first source");
  auto title = json.find("title");
  if (title == json.end() || !title->is_string()) fail("gives no title");
  return VideoInfo{video_url->get<std::string>(), title->get<std::string>()};
}

}  // namespace wxsave
