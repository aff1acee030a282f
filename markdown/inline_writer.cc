#include "markdown/inline_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>

#include "markdown/marked.h"
#include "offline/urls.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

// Emphasis kinds, outermost first where two begin together: bold and
// italics are written with '*' or '_', strike with '~'.
constexpr size_t kKinds = 3;
constexpr size_t kStruck = 2;

bool has(const Emphasis& emphasis, size_t kind) {
  return kind == 0 ? emphasis.bold : kind == 1 ? emphasis.italic : emphasis.struck;
}

std::string codeSpan(const std::string& text);

// What stands on one side of a delimiter run, as CommonMark tells whether
// the run may open or close an emphasis.
enum class Side { space, punctuation, other };

// A code point of text, or a code span (its text in `text`, owned by the
// writer), with its emphasis. A code point may
// be written as a character reference, so that a delimiter next to it sees
// punctuation ('&' or ';') where the reader still sees the character.
struct Unit {
  std::string_view text;
  Emphasis emphasis;
  char32_t c = 0;
  bool code = false;
  bool referenced = false;
  bool inner = false;  // a run's text between its first and last code points

  // `symbols`: whether the renderer counts symbols as punctuation (0.31) or
  // as letters (0.29).
  Side side(bool symbols) const {
    if (code || referenced) return Side::punctuation;
    if (isSpace(c)) return Side::space;
    if (isSymbol(c)) return symbols ? Side::punctuation : Side::other;
    return isPunctuation(c) ? Side::punctuation : Side::other;
  }
  bool referable() const {
    return !code && !inner && !referenced && !isSpace(c) && (!isPunctuation(c) || isSymbol(c));
  }
};

Unit textUnit(std::string_view text, Emphasis emphasis, char32_t c) {
  Unit unit;
  unit.text = text;
  unit.emphasis = emphasis;
  unit.c = c;
  return unit;
}

// One stretch of an emphasis between the delimiters that open and close
// it; an emphasis closed to close one it holds is opened again as another.
struct Piece {
  size_t kind;
  char mark = 0;  // '*', '_' or '~'
};

struct Delimiter {
  size_t piece;
  bool opens;
};

// The delimiters between two units: those that close (innermost first),
// then those that open (outermost first); and what is open before them.
struct Boundary {
  std::vector<Delimiter> delimiters;
  std::array<int, kKinds> open_before = {-1, -1, -1};
};

std::string delimiterText(const Piece& piece) { return std::string(piece.kind == 1 ? 1 : 2, piece.mark); }

