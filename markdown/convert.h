// An article's body (the tree of its #js_content) as GitHub-flavoured
// Markdown that CommonMark and GFM renderers show as a reader sees the page:
// the platform's nested sections and spans flattened into paragraphs,
// emphasis from tags and from style (bold next to CJK punctuation included),
// lists, quotes, tables, the platform's code snippets as fenced blocks, and
// links and images pointing where the caller says. Text that looks like
// Markdown stays text; nothing hidden, no script or style, and no raw HTML
// but a table with merged cells. Never throws for any tree; an element
// nested past a few hundred levels gives its text alone.
#ifndef WXSAVE_MARKDOWN_CONVERT_H_
#define WXSAVE_MARKDOWN_CONVERT_H_

#include <gumbo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/audio.h"
#include "media/video.h"

namespace wxsave {

struct MarkdownSources {
  std::string base;  // the page's URL, which relative links resolve against
  // The link (relative, ready to write) that stands for the image at an
  // absolute http or https URL; nothing keeps the URL.
  std::function<std::optional<std::string>(const std::string& url)> image;
  // The link to the Markdown file of the article at an absolute URL, when
  // there is one; nothing keeps the URL.
  std::function<std::optional<std::string>(const std::string& url)> article;
  // Saved beside the page: linked where their players stand, else at the end.
  std::vector<SavedClip> clips;
  std::optional<SavedVideo> video;
};

// The Markdown of `body`'s content, ending in one line feed (empty for a body
// that shows nothing).
std::string bodyMarkdown(const GumboNode* body, const MarkdownSources& sources);

// The absolute URLs of the images that bodyMarkdown shows, each once, in
// page order.
std::vector<std::string> bodyImages(const GumboNode* body, const std::string& base);

}  // namespace wxsave

#endif  // WXSAVE_MARKDOWN_CONVERT_H_
