#include "platform/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace wxsave {
namespace {

const std::string kArticleLink = "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1&sn=x";
const std::string kWall =
    "https://mp.weixin.qq.com/mp/"
    "wappoc_appmsgcaptcha?poc_token=HLx&target_url=https%3A%2F%2Fmp.weixin.qq.com%2Fs%3F__biz%3DB";
const std::string kOldWall = "https://mp.weixin.qq.com/mp/verify?target_url=x";

// The platform's current notice page.
std::string weuiPage(std::string_view words) {
  return "<!DOCTYPE html><html><head><title></title><script>var a = 1;</script></head><body>\n"
         "<div class=\"weui-msg\">\n  <div class=\"weui-msg__icon-area\"><i "
         "class=\"weui-icon-warn\"></i></div>\n"
         "  <div class=\"weui-msg__text-area\">\n    <h2 class=\"weui-msg__title\">" +
         std::string(words) + "</h2>\n  </div>\n</div>\n</body></html>";
}

// The older one.
std::string globalErrorPage(std::string_view words) {
  return "<html><body><div class=\"page_msg\"><div class=\"global_error_msg warn\">\n        " +
         std::string(words) + "\n    </div></div></body></html>";
}

TEST(RefusalTest, EveryNoticeIsFoundInBothMarkups) {
  ASSERT_GE(notices().size(), 7u);
  for (const Notice& notice : notices()) {
    for (const std::string& page : {weuiPage(notice.words), globalErrorPage(notice.words)}) {
      std::optional<Refusal> refusal = findRefusal(page, kArticleLink);
      ASSERT_TRUE(refusal) << page;
      EXPECT_EQ(refusal->kind, notice.kind) << page;
      EXPECT_EQ(refusal->words, notice.words) << page;
      EXPECT_EQ(refusal->meaning, notice.meaning) << page;
    }
  }
}

TEST(RefusalTest, TheTableHoldsEachKindTheIssueNames) {
  std::vector<std::string_view> words;
  for (const Notice& notice : notices()) words.push_back(notice.words);
  for (std::string_view expected :
       {"环境异常", "该内容已被发布者删除", "此内容因违规无法查看", "此内容被投诉且经审核涉嫌侵权，无法查看",
        "此帐号已被封，内容无法查看", "此帐号已自主注销，内容无法查看"})
    EXPECT_NE(std::find(words.begin(), words.end(), expected), words.end()) << expected;
}

TEST(RefusalTest, ARedirectToEitherVerificationPathIsAVerification) {
  struct Case {
    std::string final_url;
    std::string page;
    std::string words;
  };
  const std::vector<Case> cases = {
      {kWall, weuiPage("环境异常") + "<p>当前环境异常，完成验证后即可继续访问。</p><a>去验证</a>",
       "环境异常"},
      {kOldWall, globalErrorPage("环境异常"), "环境异常"},
      // A wall whose words changed is still told by where it stands.
      {kWall, "<html><body>请稍候</body></html>", "/mp/wappoc_appmsgcaptcha"},
      {kOldWall, "", "/mp/verify"},
      // A wall that quotes a deleted article's notice is a wall all the same.
      {kWall, weuiPage("该内容已被发布者删除"), "/mp/wappoc_appmsgcaptcha"},
      // The words of the wall on the article's own link.
      {kArticleLink, weuiPage("当前环境异常，完成验证后即可继续访问。"), "环境异常"},
  };
  for (const Case& c : cases) {
    std::optional<Refusal> refusal = findRefusal(c.page, c.final_url);
    ASSERT_TRUE(refusal) << c.final_url << " " << c.page;
    EXPECT_EQ(refusal->kind, RefusalKind::verification) << c.page;
    EXPECT_EQ(refusal->words, c.words) << c.page;
  }
}

TEST(RefusalTest, WordsOutsideThePagesTextAndLookalikePathsAreNoRefusal) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<html><body>404 page not found</body></html>", kArticleLink},
      {"", kArticleLink},
      {"", "not a URL"},
      // The platform's scripts carry every message they might show.
      {"<script>var msgs = ['该内容已被发布者删除', '环境异常'];</script><body>加载中</body>", kArticleLink},
      {"<style>/* 此内容因违规无法查看 */</style><div title=\"该内容已被发布者删除\"></div>", kArticleLink},
      {"<title>此帐号已被封，内容无法查看</title><body></body>", kArticleLink},
      {"<html>verify</html>", "https://mp.weixin.qq.com/mp/verifyx"},
      {"<html></html>", "https://mp.weixin.qq.com/s?next=/mp/verify"},
      {"<html></html>", "https://mp.weixin.qq.com/mp/wappoc_appmsgcaptcha/x"},
      // Half the words.
      {weuiPage("该内容已被"), kArticleLink},
      // Comments show nothing, bogus ones neither, nor a tag the page ends inside.
      {"<body><!-- <p>该内容已被发布者删除</p> --><p>加载中</p></body>", kArticleLink},
      {"<body><?php 此内容因违规无法查看 ?></body>", kArticleLink},
      {"<body><p>加载中</p><div title=\"此内容因违规无法查看", kArticleLink},
  };
  for (const auto& [page, url] : cases) EXPECT_FALSE(findRefusal(page, url)) << page << " at " << url;
}

