// The Markdown writer of a body read by reading/body.h: each block as the
// lines GFM reads it by, in the working text of markdown/marked.h, escaped
// at the end.
#include "markdown/convert.h"

#include <algorithm>

#include "html/escape.h"
#include "markdown/escape.h"
#include "markdown/inline_writer.h"
#include "markdown/marked.h"
#include "offline/urls.h"
#include "reading/body.h"

namespace wxsave {
namespace {

class Writer {
 public:
  explicit Writer(const MarkdownSources& sources) : sources_(sources) {}

  std::string blocks(const std::vector<Block>& list) {
    std::string out;
    for (const Block& block : list) out += this->block(block);
    return out;
  }

 private:
  std::string block(const Block& block) {
    switch (block.kind) {
      case Block::Kind::kParagraph:
        return "\n\n" + lines(block.content) + "\n\n";
      case Block::Kind::kHeading:
        return heading(block);
      case Block::Kind::kQuote:
        return quote(block);
      case Block::Kind::kList:
        return list(block);
      case Block::Kind::kCode:
        return codeBlock(block);
      case Block::Kind::kTable:
        return table(block);
      case Block::Kind::kRule:
        return "\n\n" + markup("---") + "\n\n";
    }
    return "";
  }

  // Inlines whose breaks are hard line breaks.
  std::string lines(const Inlines& content) {
    std::string out;
    Inlines line;
    for (const Inline& run : content) {
      if (run.kind != Inline::Kind::kBreak) {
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
    for (char& c : content)
      if (c == '\n') c = ' ';
    if (content.empty()) return "";
    return "\n\n" + markup(std::string(static_cast<size_t>(std::clamp(block.level, 1, 6)), '#') + " ") +
           content + "\n\n";
  }

  std::string quote(const Block& block) {
    std::string content = normalize(blocks(block.blocks));
    if (content.empty()) return "";
    return "\n\n" + prefixed(content, markup("> "), markup("> "), markup(">")) + "\n\n";
  }

  std::string list(const Block& block) {
    long number = block.start;
    std::string out = "\n\n";
    bool any = false;
    for (const std::vector<Block>& item : block.items) {
      std::string content = normalize(blocks(item));
      if (content.empty()) continue;
      content = tightNested(content);
      std::string marker = block.ordered ? std::to_string(number++) + ". " : "- ";
      out += prefixed(content, markup(marker), markup(std::string(marker.size(), ' ')), "") + "\n";
      any = true;
    }
    return any ? out + "\n" : "";
  }

  static std::string codeBlock(const Block& block) {
    std::string language;
    for (char c : block.language)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != '`' && c != '~') language += c;
    size_t longest = 0;
    for (const std::string& line : block.lines) longest = std::max(longest, longestRun(line, '`'));
    std::string fence(std::max<size_t>(3, longest + 1), '`');
    std::string out = "\n\n" + markup(fence + language);
    for (std::string line : block.lines) {
      for (char& c : line)
        if (c == '\r' || c == '\0') c = ' ';
      out += '\n';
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

  std::string table(const Block& block) {
    bool merged = false;
    size_t columns = 0;
    for (const std::vector<Cell>& row : block.rows) {
      columns = std::max(columns, row.size());
      for (const Cell& c : row) merged = merged || c.colspan > 1 || c.rowspan > 1;
    }
    if (block.rows.empty() || columns == 0) return "";
    if (merged) return htmlTable(block);
    std::string out = "\n\n";
    for (size_t r = 0; r < block.rows.size(); ++r) {
      const std::vector<Cell>& cells = block.rows[r];
      std::string line = markup("|");
      for (size_t c = 0; c < columns; ++c)
        line += markup(" ") + (c < cells.size() ? cell(cells[c]) : "") + markup(" |");
      out += line + "\n";
      if (r == 0) {
        std::string rule = markup("|");
        for (size_t c = 0; c < columns; ++c) rule += markup(" --- |");
        out += rule + "\n";
      }
    }
    return out + "\n";
  }

  // The one piece of HTML: GFM tables have no merged cells. Text and images
  // alone, escaped.
  std::string htmlTable(const Block& block) {
    std::string html = "<table>\n";
    for (const std::vector<Cell>& row : block.rows) {
      html += "<tr>";
      for (const Cell& c : row) {
        std::string tag = c.header ? "th" : "td";
        html += "<" + tag;
        if (c.colspan > 1) html += " colspan=\"" + std::to_string(c.colspan) + "\"";
        if (c.rowspan > 1) html += " rowspan=\"" + std::to_string(c.rowspan) + "\"";
        html += ">";
        std::string text;
        std::string images;
        addCellText(c.content, text, images);
        std::string collapsed;
        for (char x : text) {
          bool space = x == ' ' || x == '\t' || x == '\n' || x == '\f' || x == '\r';
          if (space && (collapsed.empty() || collapsed.back() == ' ')) continue;
          collapsed += space ? ' ' : x;
        }
        while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
        appendHtmlEscaped(html, collapsed);
        html.append(images).append("</").append(tag).append(">");
      }
      html += "</tr>\n";
    }
    html += "</table>";
    std::string out = "\n\n";
    for (std::string_view line : linesOf(html)) out += markup(line) + "\n";
    return out + "\n";
  }

  void addCellText(const Inlines& content, std::string& text, std::string& images) {
    for (const Inline& run : content) {
      if (run.kind == Inline::Kind::kText || run.kind == Inline::Kind::kCode) text += run.text;
      if (run.kind == Inline::Kind::kLink) addCellText(run.content, text, images);
      if (run.kind != Inline::Kind::kImage) continue;
      std::optional<std::string> local = sources_.image ? sources_.image(run.url) : std::nullopt;
      images += "<img src=\"";
      appendHtmlEscaped(images, destination(local ? *local : run.url));
      images += "\" alt=\"\">";
    }
  }

  const MarkdownSources& sources_;
};

BodySources readingSources(const MarkdownSources& sources) {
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
  return text.empty() ? "" : escapedMarkdown(text);
}

std::vector<std::string> bodyImages(const GumboNode* body, const std::string& base) {
  BodySources sources;
  sources.base = base;
  return readBody(body, sources).images;
}

}  // namespace wxsave
