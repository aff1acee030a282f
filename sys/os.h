// The few calls that differ between operating systems. Everything else in the
// program uses the standard library only; a port provides this header's
// functions in an os_*.cc of its own: os_posix.cc (Linux and other POSIX
// systems) and os_windows.cc (64-bit Windows). The other seam is the charset
// converter (net/charset_converter.h).
#ifndef WXSAVE_SYS_OS_H_
#define WXSAVE_SYS_OS_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

// The program's arguments as UTF-8, without the program name. POSIX passes
// them as they are; Windows reads the UTF-16 command line.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Makes the standard streams carry UTF-8: on a Windows console they are
// written and read in UTF-16 (the C runtime would garble UTF-8), and the
// terminal codes of the progress meter are switched on. Pipes and files get
// the bytes as they are, in the system's text mode. Nothing to do on POSIX.
void setUpConsole();

// At the end of a run in a console window that the program opened itself
// (started from Explorer), says so and waits for Enter, so that the last
// lines can be read. Never waits in a console it shares, or with stdin not
// a console. Nothing to do on POSIX.
void waitIfOwnConsole();

// The text of an error code that the calls below return.
std::string errorText(int error);

// Local calendar time of `t` in the machine's time zone (TZ is honoured), or
// nothing when the conversion rejects the value.
std::optional<std::tm> localTime(std::time_t t);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program at once with
// status 128 + the signal number, after removing the named temporary file
// that is being written at that moment, if any. A signal that the program
// was started with ignored stays ignored. A write to a closed pipe fails as
// an error instead of killing the program. On Windows: Ctrl-C and Ctrl-Break
// end it with 130, closing the console window with 129; the handler runs on
// a thread of its own there.
void installInterruptHandler();

// The temporary file the interrupt handler removes; empty for none. The
// handler may run on another thread and may not allocate: the name is copied
// into static storage and published atomically.
void setPendingFile(const std::string& name);

// A file being made in the working directory, unseen or doomed until named.
struct NewFile {
  intptr_t handle = -1;   // a file descriptor (POSIX) or a HANDLE (Windows)
  bool text = false;      // line feeds written as the system's text files end lines
  bool doomed = false;    // the system deletes it unless it is named
  std::string temp_name;  // its temporary name; empty while it has none
};

// Creates a new file. With `allow_unnamed` and where the file system can, the
// file can't outlive the process however that ends, SIGKILL included: on
// Linux it has no name at all until nameNewFile (O_TMPFILE); on Windows it
// has a temporary name and a delete disposition that is cleared just before
// it is named. Otherwise it has a short fresh temporary name, published with
// setPendingFile. Returns 0 or an error code (errno values where there is
// one, EEXIST in particular).
int createNewFile(NewFile& file, bool text, bool allow_unnamed);

// Writes all of `data`; in text mode on Windows each line feed as CR LF.
// Returns 0 or an error code.
int writeNewFile(const NewFile& file, std::string_view data);

// Makes the file's bytes durable. Returns 0 or an error code.
int syncNewFile(const NewFile& file);

// Closes the file and gives it `name`: replacing
// a file of that name, or with `replace` false failing with EEXIST when one
// exists (then the file stays open and pending, ready for another name).
// Once named, the directory entry is made durable too (POSIX; NTFS journals
// its directories itself). A name the system refuses fails here: on Windows
// also a trailing dot or space, a control character, a device name such as
// CON, or a full path over 260 characters. Returns 0 or an error code; on
// failure the file is still pending.
int nameNewFile(NewFile& file, const std::string& name, bool replace);

// Closes the file and removes whatever of it exists.
void discardNewFile(NewFile& file);

bool stderrIsTerminal();

// The system's own proxy setting, beside the environment's: on Windows the
// static proxy of Internet Options for the current user (WinHTTP), as the
// strings it stores them in. Nothing on POSIX, where the environment is all.
struct SystemProxySetting {
  std::string proxy;   // "host:port", or "http=host:port;https=host:port"
  std::string bypass;  // "*.example.com;10.*;<local>", or empty
};
std::optional<SystemProxySetting> systemProxySetting();

// Keeps freed page-sized buffers in the heap for the next article instead of
// handing them back to the system: touching fresh memory costs more than
// scanning it (about 3 ms per MB here), and pages come one after another.
void keepLargeBuffersForReuse();

// --- The archive's record ----------------------------------------------------
// One file that a run keeps open from start to end: read, appended to, cut
// back to its last whole line, and locked against a second wxsave. `path` is
// UTF-8, relative to the working directory or absolute. Calls return 0 or an
// error code, as above.

// Opens `path` for reading and writing, creating it empty when missing; never
// truncates it. The handle is not inherited by child processes.
int openRecordFile(const std::string& path, intptr_t& handle);

// Takes an advisory exclusive lock, held until closeRecordFile or the end of
// the process however it ends (SIGKILL included). Returns EAGAIN at once when
// another process holds it, without waiting. POSIX: flock, which locks the
// whole file for other flock users only. Windows: LockFileEx on one byte far
// beyond any data, so that other programs can still read the file.
int lockRecordFile(intptr_t handle);

// The file's size in bytes.
int recordFileSize(intptr_t handle, uint64_t& size);

// Reads up to `size` bytes at `offset` into `data`; `got` is 0 at the end.
int readRecordFile(intptr_t handle, uint64_t offset, char* data, size_t size, size_t& got);

// Writes all of `data` at the end of the file, as bytes (no line end is
// translated), then makes it durable.
int appendRecordFile(intptr_t handle, std::string_view data);

// Cuts the file to `size` bytes and makes that durable.
int truncateRecordFile(intptr_t handle, uint64_t size);

// Closes the file, releasing the lock.
void closeRecordFile(intptr_t handle);

}  // namespace wxsave

#endif  // WXSAVE_SYS_OS_H_
