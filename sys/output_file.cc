#include "sys/output_file.h"

#include <cerrno>
#include <stdexcept>

namespace wxsave {
namespace {

// The C library would silently cut the name at the first NUL.
void checkName(const std::string& name) {
  if (name.find('\0') != std::string::npos) {
    std::string shown;
    for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw std::runtime_error("cannot create " + shown + ": the name contains a NUL character");
  }
  if (name.empty()) throw std::runtime_error("cannot create a file with an empty name");
}

// "" for a name in the working directory, else the folder with its "/".
std::string folderOf(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

}  // namespace

PendingFile::PendingFile(std::string name, FileMode mode, bool allow_unnamed) : name_(std::move(name)) {
  checkName(name_);
  if (int error = createNewFile(file_, folderOf(name_), mode == FileMode::text, allow_unnamed); error != 0)
    fail("create", error);
}

PendingFile::~PendingFile() { discardNewFile(file_); }

void PendingFile::fail(const char* what, int error) const {
  throw std::runtime_error(std::string("cannot ") + what + " " + name_ + ": " + errorText(error));
}

void PendingFile::write(std::string_view data) {
  if (int error = writeNewFile(file_, data); error != 0) fail("write", error);
}

void PendingFile::commit() {
  // A full disk or a failing network file system often shows only here.
  if (int error = syncNewFile(file_); error != 0) fail("write", error);
  if (int error = nameNewFile(file_, name_, true); error != 0) fail("create", error);
}

bool PendingFile::commitIfAbsent(const std::string& name) {
  checkName(name);
  name_ = name;
  if (int error = syncNewFile(file_); error != 0) fail("write", error);
  int error = nameNewFile(file_, name_, false);
  if (error == EEXIST) return false;
  if (error != 0) fail("create", error);
  return true;
}

void writeFile(const std::string& name, std::string_view data, FileMode mode) {
  PendingFile file(name, mode);
  file.write(data);
  file.commit();
}

}  // namespace wxsave
