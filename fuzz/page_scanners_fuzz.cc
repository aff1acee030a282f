// The page scanners against straightforward searches that say the same.
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "media/audio.h"
#include "media/video.h"
#include "net/charset.h"
#include "platform/harvest.h"
#include "platform/page_vars.h"
#include "platform/rewrite.h"

namespace {

using namespace wxsave;
using fuzz::require;

constexpr std::string_view kArticles = "mp.weixin.qq.com";
constexpr std::string_view kResources = "res.wx.qq.com";

size_t lineEnd(std::string_view text, size_t from) {
  size_t end = text.find('\n', from);
  return end == std::string_view::npos ? text.size() : end;
}

std::vector<std::string> naiveHarvest(std::string_view text) {
  std::vector<std::string> links;
  size_t from = 0;
  for (;;) {
    bool found = false;
    for (size_t a = text.find("<a", from); a != std::string_view::npos && !found;
         a = text.find("<a", a + 1)) {
      size_t end = lineEnd(text, a);
      for (size_t q = text.find("href=\"", a + 2); q != std::string_view::npos && q + 6 <= end;
           q = text.find("href=\"", q + 1)) {
        std::string_view rest = text.substr(q + 6, end - q - 6);
        size_t scheme = rest.substr(0, 8) == "https://" ? 8 : rest.substr(0, 7) == "http://" ? 7 : 0;
        std::string prefix = std::string(kArticles) + "/s?";
        if (scheme == 0 || rest.substr(scheme, prefix.size()) != prefix) continue;
        size_t quote = rest.find('"', scheme + prefix.size());
        if (quote == std::string_view::npos) continue;
        links.emplace_back(rest.substr(0, quote));
        from = q + 6 + quote + 1;
        found = true;
        break;
      }
    }
    if (!found) return links;
  }
}

std::string naiveRewrite(std::string text) {
  for (size_t at = 0; (at = text.find("data-src", at)) != std::string::npos; at += 3)
    text.replace(at, 8, "src");
  std::string needle = "//" + std::string(kResources);
  for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos;) {
    if (at > 0 && text[at - 1] == ':') {
      at += needle.size();
      continue;
    }
    text.insert(at, "https:");
    at += 6 + needle.size();
  }
  return text;
}

// The first `prefix` whose line holds `close` after it; greedy takes the last
// `close` of that line, lazy the first.
std::optional<std::string> naiveVariable(std::string_view text, std::string_view prefix,
                                         std::string_view close, bool greedy) {
  for (size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
    size_t begin = at + prefix.size();
    size_t end = lineEnd(text, begin);
    std::string_view line = text.substr(begin, end - begin);
    size_t stop = greedy ? line.rfind(close) : line.find(close);
    if (stop != std::string_view::npos) return std::string(line.substr(0, stop));
  }
  return std::nullopt;
}

std::optional<std::string> naiveTitle(std::string_view text) {
  if (auto t = naiveVariable(text, "var msg_title = '", "'", true)) return t;
  return naiveVariable(text, "window.msg_title = '", "'", false);
}

std::optional<std::string> naiveTime(std::string_view text) {
  if (auto t = naiveVariable(text, "var ct = \"", "\";", true)) return t;
  return naiveVariable(text, "window.ct = '", "'", false);
}

std::vector<std::string> naiveVoiceIds(std::string_view text) {
  std::vector<std::string> ids;
  constexpr std::string_view kPrefix = "\"voice_id\":\"";
  for (size_t at = text.find(kPrefix); at != std::string_view::npos;) {
    size_t begin = at + kPrefix.size();
    size_t quote = text.find('"', begin);
    if (quote != std::string_view::npos && quote < lineEnd(text, begin)) {
      ids.emplace_back(text.substr(begin, quote - begin));
      at = text.find(kPrefix, quote + 1);
    } else {
      at = text.find(kPrefix, at + 1);
    }
  }
  return ids;
}

std::optional<std::string> naiveVideoId(std::string_view text) {
  for (size_t at = text.find("wxv_"); at != std::string_view::npos; at = text.find("wxv_", at + 1)) {
    size_t i = at + 4;
    int count = 0;
    while (count < 19 && i < text.size() && text[i] != '\n') {
      ++i;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
      ++count;
    }
    if (count == 19) return std::string(text.substr(at, i - at));
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pages reach the scanners as decoded text.
  std::string page = decodeText(std::string(reinterpret_cast<const char*>(data), size), std::nullopt);

  std::vector<std::string> links = harvest(page, kArticles);
  require(links == naiveHarvest(page), "harvest agrees with a plain search");
  for (const std::string& link : links) {
    bool https = link.rfind("https://", 0) == 0;
    require(https || link.rfind("http://", 0) == 0, "a link starts with http:// or https://");
    require(link.compare(https ? 8 : 7, kArticles.size() + 3, std::string(kArticles) + "/s?") == 0,
            "a link names the article host and /s?");
    require(link.find('"') == std::string::npos && link.find('\n') == std::string::npos,
            "a link holds no quote and no line feed");
  }

  std::string content = rewrite(page, kResources);
  require(content == naiveRewrite(page), "rewrite agrees with find-and-replace");
  require(findTitle(content) == naiveTitle(content), "title agrees with a plain search");
  require(findTime(content) == naiveTime(content), "time agrees with a plain search");
  require(voiceIds(page) == naiveVoiceIds(page), "voice ids agree with a plain search");
  require(findVideoId(page) == naiveVideoId(page), "video id agrees with a plain search");
  return 0;
}
