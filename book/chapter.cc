#include "book/chapter.h"

#include <vector>

#include "book/package.h"
#include "book/xml_text.h"
#include "html/tree.h"
#include "markdown/convert.h"

namespace wxsave {
namespace {

// The body's text, a paragraph per block, its images where they stand.
void walk(const GumboNode* root, const ChapterSources& sources, std::string& out) {
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node == nullptr) {
      out += "</p>\n<p>";
      continue;
    }
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
      appendXmlText(out, node->v.text.text);
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    std::string tag = tagNameOf(node);
    if (tag == "script" || tag == "style" || tag == "noscript" || tag == "template") continue;
    if (tag == "img") {
      const char* src = attributeOf(node, "src");
      if (src == nullptr) src = attributeOf(node, "data-src");
      std::optional<std::string> file = src ? sources.image(src) : std::nullopt;
      const char* alt = attributeOf(node, "alt");
      if (file) {
        out += "<img src=\"";
        appendXmlAttribute(out, *file);
        out += "\" alt=\"";
        appendXmlAttribute(out, alt ? alt : "");
        out += "\"/>";
      } else if (alt != nullptr) {
        appendXmlText(out, alt);
      }
      continue;
    }
    if (tag == "p" || tag == "section" || tag == "div") stack.push_back(nullptr);
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i > 0; --i)
      stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  }
}

}  // namespace

std::string chapterDocument(const ChapterHead& head, const GumboNode* body, const ChapterSources& sources) {
  std::string out = xhtmlHead(head.title) + "<h1>" + xmlText(head.title) + "</h1>\n<p>" + xmlText(head.date);
  if (!head.account.empty()) out += " " + xmlText(head.account);
  out += "</p>\n<p>";
  if (body != nullptr) walk(body, sources, out);
  out += "</p>\n</body>\n</html>\n";
  return out;
}

std::vector<std::string> chapterImages(const GumboNode* body, const std::string& base) {
  return body == nullptr ? std::vector<std::string>() : bodyImages(body, base);
}

}  // namespace wxsave
