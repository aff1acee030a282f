// The few calls that differ between operating systems. Everything else in the
// program uses the standard library only; a Windows port replaces os_posix.cc.
#ifndef WXSAVE_SYS_OS_H_
#define WXSAVE_SYS_OS_H_

#include <ctime>
#include <optional>
#include <string>

namespace wxsave {

// Local calendar time of `t` in the machine's time zone (TZ is honoured), or
// nothing when the conversion rejects the value.
std::optional<std::tm> localTime(std::time_t t);

// Renames `from` to `to` unless `to` exists. Returns false when it exists;
// throws on any other failure.
bool renameNoReplace(const std::string& from, const std::string& to);

// Makes Ctrl-C end the program at once with status 130 (SIGTERM: 143), after
// removing the temporary file that is being written at that moment, if any.
void installInterruptHandler();

// The temporary file the interrupt handler removes; empty for none. The name
// is copied into static storage, since the handler may not allocate.
void setPendingFile(const std::string& name);

bool stderrIsTerminal();

// Keeps freed page-sized buffers in the heap for the next article instead of
// handing them back to the system: touching fresh memory costs more than
// scanning it (about 3 ms per MB here), and pages come one after another.
void keepLargeBuffersForReuse();

}  // namespace wxsave

#endif  // WXSAVE_SYS_OS_H_
