// The Markdown writer of a body read by reading/body.h: each block as the
// lines GFM reads it by, in the working text of markdown/marked.h, escaped
// at the end.
#include "markdown/convert.h"

#include <algorithm>

#include "markdown/escape.h"
#include "markdown/inline_writer.h"
#include "markdown/marked.h"
#include "offline/urls.h"
#include "reading/body.h"

namespace wxsave {
namespace {

// Writes read blocks as Markdown lines. Each block is framed by blank lines on both sides, so
// neighbouring blocks meet at a run of line feeds that the callers pass through normalize.
class Writer {
 public:
  explicit Writer(const MarkdownSources& sources) : sources_(sources) {}

  std::string blocks(const std::vector<Block>& list) {
    std::string out;
    for (const Block& block : list) out += this->block(block);
    return out;
  }
  // Clears each block once it is written, then the list itself, so the read body's memory is
  // released while the Markdown grows.
  std::string blocks(std::vector<Block>&& list) {
    std::string out;
    for (Block& block : list) {
      out += this->block(block);
      block = Block();
    }
    list = std::vector<Block>();
    return out;
  }

 private:
  std::string block(const Block& block) {
    switch (block.kind) {
      case Block::Kind::paragraph:
        return "\n\n" + lines(block.content) + "\n\n";
      case Block::Kind::heading:
        return heading(block);
      case Block::Kind::quote:
        return quote(block);
      case Block::Kind::list:
        return list(block);
      case Block::Kind::code:
        return codeBlock(block);
      case Block::Kind::table:
        return table(block);
      case Block::Kind::rule:
        return "\n\n" + markup("---") + "\n\n";
    }
    return "";
  }

  // Inlines whose breaks are hard line breaks.
  std::string lines(const Inlines& content) {
    // A line_break ends the gathered line with a backslash and a line feed, which is CommonMark's
    // hard break. The text after the last break gets no such ending.
    std::string out;
    Inlines line;
    for (const Inline& run : content) {
      if (run.kind != Inline::Kind::line_break) {
        line.push_back(run);
        continue;
      }
      out += markedLine(line, sources_) + markup("\\") + "\n";
      line.clear();
    }
    return out + markedLine(line, sources_);
  }

  std::string heading(const Block& block) {
    std::string content = normalize(markedLine(block.content, sources_));
    // An ATX heading is one line, so line feeds become spaces. A heading with no text writes
    // nothing rather than a bare marker.
    for (char& c : content)
      if (c == '\n') c = ' ';
    if (content.empty()) return "";
    // The level is clamped to ATX's range: 0 gives "#" and 9 gives "######".
    return "\n\n" + markup(std::string(static_cast<size_t>(std::clamp(block.level, 1, 6)), '#') + " ") +
           content + "\n\n";
  }

  std::string quote(const Block& block) {
    std::string content = normalize(blocks(block.blocks));
    if (content.empty()) return "";
    // The third prefix, without a space, is the one the Quote test shows on the blank line between
    // paragraphs.
    return "\n\n" + prefixed(content, markup("> "), markup("> "), markup(">")) + "\n\n";
  }

  std::string list(const Block& block) {
    // Numbers advance only for items that are written: start 3 with items x, empty, y gives "3. x"
    // and "4. y".
    long number = block.start;
    std::string out = "\n\n";
    bool any = false;
    for (const std::vector<Block>& item : block.items) {
      std::string content = normalize(blocks(item));
      if (content.empty()) continue;
      content = tightNested(content);
      std::string marker = block.ordered ? std::to_string(number++) + ". " : "- ";
      // Following lines are indented by the marker's width, so after "10. " they get four spaces,
      // keeping nested lists inside their item.
      out += prefixed(content, markup(marker), markup(std::string(marker.size(), ' ')), "") + "\n";
      any = true;
    }
    return any ? out + "\n" : "";
  }

  static std::string codeBlock(const Block& block) {
    std::string language;
    // The info string drops white space and fence characters, since a backtick fence's info string
    // may not hold a backtick.
    for (char c : block.language)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != '`' && c != '~') language += c;
    size_t longest = 0;
    for (const std::string& line : block.lines) longest = std::max(longest, longestRun(line, '`'));
    // The fence is one backtick longer than any run in the lines and at least three long: a line
    // holding ```c makes a fence of four.
    std::string fence(std::max<size_t>(3, longest + 1), '`');
    std::string out = "\n\n" + markup(fence + language);
    for (std::string line : block.lines) {
      // A carriage return would end the line for a CommonMark reader, so it becomes a space, as
      // does NUL.
      for (char& c : line)
        if (c == '\r' || c == '\0') c = ' ';
      out += '\n';
      // An empty code line is written as the kMark, kNothing pair, which the PlatformCodeSnippet
      // tests show kept as one blank line inside the fence.
      out += line.empty() ? std::string{kMark, kNothing} : code(line);
    }
    out += '\n' + markup(fence) + "\n\n";
    return out;
  }

