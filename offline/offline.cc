#include "offline/offline.h"

#include <algorithm>
#include <map>
#include <set>

#include "offline/base64.h"
#include "offline/css_scanner.h"
#include "offline/image_type.h"
#include "offline/page_edits.h"
#include "offline/resource_fetcher.h"
#include "sys/ascii.h"
#include "sys/output_file.h"

namespace wxsave {
namespace {

using Kind = EditPiece::Kind;

// Read and encoded in pieces of this many bytes (a multiple of 3), so that
// memory never holds a whole resource.
constexpr size_t kPiece = size_t{3} * 16 * 1024;

// How deep sheets are followed into the sheets they import. Each level is
// held in memory while the ones below it are written; real pages import one
// or two levels deep, and a hostile chain of thousands would exhaust the
// stack.
constexpr size_t kImportDepth = 32;

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view text) = 0;
};

class FileSink : public Sink {
 public:
  explicit FileSink(PendingFile& file) : file_(file) {}
  void write(std::string_view text) override { file_.write(text); }

 private:
  PendingFile& file_;
};

// Writes the base64 of what it is given; finish() writes the last bytes.
class Base64Sink : public Sink {
 public:
  explicit Base64Sink(Sink& out) : out_(out) {}
  void write(std::string_view bytes) override {
    if (!carry_.empty()) {
      size_t take = std::min(bytes.size(), 3 - carry_.size());
      carry_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (carry_.size() < 3) return;
      flush(carry_);
      carry_.clear();
    }
    size_t whole = bytes.size() / 3 * 3;
    if (whole > 0) flush(bytes.substr(0, whole));
    carry_.assign(bytes.substr(whole));
  }
  void finish() {
    flush(carry_);
    carry_.clear();
  }

 private:
  void flush(std::string_view bytes) {
    encoded_.clear();
    appendBase64(bytes, encoded_);
    out_.write(encoded_);
  }
  Sink& out_;
  std::string carry_;
  std::string encoded_;
};

// A stylesheet's text inside a <style> element, which "</style" would end:
// every "</" becomes "<\/", which CSS reads the same.
class StyleTextSink : public Sink {
 public:
  explicit StyleTextSink(Sink& out) : out_(out) {}
  void write(std::string_view text) override {
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      bool after_lt = i == 0 ? after_lt_ : text[i - 1] == '<';
      if (text[i] != '/' || !after_lt) continue;
      out_.write(text.substr(from, i - from));
      out_.write("\\/");
      from = i + 1;
    }
    out_.write(text.substr(from));
    if (!text.empty()) after_lt_ = text.back() == '<';
  }

 private:
  Sink& out_;
  bool after_lt_ = false;
};

