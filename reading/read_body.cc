// The reading of a body: one walk over the tree, each element deciding what
// it shows and where it goes, into a flow that gathers inline runs into
// paragraphs (or, on one line, as a table cell's or a link's, into one run
// of inlines).
#include <charconv>
#include <deque>
#include <map>
#include <set>
#include <string_view>

#include "html/tree.h"
#include "net/url_query.h"
#include "offline/urls.h"
#include "reading/body.h"
#include "reading/style.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

// Elements that end the paragraph before them and start a new one after; on one line they are set
// apart by spaces. "dialog" is here and also skipped, and the skip is checked first, so it wins.
const std::set<std::string, std::less<>>& blockTags() {
  static const std::set<std::string, std::less<>> kTags = {
      "address", "article", "aside",  "center",     "details", "dialog",  "dd",     "div",
      "dl",      "dt",      "figure", "figcaption", "footer",  "form",    "header", "hgroup",
      "main",    "nav",     "p",      "section",    "summary", "caption", "legend", "fieldset"};
  return kTags;
}

// What shows nothing a reader reads: scripts, styles, forms, players, and
// what a browser draws but has no text.
const std::set<std::string, std::less<>>& skippedTags() {
  static const std::set<std::string, std::less<>> kTags = {
      "script", "style",  "noscript", "template", "head",   "title",    "meta",     "link",
      "object", "embed",  "svg",      "math",     "canvas", "audio",    "video",    "input",
      "button", "select", "textarea", "iframe",   "frame",  "frameset", "noframes", "param",
      "source", "track",  "map",      "area",     "dialog"};
  return kTags;
}

// A text node with no text reads as empty.
std::string_view textOf(const GumboNode* node) {
  return node->v.text.text == nullptr ? std::string_view() : std::string_view(node->v.text.text);
}

// Nodes that cannot have children get one shared empty vector, so every loop over children runs
// zero times for them.
const GumboVector& childrenOf(const GumboNode* node) {
  static const GumboVector kNone = {nullptr, 0, 0};
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
      node->type != GUMBO_NODE_DOCUMENT)
    return kNone;
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

const GumboNode* childAt(const GumboVector& children, unsigned i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

// The text of an element as it stands in the source, without recursion:
// for code, and for what nests too deep. A <br> is a line end.
std::string rawText(const GumboNode* root, bool keep_lines) {
  std::string out;
  // An explicit stack instead of recursion, so any depth of tree is read without growing the call
  // stack; children are pushed last to first (below) so they pop in document order.
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      out += textOf(node);
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    std::string tag = tagNameOf(node);
    // Hidden and skipped elements add nothing, even inside code.
    if (skippedTags().contains(tag) || hidden(node)) continue;
    if (tag == "br") {
      out += keep_lines ? '\n' : ' ';
      continue;
    }
    const GumboVector& children = childrenOf(node);
    for (unsigned i = children.length; i > 0; --i) stack.push_back(childAt(children, i - 1));
  }
  return out;
}

