// Whether a page is an article: what marks the body that a reader came for.
// A page that carries one is never the platform's notice, whatever its text
// quotes, and whatever its title and time say.
#ifndef WXSAVE_PLATFORM_ARTICLE_BODY_H_
#define WXSAVE_PLATFORM_ARTICLE_BODY_H_

#include <string_view>

namespace wxsave {

// The page's article body (its `#js_content`) shows text, not only white
// space. Never throws for any page.
bool carriesArticleBody(std::string_view page);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_ARTICLE_BODY_H_
