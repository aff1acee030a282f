// The publication date that leads every file name of an article.
#ifndef WXSAVE_PLATFORM_DATE_H_
#define WXSAVE_PLATFORM_DATE_H_

#include <string>
#include <string_view>

namespace wxsave {

// `ct`, seconds since 1970-01-01 00:00 UTC as a signed decimal number with
// optional white space around it, as YYYY-MM-DD in the local time zone (TZ).
// Throws when `ct` is no number or the conversion rejects it, with a message
// that names `page`, the address the time came from.
std::string formDate(std::string_view ct, std::string_view page);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_DATE_H_
