// The title and publication time that an article page declares in its scripts.
#ifndef WXSAVE_PLATFORM_PAGE_VARS_H_
#define WXSAVE_PLATFORM_PAGE_VARS_H_

#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

// var msg_title = '...' (greedy to the last quote on its line), else
// window.msg_title = '...' (to the next quote).
std::optional<std::string> findTitle(std::string_view content);

// var ct = "..."; (greedy to the last "; on its line), else window.ct = '...'.
std::optional<std::string> findTime(std::string_view content);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_PAGE_VARS_H_
