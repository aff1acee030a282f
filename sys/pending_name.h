// What the ports of sys/os.h share: the name of the temporary file that an
// interrupt must remove, the text it writes to stderr, and fresh temporary
// names.
#ifndef WXSAVE_SYS_PENDING_NAME_H_
#define WXSAVE_SYS_PENDING_NAME_H_

#include <functional>
#include <string>

namespace wxsave {

// The name that setPendingFile published last; "" for none. Safe in a signal
// handler and on any thread: it neither allocates nor locks.
const char* pendingFileName();

// The text that setInterruptText published last; "" for none. Safe as
// pendingFileName is.
const char* interruptText();

// A short name for a temporary file, unrelated to the final one, so that a
// long title fails on its own name and not earlier on a longer temporary one.
std::string freshTempName();

// Calls `create` with fresh temporary names until it returns anything but
// EEXIST, at most 100 times, and returns its last result: 0 or an error code,
// EEXIST when every name was taken.
int createUnderFreshName(const std::function<int(const std::string& name)>& create);

}  // namespace wxsave

#endif  // WXSAVE_SYS_PENDING_NAME_H_
