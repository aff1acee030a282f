#include "offline/offline.h"

#include <algorithm>
#include <map>
#include <set>

#include "offline/base64.h"
#include "offline/css_scanner.h"
#include "offline/image_type.h"
#include "offline/inert_tags.h"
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

// Whatever the edits leave or write, nothing in the file acts through
// http-equiv or connects ahead (see offline/inert_tags.h). The filter writes
// in small pieces, which go to the file in blocks, not a system call each.
class FileSink : public Sink {
 public:
  explicit FileSink(PendingFile& file)
      : file_(file), inert_([this](std::string_view text) {
          if (block_.size() + text.size() > kPiece) flush();
          if (text.size() >= kPiece)
            file_.write(text);  // not copied
          else
            block_ += text;
        }) {}
  void write(std::string_view text) override { inert_.write(text); }
  void finish() {
    inert_.finish();
    flush();
  }

 private:
  void flush() {
    file_.write(block_);
    block_.clear();
  }
  PendingFile& file_;
  std::string block_;
  InertTagFilter inert_;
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

// How many times a sheet's text is written, under as many different
// conditions: a page that links one sheet under a thousand media queries
// grows by that many copies at most.
constexpr size_t kSheetCopies = 8;

class PageWriter {
 public:
  PageWriter(std::string_view content, ResourceFetcher& fetcher, ReferenceBudget& budget,
             OfflineOutcome& outcome)
      : content_(content), fetcher_(fetcher), budget_(budget), outcome_(outcome) {}

  // `depth`: how many sheets are open where the pieces stand.
  void want(const std::vector<EditPiece>& pieces, size_t depth = 0) {
    for (const EditPiece& piece : pieces)
      if (piece.kind != Kind::text && !(piece.kind == Kind::css_import && depth >= kImportDepth))
        fetcher_.want(piece.url);
  }

  // A stylesheet link that a later link of the same sheet under the same
  // media makes redundant: the later one's rules come after it and override
  // it wherever it applies, so a browser gives the page the same style with
  // the later one alone.
  void supersede(const std::vector<PageEdit>& edits) {
    std::set<std::pair<std::string_view, std::string_view>> later;
    for (size_t i = edits.size(); i-- > 0;) {
      if (edits[i].pieces.size() != 1 || edits[i].pieces[0].kind != Kind::stylesheet) continue;
      const EditPiece& piece = edits[i].pieces[0];
      if (!later.emplace(piece.url, piece.media).second) superseded_.insert(&piece);
    }
  }

  void write(Sink& out, const PageEdit& edit) {
    if (edit.fallback != PageEdit::Fallback::each) {
      bool any = false;
      for (const EditPiece& piece : edit.pieces) any = any || (piece.kind != Kind::text && ready(piece));
      // A link past its sheet's copies stays as written.
      const EditPiece& first = edit.pieces.front();
      if (any && first.kind == Kind::stylesheet && !superseded_.contains(&first) && !copyAllowed(first.url))
        any = false;
      if (!any) {
        out.write(edit.fallback == PageEdit::Fallback::text
                      ? std::string_view(edit.if_all_fail)
                      : content_.substr(edit.begin, edit.end - edit.begin));
        return;
      }
    }
    for (const EditPiece& piece : edit.pieces) write(out, piece);
  }

 private:
  struct OpenSheet {
    std::string_view url;
    std::string conditions;  // the link's media and the imports' conditions down to it
  };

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
    std::optional<std::string> result;
    std::string error = fetched.error();
    std::string suffix = fetched.media_type.empty() ? "" : " (" + fetched.media_type + ")";
    std::string url(piece.url);
    if (error.empty() && sheet) {
      if (fetched.media_type == "text/html")
        error = "the response to " + url + " is no stylesheet" + suffix;
      else
        result = "text/css";
    } else if (error.empty()) {
      // Typing looks at a body's first bytes alone.
      std::string head = fetcher_.head(fetched, 4096);
      result =
          css ? cssResourceType(fetched.media_type, head, url) : imageType(fetched.media_type, head, url);
      if (!result)
        error = "the response to " + url + (css ? " is no image or font" : " is no image") + suffix;
    }
    if (seen_.insert(piece.url).second) ++outcome_.total;
    if (!result) fail(piece.url, std::move(error));
    return types_.emplace(key, std::move(result)).first->second;
  }

