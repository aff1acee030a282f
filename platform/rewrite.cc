#include "platform/rewrite.h"

#include <cstring>
#include <vector>

namespace wxsave {
namespace {

constexpr std::string_view kScheme = "https:";

size_t count(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(needle, at)) != std::string_view::npos; at += needle.size()) ++n;
  return n;
}

// `room`: bytes to reserve beyond the page, so that adding schemes later
// does not move the text again.
std::string replaceDataSrc(std::string_view page, size_t room) {
  static constexpr std::string_view kFrom = "data-src";
  static constexpr std::string_view kTo = "src";
  std::string out;
  out.reserve(page.size() + room);
  size_t i = 0;
  for (size_t at; (at = page.find(kFrom, i)) != std::string_view::npos; i = at + kFrom.size()) {
    out.append(page.substr(i, at - i));
    out.append(kTo);
  }
  out.append(page.substr(i));
  return out;
}

// Inserts "https:" before each protocol-relative reference to the host, in
// place: the text grows once and moves from the back.
void addScheme(std::string& text, std::string_view resource_host) {
  std::string needle = "//" + std::string(resource_host);
  std::vector<size_t> places;
  for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size())
    if (at == 0 || text[at - 1] != ':') places.push_back(at);
  if (places.empty()) return;
  size_t old_size = text.size();
  text.resize(old_size + places.size() * kScheme.size());
  size_t end = old_size;  // end of the part still to move
  for (size_t k = places.size(); k-- > 0;) {
    size_t at = places[k];
    size_t shift = (k + 1) * kScheme.size();
    std::memmove(&text[at + shift], &text[at], end - at);
    std::memcpy(&text[at + shift - kScheme.size()], kScheme.data(), kScheme.size());
    end = at;
  }
}

}  // namespace

std::string rewrite(std::string_view page, std::string_view resource_host) {
  size_t room = count(page, "//" + std::string(resource_host)) * kScheme.size();
  std::string content = replaceDataSrc(page, room);
  addScheme(content, resource_host);
  return content;
}

}  // namespace wxsave
