// An article as a Markdown file for note apps (DATE_TITLE.md beside its
// page): YAML front matter (markdown/front_matter.h), then the article body
// as GitHub-flavoured Markdown (markdown/convert.h). Its images are files in
// one folder beside the pages, each stored once under a name made from its
// bytes, so an image that many articles show is one file; one that can't be
// fetched keeps its URL and is reported. The Markdown file is UTF-8 with LF
// line ends on every system and appears whole or not at all; an image file
// is written only when no file has its name, also whole or not at all.
#ifndef WXSAVE_MARKDOWN_MARKDOWN_H_
#define WXSAVE_MARKDOWN_MARKDOWN_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/audio.h"
#include "media/video.h"
#include "offline/resource_fetcher.h"
#include "platform/article_body.h"

namespace wxsave {

// The folder beside the pages that holds the images of every Markdown file.
extern const char kMarkdownAssets[];

struct MarkdownArticle {
  std::string file;       // DATE_TITLE.md
  std::string_view page;  // the article's page as received, which outlives the call
  std::string link;       // where it was fetched from
  std::string title;
  std::string ct;       // the publication time as the page writes it
  std::string created;  // when it was saved, UTC, RFC 3339
  std::vector<SavedClip> clips;
  std::optional<SavedVideo> video;
  // The link to the Markdown file of the article at an absolute URL, if one
  // was written; nothing keeps the URL.
  std::function<std::optional<std::string>(const std::string& url)> article_file;
  // Where the page keeps its body (platform/article_body.h); read from
  // `page` when not given.
  const BodyChoice* body = nullptr;
};

// What the writing of an article's Markdown weighs: each byte of the page,
// and kMarkdownTagWeight more for each of its start tags ('<' before a
// letter), the same again for a body the page keeps in its script data. The
// page's tree is read whole, and an element of it costs a few hundred bytes
// whatever its text, so that a page of many small elements costs many times
// its bytes: by its weight, what the Markdown costs is within 16 times what
// the page weighs (bench/markdown_memory_bench.py).
constexpr size_t kMarkdownTagWeight = 64;
size_t markdownWeight(std::string_view page, std::string_view data_body);

// The heaviest page written as Markdown: the platform publishes bodies of
// about 1 MiB at most, which with their page weigh about 2 MiB.
constexpr size_t kMaxMarkdownWeight = size_t{8} << 20;

// The images that could not be saved, by distinct URL.
struct MarkdownOutcome {
  // The page weighed past kMaxMarkdownWeight: no file was written, nothing
  // fetched, nothing parsed.
  bool body_too_large = false;
  std::string file;  // the Markdown file's name, for the report
  size_t total = 0;
  size_t failed = 0;
  // The first OfflineOutcome::kNamed failures' messages, shortened as the
  // offline page's are: thousands of failing images make no long line.
  std::vector<std::string> failures;
  // Past the offline page's limit of references (offline/page_edits.h),
  // images kept their URLs unfetched.
  bool references_left = false;
};

// Writes the article's Markdown file and the images it shows that are not
// stored yet. The images come through `fetcher` (with its limits, the store's
// and the image phase's; those it fetched for the offline page are not
// fetched again), and, as on the offline page, the images first shown past
// the first ReferenceBudget::kLimit image references keep their URLs
// unfetched. The body is read once (reading/body.h). Throws only when a
// file can't be written.
MarkdownOutcome writeMarkdown(const MarkdownArticle& article, ResourceFetcher& fetcher);

// "2 of 7 images of the Markdown could not be saved: MESSAGE; MESSAGE"
// ("...; and 4 more" past the messages kept), and whether images past the
// limit of references kept their URLs; empty when nothing failed.
std::string markdownReport(const MarkdownOutcome& outcome);

// The Markdown files of a run, by article key (archive/article_key.h): where
// a later article's links to them go.
class MarkdownShelf {
 public:
  void add(const std::string& key, const std::string& file) { files_[key] = file; }
  const std::string* find(const std::string& key) const {
    auto found = files_.find(key);
    return found == files_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace wxsave

#endif  // WXSAVE_MARKDOWN_MARKDOWN_H_
