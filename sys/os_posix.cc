#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "sys/os.h"
#include "sys/pending_name.h"

namespace wxsave {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void onEndingSignal(int signal_number) {
  const char* pending = pendingFileName();
  if (pending[0] != '\0') unlink(pending);
  for (const char* text = interruptText(); *text != '\0';) {
    ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
    if (written <= 0) break;  // a signal handler can't wait for a stuck terminal
    text += written;
  }
  // SIGQUIT's own action dumps core, where core dumps are on into a file
  // named "core" in the working directory: the program exits instead.
  if (signal_number != SIGQUIT) {
    // Dying of the signal itself tells a calling shell that the user meant
    // it: a loop stops at the first Ctrl-C, and $? still reads 128 + n.
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    sigemptyset(&fatal.sa_mask);
    sigaction(signal_number, &fatal, nullptr);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
    raise(signal_number);
  }
  _exit(128 + signal_number);
}

// Makes the names that `folder` holds durable; the files' data is already
// synced.
void syncDirectory(const char* folder) {
  int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  // Some file systems refuse to sync a directory; the file itself is durable.
  fsync(dir);
  close(dir);
}

int fd(const NewFile& file) { return static_cast<int>(file.handle); }

// Holds off, on this thread, every signal that can be held off, those whose
// default ends the process too (SIGUSR1, SIGALRM...): for the moment when a
// file has a name that the interrupt handler does not know yet, or must not
// know yet. One that comes meanwhile is taken once this is gone.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Renames unless `to` exists. Returns 0 or an errno value.
int renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // File systems without renameat2 flags: a hard link fails if `to` exists.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

// The unnamed file's own name under /proc, through which it is linked.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Unnamed files are named through /proc, which chroots and minimal containers
// may lack; there the run makes every file under a temporary name instead,
// from the start, rather than losing each one when it is complete.
bool canNameUnnamedFiles() {
  static const bool kCan = access("/proc/self/fd", F_OK) == 0;
  return kCan;
}

int linkUnnamed(const NewFile& file, const std::string& name) {
  if (linkat(AT_FDCWD, procPath(fd(file)).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno;
  return 0;
}

// Gives the unnamed file `name`, replacing a file of that name. A name not in
// use is linked at once. One in use is replaced through a fresh hidden name
// and a rename, with every signal that can be held off held off in between,
// so that the hidden name stays behind only if the process is killed
// (SIGKILL) or the system stops between those two calls. An ending signal
// that another thread takes meanwhile removes it, as the pending file.
int linkReplacing(NewFile& file, const std::string& name) {
  int error = linkUnnamed(file, name);
  if (error != EEXIST) return error;
  SignalsHeld held;
  std::string temp;
  error = createUnderFreshName([&](const std::string& candidate) {
    temp = file.folder + candidate;  // a rename stays within one folder
    setPendingFile(temp);
    int link_error = linkUnnamed(file, temp);
    if (link_error != 0) setPendingFile("");
    return link_error;
  });
  if (error == 0) {
    if (rename(temp.c_str(), name.c_str()) != 0) {
      error = errno;
      unlink(temp.c_str());
    }
    setPendingFile("");
  }
  return error;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void loadDllsFromSystem32Only() {}

void setUpConsole() {}

void waitIfOwnConsole(int) {}

std::string errorText(int error) {
  return error == kNotARegularFile ? "not a regular file" : std::strerror(error);
}

std::optional<SystemProxySetting> systemProxySetting() { return std::nullopt; }

std::optional<std::tm> localTime(std::time_t t) {
  std::tm result{};
  if (localtime_r(&t, &result) == nullptr) return std::nullopt;
  return result;
}

void installInterruptHandler() {
  for (int signal_number : kEndingSignals) {
    struct sigaction old {};
    sigaction(signal_number, nullptr, &old);
    // A shell starts background jobs with SIGINT and SIGQUIT ignored, nohup
    // with SIGHUP ignored: that choice is the caller's.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

int createNewFile(NewFile& file, const std::string& folder, bool text, bool allow_unnamed) {
  file = NewFile{};
  file.text = text;  // POSIX text files are bytes like any other
  file.folder = folder;
#ifdef O_TMPFILE
  if (allow_unnamed && canNameUnnamedFiles()) {
    file.handle = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file.handle >= 0) return 0;
    // File systems without unnamed files (some FUSE, network and FAT mounts)
    // say so in one of these ways; anything else is a real failure.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
#else
  (void)allow_unnamed;
#endif
  return createUnderFreshName([&](const std::string& candidate) {
    std::string temp = folder + candidate;
    // Published once the exclusive open has made it this process's own file,
    // not before, or an interrupt after a name clash would remove another
    // program's file; until then no signal comes, so that none misses it.
    SignalsHeld held;
    file.handle = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.handle < 0) return errno;
    setPendingFile(temp);
    file.temp_name = temp;
    return 0;
  });
}

int writeNewFile(const NewFile& file, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd(file), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int syncNewFile(const NewFile& file) { return fsync(fd(file)) == 0 ? 0 : errno; }

int nameNewFile(NewFile& file, const std::string& name, bool replace) {
  int error = 0;
  if (!file.temp_name.empty()) {
    error = replace ? (rename(file.temp_name.c_str(), name.c_str()) == 0 ? 0 : errno)
                    : renameNoReplace(file.temp_name, name);
  } else if (replace) {
    error = linkReplacing(file, name);
  } else {
    error = linkUnnamed(file, name);  // the link itself is the exclusive create
  }
  if (error != 0) return error;
  // After syncNewFile, close has nothing left to report.
  close(fd(file));
  file.handle = -1;
  if (!file.temp_name.empty()) setPendingFile("");
  file.temp_name.clear();
  syncDirectory(file.folder.empty() ? "." : file.folder.c_str());
  return 0;
}

void discardNewFile(NewFile& file) {
  if (file.handle >= 0) close(fd(file));
  file.handle = -1;
  if (file.temp_name.empty()) return;
  unlink(file.temp_name.c_str());
  setPendingFile("");
  file.temp_name.clear();
}

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool stderrTakesTerminalCodes() { return true; }

void keepLargeBuffersForReuse() {
#ifdef __GLIBC__
  // Without this, glibc maps every buffer above 32 MB afresh.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

int createScratchFile(intptr_t& handle) {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
  int made = -1;
#ifdef O_TMPFILE
  made = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (made >= 0) {
    handle = made;
    return 0;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
#endif
  std::string name = folder + "/wxsave-XXXXXX";
  // No signal on this thread between the two calls: the name stays only if
  // the process is killed (SIGKILL) or crashes in that instant, or another
  // thread takes an ending signal then.
  SignalsHeld held;
  made = mkostemp(name.data(), O_CLOEXEC);
  if (made < 0) return errno;
  unlink(name.c_str());
  handle = made;
  return 0;
}

int writeScratchFile(intptr_t handle, uint64_t offset, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = pwrite(static_cast<int>(handle), data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

int readFileAt(intptr_t handle, uint64_t offset, char* buffer, size_t size, size_t& got) {
  for (;;) {
    ssize_t n = pread(static_cast<int>(handle), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int truncateScratchFile(intptr_t handle) { return ftruncate(static_cast<int>(handle), 0) == 0 ? 0 : errno; }

void closeScratchFile(intptr_t handle) { close(static_cast<int>(handle)); }

}  // namespace wxsave

// --- The archive's record ----------------------------------------------------

#include <sys/file.h>
#include <sys/stat.h>

namespace wxsave {

int openRecordFile(const std::string& path, intptr_t& handle) {
  // Opening a device can act on it (a tape rewinds, a terminal becomes the
  // controlling one), and a FIFO can wait for a writer: judged first.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return kNotARegularFile;
  constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int opened = open(path.c_str(), kFlags);
  // Another program's lease on the file (Samba, an NFS server's
  // delegation) refuses a non-blocking open: waited for, as any open does.
  if (opened < 0 && errno == EWOULDBLOCK) opened = open(path.c_str(), kFlags & ~O_NONBLOCK);
  if (opened < 0 && errno == ENOENT) {
    // Without O_EXCL: a link to a file not made yet (a record on a disk that
    // is mounted later) creates that file, as most programs do.
    opened = open(path.c_str(), kFlags | O_CREAT, 0666);
    if (opened >= 0) {
      // A record whose name a crash could take back would make every line
      // synced into it worthless. The new name is in the folder of the
      // file the path leads to, a link's target's folder for a link.
      if (char* real = realpath(path.c_str(), nullptr)) {
        std::string file(real);
        free(real);
        size_t slash = file.rfind('/');
        syncDirectory(slash == 0 ? "/" : file.substr(0, slash).c_str());
      }
    }
  }
  if (opened < 0) return errno;
  // The name may have been given to something else in between.
  int error = fstat(opened, &status) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(status.st_mode)) error = kNotARegularFile;
  if (error == 0 && fcntl(opened, F_SETFL, O_APPEND) != 0) error = errno;  // blocking again
  if (error != 0) {
    close(opened);
    return error;
  }
  handle = opened;
  return 0;
}

int lockRecordFile(intptr_t handle) {
  while (flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? EAGAIN : errno;
  }
  return 0;
}

int recordFileSize(intptr_t handle, uint64_t& size) {
  struct stat status {};
  if (fstat(static_cast<int>(handle), &status) != 0) return errno;
  size = static_cast<uint64_t>(status.st_size);
  return 0;
}

int appendRecordFile(intptr_t handle, std::string_view data) {
  // O_APPEND: every write lands at the end, whatever was read before.
  while (!data.empty()) {
    ssize_t n = write(static_cast<int>(handle), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return fsync(static_cast<int>(handle)) == 0 ? 0 : errno;
}

int truncateRecordFile(intptr_t handle, uint64_t size) {
  if (ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) != 0) return errno;
  return fsync(static_cast<int>(handle)) == 0 ? 0 : errno;
}

int recordFileNamed(const std::string& path, intptr_t handle, bool& named) {
  struct stat held {};
  struct stat at_path {};
  if (fstat(static_cast<int>(handle), &held) != 0) return errno;
  if (stat(path.c_str(), &at_path) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return errno;
    named = false;
    return 0;
  }
  named = held.st_dev == at_path.st_dev && held.st_ino == at_path.st_ino;
  return 0;
}

void closeRecordFile(intptr_t handle) { close(static_cast<int>(handle)); }

}  // namespace wxsave