bool startsWithWord(std::string_view text, std::string_view lower_word) {
  if (text.size() < lower_word.size()) return false;
  for (size_t i = 0; i < lower_word.size(); ++i)
    if (asciiLower(text[i]) != lower_word[i]) return false;
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::string_view(" \t\r\n\f").find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  while (!text.empty() && std::string_view(" \t\r\n\f").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

// The length of "(...)" at the start of `text`, its parentheses balanced;
// the whole text when they never close.
size_t parenthesized(std::string_view text) {
  size_t depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i + 1;
  }
  return text.size();
}

// What an @import's conditions (layer, supports(), a media list) become
// around the imported rules: the blocks that open and close them.
std::pair<std::string, std::string> importConditions(std::string_view condition) {
  std::string open;
  size_t blocks = 0;
  condition = trimmed(condition);
  if (startsWithWord(condition, "layer(")) {
    size_t length = 5 + parenthesized(condition.substr(5));
    open += "@layer " + std::string(condition.substr(6, length > 7 ? length - 7 : 0)) + "{";
    condition = trimmed(condition.substr(length));
    ++blocks;
  } else if (startsWithWord(condition, "layer") &&
             (condition.size() == 5 ||
              std::string_view(" \t\r\n\f").find(condition[5]) != std::string_view::npos)) {
    open += "@layer{";
    condition = trimmed(condition.substr(5));
    ++blocks;
  }
  if (startsWithWord(condition, "supports(")) {
    size_t length = 8 + parenthesized(condition.substr(8));
    open += "@supports (" + std::string(condition.substr(9, length > 10 ? length - 10 : 0)) + "){";
    condition = trimmed(condition.substr(length));
    ++blocks;
  }
  if (!condition.empty()) {
    open += "@media " + std::string(condition) + "{";
    ++blocks;
  }
  return {open, std::string(blocks, '}')};
}

class PageWriter {
 public:
  PageWriter(ResourceFetcher& fetcher, ReferenceBudget& budget, OfflineOutcome& outcome)
      : fetcher_(fetcher), budget_(budget), outcome_(outcome) {}

  // `depth`: how many sheets are open where the pieces stand.
  void want(const std::vector<EditPiece>& pieces, size_t depth = 0) {
    for (const EditPiece& piece : pieces)
      if (piece.kind != Kind::text && !(piece.kind == Kind::css_import && depth >= kImportDepth))
        fetcher_.want(piece.url);
  }

  void write(Sink& out, const PageEdit& edit) {
    if (edit.if_all_fail) {
      bool any = false;
      for (const EditPiece& piece : edit.pieces) any = any || (piece.kind != Kind::text && ready(piece));
      if (!any) {
        out.write(*edit.if_all_fail);
        return;
      }
    }
    for (const EditPiece& piece : edit.pieces) write(out, piece);
  }

 private:
  // The media type of a resource that can be embedded where `piece` names
  // it; nothing (and its failure counted, once) otherwise.
  const std::optional<std::string>& type(const EditPiece& piece) {
    bool css = piece.kind == Kind::css_url;
    bool sheet = piece.kind == Kind::css_import || piece.kind == Kind::stylesheet;
    auto key = std::make_pair(piece.url, static_cast<int>(css     ? Kind::css_url
                                                          : sheet ? Kind::stylesheet
                                                                  : Kind::image));
    auto found = types_.find(key);
    if (found != types_.end()) return found->second;
    const FetchedResource& fetched = fetcher_.get(piece.url);
    if (seen_.insert(piece.url).second) ++outcome_.total;
    std::optional<std::string> result;
    std::string error = fetched.error;
    std::string suffix = fetched.media_type.empty() ? "" : " (" + fetched.media_type + ")";
    if (error.empty() && sheet) {
      if (fetched.media_type == "text/html")
        error = "the response to " + piece.url + " is no stylesheet" + suffix;
      else
        result = "text/css";
    } else if (error.empty()) {
      // Typing looks at a body's first bytes alone.
      std::string head = fetcher_.head(fetched, 4096);
      result = css ? cssResourceType(fetched.media_type, head, piece.url)
                   : imageType(fetched.media_type, head, piece.url);
      if (!result)
        error = "the response to " + piece.url + (css ? " is no image or font" : " is no image") + suffix;
    }
    if (!result && failed_.insert(piece.url).second) outcome_.failures.push_back(error);
    return types_.emplace(key, std::move(result)).first->second;
  }

  bool ready(const EditPiece& piece) { return type(piece).has_value(); }

  void body(Sink& out, const std::string& url) {
    Base64Sink encoded(out);
    fetcher_.read(fetcher_.get(url), kPiece, [&encoded](std::string_view bytes) { encoded.write(bytes); });
    encoded.finish();
  }

  // The stylesheet's text with its own references embedded in turn, resolved
  // against its own URL.
  void stylesheet(Sink& out, const std::string& url) {
    const FetchedResource& fetched = fetcher_.get(url);
    std::string bytes;
    bytes.reserve(fetched.size);  // one buffer, not a doubling series of them
    fetcher_.read(fetched, kPiece, [&bytes](std::string_view piece) { bytes += piece; });
    std::vector<EditPiece> pieces =
        cssPieces(stylesheetText(std::move(bytes), fetched.charset), url, budget_);
    want(pieces, open_sheets_.size() + 1);
    open_sheets_.push_back(url);
    for (const EditPiece& piece : pieces) write(out, piece);
    open_sheets_.pop_back();
  }

  // A failure that no fetch reported, counted once per URL.
  void fail(const std::string& url, const std::string& message) {
    if (seen_.insert(url).second) ++outcome_.total;
    if (failed_.insert(url).second) outcome_.failures.push_back(message);
  }

  void write(Sink& out, const EditPiece& piece) {
    // Past the depth, a sheet not in already (as a cycle or a repeat, which
    // brings nothing) is a failure.
    if (piece.kind == Kind::css_import && open_sheets_.size() >= kImportDepth &&
        !imported_.contains(piece.url) &&
        std::find(open_sheets_.begin(), open_sheets_.end(), piece.url) == open_sheets_.end()) {
      fail(piece.url, "cannot embed " + piece.url + ": imported more than " + std::to_string(kImportDepth) +
                          " stylesheets deep");
      out.write(piece.text);
      return;
    }
    if (piece.kind == Kind::text || !ready(piece)) {
      out.write(piece.text);
      return;
    }
    const std::string& media_type = *type(piece);
    switch (piece.kind) {
      case Kind::text:
        break;
      case Kind::image:
        out.write("data:" + media_type + ";base64,");
        body(out, piece.url);
        break;
      case Kind::css_url:
        out.write("url(data:" + media_type + ";base64,");
        body(out, piece.url);
        out.write(")");
        break;
      case Kind::css_import: {
        // The sheet's rules in place of the rule that imports it, under its
        // conditions, as a browser applies them. A sheet that imports itself,
        // directly or not, gets nothing, as a browser drops the cycle; and a
        // sheet comes in once per article, so that no page multiplies its
        // size by importing one sheet many times over.
        bool open = std::find(open_sheets_.begin(), open_sheets_.end(), piece.url) != open_sheets_.end();
        if (open || !imported_.insert(piece.url).second) break;
        auto [before, after] = importConditions(piece.media);
        out.write(before);
        // An @import stands in a <style> element, of the page or of an
        // embedded sheet, which the imported text must not end.
        StyleTextSink text(out);
        stylesheet(text, piece.url);
        out.write(after);
        break;
      }
      case Kind::stylesheet: {
        std::string open = "<style";
        if (!piece.media.empty()) {
          open += " media=\"";
          for (char c : piece.media)
            open += c == '"' ? std::string("&quot;") : c == '&' ? "&amp;" : std::string(1, c);
          open += '"';
        }
        out.write(open + ">");
        StyleTextSink text(out);
        stylesheet(text, piece.url);
        out.write("</style>");
        break;
      }
    }
  }

  ResourceFetcher& fetcher_;
  ReferenceBudget& budget_;
  OfflineOutcome& outcome_;
  std::map<std::pair<std::string, int>, std::optional<std::string>> types_;
  std::set<std::string> seen_;
  std::set<std::string> failed_;
  std::vector<std::string> open_sheets_;
  std::set<std::string> imported_;
};

}  // namespace