  bool ready(const EditPiece& piece) { return type(piece).has_value(); }

  void body(Sink& out, std::string_view url) {
    Base64Sink encoded(out);
    fetcher_.read(fetcher_.get(url), kPiece, [&encoded](std::string_view bytes) { encoded.write(bytes); });
    encoded.finish();
  }

  // The stylesheet's text with its own references embedded in turn, resolved
  // against its own URL.
  void stylesheet(Sink& out, std::string_view url, std::string conditions) {
    const FetchedResource& fetched = fetcher_.get(url);
    std::string bytes;
    bytes.reserve(fetched.size);  // one buffer, not a doubling series of them
    fetcher_.read(fetched, kPiece, [&bytes](std::string_view piece) { bytes += piece; });
    std::vector<EditPiece> pieces =
        cssPieces(stylesheetText(std::move(bytes), fetched.charset), std::string(url), budget_);
    want(pieces, open_sheets_.size() + 1);
    open_sheets_.push_back({url, std::move(conditions)});
    for (const EditPiece& piece : pieces) write(out, piece);
    open_sheets_.pop_back();
  }

  // A failure, counted once per URL.
  void fail(std::string_view url, std::string message) {
    if (seen_.insert(url).second) ++outcome_.total;
    if (!failed_.insert(url).second) return;
    ++outcome_.failed;
    if (outcome_.failures.size() < OfflineOutcome::kNamed)
      outcome_.failures.push_back(shortenedFailure(std::move(message)));
  }

  bool isOpen(std::string_view url) const {
    return std::any_of(open_sheets_.begin(), open_sheets_.end(),
                       [url](const OpenSheet& s) { return s.url == url; });
  }

  // Whether one more copy of the sheet may be written; a failure if not.
  bool copyAllowed(std::string_view url) {
    size_t& copies = copies_[url];
    if (copies >= kSheetCopies) {
      fail(url, "cannot embed " + std::string(url) + ": written " + std::to_string(kSheetCopies) +
                    " times already, under other conditions");
      return false;
    }
    ++copies;
    return true;
  }

  void write(Sink& out, const EditPiece& piece) {
    if (piece.kind == Kind::text) {
      out.write(piece.text);
      return;
    }
    // An import's conditions with those of the sheets it stands in: the same
    // sheet under other conditions is other rules.
    std::string conditions = open_sheets_.empty() ? piece.style_media : open_sheets_.back().conditions;
    if (piece.kind == Kind::css_import) conditions += "\n" + piece.media;
    std::pair<std::string_view, std::string> imported_key(piece.url, conditions);
    // Past the depth, a sheet not in already (as a cycle or a repeat, which
    // brings nothing) is a failure.
    if (piece.kind == Kind::css_import && open_sheets_.size() >= kImportDepth &&
        !imported_.contains(imported_key) && !isOpen(piece.url)) {
      fail(piece.url, "cannot embed " + std::string(piece.url) + ": imported more than " +
                          std::to_string(kImportDepth) + " stylesheets deep");
      out.write(unembeddedText(piece));
      return;
    }
    if (!ready(piece)) {
      out.write(unembeddedText(piece));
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
        // sheet comes in once per article under the same conditions, so that
        // no page multiplies its size by importing one sheet many times over.
        if (isOpen(piece.url) || imported_.contains(imported_key)) break;
        if (!copyAllowed(piece.url)) {
          out.write(unembeddedText(piece));
          break;
        }
        imported_.insert(std::move(imported_key));
        auto [before, after] = importConditions(piece.media);
        // An @import stands in a <style> element, of the page or of an
        // embedded sheet, which the imported text must not end.
        StyleTextSink text(out);
        text.write(before);
        stylesheet(text, piece.url, std::move(conditions));
        text.write(after);
        break;
      }
      case Kind::stylesheet: {
        if (superseded_.contains(&piece)) break;
        std::string open = "<style";
        if (!piece.media.empty()) {
          open += " media=\"";
          for (char c : piece.media)
            open += c == '"' ? std::string("&quot;") : c == '&' ? "&amp;" : std::string(1, c);
          open += '"';
        }
        out.write(open + ">");
        StyleTextSink text(out);
        stylesheet(text, piece.url, piece.media);
        out.write("</style>");
        break;
      }
    }
  }

  std::string_view content_;
  ResourceFetcher& fetcher_;
  ReferenceBudget& budget_;
  OfflineOutcome& outcome_;
  // The URLs are views of those the budget holds.
  std::map<std::pair<std::string_view, int>, std::optional<std::string>> types_;
  std::set<std::string_view> seen_;
  std::set<std::string_view> failed_;
  std::map<std::string_view, size_t> copies_;
  std::vector<OpenSheet> open_sheets_;
  std::set<std::pair<std::string_view, std::string>> imported_;  // by URL and conditions
  std::set<const EditPiece*> superseded_;
};

