// A temporary file for bytes that should not stay in memory, deleted by the
// system however the program ends, but for one instant where the file system
// has no unnamed files (see createScratchFile in sys/os.h). Each
// failure throws a one-line message with the system's reason; the file's
// contents are then as far as the last whole write.
#ifndef WXSAVE_SYS_SCRATCH_FILE_H_
#define WXSAVE_SYS_SCRATCH_FILE_H_

#include <cstdint>
#include <string_view>

namespace wxsave {

class ScratchFile {
 public:
  ScratchFile();  // throws "cannot create a temporary file: REASON"
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  uint64_t size() const { return size_; }

  // Throws "cannot write a temporary file: REASON" (a full disk, say).
  void append(std::string_view data);
  // Writes `data` at `offset`, over what is there and past the end, which
  // grows: for writers that go back to fill in a header. Throws as append.
  void writeAt(uint64_t offset, std::string_view data);

  // Fills `buffer` with the `size` bytes at `offset`, which the file holds.
  // Throws "cannot read a temporary file: REASON".
  void read(uint64_t offset, char* buffer, size_t size) const;

  // Empties the file. Throws as append does.
  void clear();

 private:
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
};

}  // namespace wxsave

#endif  // WXSAVE_SYS_SCRATCH_FILE_H_
