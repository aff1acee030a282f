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

// Makes every DLL the program loads from here on come from the system's own
// folder: on Windows the imports that are no KnownDLLs (WINHTTP, CRYPT32,
// bcrypt, delay-loaded) are loaded from System32 at once, and any later
// load by a bare name looks there only, never beside the exe nor in the
// current folder, where a download could have put a DLL of the same name.
// Called first in main, before anything could load one. Throws, naming the
// DLL or the call that Windows refused; nothing to do on POSIX.
void loadDllsFromSystem32Only();

// Makes the standard streams carry UTF-8: on a Windows console they are
// written and read in UTF-16 (the C runtime would garble UTF-8), and the
// terminal codes of the progress meter are switched on where the console
// takes them. Pipes and files get the bytes as they are, in the system's
// text mode. Nothing to do on POSIX. The streams stay usable until the
// process ends, their final flush included.
void setUpConsole();

// At the end of a run in a console window that the program opened itself
// (started from Explorer), says so on that console and waits for Enter, so
// that the last lines can be read; an interrupt or closing the window then
// ends the program with the run's `status`. Never waits in a console it
// shares, or with stdin or stdout not that console. Nothing to do on POSIX.
void waitIfOwnConsole(int status);

// The text of an error code that the calls below return.
std::string errorText(int error);

// The error code of a path that leads to no regular file: a folder, a device
// (/dev/null, NUL, CON), a pipe. errorText words it "not a regular file".
constexpr int kNotARegularFile = 1 << 24;

// Local calendar time of `t` in the machine's time zone (TZ is honoured), or
// nothing when the conversion rejects the value.
std::optional<std::tm> localTime(std::time_t t);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program at once, after
// removing the named temporary file that is being written at that moment, if
// any: by the signal itself, as a calling shell expects (it shows status
// 128 + the signal number), and for SIGQUIT, whose own action dumps core,
// with exit status 131. A signal that the program was started with ignored
// stays ignored. A write to a closed pipe fails as
// an error instead of killing the program. On Windows: Ctrl-C and Ctrl-Break
// end it with 130, closing the console window with 129 (at the final wait,
// with the run's status: waitIfOwnConsole); the handler runs on a thread of
// its own there.
void installInterruptHandler();

// The temporary file the interrupt handler removes; empty for none. A port
// calls it from its own functions below. The name is copied into static
// storage and published atomically, so that the handler neither allocates
// nor locks: a POSIX signal handler may call async-signal-safe functions
// only. The Windows handler runs on a thread of its own beside the program,
// which goes on meanwhile: that port keeps a UTF-16 copy ready for it, and
// publishes no name once the handler has begun.
void setPendingFile(const std::string& name);

// The text the interrupt handler writes to stderr before the program ends,
// after removing the pending file: what clears a line drawn in place there
// (the progress meter's), so that the shell's prompt does not land after
// it. Empty for none; at most 255 bytes. Copied and published as
// setPendingFile's name is.
void setInterruptText(const std::string& text);

// A file being made in the folder of its final name, unseen or doomed until
// named.
struct NewFile {
  intptr_t handle = -1;   // a file descriptor (POSIX) or a HANDLE (Windows)
  bool text = false;      // line feeds written as the system's text files end lines
  bool doomed = false;    // the system deletes it unless it is named
  std::string folder;     // where it is made: "" for the working directory, else ending in "/"
  std::string temp_name;  // its temporary name; empty while it has none
};

// Creates a new file in `folder` ("" for the working directory, else ending
// in "/"), the folder of the name it is to take: a file can only be named
// on its own file system. With `allow_unnamed` and where the system can, the
// file can't outlive the process however that ends, SIGKILL included: on
// Linux it has no name at all until nameNewFile (O_TMPFILE; naming it needs
// /proc, and a run without /proc makes every file under a temporary name
// instead); on Windows it
// has a temporary name and a delete disposition that is cleared just before
// it is named. Otherwise it has a short fresh temporary name, published with
// setPendingFile once the exclusive create has made it this process's own
// file, never before: an interrupt after a name clash would remove another
// program's file. On POSIX no signal is taken on this thread between the
// create and the publication (one that another thread takes then leaves the
// file); the Windows handler's thread can't be held off, and an
// interrupt in that instant leaves the file. Returns 0 or an error code
// (errno values where there is one, EEXIST in particular).
int createNewFile(NewFile& file, const std::string& folder, bool text, bool allow_unnamed);

// Writes all of `data`; in text mode on Windows each line feed as CR LF.
// Returns 0 or an error code.
int writeNewFile(const NewFile& file, std::string_view data);

