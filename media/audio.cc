#include "media/audio.h"

#include <re2/re2.h>

#include <chrono>
#include <thread>

#include "media/download.h"
#include "naming/trim_name.h"
#include "sys/pattern.h"

namespace wxsave {
namespace {

// The run's only pause, once per article, whether or not it has clips.
constexpr std::chrono::seconds kPause{2};

}  // namespace

std::vector<std::string> voiceIds(std::string_view page) {
  static const RE2 kVoiceId("\"voice_id\":\"(.*?)\"", patternOptions());
  std::vector<std::string> ids;
  re2::StringPiece input(page.data(), page.size());
  std::string id;
  while (RE2::FindAndConsume(&input, kVoiceId, &id)) ids.push_back(id);
  return ids;
}

std::vector<SavedClip> audio(std::string_view page, const Headers& headers, const std::string& date,
                             const std::string& title, const Platform& platform, std::ostream& out) {
  std::vector<std::string> aids = voiceIds(page);
  std::this_thread::sleep_for(kPause);
  std::string name_stem = date + "___" + trimName(title) + "___";
  std::string line = "正在下载音频：" + title + ".mp3";
  std::vector<SavedClip> saved;
  for (const std::string& id : aids) {
    std::string name = name_stem + std::to_string(saved.size() + 1) + ".mp3";
    download(voiceUrl(platform, id), headers, name, line, out);
    saved.push_back({id, std::move(name)});
  }
  return saved;
}

}  // namespace wxsave
