#include "sys/scratch_file.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "sys/os.h"

namespace wxsave {

ScratchFile::ScratchFile() {
  if (int error = createScratchFile(handle_); error != 0)
    throw std::runtime_error("cannot create a temporary file: " + errorText(error));
}

ScratchFile::~ScratchFile() { closeScratchFile(handle_); }

void ScratchFile::append(std::string_view data) {
  if (int error = writeScratchFile(handle_, size_, data); error != 0)
    throw std::runtime_error("cannot write a temporary file: " + errorText(error));
  size_ += data.size();
}

void ScratchFile::writeAt(uint64_t offset, std::string_view data) {
  if (int error = writeScratchFile(handle_, offset, data); error != 0)
    throw std::runtime_error("cannot write a temporary file: " + errorText(error));
  size_ = std::max(size_, offset + data.size());
}

void ScratchFile::read(uint64_t offset, char* buffer, size_t size) const {
  while (size > 0) {
    size_t got = 0;
    int error = readFileAt(handle_, offset, buffer, size, got);
    if (error == 0 && got == 0) throw std::runtime_error("cannot read a temporary file: it ended early");
    if (error != 0) throw std::runtime_error("cannot read a temporary file: " + errorText(error));
    buffer += got;
    offset += got;
    size -= got;
  }
}

void ScratchFile::clear() {
  if (int error = truncateScratchFile(handle_); error != 0)
    throw std::runtime_error("cannot write a temporary file: " + errorText(error));
  size_ = 0;
}

}  // namespace wxsave
