// Offline pages: an article saved as one file that reads without a network,
// its images and stylesheets inside it and its body visible.
#ifndef WXSAVE_OFFLINE_OFFLINE_H_
#define WXSAVE_OFFLINE_OFFLINE_H_

#include <string>
#include <string_view>

#include "net/headers.h"

namespace wxsave {

// What could not be put inside the page. Counts are of distinct URLs.
struct OfflineOutcome {
  size_t total = 0;
  size_t failed = 0;
  std::string first_failure;  // the message of the first one, in page order
};

// Writes `content` as the file `name` (text mode, replacing any file of that
// name), with every image and stylesheet from the network embedded: an <img>
// src becomes a data: URL, a stylesheet link a <style> element. Each distinct
// URL is fetched once, in page order, with the environment's proxies; an
// image or stylesheet that fails keeps its reference as written. Streams:
// memory holds the page and one image, and an image only as long as a later
// reference still needs it. Throws only when the file can't be written.
OfflineOutcome writeOfflinePage(const std::string& name, std::string_view content, const Headers& headers);

// "2 of 7 images and stylesheets could not be saved: MESSAGE"; empty when
// nothing failed.
std::string offlineReport(const OfflineOutcome& outcome);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_OFFLINE_H_
