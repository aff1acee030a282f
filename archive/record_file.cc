/*
 * Holds one record file open and locked for a run. The constructor opens, locks and sizes the
 * file. readLines walks it in 1 MiB chunks and cuts off an unended last line. lineAt rereads one
 * line by offset, and append writes at the end after checkNamed. size_ is the shared end offset:
 * readLines may lower it to the last line end, and append raises it by each line's length, so
 * every offset append returns follows on from those readLines reported.
 */
#include "archive/record_file.h"

#include <cerrno>
#include <stdexcept>

#include "sys/os.h"

namespace wxsave {

RecordFile::RecordFile(std::string path) : path_(std::move(path)) {
  if (path_.empty() || path_.find('\0') != std::string::npos)
    throw std::runtime_error("cannot open the record \"" + path_ + "\": no usable file name");
  if (int error = openRecordFile(path_, handle_); error != 0) fail("open", error);
  // A throwing constructor runs no destructor, so each failure after the open closes the handle
  // itself and sets it to -1 before throwing.
  if (int error = lockRecordFile(handle_); error != 0) {
    closeRecordFile(handle_);
    handle_ = -1;
    // Only EAGAIN gets the in-use message; every other lock error goes through fail.
    if (error == EAGAIN) throw std::runtime_error(path_ + " is in use by another wxsave");
    fail("lock", error);
  }
  if (int error = recordFileSize(handle_, size_); error != 0) {
    closeRecordFile(handle_);
    handle_ = -1;
    fail("read", error);
  }
}

RecordFile::~RecordFile() {
  if (handle_ != -1) closeRecordFile(handle_);
}

void RecordFile::fail(const char* what, int error) const {
  throw std::runtime_error(std::string("cannot ") + what + " " + path_ + ": " + errorText(error));
}

bool RecordFile::readLines(const std::function<void(std::string_view, uint64_t, size_t)>& line,
                           const std::function<void(std::string_view, size_t)>& unended) {
  constexpr size_t kChunk = 1 << 20;
  std::string buffer(kChunk, '\0');
  std::string carried;  // the start of a line that the previous chunk cut
  uint64_t at = 0;      // where the buffer's bytes begin in the file
  uint64_t line_start = 0;
  size_t number = 0;
  while (at < size_) {
    size_t got = 0;
    if (int error = readFileAt(handle_, at, buffer.data(), buffer.size(), got); error != 0)
      fail("read", error);
    if (got == 0) break;  // shorter than it was a moment ago
    std::string_view chunk(buffer.data(), got);
    size_t from = 0;
    // A line that the chunk boundary cut is finished from carried: with one chunk ending in "ab"
    // and the next starting "c\n", `line` gets "abc" at the line_start set after the previous line
    // end.
    for (size_t end; (end = chunk.find('\n', from)) != std::string_view::npos; from = end + 1) {
      std::string_view text = chunk.substr(from, end - from);
      if (!carried.empty()) {
        carried.append(text);
        text = carried;
      }
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      line(text, line_start, ++number);
      carried.clear();
      // A file offset, the byte after this LF: the buffer's start plus the LF's place in it.
      line_start = at + end + 1;
    }
    carried.append(chunk.substr(from));
    at += got;
  }
  // Equal when the file is empty or ends with a line feed, so there is nothing to cut.
  if (line_start == size_) return false;
  unended(carried, number + 1);
  // The cut comes only after unended returns, so a throw from it leaves the file untouched.
  if (int error = truncateRecordFile(handle_, line_start); error != 0) fail("write", error);
  size_ = line_start;
  return true;
}

std::string RecordFile::lineAt(uint64_t offset, uint32_t length) const {
  std::string text(length, '\0');
  size_t done = 0;
  while (done < text.size()) {
    size_t got = 0;
    if (int error = readFileAt(handle_, offset + done, text.data() + done, text.size() - done, got);
        error != 0)
      fail("read", error);
    if (got == 0) throw std::runtime_error("cannot read " + path_ + ": it was cut short while in use");
    done += got;
  }
  return text;
}

void RecordFile::checkNamed() const {
  bool named = true;
  if (int error = recordFileNamed(path_, handle_, named); error != 0) fail("read", error);
  if (!named)
    throw RecordReplaced(
        path_ +
        " was replaced or moved by another program during the run: nothing more is recorded "
        "in it, and what this run recorded may be missing from it (a later run on it fetches "
        "those articles again)");
}

uint64_t RecordFile::append(std::string_view line) {
  checkNamed();
  uint64_t offset = size_;
  if (int error = appendRecordFile(handle_, line); error != 0) {
    // Cutting back to the old end keeps a partly written line out of the file; the cut's own error
    // is dropped, since fail reports the write's.
    truncateRecordFile(handle_, offset);
    fail("write", error);
  }
  size_ += line.size();
  return offset;
}

}  // namespace wxsave
