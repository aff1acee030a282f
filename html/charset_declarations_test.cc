#include "html/charset_declarations.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

TEST(CharsetDeclarationsTest, NamesUtf8WhereThePageNamedAnotherCharset) {
  const std::pair<std::string, std::string> cases[] = {
      {"<meta charset=gbk>", "<meta charset=utf-8>"},
      {"<meta charset=\"GB2312\">", "<meta charset=\"utf-8\">"},
      {"<meta charset='shift_jis'><p>", "<meta charset='utf-8'><p>"},
      {"<META CHARSET=\"ISO-2022-JP\">", "<META CHARSET=\"utf-8\">"},
      {"<meta charset=\" gbk \">", "<meta charset=\"utf-8\">"},
      // A label browsers read as UTF-8 on a <meta>, but the file is not
      // UTF-16.
      {"<meta charset=utf-16le>", "<meta charset=utf-8>"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-2022-jp\">",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"},
      {"<meta HTTP-EQUIV='content-type' CONTENT='text/html;CHARSET=GBK'>",
       "<meta HTTP-EQUIV='content-type' CONTENT='text/html;CHARSET=utf-8'>"},
      {"<meta content=\"text/html; charset=&quot;iso-2022-kr&quot;\" http-equiv=Content-Type>",
       "<meta content=\"text/html; charset=&quot;utf-8&quot;\" http-equiv=Content-Type>"},
      {"<meta http-equiv=content-type content='text/html; charset = \"euc-kr\"; x=y'>",
       "<meta http-equiv=content-type content='text/html; charset = \"utf-8\"; x=y'>"},
      // The first "charset" that an "=" follows is the one browsers read.
      {"<meta http-equiv=content-type content='charsets; charset=big5'>",
       "<meta http-equiv=content-type content='charsets; charset=utf-8'>"},
      // References decoded as a browser decodes them, the value written anew.
      {"<meta charset=\"&#103;bk\">", "<meta charset=\"utf-8\">"},
      {"<meta http-equiv=\"&#67;ontent-Type\" content=\"a&amp;b; charset=gbk\">",
       "<meta http-equiv=\"&#67;ontent-Type\" content=\"a&amp;b; charset=utf-8\">"},
      // Two declarations, the charset attribute after the content.
      {"<head><meta charset=gbk><meta http-equiv=Content-Type content=\"text/html; charset=gbk\">",
       "<head><meta charset=utf-8><meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">"},
      {"<meta http-equiv=Content-Type content=\"charset=gbk\" charset=big5>",
       "<meta http-equiv=Content-Type content=\"charset=utf-8\" charset=utf-8>"},
      {"<svg><meta charset=gbk></svg>", "<svg><meta charset=utf-8></svg>"},
      // A browser's look for the charset reads <noscript> as markup (it
      // runs before scripting is known): a GBK name there made it decode
      // the UTF-8 file as GBK.
      // Chromium takes the last of attributes with one name, where the
      // document keeps the first: every one is named utf-8.
      {"<meta charset=utf-8 charset=gbk>", "<meta charset=utf-8 charset=utf-8>"},
      {"<meta charset=foo charset=gbk>", "<meta charset=utf-8 charset=utf-8>"},
      {"<meta http-equiv=content-type content=\"charset=utf-8\" content=\"charset=gbk\">",
       "<meta http-equiv=content-type content=\"charset=utf-8\" content=\"charset=utf-8\">"},
      {"<meta http-equiv=x http-equiv=content-type content=\"charset=gbk\">",
       "<meta http-equiv=x http-equiv=content-type content=\"charset=utf-8\">"},
      // Any http-equiv of the tag that says content-type makes it a pragma
      // for Chromium, one between other repeats too.
      {"<meta http-equiv=x http-equiv=Content-Type http-equiv=y content=\"charset=gbk\">",
       "<meta http-equiv=x http-equiv=Content-Type http-equiv=y content=\"charset=utf-8\">"},
      {"<meta http-equiv=x http-equiv=y http-equiv=&#67;ontent-type http-equiv=z http-equiv=w "
       "content=\"charset=gbk\">",
       "<meta http-equiv=x http-equiv=y http-equiv=&#67;ontent-type http-equiv=z http-equiv=w "
       "content=\"charset=utf-8\">"},
      {"<noscript><meta charset=gbk></noscript>", "<noscript><meta charset=utf-8></noscript>"},
      {"<p><noscript><i><meta http-equiv=Content-Type content='text/html; charset=gbk'></noscript><meta "
       "charset=big5>",
       "<p><noscript><i><meta http-equiv=Content-Type content='text/html; charset=utf-8'></noscript><meta "
       "charset=utf-8>"},
  };
  for (const auto& [page, want] : cases) EXPECT_EQ(withUtf8Declarations(page), want) << page;
}

TEST(CharsetDeclarationsTest, LeavesUtf8OtherTagsAndTextAsWritten) {
  const std::string pages[] = {
      "<meta charset=\"utf-8\">",
      "<meta charset=UTF8>",
      "<meta charset=\"Unicode-1-1-UTF-8\">",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
      // What browsers don't read as a declaration.
      "<!-- <meta charset=gbk> -->",
      "<script>document.write('<meta charset=gbk>')</script>",
      "<title><meta charset=gbk></title>",
      "<textarea><meta charset=gbk></textarea>",
      "<noscript><title><meta charset=gbk></title></noscript>",
      "<noscript><!-- <meta charset=gbk> --></noscript>",
      "<p>charset=gbk</p>",
      "<div charset=gbk></div>",
      "<meta content=\"text/html; charset=gbk\">",
      "<meta http-equiv=refresh content=\"0; charset=gbk\">",
      "<meta http-equiv=Content-Type content=\"text/html; charset='gbk\">",
      "<meta http-equiv=Content-Type content=\"text/html; charset=\">",
      "<meta charset>",
      "<meta charset=\"\">",
      "<meta charset=gbk",  // a tag the text ends inside is none
      "",
  };
  for (const std::string& page : pages) EXPECT_EQ(withUtf8Declarations(page), page) << page;
}

TEST(CharsetDeclarationsTest, Utf8Labels) {
  for (const char* label : {"utf-8", "UTF-8", "utf8", " utf-8\t", "x-unicode20utf8", "unicode11utf8"})
    EXPECT_TRUE(isUtf8Label(label)) << label;
  for (const char* label : {"", "utf-16", "utf-8x", "gbk", "utf_8", "u\xC3\xBCtf-8"})
    EXPECT_FALSE(isUtf8Label(label)) << label;
}

}  // namespace
}  // namespace wxsave