TEST(RefusalTest, WordsAreReadAsAReaderSeesThemAcrossTagsCommentsAndReferences) {
  const std::vector<std::pair<std::string, RefusalKind>> cases = {
      {weuiPage("<span>该内容</span>已被发布者删除"), RefusalKind::deleted},
      {weuiPage("该内容已被<!-- 发布者 -->发布者删除"), RefusalKind::deleted},
      {globalErrorPage("&#x6b64;&#x5185;&#23481;因违规无法查看"), RefusalKind::removed},
      {weuiPage("&#x73af;境异常"), RefusalKind::verification},
      // A comment ends at "--!>" too, and what follows it shows.
      {globalErrorPage("<!-- x --!>此帐号已被封，内容无法查看"), RefusalKind::removed},
      {globalErrorPage("<!---->此帐号已自主注销，内容无法查看 a < b"), RefusalKind::removed},
  };
  for (const auto& [page, kind] : cases) {
    std::optional<Refusal> refusal = findRefusal(page, kArticleLink);
    ASSERT_TRUE(refusal) << page;
    EXPECT_EQ(refusal->kind, kind) << page;
  }
}

// An article page as the platform serves one, its body quoting `words`;
// `vars` are its title and time declarations, or what stands for them.
std::string articleQuoting(std::string_view vars, std::string_view words) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>春天</title></head><body>\n"
         "<div id=\"js_article\" class=\"rich_media\"><h1 class=\"rich_media_title\" "
         "id=\"activity-name\">春天</h1>\n"
         "<div class=\"rich_media_content\" id=\"js_content\" style=\"visibility: hidden;\">\n"
         "<section><p>上周打开一篇旧文，只见一行字：“<strong>" +
         std::string(words) +
         "</strong>”。</p><p>第二段。</p></section>\n</div></div>\n"
         "<script>\n" +
         std::string(vars) + "\n</script></body></html>";
}

TEST(RefusalTest, AnArticleQuotingANoticeIsNoRefusalWhateverItsTitleAndTime) {
  const std::string_view vars[] = {
      "var msg_title = '春天'.html(false);",                  // the time missing
      "var ct = \"1614963600\";",                             // the title missing
      "var msg_title = \"春天\";\nvar ct = \"1614963600\";",  // the title as pages of 2018 to 2020 write it
      "window.msg_title = \"春天\";",                         // neither found
      "",
  };
  std::vector<std::string> quotes;
  for (const Notice& notice : notices()) quotes.emplace_back(notice.words);
  quotes.emplace_back("网络环境异常");
  // The notice's own markup, copied into the body.
  quotes.push_back(
      "</strong><div class=\"weui-msg\"><h2 "
      "class=\"weui-msg__title\">该内容已被发布者删除</h2></div><strong>");
  for (std::string_view declared : vars)
    for (const std::string& quote : quotes)
      for (const std::string& final_url : {kArticleLink, std::string("https://mp.weixin.qq.com/s/AbC")}) {
        std::string page = articleQuoting(declared, quote);
        EXPECT_FALSE(findRefusal(page, final_url)) << page;
      }
  // A body whose first words quote the notice's markup, after an editor's
  // stray end tags, which a browser ignores.
  std::string stray =
      "<html><body><div id=\"js_content\">\n</span></section><div class=\"weui-msg\"><h2 "
      "class=\"weui-msg__title\">该内容已被发布者删除</h2></div><p>第二段。</p></div></body></html>";
  EXPECT_FALSE(findRefusal(stray, kArticleLink)) << stray;
  // The notice pages themselves, beside an empty body, still are.
  for (const Notice& notice : notices()) {
    std::string page = "<div id=\"js_content\"> &nbsp;\n</div>" + weuiPage(notice.words);
    std::optional<Refusal> refusal = findRefusal(page, kArticleLink);
    ASSERT_TRUE(refusal) << page;
    EXPECT_EQ(refusal->kind, notice.kind);
  }
}