// White space as a browser shows it outside <pre>: each run one space.
std::string collapsed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A run of spaces is held back and written as one space before the next character, or at the
  // end: " a \n b " becomes " a b ".
  bool space = false;
  for (char c : text) {
    if (isHtmlSpace(c)) {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  if (space) out += ' ';
  return out;
}

// The lines of `s`, split at line feeds.
std::vector<std::string> linesOf(std::string_view s) {
  // Every '\n' starts a line, so "a\nb\n" gives {"a", "b", ""} and an empty text gives {""}.
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    size_t end = s.find('\n', from);
    lines.emplace_back(s.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return lines;
    from = end + 1;
  }
}

Inline textRun(std::string text, Emphasis emphasis) {
  Inline run;
  run.text = std::move(text);
  run.emphasis = emphasis;
  return run;
}

// Where what is read goes: paragraphs among blocks, or one line of inlines.
class Flow {
 public:
  // Just one of `blocks_` and `line_` is set. A block flow buffers inlines in `paragraph_` until a
  // block or endParagraph closes them into a paragraph.
  explicit Flow(std::vector<Block>* blocks) : blocks_(blocks) {}
  explicit Flow(Inlines* line) : line_(line) {}
  // The destructor flushes `paragraph_` into `blocks_`, so a copy would push the same paragraph
  // twice.
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;
  // Because of this flush, callers close a flow's scope before moving what it filled, so its last
  // paragraph is in place first.
  ~Flow() { endParagraph(); }

  bool oneLine() const { return blocks_ == nullptr; }
  void add(Inline run) { (oneLine() ? *line_ : paragraph_).push_back(std::move(run)); }
  // A block, or on one line its inlines apart by spaces.
  void addBlock(Block block) {
    endParagraph();
    blocks_->push_back(std::move(block));
  }
  // An inline that stands as a paragraph of its own (a clip's link).
  void addAlone(Inline run, Emphasis outer) {
    // On one line, spaces in the outer emphasis keep the run from touching the text on either
    // side.
    if (oneLine()) {
      add(textRun(" ", outer));
      add(std::move(run));
      add(textRun(" ", outer));
      return;
    }
    endParagraph();
    add(std::move(run));
    endParagraph();
  }
  void endParagraph() {
    // An empty paragraph is never pushed, so endParagraph can be called twice in a row without
    // adding blocks.
    if (oneLine() || paragraph_.empty()) return;
    Block paragraph;
    paragraph.content = std::move(paragraph_);
    // A moved-from vector has no guaranteed contents; clearing it makes the next paragraph start
    // empty.
    paragraph_.clear();
    blocks_->push_back(std::move(paragraph));
  }

 private:
  std::vector<Block>* blocks_ = nullptr;
  Inlines* line_ = nullptr;
  Inlines paragraph_;
};

// True once any run is not text or a break (an image, code, a clip), or any text has a character
// that is not HTML white space.
bool showsSomething(const Inlines& content) {
  for (const Inline& run : content) {
    if (run.kind != Inline::Kind::text && run.kind != Inline::Kind::line_break) return true;
    for (char c : run.text)
      if (!isHtmlSpace(c)) return true;
  }
  return false;
}

// A missing attribute gives 1. from_chars leaves `number` unchanged when nothing parses, so "x"
// gives 1, while "3px" gives 3 and "0" gives 0.
int spanOf(const GumboNode* cell, const char* name) {
  const char* value = attributeOf(cell, name);
  if (value == nullptr) return 1;
  std::string_view text = trimmedHtmlSpace(value);
  int number = 1;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

class Reader {
 public:
  // Since C++17 the right side of `=` is evaluated before operator[] inserts, so the first clip
  // gets 1. Files wait in their order under their voice id.
  Reader(const BodySources& sources, ArticleBody& body) : sources_(sources), body_(body) {
    for (const SavedClip& clip : sources.clips) {
      clip_number_[clip.file] = clip_number_.size() + 1;
      waiting_clips_[clip.voice_id].push_back(clip.file);
    }
  }

  void read(const GumboNode* content) {
    {
      // The inner scope ends the first flow, so the body's last paragraph lands before the
      // leftover players.
      Flow flow(&body_.blocks);
      children(content, State{}, flow);
    }
    // Players the body never showed: their files at the end.
    Flow flow(&body_.blocks);
    // Leftover clips go in the map's order of voice ids, not their order in the page.
    for (auto& [id, files] : waiting_clips_)
      for (const std::string& file : files) flow.addAlone(clip(file), {});
    if (sources_.video && !video_placed_) flow.addAlone(video(), {});
  }

 private:
  // `depth` counts the elements entered; `containers` counts the quotes and lists kept as blocks
  // around this point.
  struct State {
    Emphasis emphasis;
    int depth = 0;
    int containers = 0;  // quotes and lists around
  };

  void children(const GumboNode* node, const State& state, Flow& flow) {
    const GumboVector& list = childrenOf(node);
    for (unsigned i = 0; i < list.length; ++i) read(childAt(list, i), state, flow);
  }

  void read(const GumboNode* node, const State& state, Flow& flow) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        // Each text node is collapsed on its own, so two neighbouring runs may each keep an edge
        // space.
        flow.add(textRun(collapsed(textOf(node)), state.emphasis));
        return;
      case GUMBO_NODE_ELEMENT:
        element(node, state, flow);
        return;
      default:
        return;
    }
  }

  // Only files taken from `waiting_clips_` come here, and all of those were numbered in the
  // constructor.
  Inline clip(const std::string& file) {
    Inline run;
    run.kind = Inline::Kind::clip;
    run.url = file;
    run.number = clip_number_[file];
    return run;
  }

  Inline video() {
    video_placed_ = true;
    Inline run;
    run.kind = Inline::Kind::video;
    run.url = sources_.video->file;
    return run;
  }

  // The saved video matches by data-mpvid, or by the vid query parameter of src (data-src if there
  // is no src) once resolved; after it is placed, nothing else matches.
  bool isSavedVideo(const GumboNode* node) const {
    if (!sources_.video || video_placed_) return false;
    if (const char* mpvid = attributeOf(node, "data-mpvid"); mpvid && sources_.video->vid == mpvid)
      return true;
    const char* src = attributeOf(node, "src");
    if (src == nullptr) src = attributeOf(node, "data-src");
    if (src == nullptr) return false;
    std::optional<std::string> url = resolveNetworkUrl(sources_.base, src);
    return url && queryParameter(*url, "vid") == sources_.video->vid;
  }

  void element(const GumboNode* node, const State& outer, Flow& flow) {
    if (hidden(node)) return;
    std::string tag = tagNameOf(node);
    // Each element with this attribute takes the next file waiting for its id, and stands in for
    // the player. When no file waits, the element is read like any other.
    if (const char* voice = attributeOf(node, "voice_encode_fileid")) {
      auto waiting = waiting_clips_.find(voice);
      if (waiting != waiting_clips_.end() && !waiting->second.empty()) {
        flow.addAlone(clip(waiting->second.front()), outer.emphasis);
        waiting->second.pop_front();
        if (waiting->second.empty()) waiting_clips_.erase(waiting);
        return;
      }
    }
    // Checked before the skip below, since an iframe would otherwise be dropped.
    if ((tag == "iframe" || hasClass(node, "video_iframe")) && isSavedVideo(node)) {
      flow.addAlone(video(), outer.emphasis);
      return;
    }
    if (skippedTags().contains(tag)) return;
    // The platform's code snippet draws its line numbers as a list.
    if (tag == "ul" && hasClass(node, "code-snippet__line-index")) return;
    // A copy, so emphasis and depth changed here reach only this element's children.
    State state = outer;
    ++state.depth;
    // Past the limit the subtree is read iteratively as flat text, so recursion never goes deeper
    // than kMaxReadDepth.
    if (state.depth > kMaxReadDepth) {
      flow.add(textRun(collapsed(rawText(node, false)), state.emphasis));
      return;
    }
    bool one_line = flow.oneLine();
    if (tag == "br") {
      // A one-line flow holds no break, so a <br> becomes a space there.
      if (one_line) return flow.add(textRun(" ", state.emphasis));
      Inline line_break;
      line_break.kind = Inline::Kind::line_break;
      return flow.add(std::move(line_break));
    }
    if (tag == "hr") {
      if (one_line) return flow.add(textRun(" ", state.emphasis));
      Block rule;
      rule.kind = Block::Kind::rule;
      return flow.addBlock(std::move(rule));
    }
    // Images carry no emphasis, so the state is not passed.
    if (tag == "img") return image(node, flow);
    if (tag == "pre") {
      if (one_line) return flow.add(textRun(collapsed(rawText(node, false)), state.emphasis));
      return flow.addBlock(codeBlock(node));
    }
    if (tag == "code" || tag == "kbd" || tag == "samp" || tag == "tt") {
      Inline code = textRun(collapsed(rawText(node, false)), state.emphasis);
      code.kind = Inline::Kind::code;
      return flow.add(std::move(code));
    }
    // On one line a heading is not a block; it falls through to the block path below and is set
    // apart by spaces.
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6' && !one_line) {
      Block heading;
      heading.kind = Block::Kind::heading;
      heading.level = tag[1] - '0';
      {
        Flow line(&heading.content);
        children(node, state, line);
      }
      return flow.addBlock(std::move(heading));
    }
    // Past kMaxReadContainers, and on one line, a quote or list falls through to the plain block
    // path, so its children join the current flow.
    bool contains = !one_line && state.containers < kMaxReadContainers;
    if (tag == "blockquote" && contains) {
      Block quote;
      quote.kind = Block::Kind::quote;
      {
        State inner = state;
        ++inner.containers;
        Flow flow_inside(&quote.blocks);
        children(node, inner, flow_inside);
      }
      return flow.addBlock(std::move(quote));
    }
    if ((tag == "ul" || tag == "ol") && contains) return flow.addBlock(list(node, tag == "ol", state));
    if (tag == "table") {
      if (one_line) return flow.add(textRun(collapsed(rawText(node, false)), state.emphasis));
      return table(node, state, flow);
    }
    // A link gets the state so that its content keeps the emphasis around it.
    if (tag == "a") return link(node, state, flow);

    // Emphasis, by tag or by style.
    int weight = weightSays(node);
    int slant = slantSays(node);
    // A style reading of 1 makes the text bold or italic. A tag gives it unless the style reads 0,
    // and a 0 also clears what came from outside (the line below keeps the outer value only when
    // the reading is not 0).
    bool bold = weight == 1 || ((tag == "strong" || tag == "b") && weight != 0);
    bool italic = slant == 1 || ((tag == "em" || tag == "i" || tag == "cite" || tag == "var") && slant != 0);
    bool struck = tag == "s" || tag == "del" || tag == "strike" || struckByStyle(node);
    // A weight or a slant the style names wins over the outer one, as in a
    // browser; a line-through drawn outside stays drawn across the inside.
    state.emphasis.bold = bold || (weight != 0 && state.emphasis.bold);
    state.emphasis.italic = italic || (slant != 0 && state.emphasis.italic);
    state.emphasis.struck = state.emphasis.struck || struck;

    // Headings, quotes and lists reach here when they were not kept as blocks above (one line, or
    // nested too deep).
    bool block = blockTags().contains(tag) || tag == "li" || tag == "tr" ||
                 (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') ||
                 tag == "blockquote" || tag == "ul" || tag == "ol";
    // On one line (a cell, a heading), blocks are still apart: "p1 p2", not "p1p2".
    if (block || tag == "td" || tag == "th") {
      // <td> and <th> are always set apart by spaces, because cells outside a table's rows never
      // get a cell of their own.
      if (one_line || tag == "td" || tag == "th") {
        flow.add(textRun(" ", outer.emphasis));
        children(node, state, flow);
        flow.add(textRun(" ", outer.emphasis));
        return;
      }
      // Ending the paragraph on both sides keeps the text before and after from joining this
      // element's paragraphs.
      flow.endParagraph();
      children(node, state, flow);
      flow.endParagraph();
      return;
    }
    // Other inline elements pass only their emphasis on to their children.
    children(node, state, flow);
  }

  void image(const GumboNode* node, Flow& flow) {
    // The platform's images are lazy: the real one in data-src.
    const char* src = attributeOf(node, "data-src");
    // An empty data-src also falls back to src.
    if (src == nullptr || *src == '\0') src = attributeOf(node, "src");
    if (src == nullptr) return;
    std::optional<std::string> url = resolveNetworkUrl(sources_.base, src);
    if (!url) return;  // a data: placeholder, or no address at all
    // Each URL is listed once, at its first showing. Showings A, B, A, C give images [A, B, C] and
    // shown_before [0, 1, 3].
    if (seen_images_.insert(*url).second) {
      body_.images.push_back(*url);
      body_.shown_before.push_back(images_shown_);
    }
    ++images_shown_;
    Inline run;
    run.kind = Inline::Kind::image;
    run.url = *url;
    const char* alt = attributeOf(node, "alt");
    // Alt text is collapsed like shown text; a missing alt gives "".
    run.text = alt == nullptr ? "" : collapsed(alt);
    flow.add(std::move(run));
  }

  void link(const GumboNode* node, const State& state, Flow& flow) {
    const char* href = attributeOf(node, "href");
    std::optional<std::string> target;
    if (href != nullptr) {
      std::string_view written = trimmedHtmlSpace(href);
      // A mailto: prefix is matched in any case and kept as written, trimmed. Any other href must
      // resolve to a network URL.
      if (written.size() >= 7 && asciiLower(written.substr(0, 7)) == "mailto:")
        target = std::string(written);
      else
        target = resolveNetworkUrl(sources_.base, written);
    }
    // A script's link, or a place in the page: its text stands.
    if (!target) return children(node, state, flow);
    // A link holds no line: its blocks and breaks are spaces.
    Inline run;
    run.kind = Inline::Kind::link;
    run.url = *target;
    {
      Flow line(&run.content);
      children(node, state, line);
    }
    // A link that shows only white space or breaks is dropped, and its pieces join the flow as
    // plain text.
    if (!showsSomething(run.content)) {
      for (Inline& piece : run.content) flow.add(std::move(piece));
      return;
    }
    flow.add(std::move(run));
  }

  static Block codeBlock(const GumboNode* node) {
    Block block;
    block.kind = Block::Kind::code;
    // The platform's snippet: a <code> per line; any other <pre>, its text.
    const GumboVector& list = childrenOf(node);
    // More than one <code> child marks the platform's snippet, with one line per <code>.
    size_t codes = 0;
    for (unsigned i = 0; i < list.length; ++i)
      if (tagNameOf(childAt(list, i)) == "code") ++codes;
    if (codes > 1) {
      for (unsigned i = 0; i < list.length; ++i) {
        const GumboNode* child = childAt(list, i);
        if (tagNameOf(child) != "code") continue;
        std::string line = rawText(child, true);
        // Each <code> is a line of its own: a <br> that ends it (how the
        // platform writes an empty line) starts none.
        if (line.ends_with('\n')) line.pop_back();
        // A <code> holding more <br>s still gives several lines.
        for (std::string& piece : linesOf(line)) block.lines.push_back(std::move(piece));
      }
    } else {
      // A plain <pre> loses its trailing blank lines; leading ones and the lines inside stay.
      block.lines = linesOf(rawText(node, true));
      while (!block.lines.empty() && trimmedHtmlSpace(block.lines.back()).empty()) block.lines.pop_back();
    }
    if (const char* lang = attributeOf(node, "data-lang")) block.language = lang;
    return block;
  }

  Block list(const GumboNode* node, bool ordered, const State& state) {
    Block block;
    block.kind = Block::Kind::list;
    block.ordered = ordered;
    if (const char* start = attributeOf(node, "start")) {
      std::string_view text = trimmedHtmlSpace(start);
      long value = 1;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // A start that does not parse, or lies outside 0..999999999, leaves the list starting at 1.
      if (error == std::errc() && value >= 0 && value < 1000000000) block.start = value;
    }
    const GumboVector& items = childrenOf(node);
    for (unsigned i = 0; i < items.length; ++i) {
      const GumboNode* item = childAt(items, i);
      // Text between items is dropped, and an element other than <li> becomes an item of its own,
      // read as itself.
      if (item->type != GUMBO_NODE_ELEMENT || hidden(item)) continue;
      State inner = state;
      // The item counts as one level of depth and of containers, so a nested list meets both
      // limits.
      ++inner.depth;
      ++inner.containers;
      std::vector<Block> blocks;
      {
        Flow flow(&blocks);
        if (tagNameOf(item) == "li")
          children(item, inner, flow);
        else
          element(item, inner, flow);
      }
      block.items.push_back(std::move(blocks));
    }
    return block;
  }

  // Rows come from direct <tr> children and from those of <thead>, <tbody> and <tfoot>; the rows
  // of a table nested in a cell are read there, as its text.
  static std::vector<const GumboNode*> rowsOf(const GumboNode* table) {
    std::vector<const GumboNode*> rows;
    const GumboVector& parts = childrenOf(table);
    for (unsigned i = 0; i < parts.length; ++i) {
      const GumboNode* part = childAt(parts, i);
      std::string tag = tagNameOf(part);
      if (tag == "tr") rows.push_back(part);
      if (tag != "thead" && tag != "tbody" && tag != "tfoot") continue;
      const GumboVector& inner = childrenOf(part);
      for (unsigned k = 0; k < inner.length; ++k)
        if (tagNameOf(childAt(inner, k)) == "tr" && !hidden(childAt(inner, k)))
          rows.push_back(childAt(inner, k));
    }
    return rows;
  }

  void table(const GumboNode* node, const State& state, Flow& flow) {
    Block table;
    table.kind = Block::Kind::table;
    bool any_cell = false;
    // A row with no cells is still pushed, so rows keep their place for rowspans.
    for (const GumboNode* row : rowsOf(node)) {
      std::vector<Cell> cells;
      const GumboVector& list = childrenOf(row);
      for (unsigned i = 0; i < list.length; ++i) {
        const GumboNode* element = childAt(list, i);
        std::string tag = tagNameOf(element);
        if ((tag != "td" && tag != "th") || hidden(element)) continue;
        Cell cell;
        cell.header = tag == "th";
        cell.colspan = spanOf(element, "colspan");
        cell.rowspan = spanOf(element, "rowspan");
        {
          Flow line(&cell.content);
          children(element, state, line);
        }
        cells.push_back(std::move(cell));
        any_cell = true;
      }
      table.rows.push_back(std::move(cells));
    }
    // A table with no cell at all shows nothing and adds no block.
    if (any_cell) flow.addBlock(std::move(table));
  }

  const BodySources& sources_;
  ArticleBody& body_;
  // The image URLs already listed in `body_.images`.
  std::set<std::string> seen_images_;
  // Files still waiting for a player, by voice id, in order.
  std::map<std::string, std::deque<std::string>> waiting_clips_;
  std::map<std::string, size_t> clip_number_;
  bool video_placed_ = false;
  // Every image shown so far, repeats included; the source of `shown_before`.
  size_t images_shown_ = 0;
};

}  // namespace

ArticleBody readBody(const GumboNode* content, const BodySources& sources) {
  ArticleBody body;
  if (content == nullptr) return body;
  // A temporary Reader fills `body` in a single walk and is gone before `body` is returned.
  Reader(sources, body).read(content);
  return body;
}

}  // namespace wxsave
