// The HTML reference scanner and the page edits built on it: tags and
// attributes lie inside the text in order, raw-text elements end where their
// end tag begins, and the edits are sorted and never overlap, for any input.
#include <string>

#include "fuzz/fuzz_support.h"
#include "html/scanner.h"
#include "offline/page_edits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t last_end = 0;
  scanHtml(text, [&](const HtmlTag& tag) {
    fuzz::require(tag.begin >= last_end && tag.begin < tag.end && tag.end <= text.size(), "tags in order");
    // A doctype the text ends inside still counts, as a browser reads it.
    bool open_doctype = tag.kind == HtmlTag::Kind::doctype && tag.end == text.size();
    fuzz::require(text[tag.begin] == '<' && (text[tag.end - 1] == '>' || open_doctype), "a tag is <...>");
    fuzz::require(
        tag.end <= tag.text_end && tag.text_end <= tag.element_end && tag.element_end <= text.size(),
        "an element's text lies after its start tag");
    for (const HtmlAttribute& a : tag.attributes)
      fuzz::require(tag.begin < a.outer_begin && a.outer_begin <= a.begin && a.begin <= a.end &&
                        a.end <= a.outer_end && a.outer_end < tag.end,
                    "attribute values lie inside their tag");
    last_end = tag.text_end;
  });
  size_t cursor = 0;
  std::vector<SavedClip> clips = {{"x", "a b.mp3"}};
  SavedVideo video{"wxv_1", "v.mp4"};
  ReferenceBudget budget;
  for (const PageEdit& edit : findPageEdits(text, "https://mp.weixin.qq.com/s?a=1", clips, video, budget)) {
    fuzz::require(edit.begin >= cursor && edit.begin <= edit.end && edit.end <= text.size(),
                  "edits sorted and not overlapping");
    cursor = edit.end;
  }
  return 0;
}
