// What an offline page changes in the saved article, found in one reading of
// its markup (html/scanner.h) and of its CSS (offline/css_scanner.h):
// every image, stylesheet and font a browser would load from the network,
// the article body's hidden visibility, the players of the clips and video
// saved beside it, the policy that keeps the file from asking the network
// for anything, with the charset the file is written in, and what no policy
// stops, which goes: the page's hints to connect ahead, the http-equiv that
// act on opening, and srcdoc documents. No sheet is written
// where a browser would read it as markup (inside svg or MathML). Never
// throws for any page.
#ifndef WXSAVE_OFFLINE_PAGE_EDITS_H_
#define WXSAVE_OFFLINE_PAGE_EDITS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/audio.h"
#include "media/video.h"
#include "offline/urls.h"

namespace wxsave {

// The Content-Security-Policy <meta> put where a browser is certain to read
// it into the document's head before anything runs (first in the file, or
// right after a doctype that nothing but spaces and comments precede): no script runs, no frame
// loads, and nothing comes from the network: images and fonts only as data:
// URLs, styles only from the page itself, audio and video only from local
// files (a page opened from disk counts every local file as its own; the
// players name those beside it). No other http-equiv that acts when the
// page opens (refresh above all, which navigates) is kept.
extern const char kOfflinePolicy[];

// Right after the policy, within the first 1024 bytes, where a browser looks
// for it: the charset the file is written in, whatever the page declares
// (its own declarations name UTF-8 too, html/charset_declarations.h), so
// that the browser reads the file as the last pass over it does.
extern const char kOfflineCharset[];

// A part of an edit's replacement text.
struct EditPiece {
  enum class Kind {
    text,        // `text` as it is
    image,       // an attribute's image: its data: URL
    css_url,     // url(...) in CSS, an image or a font: url(data:...)
    css_import,  // a whole @import rule: that sheet's text in its place, embedded in turn
    stylesheet,  // a stylesheet <link>: a <style> element of that sheet, embedded in turn
  };
  Kind kind = Kind::text;
  std::string text;           // a text piece's text
  std::string_view url;       // a resource's absolute URL, held by the ReferenceBudget
  std::string media;          // stylesheet: the link's media attribute, decoded, if any;
                              // css_import: what follows the URL (layer, supports(), media)
  bool in_attribute = false;  // a resource named in an attribute's value
  // css_import in a page's <style>: that element's media attribute, decoded,
  // under which the import applies as well as under its own conditions.
  std::string style_media;
};

// What is written for a resource piece that can't be embedded: its absolute
// URL as its place needs it (escaped for an attribute; url("...") or the
// whole @import rule in CSS). Empty for a stylesheet link, whose edit falls
// back as a whole.
std::string unembeddedText(const EditPiece& piece);

// [begin, end) of the page replaced by the pieces, in order.
struct PageEdit {
  size_t begin = 0;
  size_t end = 0;
  std::vector<EditPiece> pieces;
  // What is written in place of the whole edit when none of its resources
  // can be embedded.
  enum class Fallback {
    each,        // each resource as its unembeddedText
    as_written,  // [begin, end) as the page has it: an attribute or a link
    text,        // `if_all_fail`: the same changed (the article body made
                 // visible, hints gone from a rel list)
  };
  Fallback fallback = Fallback::each;
  std::string if_all_fail;
};

// How many references (URLs in attributes, url() and @import) an article's
// page and its stylesheets have read, together, and the URLs they name, each
// held once however many references name it. Each reference read costs
// memory until the page is written, a few hundred bytes besides its URL, so
// past the limit the rest keep their URLs as written: a page of a million
// references can't exhaust memory, and real pages hold a few hundred.
class ReferenceBudget {
 public:
  static constexpr size_t kLimit = 10000;

  // Whether one more reference may be read.
  bool take() {
    if (left_ > 0) {
      --left_;
      return true;
    }
    exhausted_ = true;
    return false;
  }
  size_t left() const { return left_; }
  // Whether some reference was left as written.
  bool exhausted() const { return exhausted_; }

  // The URLs the references name, held while the budget lives.
  UrlStore& urls() { return urls_; }
  std::string_view keep(std::string_view url) { return urls_.keep(url); }

 private:
  size_t left_ = kLimit;
  bool exhausted_ = false;
  UrlStore urls_;
};

// The edits of `content`, sorted by position, none overlapping; `page_url`
// is what relative URLs resolve against. Only http and https URLs are
// resources; relative ones are resolved, data: and others stay as they are.
std::vector<PageEdit> findPageEdits(std::string_view content, const std::string& page_url,
                                    const std::vector<SavedClip>& clips,
                                    const std::optional<SavedVideo>& video, ReferenceBudget& budget);

// The pieces of a stylesheet's text that refer elsewhere, resolved against
// `base` (the sheet's own URL), as text pieces and css_url/css_import ones
// that cover the whole text. A resource that can't be embedded is written
// as its absolute URL. `declarations`: a style attribute's value.
std::vector<EditPiece> cssPieces(std::string_view css, const std::string& base, ReferenceBudget& budget,
                                 bool declarations = false);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_PAGE_EDITS_H_