OfflineOutcome writeOfflinePage(const std::string& name, std::string_view content,
                                const std::string& page_url, const std::vector<SavedClip>& clips,
                                const std::optional<SavedVideo>& video, const Headers& headers) {
  ResourceFetcher fetcher(headers);
  return writeOfflinePage(name, content, page_url, clips, video, fetcher);
}

OfflineOutcome writeOfflinePage(const std::string& name, std::string_view content,
                                const std::string& page_url, const std::vector<SavedClip>& clips,
                                const std::optional<SavedVideo>& video, ResourceFetcher& fetcher) {
  ReferenceBudget budget;
  std::vector<PageEdit> edits = findPageEdits(content, page_url, clips, video, budget);
  OfflineOutcome outcome;
  PageWriter writer(fetcher, budget, outcome);
  for (const PageEdit& edit : edits) writer.want(edit.pieces);

  PendingFile file(name, FileMode::text);
  FileSink out(file);
  size_t cursor = 0;
  for (const PageEdit& edit : edits) {
    out.write(content.substr(cursor, edit.begin - cursor));
    writer.write(out, edit);
    cursor = edit.end;
  }
  out.write(content.substr(cursor));
  file.commit();
  outcome.references_left = budget.exhausted();
  return outcome;
}

std::string offlineReport(const OfflineOutcome& outcome) {
  std::string left = "the references past the first " + std::to_string(ReferenceBudget::kLimit) +
                     " of the page and its stylesheets keep their URLs";
  if (outcome.failures.empty()) return outcome.references_left ? left : "";
  std::string line = std::to_string(outcome.failures.size()) + " of " + std::to_string(outcome.total) +
                     " images, stylesheets and fonts could not be saved: ";
  for (size_t i = 0; i < outcome.failures.size(); ++i) line += (i > 0 ? "; " : "") + outcome.failures[i];
  return outcome.references_left ? line + "; " + left : line;
}

}  // namespace wxsave
