#include "sys/pending_name.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "sys/os.h"

namespace wxsave {
namespace {

// Text that an interrupt handler reads. The handler reads the published
// buffer; publish fills the other one and then publishes it. A handler that
// interrupts the publishing thread (a POSIX signal) therefore sees a whole
// text, the old one or the new one. A handler on another thread (the Windows
// console handler, or a signal that another thread takes) can still see a
// buffer being refilled, when two texts are published while it reads one:
// the buffers are not locked, since a handler may not wait.
template <size_t kSize>
class PublishedText {
 public:
  void publish(const std::string& text) {
    const char* current = published_.load();
    char* next = current == buffers_[0] ? buffers_[1] : buffers_[0];
    size_t n = text.size() < kSize - 1 ? text.size() : kSize - 1;
    std::memcpy(next, text.data(), n);
    next[n] = '\0';
    published_.store(next);
  }
  const char* get() const {
    const char* published = published_.load();
    return published != nullptr ? published : "";
  }

 private:
  char buffers_[2][kSize];
  std::atomic<const char*> published_{nullptr};
  static_assert(std::atomic<const char*>::is_always_lock_free);
};

// Holds any path the system takes: Linux refuses paths of PATH_MAX (4096)
// bytes or more, and Windows paths stop at MAX_PATH (260) characters.
PublishedText<4096> g_pending;
// A meter's line, and what clears it, are short.
PublishedText<256> g_interrupt_text;

}  // namespace

void setPendingFile(const std::string& name) { g_pending.publish(name); }

const char* pendingFileName() { return g_pending.get(); }

void setInterruptText(const std::string& text) { g_interrupt_text.publish(text); }

const char* interruptText() { return g_interrupt_text.get(); }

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
