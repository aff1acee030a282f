#include "markdown/markdown.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "html/references.h"
#include "html/tree.h"
#include "markdown/content_name.h"
#include "markdown/convert.h"
#include "markdown/front_matter.h"
#include "offline/image_type.h"
#include "offline/offline.h"
#include "offline/page_edits.h"
#include "platform/post_vars.h"
#include "reading/body.h"
#include "reading/chosen_body.h"
#include "sys/ascii.h"
#include "sys/output_file.h"

namespace wxsave {

const char kMarkdownAssets[] = "assets";

namespace {

namespace fs = std::filesystem;

constexpr size_t kPiece = size_t{64} << 10;

fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// A file name's extension for an image type, only for the formats a browser
// shows as a picture and nothing more (those rasterImageType knows): as
// assets/HASH.html a body would be a page a browser opens and runs, and an
// SVG file opened by itself runs its scripts.
std::optional<std::string> extensionOf(std::string_view media_type) {
  static const std::map<std::string, std::string, std::less<>> kExtensions = {
      {"image/png", "png"},   {"image/jpeg", "jpg"}, {"image/gif", "gif"},    {"image/webp", "webp"},
      {"image/avif", "avif"}, {"image/bmp", "bmp"},  {"image/x-icon", "ico"}, {"image/tiff", "tiff"}};
  auto found = kExtensions.find(media_type);
  if (found == kExtensions.end()) return std::nullopt;
  return found->second;
}

// Stores the fetched image under its content name, unless a file has that
// name already; returns its link from beside the pages.
std::string store(ResourceFetcher& fetcher, const FetchedResource& fetched, const std::string& extension) {
  Sha256 hash;
  fetcher.read(fetched, kPiece, [&hash](std::string_view piece) { hash.update(piece); });
  // 128 bits of the digest: no two images of an archive share a name.
  std::string name = hash.hex().substr(0, 32) + "." + extension;
  std::string file = std::string(kMarkdownAssets) + "/" + name;
  std::error_code error;
  fs::create_directory(pathOf(kMarkdownAssets), error);
  if (error)
    throw std::runtime_error("cannot create the folder " + std::string(kMarkdownAssets) + ": " +
                             error.message());
  if (!fs::exists(pathOf(file), error)) {
    PendingFile out(file, FileMode::binary);
    fetcher.read(fetched, kPiece, [&out](std::string_view piece) { out.write(piece); });
    out.commitIfAbsent(file);  // one that appeared meanwhile holds the same bytes
  }
  return file;
}

std::optional<std::string> attributeFrom(const GumboNode* root, const char* tag, const char* name,
                                         const char* value, const char* wanted) {
  const char* found = attributeOf(elementByAttribute(root, tag, name, value), wanted);
  if (found == nullptr) return std::nullopt;
  return std::string(found);
}

}  // namespace

size_t markdownWeight(std::string_view page, std::string_view data_body) {
  size_t weight = 0;
  for (std::string_view html : {page, data_body}) {
    weight += html.size();
    for (size_t at = html.find('<'); at != std::string_view::npos && at + 1 < html.size();
         at = html.find('<', at + 1))
      if (char c = asciiLower(html[at + 1]); c >= 'a' && c <= 'z') weight += kMarkdownTagWeight;
  }
  return weight;
}

MarkdownOutcome writeMarkdown(const MarkdownArticle& article, ResourceFetcher& fetcher) {
  MarkdownOutcome outcome;
  outcome.file = article.file;
  std::optional<BodyChoice> chosen;
  if (article.body == nullptr) chosen = chooseBody(article.page);
  const BodyChoice& choice = article.body != nullptr ? *article.body : *chosen;
  // Before any parse: the tree of a hostile page would cost many times it.
  if (markdownWeight(article.page, choice.html) > kMaxMarkdownWeight) {
    outcome.body_too_large = true;
    return outcome;
  }
  ArticleBody read;
  std::optional<std::string> author;
  {
    // The tree goes as soon as the body is read: the images and the
    // writer need only what was read of it.
    HtmlTree tree(article.page, HtmlTree::Borrowed{});
    std::optional<HtmlTree> data_tree;
    read = readBody(chosenBodyElement(tree, choice, data_tree),
                    BodySources{article.link, article.clips, article.video});
    author = attributeFrom(tree.root(), "meta", "name", "author", "content");
  }
  // As on the offline page, each image shown costs memory until the file is
  // written: past the limit the rest keep their URLs, unfetched.
  std::vector<std::string> images;
  for (size_t i = 0; i < read.images.size(); ++i) {
    if (read.shown_before[i] < ReferenceBudget::kLimit)
      images.push_back(read.images[i]);
    else
      outcome.references_left = true;
  }
  for (const std::string& url : images) fetcher.want(url);
  std::map<std::string, std::string> local;
  for (const std::string& url : images) {
    ++outcome.total;
    const FetchedResource& fetched = fetcher.get(url);
    std::string error = fetched.error();
    if (error.empty()) {
      // By the bytes alone: the platform's servers label what they send
      // loosely, and an error page, JSON or a script under wx_fmt=png and
      // image/png is still no image.
      std::optional<std::string> type = rasterImageType(fetcher.head(fetched, 4096));
      std::optional<std::string> extension = type ? extensionOf(*type) : std::nullopt;
      if (extension)
        local[url] = store(fetcher, fetched, *extension);
      else
        error = "the response to " + url + " is no image" +
                (fetched.media_type.empty() ? "" : " (" + fetched.media_type + ")");
    }
    if (error.empty()) continue;
    ++outcome.failed;
    if (outcome.failures.size() < OfflineOutcome::kNamed) outcome.failures.push_back(shortenedFailure(error));
  }

  MarkdownSources sources;
  sources.base = article.link;
  sources.image = [&local](const std::string& url) -> std::optional<std::string> {
    auto found = local.find(url);
    if (found == local.end()) return std::nullopt;
    return found->second;
  };
  sources.article = article.article_file;
  sources.clips = article.clips;
  sources.video = article.video;

  FrontMatter matter;
  matter.title = decodeHtmlReferences(article.title);
  matter.account = scriptString(article.page, "nickname").value_or("");
  if (matter.account.empty()) matter.account = postAccount(article.page).value_or("");
  matter.author = std::move(author);
  if (!matter.author || matter.author->empty()) matter.author = scriptString(article.page, "author");
  int64_t seconds = 0;
  std::string_view ct = article.ct;
  while (!ct.empty() && (ct.front() == ' ' || ct.front() == '+')) ct.remove_prefix(1);
  if (std::from_chars(ct.data(), ct.data() + ct.size(), seconds).ec == std::errc())
    matter.published = localIsoTime(seconds).value_or("");
  matter.source = article.link;
  matter.created = article.created;
  matter.description = scriptString(article.page, "msg_desc");
  for (const SavedClip& clip : article.clips) matter.clips.push_back(clip.file);
  if (article.video) matter.video = article.video->file;

  // The body as it is written, its model let go on the way: no second
  // whole copy of the text.
  std::string markdown = bodyMarkdown(std::move(read), sources);
  PendingFile file(article.file, FileMode::binary);  // LF on every system
  file.write(frontMatter(matter));
  if (!markdown.empty()) {
    file.write("\n");
    file.write(markdown);
  }
  file.commit();
  return outcome;
}

std::string markdownReport(const MarkdownOutcome& outcome) {
  if (outcome.body_too_large)
    return outcome.file + " was not written: the article's page is over " +
           std::to_string(kMaxMarkdownWeight >> 20) + " MiB, each of its tags counted as " +
           std::to_string(kMarkdownTagWeight) + " bytes more";
  std::string left = "the images past the first " + std::to_string(ReferenceBudget::kLimit) +
                     " references of the Markdown keep their URLs";
  if (outcome.failed == 0) return outcome.references_left ? left : "";
  std::string line = std::to_string(outcome.failed) + " of " + std::to_string(outcome.total) +
                     " images of the Markdown could not be saved: ";
  for (size_t i = 0; i < outcome.failures.size(); ++i) line += (i > 0 ? "; " : "") + outcome.failures[i];
  if (outcome.failed > outcome.failures.size())
    line += "; and " + std::to_string(outcome.failed - outcome.failures.size()) + " more";
  return outcome.references_left ? line + "; " + left : line;
}

}  // namespace wxsave
