// audio: the voice stage of one article.
#ifndef WXSAVE_MEDIA_AUDIO_H_
#define WXSAVE_MEDIA_AUDIO_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "net/headers.h"
#include "platform/platform.h"

namespace wxsave {

// The ids of every "voice_id":"..." entry of `page`, in page order,
// duplicates kept.
std::vector<std::string> voiceIds(std::string_view page);

// A voice clip that the voice stage saved.
struct SavedClip {
  std::string voice_id;
  std::string file;  // date___title___n.mp3
};

// Pauses 2 seconds, then saves each voice clip that `page` (the page as
// received) lists as date___title___n.mp3, n counting from 1, printing a line
// for each, and returns them in that order. Catches nothing: clips saved
// before an error stay.
std::vector<SavedClip> audio(std::string_view page, const Headers& headers, const std::string& date,
                             const std::string& title, const Platform& platform, std::ostream& out);

}  // namespace wxsave

#endif  // WXSAVE_MEDIA_AUDIO_H_
