// wxsave: saves WeChat articles, with their voice clips and first video, to
// the working directory. Takes no arguments; reads one link from stdin.
#include <exception>
#include <iostream>

#include "app/run.h"
#include "net/headers.h"
#include "net/platform.h"
#include "sys/os.h"

int main() {
  wxsave::installInterruptHandler();
  wxsave::keepLargeBuffersForReuse();
  try {
    wxsave::Session session{wxsave::makeHeaders(), wxsave::builtinPlatform(), std::cout};
    wxsave::run(std::cin, session);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "wxsave: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
