// Output files that appear whole or not at all. Every file of a run is made
// in the folder of its name without a name, or where the system can't do that
// under a short temporary one, and takes its final name only once complete
// and on disk, so a failed write or a signal leaves nothing. SIGKILL leaves
// nothing of an unnamed file, but for the instant in which one that replaces
// a file of its name has a hidden name (whole, then); it can leave a
// temporary one behind, partly written.
#ifndef WXSAVE_SYS_OUTPUT_FILE_H_
#define WXSAVE_SYS_OUTPUT_FILE_H_

#include <string>
#include <string_view>

#include "sys/os.h"

namespace wxsave {

enum class FileMode { binary, text };

// A file being written, to be named `name`: the name its error messages give.
// Destroyed before commit, it removes itself.
class PendingFile {
 public:
  // With `allow_unnamed` false the file always has a temporary name, as on
  // file systems without unnamed files.
  PendingFile(std::string name, FileMode mode, bool allow_unnamed = true);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void write(std::string_view data);
  // Gives the file its name, replacing any file of that name.
  void commit();
  // Gives the file the name `name`, in the folder of the name it was made
  // for, unless a file of that name exists; returns false, still pending,
  // when it does.
  bool commitIfAbsent(const std::string& name);

 private:
  [[noreturn]] void fail(const char* what, int error) const;

  std::string name_;
  NewFile file_;
};

// Writes `data` as the file `name`, replacing any file of that name.
void writeFile(const std::string& name, std::string_view data, FileMode mode);

}  // namespace wxsave

#endif  // WXSAVE_SYS_OUTPUT_FILE_H_
