// The last pass over an offline page: no <meta> that acts through
// http-equiv, no <link> that connects ahead and no <iframe> with a srcdoc
// document leaves it, wherever it stands.
//
// The page edits find such tags where the scanner reads markup as a browser
// does, but some markup has two readings the scanner cannot tell apart (after
// "<![CDATA[" inside svg or MathML, a browser reads CDATA or a bogus comment
// by the element at the top of its stack), and a policy governs neither
// navigation nor preconnects (nor the refresh or hints of a srcdoc document,
// written as character references no pass reads). So every tag-like
// "<meta", "<link" or "<iframe" in the written text is read as the tag it
// would be, and the first "<" of one with an http-equiv other than
// Content-Type or a policy, with a connect-ahead hint in its rel list, or
// with a srcdoc, becomes "&lt;": whatever the context, no reading makes
// it a tag. Where it was markup the scanner missed, it now shows as text;
// inside a comment, a script, a style, CDATA or a raw-text element it was
// inert already and no reader sees it (the script's or sheet's text differs,
// which nothing offline runs); inside a title or textarea, whose text decodes
// references, it reads the same. Any "<meta", "<link" or "<iframe" inside such a tag's
// span is written "&lt;" too, so that no other reading of where the outer tag
// starts lets an inner one through: in an attribute value that reads the same.
// A tag longer than kMaxTag bytes counts as one to neutralise. Each byte is
// read once and at most kMaxTag bytes are held.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wxsave {

class InertTagFilter {
 public:
  static constexpr size_t kMaxTag = size_t{64} * 1024;

  explicit InertTagFilter(std::function<void(std::string_view)> out) : out_(std::move(out)) {}
  void write(std::string_view text);
  // Writes what is held at the end of the text.
  void finish();

 private:
  enum class State {
    prefix,  // "<" and part of "meta", "link" or "iframe"
    tag_name,
    before_name,
    name,
    after_name,
    before_value,
    double_quoted,
    single_quoted,
    unquoted,
    after_quoted,
    self_closing,
  };

  void step(char c);
  void startAttribute(char first);
  // The tag held ends (or can be held no longer): written, neutralised or not.
  void release(bool whole);

  std::function<void(std::string_view)> out_;
  std::string held_;  // from a "<" that may open one of the tags, when not empty
  State state_ = State::prefix;
  std::string_view name_;  // "meta", "link" or "iframe", once read whole
  std::vector<std::pair<std::string, std::string>> attributes_;  // names lowered, values as written
};

}  // namespace wxsave
