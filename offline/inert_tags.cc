/*
 * Streams text through unchanged except for tags named meta, link or iframe. From a '<' that may
 * begin such a name, bytes are held while step() runs a small tag tokenizer that collects
 * lowercased attribute names and raw values. When the tag ends at an unquoted '>', or is cut short
 * by finish() or by kMaxTag, release() decides whether it acts. It then writes the tag, its
 * opening '<' turned into "&lt;" if so, and any inner "<meta", "<link" or "<iframe" prefix always.
 */
#include "offline/inert_tags.h"

#include "html/references.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

// HTML's white space: no vertical tab.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

constexpr std::string_view kNames[] = {"meta", "link", "iframe"};

// Whether `text` at `at` is "<" and one of kNames in any case, or as much of
// one as the text holds (a tag cut at the hold's end goes on after it).
bool opensTag(std::string_view text, size_t at) {
  // Used by release on held bytes, where position 0 is the tag's own '<'.
  if (text[at] != '<') return false;
  for (std::string_view word : kNames) {
    size_t i = 0;
    while (i < word.size() && at + 1 + i < text.size() && asciiLower(text[at + 1 + i]) == word[i]) ++i;
    // A partial name counts only when the text ends there: held "<me" gives true, "<mex" false.
    // What follows a whole name is not checked.
    if (i == word.size() || at + 1 + i == text.size()) return true;
  }
  return false;
}

// Whether `letters`, in any case, begin `name`.
bool spells(std::string_view letters, std::string_view name) {
  // Letters longer than the name cannot be its prefix.
  if (letters.size() > name.size()) return false;
  for (size_t i = 0; i < letters.size(); ++i)
    if (asciiLower(letters[i]) != name[i]) return false;
  return true;
}

// Splits the rel value on HTML white space and compares each word lowercased: "x\tdns-prefetch"
// yields "x" and then a hint.
bool hasHint(std::string_view rel) {
  size_t p = 0;
  while (p < rel.size()) {
    while (p < rel.size() && isSpace(rel[p])) ++p;
    size_t begin = p;
    while (p < rel.size() && !isSpace(rel[p])) ++p;
    std::string word = asciiLower(rel.substr(begin, p - begin));
    if (word == "preconnect" || word == "dns-prefetch") return true;
  }
  return false;
}

}  // namespace

void InertTagFilter::write(std::string_view text) {
  // `from` marks the first byte not yet written or held; each byte taken into held_ or handed to
  // step moves it past.
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (held_.empty()) {
      if (text[i] != '<') continue;
      // The plain run before this '<' goes out in one piece.
      out_(text.substr(from, i - from));
      held_ = "<";
      state_ = State::prefix;
      // A new candidate starts with none of the previous tag's attributes.
      attributes_.clear();
    } else {
      step(text[i]);
    }
    from = i + 1;
  }
  // Any bytes after the last held one are written here once nothing is held.
  if (held_.empty() && from < text.size()) out_(text.substr(from));
}

void InertTagFilter::finish() {
  // A bare prefix such as "<me" is written as it stands; a tag whose name was read whole but never
  // closed goes through release(false) and is neutralised.
  if (held_.empty()) return;
  if (state_ == State::prefix) {
    out_(held_);
    held_.clear();
  } else {
    release(false);
  }
}

void InertTagFilter::startAttribute(char first) {
  // The name starts with the lowered first byte, with an empty value.
  attributes_.emplace_back(std::string(1, asciiLower(first)), "");
}

