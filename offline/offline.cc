#include "offline/offline.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "media/progress.h"
#include "net/fetch.h"
#include "offline/base64.h"
#include "offline/image_type.h"
#include "offline/offline_references.h"
#include "sys/output_file.h"

namespace wxsave {
namespace {

using Kind = OfflineReference::Kind;

// Encoded in pieces of this many bytes (a multiple of 3), so that no second
// copy of a large image is ever held.
constexpr size_t kBase64Piece = size_t{3} * 16 * 1024;

// A fetched image or stylesheet, ready to go into the page.
struct Resource {
  std::string error;  // empty when it can be embedded
  std::string type;   // image: the media type
  std::string data;   // image: the bytes; stylesheet: UTF-8 text
};

FetchResult fetchWithProgress(const std::string& url, const Headers& headers, ProgressMeter& progress) {
  std::string body;
  FetchResult result = fetchTo(url, headers, ProxyMode::environment, std::nullopt,
                               [&](std::string_view chunk, std::optional<uint64_t> total) {
                                 appendBody(body, chunk, total);
                                 progress.add(chunk.size(), std::nullopt);
                               });
  result.body = std::move(body);
  return result;
}

Resource load(const OfflineReference& ref, const Headers& headers, ProgressMeter& progress) {
  Resource resource;
  try {
    FetchResult result = fetchWithProgress(ref.url, headers, progress);
    if (result.status < 200 || result.status > 299)
      throw std::runtime_error("cannot fetch " + ref.url + ": HTTP status " + std::to_string(result.status));
    if (ref.kind == Kind::image) {
      std::optional<std::string> type = imageType(result.media_type, result.body, ref.url);
      if (!type)
        throw std::runtime_error("the response to " + ref.url + " is no image" +
                                 (result.media_type.empty() ? "" : " (" + result.media_type + ")"));
      resource.type = *type;
      resource.data = std::move(result.body);
    } else {
      resource.data = text(std::move(result));
    }
  } catch (const std::exception& e) {
    resource.error = e.what();
  }
  return resource;
}

void writeImage(PendingFile& file, const Resource& image) {
  file.write("data:" + image.type + ";base64,");
  std::string piece;
  for (size_t at = 0; at < image.data.size(); at += kBase64Piece) {
    piece.clear();
    appendBase64(std::string_view(image.data).substr(at, kBase64Piece), piece);
    file.write(piece);
  }
}

void writeStyle(PendingFile& file, const OfflineReference& ref, const Resource& sheet) {
  std::string open = "<style";
  if (!ref.media.empty()) {
    open += " media=\"";
    for (char c : ref.media) open += c == '"' ? std::string("&quot;") : std::string(1, c);
    open += '"';
  }
  file.write(open + ">");
  // A stylesheet can't end its own element: "</style" becomes "<\/style",
  // which CSS reads the same.
  std::string_view css = sheet.data;
  for (size_t at; (at = css.find("</")) != std::string_view::npos;) {
    file.write(css.substr(0, at + 1));
    file.write("\\/");
    css.remove_prefix(at + 2);
  }
  file.write(css);
  file.write("</style>");
}

}  // namespace

OfflineOutcome writeOfflinePage(const std::string& name, std::string_view content, const Headers& headers) {
  std::vector<OfflineReference> refs = findOfflineReferences(content);
  using Key = std::pair<Kind, std::string>;
  std::map<Key, size_t> last_use;  // the index of each URL's last reference
  for (size_t i = 0; i < refs.size(); ++i)
    if (refs[i].kind != Kind::visibility) last_use[{refs[i].kind, refs[i].url}] = i;

  OfflineOutcome outcome;
  outcome.total = last_use.size();
  std::map<Key, Resource> loaded;  // only those that a later reference still needs
  PendingFile file(name, FileMode::text);
  ProgressMeter progress;
  size_t cursor = 0;
  for (size_t i = 0; i < refs.size(); ++i) {
    const OfflineReference& ref = refs[i];
    file.write(content.substr(cursor, ref.begin - cursor));
    cursor = ref.end;
    if (ref.kind == Kind::visibility) {
      file.write("visible");
      continue;
    }
    Key key{ref.kind, ref.url};
    auto found = loaded.find(key);
    if (found == loaded.end()) {
      found = loaded.emplace(key, load(ref, headers, progress)).first;
      if (!found->second.error.empty() && ++outcome.failed == 1) outcome.first_failure = found->second.error;
    }
    const Resource& resource = found->second;
    if (!resource.error.empty())
      file.write(content.substr(ref.begin, ref.end - ref.begin));
    else if (ref.kind == Kind::image)
      writeImage(file, resource);
    else
      writeStyle(file, ref, resource);
    if (last_use[key] == i) loaded.erase(found);
  }
  file.write(content.substr(cursor));
  file.commit();
  return outcome;
}

std::string offlineReport(const OfflineOutcome& outcome) {
  if (outcome.failed == 0) return "";
  return std::to_string(outcome.failed) + " of " + std::to_string(outcome.total) +
         " images and stylesheets could not be saved: " + outcome.first_failure;
}

}  // namespace wxsave
