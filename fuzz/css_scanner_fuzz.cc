// The CSS reference scanner: references in order inside the text, each one
// a non-empty URL, an import inside its rule; a URL written back as a CSS string reads back the same.
#include <string>

#include "fuzz/fuzz_support.h"
#include "offline/css_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string css(reinterpret_cast<const char*>(data), size);
  size_t cursor = 0;
  for (bool declarations : {false, true}) {
    cursor = 0;
    for (const CssReference& ref : findCssReferences(css, declarations)) {
      fuzz::require(ref.begin >= cursor && ref.begin < ref.end && ref.end <= css.size(),
                    "references in order");
      fuzz::require(!ref.url.empty(), "a reference names a URL");
      if (ref.kind == CssReference::Kind::import)
        fuzz::require(ref.rule_begin < ref.begin && ref.end <= ref.rule_end && ref.rule_end <= css.size() &&
                          css[ref.rule_begin] == '@',
                      "an import's rule holds its URL");
      cursor = ref.end;
      if (ref.url.find('\0') != std::string::npos) continue;  // NUL reads back as U+FFFD
      std::string again = "a{b:url(" + cssString(ref.url) + ")}";
      std::vector<CssReference> back = findCssReferences(again);
      fuzz::require(back.size() == 1 && back[0].url == ref.url, "a CSS string reads back as its text");
    }
  }
  return 0;
}