class TextWriter {
 public:
  TextWriter(const Inlines& line, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      const Inline& run = line[i];
      if (run.kind == Inline::Kind::code && !run.text.empty() && run.text != " ") {
        // Code next to code is one span: two would run their fences into one.
        if (!units_.empty() && units_.back().code && units_.back().emphasis == run.emphasis) {
          codes_.back() += run.text;
          units_.back().text = codes_.back();
        } else {
          units_.push_back(textUnit({}, run.emphasis, 0));
          units_.back().code = true;
          units_.back().text = codes_.emplace_back(run.text);
        }
        continue;
      }
      addText(run);
    }
    boundaries_.resize(units_.size() + 1);
  }

  void write(std::string& out) {
    placeDelimiters();
    for (size_t at = 0; at <= units_.size(); ++at)
      if (!boundaries_[at].delimiters.empty()) chooseMarks(at);
    for (size_t at = 0; at <= units_.size(); ++at) {
      for (const Delimiter& delimiter : boundaries_[at].delimiters)
        addMarkup(out, delimiterText(pieces_[delimiter.piece]));
      if (at == units_.size()) break;
      const Unit& unit = units_[at];
      if (unit.code) {
        out += codeSpan(std::string(unit.text));
      } else if (unit.referenced) {
        char reference[16];
        std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(unit.c));
        addMarkup(out, reference);
      } else {
        out += unit.text;
      }
    }
  }

 private:
  // A run's code points one by one where a delimiter may come beside them:
  // up to its first and from its last that is no white space. What lies
  // between is one unit, which no delimiter touches: the writer's memory
  // grows with the runs, not the text.
  void addText(const Inline& run) {
    std::string_view text = run.text;
    size_t at = 0;
    bool solid_seen = false;
    while (at < text.size()) {
      size_t length = 0;
      char32_t c = codePointAt(text, at, length);
      units_.push_back(textUnit(text.substr(at, length), run.emphasis, c));
      at += length;
      if (!isSpace(c)) {
        solid_seen = true;
        break;
      }
    }
    if (!solid_seen) return;
    size_t end = text.size();
    std::vector<Unit> last;
    while (end > at) {
      size_t length = 0;
      char32_t c = codePointBefore(text, end, length);
      end -= length;
      last.push_back(textUnit(text.substr(end, length), run.emphasis, c));
      if (!isSpace(c)) break;
    }
    if (end > at) {
      units_.push_back(textUnit(text.substr(at, end - at), run.emphasis, 0));
      units_.back().inner = true;
    }
    units_.insert(units_.end(), last.rbegin(), last.rend());
  }

  struct Span {
    size_t kind;
    size_t from;
    size_t to;
    int piece = -1;  // while open
  };

  // Each emphasis over the units that show it, less the white space at its
  // ends (a bold or italic space shows nothing); where one ends inside
  // another that began later, the later is closed and opened again.
  void placeDelimiters() {
    std::vector<Span> spans;
    for (size_t kind = 0; kind < kKinds; ++kind) {
      for (size_t i = 0; i < units_.size();) {
        if (!has(units_[i].emphasis, kind)) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < units_.size() && has(units_[j].emphasis, kind)) ++j;
        size_t from = i;
        size_t to = j;
        while (from < to && blankUnit(from)) ++from;
        while (to > from && blankUnit(to - 1)) --to;
        if (from < to) spans.push_back({kind, from, to});
        i = j;
      }
    }
    // In the order they open, so that each position looks at its own alone:
    // a paragraph of many emphases costs no more than its length.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.from < b.from; });
    size_t next_span = 0;
    std::vector<Span*> open;    // innermost last; at most one of each kind
    std::vector<Span*> reopen;  // closed inside, to be opened again
    for (size_t at = 0; at <= units_.size(); ++at) {
      Boundary& boundary = boundaries_[at];
      for (const Span* span : open) boundary.open_before[span->kind] = span->piece;
      for (;;) {
        auto ends = std::find_if(open.begin(), open.end(), [&](const Span* span) { return span->to == at; });
        if (ends == open.end()) break;
        while (open.end() != ends) {
          Span* span = open.back();
          open.pop_back();
          boundary.delimiters.push_back({static_cast<size_t>(span->piece), false});
          if (span->to != at) reopen.push_back(span);
        }
      }
      // Opened again where its text goes on, past white space: a delimiter
      // before a space opens nothing.
      std::vector<Span*> begin;
      if (at < units_.size() && !blankUnit(at)) begin.swap(reopen);
      while (next_span < spans.size() && spans[next_span].from == at) begin.push_back(&spans[next_span++]);
      std::stable_sort(begin.begin(), begin.end(), [](const Span* a, const Span* b) {
        return a->to != b->to ? a->to > b->to : a->kind < b->kind;
      });
      for (Span* span : begin) {
        span->piece = static_cast<int>(pieces_.size());
        pieces_.push_back({span->kind, span->kind == kStruck ? '~' : '*'});
        boundary.delimiters.push_back({pieces_.size() - 1, true});
        open.push_back(span);
      }
    }
  }

  bool blankUnit(size_t at) const { return !units_[at].code && !units_[at].inner && isSpace(units_[at].c); }

  // What a delimiter sees before the boundary `at`, and after it: the
  // line's ends show as space, and so does what the caller writes beside
  // this text (a link's bracket, an image's), which makes no difference
  // to a delimiter there: only openers stand first, closers last.
  Side before(size_t at, bool symbols) const { return at == 0 ? Side::space : units_[at - 1].side(symbols); }
  Side after(size_t at, bool symbols) const {
    return at == units_.size() ? Side::space : units_[at].side(symbols);
  }

  // Whether every delimiter at `at` does what it is there for in a
  // CommonMark renderer, as 0.29 and 0.31 read symbols, and as cmark-gfm
  // reads a run beside '~' (it looks past tildes for what stands next to
  // a delimiter) and others do not: each run of one character either all
  // opens or all closes, can do so by the flanking rules, and an opener
  // that could close too finds nothing open it could close.
  bool works(size_t at) const {
    const Boundary& boundary = boundaries_[at];
    const std::vector<Delimiter>& list = boundary.delimiters;
    struct Run {
      char mark;
      bool opens;
      size_t first;
      size_t last;
    };
    std::vector<Run> runs;
    for (size_t first = 0; first < list.size();) {
      char mark = pieces_[list[first].piece].mark;
      size_t last = first;
      while (last < list.size() && pieces_[list[last].piece].mark == mark) ++last;
      for (size_t i = first; i < last; ++i)
        if (list[i].opens != list[first].opens) return false;
      runs.push_back({mark, list[first].opens, first, last});
      first = last;
    }
    for (int model = 0; model < 4; ++model) {
      bool symbols = model & 1;
      bool past_tildes = model & 2;
      std::array<int, kKinds> open = boundary.open_before;
      for (size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        Side b = before(at, symbols);
        for (size_t k = r; k-- > 0;)
          if (!past_tildes || runs[k].mark != '~') {
            b = Side::punctuation;
            break;
          }
        Side a = after(at, symbols);
        for (size_t k = r + 1; k < runs.size(); ++k)
          if (!past_tildes || runs[k].mark != '~') {
            a = Side::punctuation;
            break;
          }
        bool left = a != Side::space && (a != Side::punctuation || b != Side::other);
        bool right = b != Side::space && (b != Side::punctuation || a != Side::other);
        bool can_open = left;
        bool can_close = right;
        if (run.mark == '_') {
          can_open = left && (!right || b == Side::punctuation);
          can_close = right && (!left || a == Side::punctuation);
        }
        if (run.opens ? !can_open : !can_close) return false;
        if (run.opens && can_close)
          for (size_t kind = 0; kind < kKinds; ++kind)
            if (open[kind] >= 0 && pieces_[open[kind]].mark == run.mark) return false;
        for (size_t i = run.first; i < run.last; ++i)
          open[pieces_[list[i].piece].kind] = run.opens ? static_cast<int>(list[i].piece) : -1;
      }
    }
    return true;
  }

  // The marks of the emphases that open at `at`, and which code points next
  // to it are written as references: the fewest references, then the
  // fewest underscores, that make every delimiter there work, without
  // undoing those before (which choose again for the reference this makes
  // of the code point between them, within a budget of tries that keeps a
  // line's cost linear). False where none works, which leaves the plainest
  // form.
  bool chooseMarks(size_t at) {
    undo_.clear();
    tries_left_ = 256;
    return chooseMarksAgain(at);
  }

  bool chooseMarksAgain(size_t at) {
    std::vector<size_t> free = opening(at);
    bool can_before = at > 0 && units_[at - 1].referable();
    bool can_after = at < units_.size() && units_[at].referable();
    std::vector<int> options;
    for (int option = 0; option < (4 << free.size()); ++option)
      if ((!(option & 1) || can_before) && (!(option & 2) || can_after)) options.push_back(option);
    auto cost = [](int option) {
      int references = (option & 1) + ((option >> 1) & 1);
      return references * 8 + __builtin_popcount(static_cast<unsigned>(option >> 2));
    };
    std::stable_sort(options.begin(), options.end(), [&](int a, int b) { return cost(a) < cost(b); });
    for (int option : options) {
      size_t undo_from = undo_.size();
      apply(at, free, option);
      --tries_left_;
      if (works(at)) {
        if (!(option & 1) || boundaries_[at - 1].delimiters.empty() || works(at - 1)) return true;
        if (tries_left_ > 0 && chooseMarksAgain(at - 1) && works(at)) return true;
      }
      rollBack(undo_from);
    }
    apply(at, free, 0);
    return false;
  }

  // The pieces of bold and italics that open at `at`: their marks are free.
  std::vector<size_t> opening(size_t at) const {
    std::vector<size_t> free;
    for (const Delimiter& delimiter : boundaries_[at].delimiters)
      if (delimiter.opens && pieces_[delimiter.piece].kind != kStruck) free.push_back(delimiter.piece);
    return free;
  }

  void apply(size_t at, const std::vector<size_t>& free, int option) {
    if (option & 1) refer(at - 1);
    if (option & 2) refer(at);
    for (size_t i = 0; i < free.size(); ++i) mark(free[i], ((option >> (2 + i)) & 1) ? '_' : '*');
  }

  // Changes made while choosing, each undone when a choice is let go.
  struct Change {
    size_t index;
    bool is_unit;
    char old_mark;
  };
  void refer(size_t unit) {
    undo_.push_back({unit, true, 0});
    units_[unit].referenced = true;
  }
  void mark(size_t piece, char mark) {
    undo_.push_back({piece, false, pieces_[piece].mark});
    pieces_[piece].mark = mark;
  }
  void rollBack(size_t size) {
    for (; undo_.size() > size; undo_.pop_back()) {
      const Change& change = undo_.back();
      if (change.is_unit)
        units_[change.index].referenced = false;
      else
        pieces_[change.index].mark = change.old_mark;
    }
  }

  std::vector<Unit> units_;
  std::deque<std::string> codes_;  // which stay where they are as it grows
  std::vector<Piece> pieces_;
  std::vector<Boundary> boundaries_;
  std::vector<Change> undo_;
  int tries_left_ = 0;
};