// The page written with the edits found within `budget`, their resources
// fetched through `fetcher`.
OfflineOutcome writeEdited(const std::string& name, std::string_view content,
                           const std::vector<PageEdit>& edits, ReferenceBudget& budget,
                           ResourceFetcher& fetcher) {
  OfflineOutcome outcome;
  PageWriter writer(content, fetcher, budget, outcome);
  for (const PageEdit& edit : edits) writer.want(edit.pieces);
  writer.supersede(edits);

  PendingFile file(name, FileMode::text);
  FileSink out(file);
  size_t cursor = 0;
  for (const PageEdit& edit : edits) {
    out.write(content.substr(cursor, edit.begin - cursor));
    writer.write(out, edit);
    cursor = edit.end;
  }
  out.write(content.substr(cursor));
  out.finish();
  file.commit();
  outcome.references_left = budget.exhausted();
  return outcome;
}

}  // namespace

OfflineOutcome writeOfflinePage(const std::string& name, std::string_view content,
                                const std::string& page_url, const std::vector<SavedClip>& clips,
                                const std::optional<SavedVideo>& video, const Headers& headers) {
  ReferenceBudget budget;
  std::vector<PageEdit> edits = findPageEdits(content, page_url, clips, video, budget);
  // The fetcher keeps its URLs in the page's store: each is held once.
  ResourceFetcher fetcher(headers, {}, &budget.urls());
  return writeEdited(name, content, edits, budget, fetcher);
}

OfflineOutcome writeOfflinePage(const std::string& name, std::string_view content,
                                const std::string& page_url, const std::vector<SavedClip>& clips,
                                const std::optional<SavedVideo>& video, ResourceFetcher& fetcher) {
  ReferenceBudget budget;
  std::vector<PageEdit> edits = findPageEdits(content, page_url, clips, video, budget);
  return writeEdited(name, content, edits, budget, fetcher);
}

std::string shortenedFailure(std::string message) {
  // A longer one is a URL of thousands of bytes, most often.
  constexpr size_t kMessageBytes = 300;
  if (message.size() <= kMessageBytes) return message;
  size_t cut = kMessageBytes;
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;  // whole characters
  message.resize(cut);
  return message + "...";
}

std::string offlineReport(const OfflineOutcome& outcome) {
  std::string left = "the references past the first " + std::to_string(ReferenceBudget::kLimit) +
                     " of the page and its stylesheets keep their URLs";
  if (outcome.failed == 0) return outcome.references_left ? left : "";
  std::string line = std::to_string(outcome.failed) + " of " + std::to_string(outcome.total) +
                     " images, stylesheets and fonts could not be saved: ";
  for (size_t i = 0; i < outcome.failures.size(); ++i) line += (i > 0 ? "; " : "") + outcome.failures[i];
  if (outcome.failed > outcome.failures.size())
    line += "; and " + std::to_string(outcome.failed - outcome.failures.size()) + " more";
  return outcome.references_left ? line + "; " + left : line;
}

}  // namespace wxsave
