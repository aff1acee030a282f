/*
 * Runs each case through two filters, one fed the text whole and one fed a byte at a time, and
 * expects both outputs to equal the same text, so a tag split across writes reads as one.
 */
#include "offline/inert_tags.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

// The text through the filter, given whole and a byte at a time.
std::pair<std::string, std::string> filtered(std::string_view text) {
  std::string whole, bytes;
  InertTagFilter a([&whole](std::string_view t) { whole += t; });
  a.write(text);
  a.finish();
  InertTagFilter b([&bytes](std::string_view t) { bytes += t; });
  // One byte per write, so every state carries across calls.
  for (char c : text) b.write(std::string_view(&c, 1));
  // finish() flushes a held prefix or neutralises an unclosed tag at the text's end.
  b.finish();
  return {whole, bytes};
}

// The cases cover acting and harmless http-equiv values, rel hint lists, srcdoc in any case, names
// that only begin like a watched one, unquoted and quoted separators, unclosed tags and watched
// names inside attribute values.
TEST(InertTagFilterTest, ATagThatActsOnOpeningIsNoTagInAnyReading) {
  // A value of kMaxTag bytes makes the tag overflow the hold, so it is neutralised though no
  // attribute acts, and the bytes after the cut go out as plain text.
  const std::string big(InertTagFilter::kMaxTag, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"<META HTTP-EQUIV=re&#102;resh content=0>", "&lt;META HTTP-EQUIV=re&#102;resh content=0>"},
      {"<meta a=\">\" http-equiv='set-cookie'>", "&lt;meta a=\">\" http-equiv='set-cookie'>"},
      {"<meta http-equiv=\"content-type\" content=\"text/html\">",
       "<meta http-equiv=\"content-type\" content=\"text/html\">"},
      {"<meta http-equiv=Content-Security-Policy content=\"x\"/>",
       "<meta http-equiv=Content-Security-Policy content=\"x\"/>"},
      {"<link\frel=\"x\tdns-prefetch\" href=y>", "&lt;link\frel=\"x\tdns-prefetch\" href=y>"},
      {"<link rel=stylesheet href=\"<link rel=preconnect>\">",
       "<link rel=stylesheet href=\"&lt;link rel=preconnect>\">"},
      {"<metal http-equiv=refresh><linked rel=preconnect>",
       "<metal http-equiv=refresh><linked rel=preconnect>"},
      {"<<meta http-equiv=refresh>", "<&lt;meta http-equiv=refresh>"},
      {"<meta/http-equiv=refresh>", "&lt;meta/http-equiv=refresh>"},
      {"<meta a=b/http-equiv=refresh =http-equiv=refresh>",
       "<meta a=b/http-equiv=refresh =http-equiv=refresh>"},
      {"<meta a='x'http-equiv=\"refresh\"/>", "&lt;meta a='x'http-equiv=\"refresh\"/>"},
      {"<meta http-equiv=refresh", "&lt;meta http-equiv=refresh"},
      {"a <me", "a <me"},
      {"<meta name=\"" + big + "\">", "&lt;meta name=\"" + big + "\">"},
      // A srcdoc document, whose markup no pass reads.
      {"<iframe srcdoc=\"&lt;meta http-equiv=refresh content=0&gt;\">",
       "&lt;iframe srcdoc=\"&lt;meta http-equiv=refresh content=0&gt;\">"},
      {"<IFRAME\nsrc=x SrcDoc>", "&lt;IFRAME\nsrc=x SrcDoc>"},
      {"<iframe src=x title=\"<iframe srcdoc=a>\">", "<iframe src=x title=\"&lt;iframe srcdoc=a>\">"},
      {"<meta http-equiv=refresh content=\"<iframe>\">",
       "&lt;meta http-equiv=refresh content=\"&lt;iframe>\">"},
      {"<iframes srcdoc=x><ifram srcdoc=x><i srcdoc=x>", "<iframes srcdoc=x><ifram srcdoc=x><i srcdoc=x>"},
      {"<iframe src=x>", "<iframe src=x>"},
  };
  for (const auto& [text, expected] : cases) {
    auto [whole, bytes] = filtered(text);
    // Only the first 80 bytes are printed, so the oversized case cannot flood the log.
    EXPECT_EQ(whole, expected) << text.substr(0, 80);
    // The bytewise result must match the same expected text.
    EXPECT_EQ(bytes, expected) << text.substr(0, 80);
  }
}

}  // namespace
}  // namespace wxsave
