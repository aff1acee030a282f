// The few calls that differ between operating systems. Everything else in the
// program uses the standard library only; a port provides this header's
// functions in an os_*.cc of its own (os_posix.cc: Linux and other POSIX
// systems).
#ifndef WXSAVE_SYS_OS_H_
#define WXSAVE_SYS_OS_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

// Local calendar time of `t` in the machine's time zone (TZ is honoured), or
// nothing when the conversion rejects the value.
std::optional<std::tm> localTime(std::time_t t);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT (where the system has them) end
// the program at once with status 128 + the signal number, after removing
// the named temporary file that is being written at that moment, if any. A
// signal that the program was started with ignored stays ignored. A write to
// a closed pipe fails as an error instead of killing the program.
void installInterruptHandler();

// The temporary file the interrupt handler removes; empty for none. The
// handler may run on another thread and may not allocate: the name is copied
// into static storage and published atomically.
void setPendingFile(const std::string& name);

// A file being made in the working directory, invisible until it is named.
struct NewFile {
  int fd = -1;
  bool text = false;      // line feeds written as the system's text files end lines
  std::string temp_name;  // empty while the file has no name at all
};

// Creates a new file. With `allow_unnamed` and where the file system can, the
// file has no name until nameNewFile, so that nothing of it outlives the
// process however that ends, SIGKILL included; otherwise it has a short fresh
// temporary name, published with setPendingFile. Returns 0 or an errno value.
int createNewFile(NewFile& file, bool text, bool allow_unnamed);

// Writes all of `data`. Returns 0 or an errno value.
int writeNewFile(const NewFile& file, std::string_view data);

// Makes the file's bytes durable. Returns 0 or an errno value.
int syncNewFile(const NewFile& file);

// Closes the file and gives it `name`: replacing
// a file of that name, or with `replace` false failing with EEXIST when one
// exists (then the file stays open and pending, ready for another name).
// Once named, the directory entry is made durable too. Returns 0 or an errno
// value; on failure the file is still pending.
int nameNewFile(NewFile& file, const std::string& name, bool replace);

// Closes the file and removes whatever of it exists.
void discardNewFile(NewFile& file);

bool stderrIsTerminal();

// Keeps freed page-sized buffers in the heap for the next article instead of
// handing them back to the system: touching fresh memory costs more than
// scanning it (about 3 ms per MB here), and pages come one after another.
void keepLargeBuffersForReuse();

}  // namespace wxsave

#endif  // WXSAVE_SYS_OS_H_
