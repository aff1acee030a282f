#include "book/xml_text.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

// What no XML reader accepts, or reads back as other characters, never
// reaches the document as it came.
TEST(XmlTextTest, WritesOnlyWhatReadsBackAsTheSameCharacters) {
  struct Case {
    std::string text;
    std::string as_text;
    std::string as_attribute;
  };
  const std::vector<Case> cases = {
      {"a & b < c > d", "a &amp; b &lt; c &gt; d", "a &amp; b &lt; c &gt; d"},
      {"]]>", "]]&gt;", "]]&gt;"},
      {"say \"hi\" 'x'", "say \"hi\" 'x'", "say &quot;hi&quot; 'x'"},
      {std::string("a\0b", 3), "ab", "ab"},
      {"\x01\x08\x0B\x0C\x1F|", "|", "|"},
      {"a\tb\nc", "a\tb\nc", "a&#9;b&#10;c"},
      {"a\r\nb", "a&#13;\nb", "a&#13;&#10;b"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF.", ".", "."},
      // A stray byte, a cut sequence, an overlong form, a surrogate, past U+10FFFF.
      {"\xFF|\xE4\xB8|\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80",
       "\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|"
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       ""},
      {"中文\xF0\x9F\x98\x80", "中文\xF0\x9F\x98\x80", "中文\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmlText(c.text), c.as_text) << c.text;
    std::string attribute;
    appendXmlAttribute(attribute, c.text);
    if (!c.as_attribute.empty()) {
      EXPECT_EQ(attribute, c.as_attribute) << c.text;
    }
  }
}

}  // namespace
}  // namespace wxsave
