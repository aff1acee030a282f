// A media file streamed from the network to disk.
#ifndef WXSAVE_MEDIA_DOWNLOAD_H_
#define WXSAVE_MEDIA_DOWNLOAD_H_

#include <iosfwd>
#include <string>

#include "net/headers.h"

namespace wxsave {

// Fetches `url` (proxies from the environment, no time-out of its own) and
// streams the body into a temporary file. Once the body has fully arrived it
// prints `line`, then the file takes the name `name`, replacing any file of
// that name. On any failure or interrupt no file is left behind.
void download(const std::string& url, const Headers& headers, const std::string& name,
              const std::string& line, std::ostream& out);

}  // namespace wxsave

#endif  // WXSAVE_MEDIA_DOWNLOAD_H_
