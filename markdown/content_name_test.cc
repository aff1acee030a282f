/*
 * Checks Sha256 against the standard's vectors while varying how the input is split across update
 * calls. This exercises both the partial blocks carried in the buffer and the final padding.
 */
#include "markdown/content_name.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

// Slices bytes into pieces of at most piece bytes, the last one possibly shorter. Empty input
// makes no update call, so hex() is then tested on an untouched hasher.
std::string digest(std::string_view bytes, size_t piece) {
  Sha256 hash;
  for (size_t at = 0; at < bytes.size(); at += piece) hash.update(bytes.substr(at, piece));
  return hash.hex();
}

// The standard's test vectors, fed whole and in pieces that straddle the
// 64-byte blocks and the padding's boundary.
TEST(ContentNameTest, Sha256OfTheStandardsVectors) {
  const std::string million(1000000, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [bytes, expected] : cases)
    for (size_t piece : {size_t{1}, size_t{55}, size_t{64}, size_t{1000000}})
      EXPECT_EQ(digest(bytes, piece), expected) << bytes.size() << " bytes in pieces of " << piece;
}

}  // namespace
}  // namespace wxsave
