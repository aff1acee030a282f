// An EPUB's zip container, written through libzip: the entry "mimetype"
// first and stored (readers find the type at a fixed place), every other
// entry deflated. An entry's bytes are given in memory or as a part of a
// scratch file that is read only while the container is written, so a book
// of many images holds none of them in memory. The container is assembled
// in a temporary file, then copied into its file, which appears whole or
// not at all (sys/output_file.h). Earlier books are read back by entry name.
#ifndef WXSAVE_BOOK_EPUB_ZIP_H_
#define WXSAVE_BOOK_EPUB_ZIP_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sys/scratch_file.h"

namespace wxsave {

class EpubZip {
 public:
  EpubZip();  // holds "mimetype" already
  void add(std::string name, std::string bytes);
  // `size` bytes of `file` from `offset`; `file` must outlive write().
  void add(std::string name, const ScratchFile& file, uint64_t offset, uint64_t size);
  // Writes the container as `file`, replacing any file of that name.
  // Throws "cannot write FILE: REASON".
  void write(const std::string& file) const;

 private:
  struct Entry {
    std::string name;
    std::string bytes;
    const ScratchFile* file = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
  };
  std::vector<Entry> entries_;
};

// A zip file opened for reading its entries by name.
class ZipReader {
 public:
  // Nothing when `file` is missing or no zip file.
  static std::unique_ptr<ZipReader> open(const std::string& file);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  // The entry's bytes, when there is one of that name no larger than
  // `max_size` that reads whole.
  std::optional<std::string> read(const std::string& name, uint64_t max_size) const;

 private:
  explicit ZipReader(void* archive) : archive_(archive) {}
  void* archive_;
};

}  // namespace wxsave

#endif  // WXSAVE_BOOK_EPUB_ZIP_H_
