// A library that end-to-end cases preload into the binary (LD_PRELOAD) to
// put a run where an unlucky moment would: on file systems without unnamed
// files, with a signal right where a temporary file has a name that the
// interrupt handler must or must not know. WXSAVE_UNLUCKY says which:
//   "scratch": SIGTERM as mkostemp returns, before the scratch file's name
//              is removed;
//   "clash":   the first fresh temporary name in the working directory is
//              taken by another program's file just as the run asks for it,
//              and SIGTERM comes as that open fails.
// Either way O_TMPFILE fails as on a file system without it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool mode(const char* name) {
  const char* unlucky = getenv("WXSAVE_UNLUCKY");
  return unlucky != nullptr && std::strcmp(unlucky, name) == 0;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool clashed = false;

int openFile(const char* path, int flags, mode_t permissions) {
  using Open = int (*)(const char*, int, ...);
  static const Open kOpen = real<Open>("open");
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const char* base = std::strrchr(path, '/');
  base = base != nullptr ? base + 1 : path;
  if (!mode("clash") || clashed || (flags & O_EXCL) == 0 || std::strncmp(base, ".wxsave-", 8) != 0)
    return kOpen(path, flags, permissions);
  clashed = true;
  int other = kOpen(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (other >= 0) {
    const char kText[] = "another program's file\n";
    if (write(other, kText, sizeof kText - 1) < 0) _exit(98);
    close(other);
  }
  int result = kOpen(path, flags, permissions);
  int error = errno;
  raise(SIGTERM);
  errno = error;
  return result;
}

mode_t permissionsOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t permissions = permissionsOf(flags, arguments);
  va_end(arguments);
  return openFile(path, flags, permissions);
}

// The same call on 64-bit systems, under its large-file name.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

extern "C" int mkostemp(char* path, int flags) {
  using Make = int (*)(char*, int);
  static const Make kMake = real<Make>("mkostemp");
  int made = kMake(path, flags);
  int error = errno;
  if (made >= 0 && mode("scratch")) raise(SIGTERM);
  errno = error;
  return made;
}
