#include "media/download.h"

#include "media/progress.h"
#include "net/fetch.h"
#include "sys/console.h"
#include "sys/output_file.h"

namespace wxsave {

void download(const std::string& url, const Headers& headers, const std::string& name,
              const std::string& line, std::ostream& out) {
  PendingFile file(name, FileMode::binary);
  {
    ProgressMeter progress;
    fetchTo(url, headers, ProxyMode::environment, std::nullopt,
            [&](std::string_view chunk, std::optional<uint64_t> total) {
              file.write(chunk);
              progress.add(chunk.size(), total);
            });
  }
  printLine(out, line);
  file.commit();
}

}  // namespace wxsave
