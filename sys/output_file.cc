#include "sys/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "sys/os.h"

namespace wxsave {
namespace {

std::string errorText() { return std::strerror(errno); }

// Short and unrelated to the final name, so that a long title fails on its own
// name and not earlier on a longer temporary one.
std::string freshTempName() {
  static std::mt19937 random{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  std::string name = ".wxsave-";
  for (int i = 0; i < 8; ++i) name += kHex[random() % 16];
  return name + ".tmp";
}

}  // namespace

PendingFile::PendingFile(FileMode mode) {
  const char* flags = mode == FileMode::binary ? "wbx" : "wx";
  std::string reason;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_name_ = freshTempName();
    setPendingFile(temp_name_);  // before it exists, so an interrupt never misses it
    file_ = std::fopen(temp_name_.c_str(), flags);
    if (file_ != nullptr) return;
    reason = errorText();
    if (errno != EEXIST) break;
  }
  setPendingFile("");
  throw std::runtime_error("cannot create a file in the working directory: " + reason);
}

PendingFile::~PendingFile() {
  if (temp_name_.empty()) return;
  if (file_ != nullptr) std::fclose(file_);
  std::remove(temp_name_.c_str());
  setPendingFile("");
}

void PendingFile::write(std::string_view data) {
  if (data.empty()) return;
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size())
    throw std::runtime_error("cannot write " + temp_name_ + ": " + errorText());
}

void PendingFile::close() {
  if (file_ == nullptr) return;
  std::FILE* file = file_;
  file_ = nullptr;
  // A full disk often shows only when the buffer is flushed.
  bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
  std::string reason = errorText();
  if (std::fclose(file) != 0 && !failed) {
    failed = true;
    reason = errorText();
  }
  if (failed) throw std::runtime_error("cannot write " + temp_name_ + ": " + reason);
}

void PendingFile::checkName(const std::string& name) const {
  // The C library would silently cut the name at the first NUL.
  if (name.find('\0') != std::string::npos) {
    std::string shown;
    for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw std::runtime_error("cannot create " + shown + ": the name contains a NUL character");
  }
  if (name.empty()) throw std::runtime_error("cannot create a file with an empty name");
}

void PendingFile::commit(const std::string& name) {
  checkName(name);
  close();
  std::error_code error;
  std::filesystem::rename(temp_name_, name, error);
  if (error) throw std::runtime_error("cannot create " + name + ": " + error.message());
  temp_name_.clear();
  setPendingFile("");
}

bool PendingFile::commitIfAbsent(const std::string& name) {
  checkName(name);
  close();
  if (!renameNoReplace(temp_name_, name)) return false;
  temp_name_.clear();
  setPendingFile("");
  return true;
}

void writeFile(const std::string& name, std::string_view data, FileMode mode) {
  PendingFile file(mode);
  file.write(data);
  file.commit(name);
}

}  // namespace wxsave
