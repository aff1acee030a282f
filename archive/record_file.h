// The record file of a run: held open and locked from start to end, read
// line by line, appended to one synced line at a time. Every error names the
// file as the user gave it.
#ifndef WXSAVE_ARCHIVE_RECORD_FILE_H_
#define WXSAVE_ARCHIVE_RECORD_FILE_H_

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wxsave {

// The record's name named another file, or none, during the run.
class RecordReplaced : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RecordFile {
 public:
  // Opens `path`, creating it when missing, and locks it. Throws "PATH is in
  // use by another wxsave" when another process holds the lock, and "cannot
  // open PATH: REASON" when it can't be opened for reading and writing.
  explicit RecordFile(std::string path);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const std::string& path() const { return path_; }

  // Calls `line` with each whole line from the start, without its line end
  // (LF, or CR LF), its offset and its number from 1. A last line without a
  // line end goes to `unended` with its number, then is cut off the file
  // unless `unended` throws; returns whether it was cut. Memory holds one
  // read buffer and one line. Throws what `line` or `unended` throws (the
  // file then as it was), or "cannot read PATH: REASON".
  bool readLines(const std::function<void(std::string_view, uint64_t, size_t)>& line,
                 const std::function<void(std::string_view, size_t)>& unended);

  // The line at `offset`, `length` bytes without its line end.
  std::string lineAt(uint64_t offset, uint32_t length) const;

  // Writes `line` (ending in a line feed) at the end and makes it durable;
  // returns its offset. On failure cuts the file back to what it was, so no
  // torn line stays, and throws "cannot write PATH: REASON"; throws
  // RecordReplaced, writing nothing, once the path names another file.
  uint64_t append(std::string_view line);

  // Throws RecordReplaced when the path no longer names the file held: an
  // editor saved a new file over it, or it was moved or deleted, so that
  // lines appended since reached a file nobody can see.
  void checkNamed() const;

 private:
  [[noreturn]] void fail(const char* what, int error) const;

  std::string path_;
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
};

}  // namespace wxsave

#endif  // WXSAVE_ARCHIVE_RECORD_FILE_H_