void InertTagFilter::step(char c) {
  // In prefix, a byte either spells more of some name, completes a whole name when it is white
  // space, '/' or '>', or ends the candidate: in "<metal" the 'l' makes "<meta" go out as text.
  if (state_ == State::prefix) {
    std::string_view letters = std::string_view(held_).substr(1);
    std::string_view whole;  // the name the letters spell, if all of it
    for (std::string_view name : kNames) {
      if (!spells(letters, name)) continue;
      if (name.size() > letters.size() && asciiLower(c) == name[letters.size()]) {
        held_ += c;
        return;
      }
      if (name.size() == letters.size()) whole = name;
    }
    if (!whole.empty() && (isSpace(c) || c == '/' || c == '>')) {
      name_ = whole;
      state_ = State::tag_name;
    }
    if (state_ == State::prefix) {  // no such tag: written as it is
      out_(held_);
      held_.clear();
      // A '<' starts a new candidate at once, so in "<<meta" the second one is held.
      if (c == '<') {
        held_ = "<";
        attributes_.clear();
      } else {
        out_(std::string_view(&c, 1));
      }
      return;
    }
  }
  held_ += c;
  // The states of an HTML tokenizer in a tag, as far as they set where the
  // tag ends and what its attributes are.
  bool quoted = state_ == State::double_quoted || state_ == State::single_quoted;
  // Only an unquoted '>' ends the tag: in a=">" the quoted '>' is part of the value.
  if (c == '>' && !quoted) {
    release(true);
    return;
  }
  // True outside any attribute value.
  bool between = state_ != State::before_value && state_ != State::unquoted && !quoted;
  if (c == '/' && between) {
    // After '/', a following byte starts a new attribute, as in "<meta/http-equiv=refresh>".
    state_ = State::self_closing;
  } else if (c == '=' && (state_ == State::name || state_ == State::after_name)) {
    state_ = State::before_value;
  } else if (isSpace(c) && state_ != State::before_value && !quoted) {
    // White space after a name leaves it open, so a later '=' still gives it a value.
    bool named = state_ == State::name || state_ == State::after_name;
    state_ = named ? State::after_name : State::before_name;
  } else if (state_ == State::name) {
    attributes_.back().first += asciiLower(c);
  } else if (between) {  // another attribute begins
    if (state_ != State::tag_name) {
      // After a closing quote a byte starts the next name straight away, so a='x'http-equiv=...
      // reads http-equiv.
      startAttribute(c);
      state_ = State::name;
    }
  } else if (state_ == State::before_value && c == '"') {
    state_ = State::double_quoted;
  } else if (state_ == State::before_value && c == '\'') {
    state_ = State::single_quoted;
  } else if (c == (state_ == State::double_quoted ? '"' : '\'') && quoted) {
    state_ = State::after_quoted;
  } else if (!isSpace(c) || quoted) {  // a value's byte
    // In an unquoted value '/' and '=' are value bytes: a=b/http-equiv=refresh is one value, and a
    // later "=http-equiv" is read as a name beginning with '='.
    attributes_.back().second += c;
    if (state_ == State::before_value) state_ = State::unquoted;
  }
  // A tag that reaches kMaxTag bytes is released as unfinished, which counts as acting.
  if (held_.size() >= kMaxTag) release(false);
}

void InertTagFilter::release(bool whole) {
  // A tag cut short or over long is neutralised whatever it holds.
  bool acts = !whole;
  for (const auto& [name, value] : attributes_) {
    if (name_ == "link" && name == "rel" && hasHint(decodeHtmlReferences(value))) acts = true;
    if (name_ == "iframe" && name == "srcdoc") acts = true;
    if (name_ == "meta" && name == "http-equiv") {
      // Values are read with character references decoded: "re&#102;resh" gives "refresh".
      std::string equiv = asciiLower(decodeHtmlReferences(value));
      // Any http-equiv other than these two makes the tag act, refresh and set-cookie included.
      if (equiv != "content-type" && equiv != "content-security-policy") acts = true;
    }
  }
  std::string text;
  text.reserve(held_.size() + 8);
  for (size_t i = 0; i < held_.size(); ++i) {
    // The tag's own '<' is escaped only when it acts; an inner watched name is escaped always, as
    // in href="<link rel=preconnect>".
    if ((i > 0 || acts) && opensTag(held_, i))
      text += "&lt;";
    else
      text += held_[i];
  }
  out_(text);
  held_.clear();
  attributes_.clear();
}

}  // namespace wxsave
