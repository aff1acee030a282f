#include "net/gb18030_decoder.h"

namespace wxsave {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEuro = "\xE2\x82\xAC";         // U+20AC

enum class Kind {
  ascii,     // one byte, itself
  euro,      // 0x80
  sequence,  // two or four bytes of the right shape, for the strict decoder
  bad,       // one U+FFFD for `length` bytes
};

struct Unit {
  Kind kind;
  size_t length;
};

bool in(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// The unit at `at`, by the shape of its bytes only. Where a sequence breaks
// off, the bytes after its lead are read again on their own, as browsers
// do, except at the end of the text, where what is left is one bad unit.
Unit unitAt(std::string_view s, size_t at) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[at + k]); };
  size_t left = s.size() - at;
  unsigned char lead = byte(0);
  if (lead < 0x80) return {Kind::ascii, 1};
  if (lead == 0x80) return {Kind::euro, 1};
  if (lead == 0xFF) return {Kind::bad, 1};
  if (left < 2) return {Kind::bad, left};
  unsigned char second = byte(1);
  if (in(second, 0x30, 0x39)) {  // a four-byte sequence
    if (left < 3) return {Kind::bad, left};
    if (!in(byte(2), 0x81, 0xFE)) return {Kind::bad, 1};
    if (left < 4) return {Kind::bad, left};
    if (!in(byte(3), 0x30, 0x39)) return {Kind::bad, 1};
    return {Kind::sequence, 4};
  }
  if (in(second, 0x40, 0x7E) || in(second, 0x80, 0xFE)) return {Kind::sequence, 2};
  return {Kind::bad, second < 0x80 ? size_t{1} : size_t{2}};
}

// A run of units without a bad shape: decoded in one call, or, when the
// strict decoder refuses it, unit by unit.
void appendRun(std::string& out, std::string_view run, const StrictDecoder& strict) {
  // ASCII between bad bytes needs no call (a page of them would make one a
  // byte).
  bool ascii = true;
  for (char c : run) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    out += run;
    return;
  }
  if (std::optional<std::string> text = strict(run)) {
    out += *text;
    return;
  }
  for (size_t at = 0; at < run.size();) {
    Unit unit = unitAt(run, at);
    if (unit.kind == Kind::ascii) {
      out += run[at];
    } else if (std::optional<std::string> text = strict(run.substr(at, unit.length))) {
      out += *text;
    } else {
      out += kReplacement;
      // A pair whose code point doesn't exist: an ASCII second byte is
      // read again; a four-byte sequence goes whole.
      if (unit.length == 2 && static_cast<unsigned char>(run[at + 1]) < 0x80) unit.length = 1;
    }
    at += unit.length;
  }
}

}  // namespace

std::string decodeGb18030(std::string_view bytes, const StrictDecoder& strict) {
  // Even a clean page is scanned for 0x80 and bad bytes before the system
  // sees it, since a system's table may take some of them for characters
  // (0x80 as U+0080, say). A page without them is still one call.
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  size_t at = 0;
  while (at < bytes.size()) {
    size_t start = at;
    Unit unit{Kind::ascii, 0};
    for (; at < bytes.size(); at += unit.length) {
      unit = unitAt(bytes, at);
      if (unit.kind == Kind::euro || unit.kind == Kind::bad) break;
    }
    if (at > start) appendRun(out, bytes.substr(start, at - start), strict);
    if (at == bytes.size()) break;
    out += unit.kind == Kind::euro ? kEuro : kReplacement;
    at += unit.length;
  }
  return out;
}

}  // namespace wxsave
