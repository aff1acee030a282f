#include "testing/work_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sys/pending_name.h"

namespace wxsave::testing {

WorkDir::WorkDir() : previous_(std::filesystem::current_path()) {
  std::filesystem::path temp = std::filesystem::temp_directory_path();
  int error = createUnderFreshName([&](const std::string& name) {
    std::filesystem::path candidate = temp / ("wxsave-test" + name);
    std::error_code failure;
    if (std::filesystem::create_directory(candidate, failure)) {
      path_ = candidate;
      return 0;
    }
    return failure ? failure.value() : EEXIST;
  });
  if (error != 0) throw std::runtime_error("cannot create a scratch directory in " + temp.string());
  std::filesystem::current_path(path_);
}

WorkDir::~WorkDir() {
  std::error_code error;
  std::filesystem::current_path(previous_, error);
  std::filesystem::remove_all(path_, error);
}

std::map<std::string, std::string> WorkDir::files() const {
  std::map<std::string, std::string> result;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    result[entry.path().filename().string()] = readFile(entry.path());
  return result;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string asTextFile(std::string text) {
#ifdef _WIN32
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return text;
#endif
}

}  // namespace wxsave::testing
