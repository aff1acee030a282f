// The tags of a page, read as a browser's HTML tokenizer reads them: start
// and end tags with their attributes, quoted or not, over any number of
// lines; comments (with "<!-->" and "<!--->" complete ones) and bogus
// comments ("<?...>", "<!x...>", "</1...>") skipped; and the text of the
// raw-text elements (script, with its escaped "<!--" parts, style, xmp,
// iframe, noembed, noframes, noscript, plaintext) and of the RCDATA ones
// (textarea, title) read as text, never as tags. noscript is raw text
// because a browser that supports scripts reads it so, and never shows it.
// Inside <svg> and <math> those elements hold markup, as a browser's tree
// builder has it (CDATA sections there are text), until an integration
// point (foreignObject, desc, title; mi, mo, mn, ms, mtext, annotation-xml
// as HTML) or a tag that breaks out of foreign content.
// One pass, linear in the text's length; never throws for any input.
#ifndef WXSAVE_OFFLINE_HTML_SCANNER_H_
#define WXSAVE_OFFLINE_HTML_SCANNER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

struct HtmlAttribute {
  std::string name;        // lowercased
  size_t begin = 0;        // of the value as written, without its quotes
  size_t end = 0;          // (begin == end right after the name when it has no value)
  size_t outer_begin = 0;  // of the value with its quotes, if any
  size_t outer_end = 0;
};

struct HtmlTag {
  enum class Kind { start, end, doctype };
  Kind kind = Kind::start;
  std::string name;           // lowercased; empty for a doctype
  size_t begin = 0;           // of the '<'
  size_t end = 0;             // past the '>'
  bool self_closing = false;  // written "/>"
  // A start tag inside an <svg> or <math> element, or of one, as far as the
  // scanner can tell (it follows the foreign elements, not the HTML ones
  // within an integration point, and guesses "inside" when unsure).
  bool foreign = false;
  // A doctype before any text or tag: the one a browser reads, after which
  // what comes first still goes into the document's head.
  bool initial = false;
  // The first of each name, as browsers keep them.
  std::vector<HtmlAttribute> attributes;
  // The last of each name written more than once, in the order of the
  // names' first repeats: the document drops them, but Chromium's look for
  // a <meta> charset takes the last. Of those between, only the first
  // http-equiv that says content-type (references decoded, in any case) is
  // kept, before the last: that look reads any of them as a pragma.
  std::vector<HtmlAttribute> repeated;
  // A start tag of a raw-text or RCDATA element: its text is [end,
  // text_end), and element_end is past its end tag's '>' (the text's length
  // when it has none). For any other tag both equal `end`.
  size_t text_end = 0;
  size_t element_end = 0;

  const HtmlAttribute* find(std::string_view lower_name) const;
};

// Calls `visit` with each tag in page order. A tag that the text ends inside
// is no tag (a browser drops it), and neither is anything after it.
void scanHtml(std::string_view text, const std::function<void(const HtmlTag&)>& visit);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_HTML_SCANNER_H_
