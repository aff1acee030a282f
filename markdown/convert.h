// An article's body as GitHub-flavoured Markdown that CommonMark and GFM
// renderers show as a reader sees the page. What is shown (blocks, emphasis,
// code, images, links) is read by reading/body.h; this writer only spells
// it: paragraphs, headings, lists, quotes, tables and fenced code, emphasis
// as delimiters CommonMark takes next to CJK punctuation too, links and
// images pointing where the caller says. Text that looks like Markdown
// stays text, and no raw HTML at all (a merged cell's content stands in the
// first place it covers). Never throws.
#ifndef WXSAVE_MARKDOWN_CONVERT_H_
#define WXSAVE_MARKDOWN_CONVERT_H_

#include <gumbo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/audio.h"
#include "media/video.h"
#include "reading/body.h"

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
// The same of a body already read (its clips and video placed by the
// reading; `sources` gives their links and the images' and articles').
std::string bodyMarkdown(const ArticleBody& body, const MarkdownSources& sources);
// The same, letting go of each block of `body` once it is written.
std::string bodyMarkdown(ArticleBody&& body, const MarkdownSources& sources);

// The absolute URLs of the images that bodyMarkdown shows, each once, in
// page order.
std::vector<std::string> bodyImages(const GumboNode* body, const std::string& base);

}  // namespace wxsave

#endif  // WXSAVE_MARKDOWN_CONVERT_H_
