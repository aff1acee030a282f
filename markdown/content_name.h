// Names made from a file's content (SHA-256), so that the same image used by
// many articles is one file and two different images never share a name.
#ifndef WXSAVE_MARKDOWN_CONTENT_NAME_H_
#define WXSAVE_MARKDOWN_CONTENT_NAME_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace wxsave {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest in lowercase hexadecimal; the object is spent afterwards.
  std::string hex();

 private:
  void block(const unsigned char* data);

  std::array<uint32_t, 8> state_;
  std::array<unsigned char, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

}  // namespace wxsave

#endif  // WXSAVE_MARKDOWN_CONTENT_NAME_H_