TEST(RefusalTest, TheWordsCountOnlyInTheNoticeBlock) {
  // Error pages and the like that say the words elsewhere are no notice:
  // their pages go to fallback files and are tried again.
  const std::vector<std::string> pages = {
      "<html><body><p>网络环境异常，请稍后再试</p></body></html>",
      "<html><body><div class=\"weui-msg-like\">该内容已被发布者删除</div></body></html>",
      "<html><body><div class=\"page_msg\">此内容因违规无法查看</div><div "
      "class=\"global_error_msg\"></div></body></html>",
      // A block closed before the words.
      "<body><div class=\"weui-msg\"><h2>提示</h2></div><p>该内容已被发布者删除</p></body>",
  };
  for (const std::string& page : pages) EXPECT_FALSE(findRefusal(page, kArticleLink)) << page;
  // Inside it at any depth, in any of its class words.
  const std::vector<std::string> notices_pages = {
      "<body><div class=\"weui-msg "
      "weui-msg_warn\"><div><div><p><span>该内容</span>已被发布者删除</p></div></div></div>",
      "<body><DIV CLASS=\"x global_error_msg\"><br><img src=\"a.png\">该内容已被发布者删除</DIV></body>",
  };
  for (const std::string& page : notices_pages) {
    std::optional<Refusal> refusal = findRefusal(page, kArticleLink);
    ASSERT_TRUE(refusal) << page;
    EXPECT_EQ(refusal->kind, RefusalKind::deleted) << page;
  }
}

TEST(RefusalTest, LinesQuoteThePlatformsWordsAndSayWhatTheyMean) {
  EXPECT_EQ(refusalLine(*findRefusal(weuiPage("环境异常"), kWall), kArticleLink),
            "the platform asks for a verification (环境异常) instead of " + kArticleLink);
  EXPECT_EQ(refusalLine(*findRefusal(globalErrorPage("该内容已被发布者删除"), kArticleLink), kArticleLink),
            "the platform says " + kArticleLink + " was deleted by its author (该内容已被发布者删除)");
  EXPECT_EQ(refusalLine(*findRefusal(weuiPage("此帐号已自主注销，内容无法查看"), kArticleLink), kArticleLink),
            "the platform says " + kArticleLink +
                " was removed with its account, which its owner closed (此帐号已自主注销，内容无法查看)");
}

TEST(RefusalTest, AWallIsThrownAsItsOwnKindAndANoticeAsARefusal) {
  Refusal wall = *findRefusal(weuiPage("环境异常"), kWall);
  Refusal deleted = *findRefusal(weuiPage("该内容已被发布者删除"), kArticleLink);
  EXPECT_THROW(throwRefusal(wall, kArticleLink), VerificationWall);
  try {
    throwRefusal(deleted, kArticleLink);
    ADD_FAILURE() << "nothing thrown";
  } catch (const VerificationWall&) {
    ADD_FAILURE() << "a deleted article is no wall";
  } catch (const PlatformRefusal& refusal) {
    EXPECT_EQ(refusal.status(), "deleted");
    EXPECT_EQ(refusal.link(), kArticleLink);
  }
}

}  // namespace
}  // namespace wxsave
