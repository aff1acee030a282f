// Output files that appear whole or not at all. Every file of a run is written
// under a short temporary name in the working directory and takes its final
// name only once complete, so a failed write or an interrupt leaves nothing.
#ifndef WXSAVE_SYS_OUTPUT_FILE_H_
#define WXSAVE_SYS_OUTPUT_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace wxsave {

enum class FileMode { binary, text };

// A file being written. Destroyed before commit, it removes itself.
class PendingFile {
 public:
  explicit PendingFile(FileMode mode);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void write(std::string_view data);
  // Gives the file its final name, replacing any file of that name.
  void commit(const std::string& name);
  // Gives the file its final name unless a file of that name exists; returns
  // false, still pending, when it does.
  bool commitIfAbsent(const std::string& name);

 private:
  void close();
  void checkName(const std::string& name) const;

  std::string temp_name_;
  std::FILE* file_ = nullptr;
};

// Writes `data` as the file `name`, replacing any file of that name.
void writeFile(const std::string& name, std::string_view data, FileMode mode);

}  // namespace wxsave

#endif  // WXSAVE_SYS_OUTPUT_FILE_H_