  // A cell as one line of a GFM table: '|' escaped, text or code alike.
  std::string cell(const Cell& cell) {
    std::string content = normalize(markedLine(cell.content, sources_));
    std::string out;
    for (size_t at = 0; at < content.size(); ++at) {
      char c = content[at];
      // A table row is one line, so line feeds become spaces. A marked pair is copied whole, with
      // a backslash first when its character is '|', so code escapes pipes too, as in `x\|y`.
      if (c == '\n') {
        out += ' ';
      } else if (isMark(c) && at + 1 < content.size()) {
        if (content[at + 1] == '|') addMarkup(out, "\\");
        out.append(content, at, 2);
        ++at;
      } else if (c == '|') {
        addMarkup(out, "\\|");
      } else {
        out += c;
      }
    }
    return out;
  }

  // GFM tables have no merged cells: a merged cell's content goes in the
  // first place it covers (top left), the others stay empty, so every
  // renderer shows its text whole where the table begins it.
  std::string table(const Block& block) {
    // As browsers read spans: colspan 1 to 1000, rowspan to the table's end.
    constexpr size_t kMaxColumns = 1000;
    // A nullptr marks a place covered by a span or missing from a short row.
    std::vector<std::vector<const Cell*>> grid;
    std::vector<size_t> covered;  // per column: rows still taken from above
    for (const std::vector<Cell>& row : block.rows) {
      std::vector<const Cell*> line;
      size_t column = 0;
      // Places still covered by an earlier row's rowspan are passed over, each left as nullptr.
      auto skip_covered = [&] {
        while (column < covered.size() && covered[column] > 0) {
          if (line.size() <= column) line.resize(column + 1, nullptr);
          ++column;
        }
      };
      for (const Cell& c : row) {
        skip_covered();
        // A colspan below 1 counts as 1, and rowspan has no cap: in the merged-cells test, colspan
        // 0 takes one place and rowspan 9 covers to the table's end.
        size_t across = static_cast<size_t>(std::clamp(c.colspan, 1, static_cast<int>(kMaxColumns)));
        size_t down = static_cast<size_t>(std::max(c.rowspan, 1));
        // A span reaching past column 1000 is cut there; a cell starting at or beyond that column
        // still takes one place.
        if (column + across > kMaxColumns) across = column < kMaxColumns ? kMaxColumns - column : 1;
        if (line.size() < column + across) line.resize(column + across, nullptr);
        line[column] = &c;
        if (covered.size() < column + across) covered.resize(column + across, 0);
        for (size_t k = column; k < column + across; ++k) covered[k] = std::max(covered[k], down);
        column += across;
      }
      skip_covered();
      // In the merged-cells test, row one leaves covered at {1, 1, 2}, which is lowered here to
      // {0, 0, 1}, so row two's third place is a nullptr beneath r.
      for (size_t& rows : covered)
        if (rows > 0) --rows;
      grid.push_back(std::move(line));
    }
    size_t columns = 0;
    for (const std::vector<const Cell*>& line : grid) columns = std::max(columns, line.size());
    if (grid.empty() || columns == 0) return "";
    std::string out = "\n\n";
    for (size_t r = 0; r < grid.size(); ++r) {
      std::string line = markup("|");
      for (size_t c = 0; c < columns; ++c) {
        const Cell* at = c < grid[r].size() ? grid[r][c] : nullptr;
        line += markup(" ") + (at != nullptr ? cell(*at) : "") + markup(" |");
      }
      out += line + "\n";
      // The first row becomes the header, since GFM reads a table only when a delimiter row
      // follows its first line.
      if (r == 0) {
        std::string rule = markup("|");
        for (size_t c = 0; c < columns; ++c) rule += markup(" --- |");
        out += rule + "\n";
      }
    }
    return out + "\n";
  }

  const MarkdownSources& sources_;
};

BodySources readingSources(const MarkdownSources& sources) {
  // The image and article callbacks are not copied; the writing reaches them through
  // MarkdownSources instead.
  BodySources reading;
  reading.base = sources.base;
  reading.clips = sources.clips;
  reading.video = sources.video;
  return reading;
}

}  // namespace

std::string bodyMarkdown(const GumboNode* body, const MarkdownSources& sources) {
  return bodyMarkdown(readBody(body, readingSources(sources)), sources);
}

std::string bodyMarkdown(const ArticleBody& body, const MarkdownSources& sources) {
  std::string text = normalize(Writer(sources).blocks(body.blocks));
  // Escaping runs once over the whole joined text, and a body that normalizes to nothing gives an
  // empty string.
  return text.empty() ? "" : escapedMarkdown(text);
}

std::string bodyMarkdown(ArticleBody&& body, const MarkdownSources& sources) {
  std::string text = normalize(Writer(sources).blocks(std::move(body.blocks)));
  return text.empty() ? "" : escapedMarkdown(text);
}

std::vector<std::string> bodyImages(const GumboNode* body, const std::string& base) {
  BodySources sources;
  sources.base = base;
  return readBody(body, sources).images;
}

}  // namespace wxsave
