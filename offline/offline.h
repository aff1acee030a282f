// Offline pages: an article saved as one file that reads without a network
// and asks the network for nothing when opened. Its images, stylesheets and
// fonts are inside it as data: URLs, the clips and video saved beside it play
// in place, its body is visible, and a Content-Security-Policy keeps its
// scripts from running.
#ifndef WXSAVE_OFFLINE_OFFLINE_H_
#define WXSAVE_OFFLINE_OFFLINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/audio.h"
#include "media/video.h"
#include "net/headers.h"
#include "offline/resource_fetcher.h"

namespace wxsave {

// What could not be put inside the page. Counted by distinct URL.
struct OfflineOutcome {
  static constexpr size_t kNamed = 5;  // failures whose messages are kept

  size_t total = 0;
  size_t failed = 0;
  // The first kNamed failures' messages, in the order the page is written,
  // each cut to a few hundred bytes: a page of long URLs that all fail
  // costs no memory, and no report line, in proportion.
  std::vector<std::string> failures;
  bool references_left = false;  // past offline/page_edits.h's limit, some kept their URLs
};

// Writes `content` (the article's page, fetched from `page_url`) as the file
// `name` (text mode, whole or not at all, replacing any file of that name)
// with what offline/page_edits.h finds embedded or added. The resources are
// fetched through offline/resource_fetcher.h with the environment's proxies,
// each URL once, within its limits; one that fails or is of the wrong kind
// keeps its reference (as written in an attribute none of whose resources
// arrived, else as its absolute URL) and counts as failed. A sheet linked
// again under the same media is written once, at its last link; imported
// again under the same conditions, once, at its first import; under other
// conditions up to 8 times, a failure past that. Memory holds the page, each
// URL once, the text of the stylesheets being written (one, and those that
// import it) and one piece of a resource; the bodies wait in temporary
// files. Throws only when the file can't be written.
OfflineOutcome writeOfflinePage(const std::string& name, std::string_view content,
                                const std::string& page_url, const std::vector<SavedClip>& clips,
                                const std::optional<SavedVideo>& video, const Headers& headers);

// As above, with the resources fetched through `fetcher`, which keeps them
// (and its own copy of their URLs) for others of the same article: its
// Markdown file. The fetcher's limits, the store's among them, are then the
// article's.
OfflineOutcome writeOfflinePage(const std::string& name, std::string_view content,
                                const std::string& page_url, const std::vector<SavedClip>& clips,
                                const std::optional<SavedVideo>& video, ResourceFetcher& fetcher);

// "2 of 7 images, stylesheets and fonts could not be saved: MESSAGE; MESSAGE"
// ("...; and 4 more" past the messages kept), and whether references past
// the limit kept their URLs; empty when nothing failed.
std::string offlineReport(const OfflineOutcome& outcome);

// A failure's message as a report line keeps it: cut at 300 bytes (whole
// characters), marked with "...".
std::string shortenedFailure(std::string message);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_OFFLINE_H_
