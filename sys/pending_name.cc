#include "sys/pending_name.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "sys/os.h"

namespace wxsave {
namespace {

// The handler reads the published buffer; setPendingFile fills the other one
// and then publishes it. A handler that interrupts the publishing thread (a
// POSIX signal) therefore sees a whole name, the old one or the new one. A
// handler on another thread (the Windows console handler, or a signal that
// another thread takes) can still see a buffer being refilled, when two
// names are published while it reads one: the buffers are not locked, since
// a handler may not wait.
// Each holds any path the system takes: Linux refuses paths of PATH_MAX
// (4096) bytes or more, and Windows paths stop at MAX_PATH (260) characters.
char g_pending_names[2][4096];
std::atomic<const char*> g_pending{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

}  // namespace

void setPendingFile(const std::string& name) {
  const char* current = g_pending.load();
  char* next = current == g_pending_names[0] ? g_pending_names[1] : g_pending_names[0];
  size_t n = name.size() < sizeof g_pending_names[0] - 1 ? name.size() : sizeof g_pending_names[0] - 1;
  std::memcpy(next, name.data(), n);
  next[n] = '\0';
  g_pending.store(next);
}

const char* pendingFileName() {
  const char* pending = g_pending.load();
  return pending != nullptr ? pending : "";
}

std::string freshTempName() {
  static std::mt19937 random{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  std::string name = ".wxsave-";
  for (int i = 0; i < 8; ++i) name += kHex[random() % 16];
  return name + ".tmp";
}

int createUnderFreshName(const std::function<int(const std::string& name)>& create) {
  int result = EEXIST;
  for (int attempt = 0; attempt < 100 && result == EEXIST; ++attempt) result = create(freshTempName());
  return result;
}

}  // namespace wxsave
