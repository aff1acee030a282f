/*
 * Checks chooseBody and hasArticleBody on small pages, and postTitle, postTime and postAccount on
 * script data. A #js_content that shows text or media wins; an empty one falls through to
 * #js_share_content, and then to the script's content_noencode and picture_page_info_list. The
 * cases check the form chosen, the HTML built from data, and the problem lines for unreadable or
 * oversized data.
 */
#include "platform/article_body.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/post_vars.h"

namespace wxsave {
namespace {

// html is compared whole, so it stays empty for the content and share forms, which chooseBody
// returns without building HTML.
struct BodyCase {
  std::string name;
  std::string page;
  BodyForm form;
  std::string html;  // for the forms from the data
};

class ArticleBodyTest : public ::testing::TestWithParam<BodyCase> {};

// Every case must also leave no problem line, so a page meant to warn belongs in
// BadDataIsALineAndNoBody; hasArticleBody must be true exactly when the form is not none.
TEST_P(ArticleBodyTest, TakesTheFirstFormThePageHas) {
  BodyChoice body = chooseBody(GetParam().page);
  EXPECT_EQ(static_cast<int>(body.form), static_cast<int>(GetParam().form));
  EXPECT_EQ(body.html, GetParam().html);
  EXPECT_TRUE(body.problems.empty());
  EXPECT_EQ(hasArticleBody(GetParam().page), GetParam().form != BodyForm::none);
}

// Data appended after a #js_content that shows nothing: its JsDecode escapes decode to <p>D</p>,
// so a data_html result with that HTML proves the element was judged empty and the data was taken.
const char kData[] = "<script>var x = {content_noencode: JsDecode('\\x3cp\\x3eD\\x3c/p\\x3e')};</script>";

// In content_empty_then_data the div's end tag closes the open body, so the paragraph after it
// does not count. content_script_only counts no script text. data_html_doubled turns &amp;lt; back
// into &lt;. Type 10 splits lines into paragraphs, with empty lines ending one. image_post skips
// the watermark's nested cdn_url and the empty one, and decodes &amp; before escaping it again.
// Type 0 skips the pictures and keeps the data as HTML.
INSTANTIATE_TEST_SUITE_P(
    Forms, ArticleBodyTest,
    ::testing::Values(
        BodyCase{"content", std::string("<div id=\"js_content\"><p>A</p></div>") + kData, BodyForm::content,
                 ""},
        BodyCase{"content_picture_only",
                 std::string("<div id=js_content><section><img src=x></section></div>") + kData,
                 BodyForm::content, ""},
        BodyCase{"content_empty_then_data",
                 std::string(
                     "<div id=\"js_content\" style=\"visibility: hidden\">\n <p> </p></div><p>outside</p>") +
                     kData,
                 BodyForm::data_html, "<p>D</p>"},
        // Only a script inside holds no content.
        BodyCase{"content_script_only",
                 std::string("<div id=js_content><script>var a = 1;</script></div>") + kData,
                 BodyForm::data_html, "<p>D</p>"},
        BodyCase{"share",
                 std::string("<div id=js_content></div><div id=\"js_share_content\">S</div>") + kData,
                 BodyForm::share, ""},
        BodyCase{"data_html_doubled",
                 "<script>window.cgiDataNew = { content_noencode: JsDecode('\\x3cp\\x3e1 \\x26amp;lt; 2 "
                 "\\x26amp; 3\\x3c/p\\x3e') };</script>",
                 BodyForm::data_html, "<p>1 &lt; 2 &amp; 3</p>"},
        BodyCase{"data_html_plain_string", "<script>var d = {content_noencode: \"<p>\\u4e2d</p>\"};</script>",
                 BodyForm::data_html, "<p>中</p>"},
        BodyCase{"text_post",
                 "<script>window.cgiDataNew = { item_show_type: '10' * 1, content_noencode: "
                 "JsDecode('one\\x0atwo \\x26lt;3\\x0a\\x0a\\x0athree\\x0a') };</script>",
                 BodyForm::text_post, "<p>one<br>two &lt;3</p>\n<p>three</p>\n"},
        BodyCase{"text_post_pages",
                 "<script>var d = {item_show_type: \"10\", text_page_info: [{content_noencode: "
                 "JsDecode('\\x3cnot a tag\\x3e\\uD83D\\uDE00')}]};</script>",
                 BodyForm::text_post, "<p>&lt;not a tag&gt;\xF0\x9F\x98\x80</p>\n"},
        BodyCase{"text_without_type", "<script>var d = {content_noencode: 'just words'};</script>",
                 BodyForm::text_post, "<p>just words</p>\n"},
        BodyCase{"image_post",
                 "<div id=\"js_content\" style=\"visibility: hidden;\"></div><script>window.cgiDataNew = {"
                 "item_show_type: '8', picture_page_info_list: [{ cdn_url: "
                 "JsDecode('https://i/1.jpg?a=1\\x26amp;b=2'),"
                 " width: 1, watermark_info: { cdn_url: 'https://i/w.png' } }, { width: 2, cdn_url: "
                 "'https://i/2.png' }, "
                 "{ cdn_url: '' }], content_noencode: JsDecode('cap\\x22tion') };</script>",
                 BodyForm::image_post,
                 "<p><img src=\"https://i/1.jpg?a=1&amp;b=2\"></p>\n<p><img src=\"https://i/2.png\"></p>\n"
                 "<p>cap&quot;tion</p>\n"},
        BodyCase{
            "image_post_article_type_wins",
            "<script>var d = {item_show_type: 0, picture_page_info_list: [{cdn_url: 'https://i/1.jpg'}], "
            "content_noencode: '\\x3ci\\x3eH\\x3c/i\\x3e'};</script>",
            BodyForm::data_html, "<i>H</i>"},
        BodyCase{"none", "<p>该内容已被发布者删除</p>", BodyForm::none, ""},
        BodyCase{"content_of_spaces_then_data",
                 std::string("<div id=js_content>&nbsp;\xC2\xA0\xE3\x80\x80<p>&#160;</p></div>") + kData,
                 BodyForm::data_html, "<p>D</p>"},
        BodyCase{"content_reference", "<div id=js_content>&lt;</div>", BodyForm::content, ""},
        // End tags of elements not open inside, which a browser ignores (an
        // editor's leftovers), don't end the body before its text.
        BodyCase{"content_after_stray_end_tags",
                 "<div id=\"js_content\"></span></section>\n<section><p>A</p></section></div>",
                 BodyForm::content, ""},
        BodyCase{"content_after_stray_end_tag_inside",
                 "<div id=js_content><section></p></strong><p>A</p></section></div>", BodyForm::content, ""},
        // Its end tag closes what was left open inside it: a notice page's
        // words after it are no body.
        BodyCase{"none_content_closed_over_an_open_p", "<div id=js_content><p></div><div>A</div>",
                 BodyForm::none, ""},
        BodyCase{"none_content_closed_then_text", "<div id=js_content><p></p></div><p>A</p>", BodyForm::none,
                 ""},
        BodyCase{"none_empty_content",
                 "<div id=js_content>  </div><script>var content_noencode = '';</script>", BodyForm::none,
                 ""}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

TEST(ArticleBodyTest, BadDataIsALineAndNoBody) {
  struct Bad {
    std::string page;
    std::string line;  // a word of the line
    BodyForm form = BodyForm::none;
  };
  for (const Bad& bad :
       {Bad{"var d = {content_noencode: JsDecode('\\x3cp\\x3e cut", "text ends"},
        Bad{"var d = {content_noencode: '\\u12'}", "escape cut short"},
        Bad{"var d = {content_noencode: 'a\nb'}", "line ends"},
        Bad{"var d = {picture_page_info_list: [{cdn_url: 'https://i/1.jpg}]}", "picture list"},
        Bad{"var d = {picture_page_info_list: [{cdn_url: 'https://i/1.jpg'}", "no end",
            BodyForm::image_post}}) {  // the pictures read before the end are kept
    BodyChoice body = chooseBody(bad.page);
    EXPECT_EQ(static_cast<int>(body.form), static_cast<int>(bad.form)) << bad.page;
    ASSERT_EQ(body.problems.size(), 1u) << bad.page;
    EXPECT_NE(body.problems[0].find(bad.line), std::string::npos) << body.problems[0];
  }
}

// kMaxDataBody letters plus the seven bytes of <p></p> put the data just past the limit, so it is
// reported and dropped, leaving no body; the 8 is the limit shifted right by 20.
TEST(ArticleBodyTest, LimitsOfTheData) {
  std::string huge = "var d = {content_noencode: '<p>" + std::string(kMaxDataBody, 'a') + "</p>'}";
  BodyChoice body = chooseBody(huge);
  EXPECT_EQ(static_cast<int>(body.form), static_cast<int>(BodyForm::none));
  ASSERT_EQ(body.problems.size(), 1u);
  EXPECT_NE(body.problems[0].find("past the 8 MiB"), std::string::npos) << body.problems[0];

  // All 100000 pictures count in listed, but only the first kMaxPictures URLs are kept, so the
  // HTML reaches 9999.jpg but not 10000.jpg.
  std::string many = "var d = {item_show_type: 8, picture_page_info_list: [";
  for (size_t i = 0; i < 100000; ++i) many += "{cdn_url: 'https://i/" + std::to_string(i) + ".jpg'},";
  many += "]}";
  body = chooseBody(many);
  EXPECT_EQ(static_cast<int>(body.form), static_cast<int>(BodyForm::image_post));
  ASSERT_EQ(body.problems.size(), 1u);
  EXPECT_NE(body.problems[0].find("lists 100000 pictures; only the first 10000"), std::string::npos);
  EXPECT_NE(body.html.find("https://i/9999.jpg"), std::string::npos);
  EXPECT_EQ(body.html.find("https://i/10000.jpg"), std::string::npos);
}

// postTime takes window.ct over the data's create_time. The title's \x26amp; comes back as a plain
// &, and its surrogate pair as one four-byte UTF-8 character. In the second page a title of spaces
// gives nothing, and the var title outside cgiDataNew is not taken.
TEST(PostVarsTest, TitleAndTimeFromTheData) {
  const std::string text_post =
      "<script>window.ct = '1712345678';\nwindow.cgiDataNew = { nick_name: JsDecode('N'), title: "
      "JsDecode('春\\x26amp;天 \\uD83D\\uDE00'), create_time: JsDecode('1700000000') };</script>";
  EXPECT_EQ(postTitle(text_post).value_or("?"), "春&天 \xF0\x9F\x98\x80");
  EXPECT_EQ(postTime(text_post).value_or("?"), "1712345678");
  EXPECT_EQ(postAccount(text_post).value_or("?"), "N");
  const std::string created =
      "var title = 'not data'; var cgiDataNew = {title: '  ', create_time: '1700000000' * 1};";
  EXPECT_FALSE(postTitle(created));
  EXPECT_EQ(postTime(created).value_or("?"), "1700000000");
  EXPECT_FALSE(postTitle("var title = 'no data object';"));
  EXPECT_FALSE(postTime("var create_time = 5;"));  // outside cgiDataNew
}

}  // namespace
}  // namespace wxsave
