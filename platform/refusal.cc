#include "platform/refusal.h"

#include <algorithm>
#include <utility>

#include "platform/article_body.h"
#include "html/shown_text.h"
#include "net/curl_url.h"

namespace wxsave {
namespace {

// The words have stayed the same while the markup around them changed (a
// weui-msg block with its h2.weui-msg__title, an older global_error_msg
// div), so the words are what is matched, inside either block. A new
// notice is one more row.
constexpr Notice kNotices[] = {
    {RefusalKind::verification, "环境异常", "asks for a verification"},
    {RefusalKind::verification, "完成验证后即可继续访问", "asks for a verification"},
    {RefusalKind::deleted, "该内容已被发布者删除", "deleted by its author"},
    {RefusalKind::removed, "此内容因违规无法查看", "removed for a violation"},
    {RefusalKind::removed, "此内容被投诉且经审核涉嫌侵权，无法查看",
     "removed after a complaint of infringement"},
    {RefusalKind::removed, "此帐号已被封，内容无法查看", "removed with its account, which was banned"},
    {RefusalKind::removed, "此帐号已自主注销，内容无法查看",
     "removed with its account, which its owner closed"},
};

// Where the platform sends a request it wants verified: the current
// captcha page, and the older one.
constexpr std::string_view kVerificationPaths[] = {"/mp/wappoc_appmsgcaptcha", "/mp/verify"};

std::optional<std::string> pathOf(std::string_view url) {
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  return urlPart(parsed.get(), CURLUPART_PATH);
}

// The platform's notice blocks: the weui-msg of its current notice pages
// (or one of its parts, weui-msg__title...), the global_error_msg of the
// older ones. The notice's words count only there: an article, a list page
// or an error page may quote them anywhere.
bool isNoticeBlock(std::string_view page, const HtmlTag& tag) {
  return hasWord(attributeValue(page, tag, "class"), [](std::string_view word) {
    return word == "weui-msg" || word.starts_with("weui-msg__") || word == "global_error_msg";
  });
}

Refusal refusalOf(const Notice& notice) {
  return Refusal{notice.kind, std::string(notice.words), std::string(notice.meaning)};
}

}  // namespace

std::span<const Notice> notices() { return kNotices; }

std::string_view kindName(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::verification:
      return "verification";
    case RefusalKind::deleted:
      return "deleted";
    case RefusalKind::removed:
      return "removed";
  }
  return "";
}

std::optional<Refusal> findRefusal(std::string_view page, std::string_view final_url) {
  std::optional<std::string> path = pathOf(final_url);
  bool walled = walledAt(final_url);
  if (!walled && carriesArticleBody(page)) return std::nullopt;
  std::string shown = shownText(page, [page](const HtmlTag& tag) { return isNoticeBlock(page, tag); });
  size_t best = std::size(kNotices);  // the first row found, in table order
  for (size_t i = 0; i < best; ++i)
    if (shown.find(kNotices[i].words) != std::string::npos) best = i;
  if (walled) {
    if (best < std::size(kNotices) && kNotices[best].kind == RefusalKind::verification)
      return refusalOf(kNotices[best]);
    return Refusal{RefusalKind::verification, *path, std::string(kNotices[0].meaning)};
  }
  if (best == std::size(kNotices)) return std::nullopt;
  return refusalOf(kNotices[best]);
}

bool walledAt(std::string_view final_url) {
  std::optional<std::string> path = pathOf(final_url);
  return path && std::find(std::begin(kVerificationPaths), std::end(kVerificationPaths), *path) !=
                     std::end(kVerificationPaths);
}

std::string refusalLine(const Refusal& refusal, const std::string& link) {
  if (refusal.kind == RefusalKind::verification)
    return "the platform " + refusal.meaning + " (" + refusal.words + ") instead of " + link;
  return "the platform says " + link + " was " + refusal.meaning + " (" + refusal.words + ")";
}

PlatformRefusal::PlatformRefusal(Refusal refusal, std::string link)
    : std::runtime_error(refusalLine(refusal, link)), refusal_(std::move(refusal)), link_(std::move(link)) {}

void throwRefusal(Refusal refusal, const std::string& link) {
  if (refusal.kind == RefusalKind::verification) throw VerificationWall(std::move(refusal), link);
  throw PlatformRefusal(std::move(refusal), link);
}

}  // namespace wxsave
