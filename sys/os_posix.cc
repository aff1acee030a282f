#include "sys/os.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace wxsave {
namespace {

// Written only by setPendingFile, read by the signal handler. The program is
// single-threaded, so the handler sees either the old or the new name.
char g_pending[256];

extern "C" void onInterrupt(int signal_number) {
  if (g_pending[0] != '\0') unlink(g_pending);
  _exit(128 + signal_number);
}

}  // namespace

std::optional<std::tm> localTime(std::time_t t) {
  std::tm result{};
  if (localtime_r(&t, &result) == nullptr) return std::nullopt;
  return result;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS)
    throw std::runtime_error("cannot create " + to + ": " + std::strerror(errno));
#endif
  // File systems without renameat2 flags: a hard link fails if `to` exists.
  if (link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw std::runtime_error("cannot create " + to + ": " + std::strerror(errno));
  }
  unlink(from.c_str());
  return true;
}

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void setPendingFile(const std::string& name) {
  // Block the handler while the name changes, so it never sees half a name.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &old);
  size_t n = name.size() < sizeof g_pending - 1 ? name.size() : sizeof g_pending - 1;
  std::memcpy(g_pending, name.data(), n);
  g_pending[n] = '\0';
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void keepLargeBuffersForReuse() {
#ifdef __GLIBC__
  // Without this, glibc maps every buffer above 32 MB afresh.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace wxsave