// Makes the file's bytes durable. Returns 0 or an error code.
int syncNewFile(const NewFile& file);

// Closes the file and gives it `name`: replacing
// a file of that name, or with `replace` false failing with EEXIST when one
// exists (then the file stays open and pending, ready for another name).
// `name` lies in the file's folder. Once named, the directory entry is made
// durable too: on POSIX that folder is synced; on Windows the rename is
// asked for write-through (MOVEFILE_WRITE_THROUGH: the call returns once the
// move is on the disk).
// A name the system refuses fails here: on Windows
// also a trailing dot or space, a control character, a device name such as
// CON, or a full path over 260 characters. Returns 0 or an error code; on
// failure the file is still pending.
int nameNewFile(NewFile& file, const std::string& name, bool replace);

// Closes the file and removes whatever of it exists.
void discardNewFile(NewFile& file);

bool stdoutIsTerminal();  // a terminal, or on Windows a console
bool stderrIsTerminal();

// Whether that terminal takes terminal codes (VT100 sequences): POSIX
// terminals do; a Windows console only when it accepted VT mode in
// setUpConsole (older consoles refuse it).
bool stderrTakesTerminalCodes();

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

// Scratch files: bytes too many to hold in memory, written and read back by
// this process alone. The file is deleted by the system however the process
// ends, SIGKILL and a crash included, and no other program is meant to see
// it. Linux: created with O_TMPFILE in TMPDIR (else /tmp), so it never has a
// name; where that file system can't, it gets a fresh name (wxsave-XXXXXX)
// that is removed at once, every signal that can be held off held off on
// this thread in between: only SIGKILL, a crash, or an ending signal that
// another thread takes in that instant leaves it. Windows: a fresh name in
// the folder GetTempPathW gives, opened with
// FILE_FLAG_DELETE_ON_CLOSE and FILE_ATTRIBUTE_TEMPORARY and shared with no
// other opener; the name stays visible while the file is open. Each returns
// 0 or an error code (errorText words it).
int createScratchFile(intptr_t& handle);
int writeScratchFile(intptr_t handle, uint64_t offset, std::string_view data);
// Reads up to `size` bytes at `offset` of a scratch file or the archive's
// record file (below); `got` is 0 only at the end.
int readFileAt(intptr_t handle, uint64_t offset, char* buffer, size_t size, size_t& got);
// Empties the file, giving its space back.
int truncateScratchFile(intptr_t handle);
void closeScratchFile(intptr_t handle);

// --- The archive's record ----------------------------------------------------
// One file that a run keeps open from start to end: read, appended to, cut
// back to its last whole line, and locked against a second wxsave. `path` is
// UTF-8, relative to the working directory or absolute. Calls return 0 or an
// error code, as above.

// Opens `path` for reading and writing, creating it empty when missing (also
// the missing file a link names); never truncates it. Only a regular file,
// reached by a link too: anything else (a folder, a device, a FIFO or pipe)
// fails with kNotARegularFile, judged before it is opened where the system
// can tell, so that no device or pipe is acted on. A file it creates: on
// POSIX the folder that holds its name is then synced, so that the new name
// is durable; on Windows nothing is flushed until the first append or cut.
// The handle is not inherited by child processes.
int openRecordFile(const std::string& path, intptr_t& handle);

// Takes an advisory exclusive lock, held until closeRecordFile or the end of
// the process however it ends (SIGKILL included). Returns EAGAIN at once when
// another process holds it, without waiting. POSIX: flock, which locks the
// whole file for other flock users only. Windows: LockFileEx on one byte far
// beyond any data, so that other programs can still read the file.
int lockRecordFile(intptr_t handle);

// The file's size in bytes.
int recordFileSize(intptr_t handle, uint64_t& size);

// The record is read with readFileAt (above).

// Writes all of `data` at the end of the file, as bytes (no line end is
// translated), then makes it durable.
int appendRecordFile(intptr_t handle, std::string_view data);

// Cuts the file to `size` bytes and makes that durable.
int truncateRecordFile(intptr_t handle, uint64_t size);

// Whether `path` still names the file of `handle`: false once another
// program saved a new file over that name (an editor's rename) or moved or
// deleted it, when what is appended to `handle` reaches no file of that
// name. Returns an error code when it can't tell.
int recordFileNamed(const std::string& path, intptr_t handle, bool& named);

// Closes the file, releasing the lock.
void closeRecordFile(intptr_t handle);

}  // namespace wxsave

#endif  // WXSAVE_SYS_OS_H_
