// What a reader sees in an article's body, read once from its HTML tree for
// every writer (the Markdown file, a book's chapter): the platform's nested
// sections and spans flattened into blocks (paragraphs, headings, quotes,
// lists, code, tables, rules) of inline runs (text, code, images, links,
// line breaks, the saved clips and video), each run with the emphasis it
// shows. Everything a browser would not show is left out here: hidden
// elements, scripts, styles, forms, players nobody saved; the platform's
// code snippets are their lines, without the line numbers it draws.
// Images and links are resolved against the page's URL, so a writer only
// spells them: it decides how a URL is written and which local file stands
// for it, never whether a thing is shown. Reading never throws for any tree,
// and its cost is linear in the tree's size; an element nested past
// kMaxReadDepth levels gives its text alone, and quotes and lists nested
// past kMaxReadContainers levels are read as their blocks in the innermost
// one kept (a writer spells each level on every line inside it, so their
// nesting would multiply the body's size).
#ifndef WXSAVE_READING_BODY_H_
#define WXSAVE_READING_BODY_H_

#include <gumbo.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "media/audio.h"
#include "media/video.h"

namespace wxsave {

constexpr int kMaxReadDepth = 256;
constexpr int kMaxReadContainers = 16;

// How a run of text shows: as a browser computes it from tags (<strong>,
// <em>, <del>...) and from style (font-weight, font-style,
// text-decoration), an inner element's style winning over an outer's.
struct Emphasis {
  bool bold = false;
  bool italic = false;
  bool struck = false;
  bool operator==(const Emphasis&) const = default;
};

struct Inline {
  enum class Kind {
    text,        // `text`, white space runs made one space as a browser shows it
    code,        // `text`, a code span's characters, white space runs made one
    line_break,  // a line break within the block
    image,       // `url` the absolute http(s) URL, `text` its alt text
    link,        // `url` an absolute http(s) URL or a mailto: address, `content`
    clip,        // a saved audio clip: `url` its file name, `number` from 1
    video,       // the saved video: `url` its file name
  };
  Kind kind = Kind::text;
  Emphasis emphasis;  // of text and code (a link's content has its own)
  std::string text;
  std::string url;
  size_t number = 0;
  std::vector<Inline> content;  // a link's: text, code and images, no break
};

using Inlines = std::vector<Inline>;

// A table's cell: its content on one line (its blocks apart by spaces).
struct Cell {
  Inlines content;
  bool header = false;  // a <th>
  int colspan = 1;      // as written: 0 or less is as 1
  int rowspan = 1;
};

struct Block {
  enum class Kind {
    paragraph,  // `content`, which may show only white space
    heading,    // `level` 1 to 6, `content` on one line
    quote,      // `blocks`
    list,       // `ordered`, `start`, `items`
    code,       // `lines` as written, `language` from the page (data-lang)
    table,      // `rows`, the first the header; rows may differ in length
    rule,
  };
  Kind kind = Kind::paragraph;
  Inlines content;
  int level = 0;
  std::vector<Block> blocks;
  bool ordered = false;
  long start = 1;
  std::vector<std::vector<Block>> items;
  std::vector<std::string> lines;
  std::string language;
  std::vector<std::vector<Cell>> rows;
};

struct ArticleBody {
  std::vector<Block> blocks;
  // The absolute URL of every image shown, each once, in page order.
  std::vector<std::string> images;
  // For each of `images`, how many images are shown before its first
  // showing: a writer that fetches them within a limit of references
  // counts by it.
  std::vector<size_t> shown_before;
};

// What the reading needs besides the tree: where relative URLs resolve, and
// the media saved beside the page (linked where their players stand, those
// whose player the body never shows at the end).
struct BodySources {
  std::string base;  // the page's URL
  std::vector<SavedClip> clips;
  std::optional<SavedVideo> video;
};

// The body shown by the element `content` (the page's #js_content); empty
// for nullptr.
ArticleBody readBody(const GumboNode* content, const BodySources& sources);

}  // namespace wxsave

#endif  // WXSAVE_READING_BODY_H_
