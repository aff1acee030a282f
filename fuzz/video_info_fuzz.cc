// The video-info answer: either a clear error or exactly the fields a JSON
// reader finds.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/video_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string answer(reinterpret_cast<const char*>(data), size);
  try {
    VideoInfo info = parseVideoInfo(answer, "https://mp.weixin.qq.com/mp/videoplayer");
    nlohmann::json json = nlohmann::json::parse(answer);
    fuzz::require(info.video_url == json.at("url_info").at(0).at("url").get<std::string>(), "url as read");
    fuzz::require(info.title == json.at("title").get<std::string>(), "title as read");
  } catch (const std::runtime_error& e) {
    fuzz::require(std::string(e.what()).find("https://mp.weixin.qq.com/mp/videoplayer") != std::string::npos,
                  "an error names the URL");
  }
  return 0;
}