std::string codeSpan(const std::string& text) {
  if (text.empty() || text == " ") return text;
  std::string fence(longestRun(text, '`') + 1, '`');
  bool pad = text.front() == '`' || text.back() == '`' || (text.front() == ' ' && text.back() == ' ');
  return markup(fence + (pad ? " " : "")) + code(text) + markup((pad ? " " : "") + fence);
}

std::string fileLink(std::string_view text, const std::string& file) {
  return markup("[") + std::string(text) + markup("](" + destination(relativeLink(file)) + ")");
}

void writeAtom(std::string& out, const Inline& run, const MarkdownSources& sources) {
  switch (run.kind) {
    case Inline::Kind::image: {
      std::optional<std::string> local = sources.image ? sources.image(run.url) : std::nullopt;
      out += markup("![") + run.text + markup("](" + destination(local ? *local : run.url) + ")");
      return;
    }
    case Inline::Kind::link: {
      std::string target = run.url;
      if (asciiLower(std::string_view(target).substr(0, 7)) != "mailto:" && sources.article)
        if (std::optional<std::string> note = sources.article(run.url)) target = *note;
      std::string content = normalize(markedLine(run.content, sources));
      for (char& c : content)
        if (c == '\n') c = ' ';
      out += markup("[") + content + markup("](" + destination(target) + ")");
      return;
    }
    case Inline::Kind::clip:
      out += fileLink("音频 " + std::to_string(run.number), run.url);
      return;
    case Inline::Kind::video:
      out += fileLink("视频", run.url);
      return;
    case Inline::Kind::text:  // with code, written by TextWriter
    case Inline::Kind::code:
    case Inline::Kind::line_break:
      return;
  }
}

}  // namespace

std::string markedLine(const Inlines& line, const MarkdownSources& sources) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    auto in_text = [](const Inline& run) {
      return run.kind == Inline::Kind::text || run.kind == Inline::Kind::code;
    };
    if (!in_text(line[i])) {
      writeAtom(out, line[i], sources);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < line.size() && in_text(line[j])) ++j;
    TextWriter(line, i, j).write(out);
    i = j;
  }
  return out;
}

}  // namespace wxsave
