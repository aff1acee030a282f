// Harvesting the article links that a start page writes in its anchors.
#ifndef WXSAVE_PLATFORM_HARVEST_H_
#define WXSAVE_PLATFORM_HARVEST_H_

#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

// The long-form article links on `article_host` (path "/s?") of every anchor
// whose "<a" and href=" share a line, in page order, duplicates kept, with
// their character references still in them.
std::vector<std::string> harvest(std::string_view page, std::string_view article_host);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_HARVEST_H_
