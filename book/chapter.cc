/*
 * Turns an article body's blocks into one XHTML chapter: the shared head, the title as h1, a line
 * with the date and the account when there is one, then the blocks, then the closing tags.
 * ChapterWriter walks blocks and inline runs recursively and appends to the caller's string. The
 * two lookups in ChapterSources decide what becomes markup: an image becomes <img> only when
 * image() returns a file, else just its alt text; a link becomes <a> only when article() returns a
 * chapter, else just its content. Every piece of text and every attribute passes through the XML
 * escapers.
 */
#include "book/chapter.h"

#include <algorithm>

#include "book/package.h"
#include "book/xml_text.h"

namespace wxsave {
namespace {

class ChapterWriter {
 public:
  // Holds references only: the sources and the output string must outlive the writer, as they do
  // in chapterDocument.
  ChapterWriter(const ChapterSources& sources, std::string& out) : sources_(sources), out_(out) {}

  void blocks(const std::vector<Block>& blocks) {
    for (const Block& b : blocks) block(b);
  }

 private:
  // True for runs of plain spaces only, and for empty content, since all_of holds on an empty
  // range; any image, link or code run counts as something shown.
  static bool showsNothing(const Inlines& content) {
    return std::all_of(content.begin(), content.end(), [](const Inline& run) {
      return run.kind == Inline::Kind::text && run.text.find_first_not_of(' ') == std::string::npos;
    });
  }

  void block(const Block& b) {
    switch (b.kind) {
      case Block::Kind::paragraph:
        if (showsNothing(b.content)) return;
        out_ += "<p>";
        inlines(b.content);
        out_ += "</p>\n";
        return;
      case Block::Kind::heading: {
        if (showsNothing(b.content)) return;
        // Levels outside HTML's range are clamped: 0 gives h1 and 9 gives h6.
        std::string tag = "h" + std::to_string(std::clamp(b.level, 1, 6));
        out_ += "<" + tag + ">";
        inlines(b.content);
        out_ += "</" + tag + ">\n";
        return;
      }
      case Block::Kind::quote:
        out_ += "<blockquote>\n";
        blocks(b.blocks);
        out_ += "</blockquote>\n";
        return;
      case Block::Kind::list:
        if (b.items.empty()) return;
        out_ += b.ordered ? "<ol" : "<ul";
        // The start attribute is written only when it differs from the default: a list starting at
        // 3 gives <ol start="3">.
        if (b.ordered && b.start != 1) out_ += " start=\"" + std::to_string(b.start) + "\"";
        out_ += ">\n";
        for (const std::vector<Block>& item : b.items) {
          out_ += "<li>";
          blocks(item);
          out_ += "</li>\n";
        }
        out_ += b.ordered ? "</ol>\n" : "</ul>\n";
        return;
      case Block::Kind::code: {
        out_ += "<pre><code>";
        for (size_t i = 0; i < b.lines.size(); ++i) {
          // Lines are joined by newlines with none after the last, so the block ends exactly at
          // its final line.
          if (i > 0) out_ += '\n';
          appendXmlText(out_, b.lines[i]);
        }
        out_ += "</code></pre>\n";
        return;
      }
      case Block::Kind::table:
        if (b.rows.empty()) return;
        out_ += "<table>\n";
        for (const std::vector<Cell>& row : b.rows) {
          out_ += "<tr>";
          for (const Cell& cell : row) {
            const char* tag = cell.header ? "th" : "td";
            out_ += std::string("<") + tag;
            // The bounds a browser keeps to.
            if (cell.colspan > 1) out_ += " colspan=\"" + std::to_string(std::min(cell.colspan, 1000)) + "\"";
            if (cell.rowspan > 1)
              out_ += " rowspan=\"" + std::to_string(std::min(cell.rowspan, 65534)) + "\"";
            out_ += ">";
            inlines(cell.content);
            out_ += std::string("</") + tag + ">";
          }
          out_ += "</tr>\n";
        }
        out_ += "</table>\n";
        return;
      case Block::Kind::rule:
        out_ += "<hr/>\n";
        return;
    }
  }

  void inlines(const Inlines& runs) {
    for (const Inline& run : runs) inlineRun(run);
  }

  // Tags open bold, italic, struck, code and close in reverse order, so they always nest properly.
  void emphasized(const Emphasis& emphasis, const std::string& text, bool code) {
    if (emphasis.bold) out_ += "<strong>";
    if (emphasis.italic) out_ += "<em>";
    if (emphasis.struck) out_ += "<del>";
    if (code) out_ += "<code>";
    appendXmlText(out_, text);
    if (code) out_ += "</code>";
    if (emphasis.struck) out_ += "</del>";
    if (emphasis.italic) out_ += "</em>";
    if (emphasis.bold) out_ += "</strong>";
  }

  void inlineRun(const Inline& run) {
    switch (run.kind) {
      case Inline::Kind::text:
        emphasized(run.emphasis, run.text, false);
        return;
      case Inline::Kind::code:
        emphasized(run.emphasis, run.text, true);
        return;
      case Inline::Kind::line_break:
        out_ += "<br/>";
        return;
      case Inline::Kind::image: {
        std::optional<std::string> file = sources_.image ? sources_.image(run.url) : std::nullopt;
        // With no file for the image, its alt text stands in its place as plain text.
        if (!file) {
          appendXmlText(out_, run.text);
          return;
        }
        out_ += "<img src=\"";
        appendXmlAttribute(out_, *file);
        out_ += "\" alt=\"";
        appendXmlAttribute(out_, run.text);
        out_ += "\"/>";
        return;
      }
      case Inline::Kind::link: {
        // A link to an article outside the book keeps its text but loses its target.
        std::optional<std::string> chapter = sources_.article ? sources_.article(run.url) : std::nullopt;
        if (chapter) {
          out_ += "<a href=\"";
          appendXmlAttribute(out_, *chapter);
          out_ += "\">";
        }
        inlines(run.content);
        if (chapter) out_ += "</a>";
        return;
      }
      case Inline::Kind::clip:
      case Inline::Kind::video:
        return;  // files beside the pages, which a book can't reach
    }
  }

  const ChapterSources& sources_;
  std::string& out_;
};

}  // namespace

std::string chapterDocument(const ChapterHead& head, const ArticleBody& body, const ChapterSources& sources) {
  // The title is escaped both in the head and in the h1; the date line is always written, even
  // when the account is empty.
  std::string out = xhtmlHead(head.title) + "<h1>" + xmlText(head.title) + "</h1>\n<p>" + xmlText(head.date);
  if (!head.account.empty()) out += " " + xmlText(head.account);
  out += "</p>\n";
  ChapterWriter(sources, out).blocks(body.blocks);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace wxsave
