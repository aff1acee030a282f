// The title and the publication time that a page's script data gives, for
// the posts whose page lacks the variables that app/page_vars.h reads: a
// text post has no msg_title, only cgiDataNew's title.
#ifndef WXSAVE_PLATFORM_POST_VARS_H_
#define WXSAVE_PLATFORM_POST_VARS_H_

#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

// cgiDataNew's title (title: JsDecode('...')), decoded to text; nothing
// when there is none or it is only spaces.
std::optional<std::string> postTitle(std::string_view page);

// cgiDataNew's nick_name, the account's name, decoded to text.
std::optional<std::string> postAccount(std::string_view page);

// The seconds of window.ct, else of cgiDataNew's create_time, as decimal
// digits; nothing when neither gives a number.
std::optional<std::string> postTime(std::string_view page);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_POST_VARS_H_
