/*
 * Builds an EPUB from articles added one at a time. add() reads each page's body and gets each
 * image from the images already held, the earlier book at FILE, or the fetcher, in that order. It
 * appends the chapter's XHTML and each new image's bytes to the scratch store and keeps only their
 * offsets and sizes. Images are held once per SHA-256 of their bytes, and every URL maps to the
 * href of that one copy. write() builds the package documents and copies each chapter and image
 * out of the store into the zip. The earlier book is opened in the constructor, where its image
 * map is read once, and is closed by write().
 */
#include "book/book.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "archive/article_key.h"
#include "book/chapter.h"
#include "book/epub_zip.h"
#include "book/package.h"
#include "html/references.h"
#include "html/tree.h"
#include "markdown/content_name.h"
#include "markdown/front_matter.h"
#include "offline/image_type.h"
#include "offline/offline.h"
#include "reading/body.h"
#include "reading/chosen_body.h"
#include "sys/output_file.h"

namespace wxsave {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Size of each piece the fetcher hands over while hashing or storing an image: 64 KiB, so a whole
// response is never held at once.
constexpr size_t kPiece = size_t{64} << 10;
// Written into every book and read back by the next Book on the same FILE; its values are full
// entry names, so they can be passed straight to ZipReader::read.
constexpr char kImageMap[] = "META-INF/wxsave-images.json";
// An image from an earlier book is read whole: no larger than a fetched one
// may be.
constexpr uint64_t kMaxImage = uint64_t{32} << 20;
// Cap on the map file's size, 64 MiB; a larger or unreadable map yields no map, not an error.
constexpr uint64_t kMaxImageMap = uint64_t{64} << 20;

// Builds the path from the UTF-8 bytes as char8_t, so a non-ASCII name is not read in the
// platform's narrow encoding.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The types every EPUB reader shows (the format's core image types); SVG
// is left out, as a document that may run scripts.
std::optional<std::string> extensionOf(std::string_view media_type) {
  // keep() dereferences this result, so every caller checks it first and only these three types
  // ever reach keep().
  if (media_type == "image/png") return "png";
  if (media_type == "image/jpeg") return "jpg";
  if (media_type == "image/gif") return "gif";
  return std::nullopt;
}

// Zero-pads to at least four digits so chapter files sort in order: 1 gives "0001", 42 gives
// "0042", 12345 stays "12345".
std::string number(size_t n) {
  std::string digits = std::to_string(n);
  return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

}  // namespace

Book::Book(std::string file) : file_(std::move(file)) {
  std::error_code error;
  // Checked before the probe so a folder gets its own message instead of a failed create.
  if (fs::is_directory(pathOf(file_), error))
    throw std::runtime_error("cannot write the book " + file_ + ": it is a folder");
  // Made in FILE's folder and gone again: "cannot create FILE: REASON".
  PendingFile probe(file_, FileMode::binary);
  // A null reader means no earlier book (absent or not a zip); the book is then made wholly from
  // the network.
  earlier_ = ZipReader::open(file_);
  if (earlier_) {
    // What an earlier book says of its images; a map that makes no sense
    // is no map.
    std::optional<std::string> map = earlier_->read(kImageMap, kMaxImageMap);
    // Parsing without exceptions returns a discarded value on bad JSON, which is not an object, so
    // a broken map is silently ignored; entries whose value is not a string are skipped one by
    // one.
    Json json = map ? Json::parse(*map, nullptr, false) : Json();
    if (json.is_object())
      for (const auto& [url, entry] : json.items())
        if (entry.is_string()) earlier_images_[url] = entry.get<std::string>();
  }
}

Book::~Book() = default;

void Book::setAlbum(const std::string& title, const std::string& key) {
  // Only the first call counts; later albums of the run change neither the title nor the
  // identifier's key.
  if (album_title_) return;
  album_title_ = title;
  album_key_ = key;
}

// Precondition: extensionOf(media_type) has a value. When the digest is already held, offset and
// size are ignored and the first copy's href comes back, which is why callers pass 0, 0 for a
// duplicate.
std::string Book::keep(const std::string& digest, const std::string& media_type, uint64_t offset,
                       uint64_t size) {
  if (auto found = image_by_digest_.find(digest); found != image_by_digest_.end())
    return images_[found->second].href;
  Image image;
  // 128 bits of the digest, as the Markdown images' names: no two images of
  // a book share one.
  image.href = "images/" + digest.substr(0, 32) + "." + *extensionOf(media_type);
  image.media_type = media_type;
  image.offset = offset;
  image.size = size;
  // The index is taken before push_back, so it is the new image's position in images_.
  image_by_digest_[digest] = images_.size();
  images_.push_back(image);
  return image.href;
}

// Returns nullopt, leaving `error` as it was, whenever the earlier book cannot supply the image:
// the caller then falls through to the network. `error` is cleared only on a stored success.
std::optional<std::string> Book::fromEarlierBook(const std::string& url, std::string& error) {
  auto entry = earlier_images_.find(url);
  if (entry == earlier_images_.end() || !earlier_) return std::nullopt;
  std::optional<std::string> bytes = earlier_->read(entry->second, kMaxImage);
  if (!bytes) return std::nullopt;
  // The type comes from the first 4096 bytes alone, with no declared type, so an entry is judged
  // only by its content.
  std::optional<std::string> type = imageType("", std::string_view(*bytes).substr(0, 4096), url);
  if (!type || !extensionOf(*type)) return std::nullopt;  // then from the network
  Sha256 hash;
  hash.update(*bytes);
  std::string digest = hash.hex();
  // Same bytes as an image already in this book: nothing is appended to the store.
  if (image_by_digest_.count(digest) > 0) return keep(digest, *type, 0, 0);
  uint64_t offset = store_.size();
  store_.append(*bytes);
  error.clear();
  return keep(digest, *type, offset, bytes->size());
}

std::optional<std::string> Book::fromFetcher(const std::string& url, ResourceFetcher& fetcher,
                                             std::string& error) {
  // A non-empty error() marks a failed fetch; its message becomes this image's failure.
  const FetchedResource& fetched = fetcher.get(url);
  error = fetched.error();
  if (!error.empty()) return std::nullopt;
  // By the bytes first: the platform's servers label what they send loosely.
  std::string head = fetcher.head(fetched, 4096);
  std::optional<std::string> type = imageType("", head, url);
  // The declared media type is consulted only when the bytes alone give no type.
  if (!type) type = imageType(fetched.media_type, head, url);
  if (!type || !extensionOf(*type)) {
    // The type in parentheses is the one detected if any, else the server's label, else nothing: a
    // WebP gives "... can hold (image/webp)".
    error = "the response to " + url + " is no image the book can hold" +
            (type                         ? " (" + *type + ")"
             : fetched.media_type.empty() ? ""
                                          : " (" + fetched.media_type + ")");
    return std::nullopt;
  }
  Sha256 hash;
  // A first full read only hashes, so a duplicate is never written to the store; the second read
  // below happens only for new bytes.
  fetcher.read(fetched, kPiece, [&hash](std::string_view piece) { hash.update(piece); });
  std::string digest = hash.hex();
  if (image_by_digest_.count(digest) > 0) return keep(digest, *type, 0, 0);
  uint64_t offset = store_.size();
  fetcher.read(fetched, kPiece, [this](std::string_view piece) { store_.append(piece); });
  // The size is what the second read actually appended, not a size the server declared.
  return keep(digest, *type, offset, store_.size() - offset);
}

BookOutcome Book::add(const BookArticle& article, ResourceFetcher& fetcher) {
  BookOutcome outcome;
  // An article already held yields an empty outcome, total 0, and no second chapter.
  if (holds(article.key)) return outcome;
  ArticleBody body;
  {
    // gone before the images come: it can be large
    HtmlTree tree(article.page, HtmlTree::Borrowed{});
    // Wherever the page keeps its body: #js_content, a share post's, or
    // the page's script data (a text or image post).
    BodyChoice choice = chooseBody(article.page);
    std::optional<HtmlTree> data_tree;
    body = readBody(chosenBodyElement(tree, choice, data_tree), {article.link, {}, std::nullopt});
  }
  const std::vector<std::string>& urls = body.images;
  std::map<std::string, std::string> local;
  // Only URLs that neither an earlier chapter nor the earlier book can supply are handed to the
  // fetcher in advance, all before the first image is read.
  for (const std::string& url : urls)
    if (!image_by_url_.count(url) && !earlier_images_.count(url)) fetcher.want(url);
  for (const std::string& url : urls) {
    ++outcome.total;
    std::string error;
    std::optional<std::string> href;
    // Order of sources: this run's own images first, then the earlier book, then the network; the
    // first href found wins.
    if (auto known = image_by_url_.find(url); known != image_by_url_.end()) href = known->second;
    if (!href) href = fromEarlierBook(url, error);
    if (!href) href = fromFetcher(url, fetcher, error);
    if (href) {
      image_by_url_[url] = *href;
      // Chapters sit in text/ and images in images/ under the package folder, so a chapter reaches
      // an image one level up.
      local[url] = "../" + *href;
      continue;
    }
    ++outcome.failed;
    // Every failure is counted, but only the first OfflineOutcome::kNamed messages are kept;
    // bookReport adds "and N more" for the rest.
    if (outcome.failures.size() < OfflineOutcome::kNamed) outcome.failures.push_back(shortenedFailure(error));
  }

  Chapter chapter;
  // Numbered by position: the first chapter is text/c0001.xhtml, the second text/c0002.xhtml.
  chapter.href = "text/c" + number(chapters_.size() + 1) + ".xhtml";
  chapter.title = decodeHtmlReferences(article.title);
  ChapterHead head{chapter.title, article.date, scriptString(article.page, "nickname").value_or("")};
  // The first non-empty account of the run becomes the book's creator.
  if (creator_.empty()) creator_ = head.account;
  ChapterSources sources;
  sources.image = [&local](const std::string& url) -> std::optional<std::string> {
    auto found = local.find(url);
    if (found == local.end()) return std::nullopt;
    return found->second;
  };
  // Only chapters already in the book: a link to one that never comes
  // would lead nowhere.
  sources.article = [this](const std::string& url) -> std::optional<std::string> {
    // Keyed by article key, so two link forms of the same article find the same chapter.
    auto found = chapter_of_url_.find(articleKey(url));
    if (found == chapter_of_url_.end()) return std::nullopt;
    // Strips "text/": chapters are siblings, so a link from one to another is just "c0002.xhtml".
    return found->second.substr(std::string_view("text/").size());
  };
  // Both lambdas capture by reference, which is sound only because chapterDocument finishes before
  // `local` and this function go out of scope.
  std::string document = chapterDocument(head, body, sources);
  chapter.offset = store_.size();
  chapter.size = document.size();
  store_.append(document);
  // Only now: an article that could not be added is not held.
  keys_.insert(article.key);
  key_order_.push_back(article.key);
  chapter_of_url_[article.key] = chapter.href;
  chapters_.push_back(std::move(chapter));
  return outcome;
}

void Book::noteArticleFile(const std::string& name) {
  std::error_code error;
  // equivalent() reports false with an error when either path does not exist, so a name that isn't
  // there yet marks nothing; once marked, the flag stays set.
  if (!file_taken_) file_taken_ = fs::equivalent(pathOf(name), pathOf(file_), error);
}

void Book::write() {
  if (file_taken_) throw std::runtime_error("cannot write the book " + file_ + ": it is an article's file");
  if (chapters_.empty()) throw std::runtime_error("no article to put in the book " + file_);
  // Closes the earlier book before FILE is replaced, as the header requires for Windows.
  earlier_.reset();
  Package package;
  std::string key = album_key_;
  // Without an album key the identifier comes from the article keys in order, each followed by a
  // newline: keys a and b give "a\nb\n", so the same articles in the same order give the same
  // identifier.
  if (key.empty())
    for (const std::string& article : key_order_) key += article + "\n";
  package.identifier = bookIdentifier(key);
  package.title = album_title_ && !album_title_->empty() ? *album_title_ : chapters_.front().title;
  package.creator = creator_;
  // The modification time is UTC in the form YYYY-MM-DDThh:mm:ssZ; the platform variants differ
  // only in argument order.
  std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char modified[32];
  std::strftime(modified, sizeof modified, "%Y-%m-%dT%H:%M:%SZ", &utc);
  package.modified = modified;
  for (const Chapter& chapter : chapters_)
    package.chapters.push_back({chapter.href, "application/xhtml+xml", chapter.title});
  for (const Image& image : images_) package.images.push_back({image.href, image.media_type, ""});

  EpubZip zip;
  zip.add("META-INF/container.xml", containerDocument());
  Json map = Json::object();
  // Every image this run used, including those taken from the earlier book, is listed again, so
  // the next book can reuse them too.
  for (const auto& [url, href] : image_by_url_) map[url] = kPackageFolder + href;
  zip.add(kImageMap, map.dump(-1, ' ', false, Json::error_handler_t::replace));
  zip.add(kPackagePath, packageDocument(package));
  zip.add(std::string(kPackageFolder) + "nav.xhtml", navigationDocument(package));
  zip.add(std::string(kPackageFolder) + "cover.xhtml", coverPage(package));
  for (const Chapter& chapter : chapters_)
    zip.add(kPackageFolder + chapter.href, store_, chapter.offset, chapter.size);
  for (const Image& image : images_) zip.add(kPackageFolder + image.href, store_, image.offset, image.size);
  zip.write(file_);
}

std::string bookReport(const BookOutcome& outcome) {
  if (outcome.failed == 0) return "";
  std::string line = std::to_string(outcome.failed) + " of " + std::to_string(outcome.total) +
                     " images of the book could not be saved: ";
  for (size_t i = 0; i < outcome.failures.size(); ++i) line += (i > 0 ? "; " : "") + outcome.failures[i];
  // With 6 failures and 2 kept messages the line ends "A; B; and 4 more".
  if (outcome.failed > outcome.failures.size())
    line += "; and " + std::to_string(outcome.failed - outcome.failures.size()) + " more";
  return line;
}

}  // namespace wxsave
