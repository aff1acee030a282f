// A fresh, empty working directory for one test, removed afterwards.
#ifndef WXSAVE_TESTING_WORK_DIR_H_
#define WXSAVE_TESTING_WORK_DIR_H_

#include <filesystem>
#include <map>
#include <string>

namespace wxsave::testing {

class WorkDir {
 public:
  WorkDir();  // creates the directory and makes it the current one
  ~WorkDir();
  const std::filesystem::path& path() const { return path_; }

  // Every file in it, by name, with its bytes.
  std::map<std::string, std::string> files() const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

// The bytes of a text file holding `text` on this system: on Windows each
// line feed is CR LF.
std::string asTextFile(std::string text);

}  // namespace wxsave::testing

#endif  // WXSAVE_TESTING_WORK_DIR_H_
