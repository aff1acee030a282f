#include "markdown/inline_writer.h"

#include <algorithm>
#include <array>

#include "markdown/marked.h"
#include "offline/urls.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

// Emphasis kinds, outermost first where two begin together.
constexpr size_t kKinds = 3;
constexpr std::array<const char*, kKinds> kDelimiters = {"**", "*", "~~"};

bool has(const Emphasis& emphasis, size_t kind) {
  return kind == 0 ? emphasis.bold : kind == 1 ? emphasis.italic : emphasis.struck;
}

// Whether a delimiter may stand next to the code point: neither white space
// nor punctuation.
bool solid(char32_t c) { return !isSpace(c) && !isPunctuation(c); }

// Where an emphasis goes within `text`: from its first solid character to
// past its last one, within [begin, end); nothing when it has none.
bool solidSpan(std::string_view text, size_t begin, size_t end, size_t& from, size_t& to) {
  size_t at = begin;
  while (at < end) {
    size_t length = 0;
    if (solid(codePointAt(text, at, length))) break;
    at += length;
  }
  if (at >= end) return false;
  size_t last = end;
  while (last > at) {
    size_t length = 0;
    if (solid(codePointBefore(text, last, length))) break;
    last -= length;
  }
  from = at;
  to = last;
  return true;
}

struct Span {
  size_t kind;
  size_t from;
  size_t to;
  const char* delimiter = nullptr;
};

// Underscores for an emphasis opened again right after delimiters closed
// others, where asterisks would run into theirs and read as one run; an
// underscore closes only before white space or punctuation.
constexpr std::array<const char*, kKinds> kAfterClosing = {"__", "_", "~~"};

// Runs of text next to each other, their emphasis as delimiters that nest:
// where one emphasis ends inside another that began later, the later is
// closed and opened again.
void writeText(std::string& out, const Inlines& line, size_t first, size_t last) {
  std::string text;
  std::vector<size_t> starts;
  for (size_t i = first; i < last; ++i) {
    starts.push_back(text.size());
    text += line[i].text;
  }
  starts.push_back(text.size());
  std::vector<Span> spans;
  for (size_t kind = 0; kind < kKinds; ++kind) {
    for (size_t i = first; i < last;) {
      if (!has(line[i].emphasis, kind)) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < last && has(line[j].emphasis, kind)) ++j;
      size_t from = 0;
      size_t to = 0;
      if (solidSpan(text, starts[i - first], starts[j - first], from, to))
        spans.push_back({kind, from, to, kDelimiters[kind]});
      i = j;
    }
  }
  // In the order they open, so that each position looks at its own alone:
  // a paragraph of many emphases costs no more than its length.
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  size_t next_span = 0;
  std::vector<Span*> open;  // innermost last; at most one of each kind
  auto opening = [&](size_t at) {
    std::vector<Span*> begin;
    while (next_span < spans.size() && spans[next_span].from == at) begin.push_back(&spans[next_span++]);
    return begin;
  };
  auto closes_before_space = [&](const Span* span) {
    if (span->to >= text.size()) return true;
    size_t length = 0;
    return !solid(codePointAt(text, span->to, length));
  };
  auto write = [&](size_t at) {
    std::vector<Span*> reopen;
    // Close what ends here, and what was opened inside it.
    for (;;) {
      auto ends = std::find_if(open.begin(), open.end(), [&](const Span* span) { return span->to == at; });
      if (ends == open.end()) break;
      while (open.end() != ends) {
        Span* span = open.back();
        open.pop_back();
        addMarkup(out, span->delimiter);
        if (span->to != at) reopen.push_back(span);
      }
    }
    for (Span* span : reopen)
      if (closes_before_space(span)) span->delimiter = kAfterClosing[span->kind];
    std::vector<Span*> begin = opening(at);
    begin.insert(begin.end(), reopen.begin(), reopen.end());
    std::stable_sort(begin.begin(), begin.end(), [](const Span* a, const Span* b) {
      return a->to != b->to ? a->to > b->to : a->kind < b->kind;
    });
    for (Span* span : begin) {
      addMarkup(out, span->delimiter);
      open.push_back(span);
    }
  };
  size_t at = 0;
  while (at < text.size()) {
    write(at);
    size_t length = 0;
    codePointAt(text, at, length);
    out.append(text, at, length);
    at += length;
  }
  write(at);
}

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
    case Inline::Kind::code:
      out += codeSpan(run.text);
      return;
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
    case Inline::Kind::text:
    case Inline::Kind::line_break:
      return;
  }
}

}  // namespace

std::string markedLine(const Inlines& line, const MarkdownSources& sources) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i].kind != Inline::Kind::text) {
      writeAtom(out, line[i], sources);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < line.size() && line[j].kind == Inline::Kind::text) ++j;
    writeText(out, line, i, j);
    i = j;
  }
  return out;
}

}  // namespace wxsave
