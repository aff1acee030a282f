#include "platform/refusal.h"

#include <algorithm>
#include <utility>

#include "html/references.h"
#include "html/scanner.h"
#include "net/curl_url.h"

namespace wxsave {
namespace {

// The words have stayed the same while the markup around them changed (a
// weui-msg block with its h2.weui-msg__title, an older global_error_msg
// div), so the words are what is matched. A new notice is one more row.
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

// Appends what a reader sees of [from, to), a stretch between two tags:
// the scanner passed over the comments there (and the bogus ones, "<?...>",
// "<!x...>", "</1...>"), which show nothing, and a tag still open at the
// page's end, which a browser drops with all after it.
void appendShown(std::string_view page, size_t from, size_t to, std::string& out) {
  std::string_view text = page.substr(from, to - from);
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t at = 0;
  for (size_t lt; (lt = text.find('<', at)) != std::string_view::npos;) {
    out.append(text.substr(at, lt - at));
    std::string_view rest = text.substr(lt);
    if (rest.size() < 2) return;
    size_t past = std::string_view::npos;  // of what shows nothing
    if (rest.starts_with("<!-->")) {
      past = 5;
    } else if (rest.starts_with("<!--->")) {
      past = 6;
    } else if (rest.starts_with("<!--")) {
      size_t close = rest.find("--", 4);
      while (close != std::string_view::npos && !rest.substr(close).starts_with("-->") &&
             !rest.substr(close).starts_with("--!>"))
        close = rest.find("--", close + 1);
      past = close == std::string_view::npos ? rest.size() : close + (rest[close + 2] == '>' ? 3 : 4);
    } else if (rest[1] == '!' || rest[1] == '?' || (rest[1] == '/' && rest.size() > 2 && !letter(rest[2]))) {
      size_t close = rest.find('>', 2);  // "</>" included
      past = close == std::string_view::npos ? rest.size() : close + 1;
    } else if (letter(rest[1]) || rest[1] == '/') {
      return;  // a tag the page ends inside
    } else {
      out += '<';
      past = 1;
    }
    at = lt + past;
  }
  out.append(text.substr(std::min(at, text.size())));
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
  // The text between tags, past the text of scripts, styles and titles, as
  // one: a notice may be cut by tags (<span>该内容</span>已被...) or written
  // in character references (&#x73af;境异常), which a reader never sees.
  std::string shown;
  size_t from = 0;
  scanHtml(page, [&](const HtmlTag& tag) {
    if (tag.begin > from) appendShown(page, from, tag.begin, shown);
    from = std::max(from, tag.element_end);
  });
  if (from < page.size()) appendShown(page, from, page.size(), shown);
  shown = decodeHtmlReferences(shown);
  size_t best = std::size(kNotices);  // the first row found, in table order
  for (size_t i = 0; i < best; ++i)
    if (shown.find(kNotices[i].words) != std::string::npos) best = i;
  for (std::string_view verification : kVerificationPaths) {
    if (path == verification) {
      if (best < std::size(kNotices) && kNotices[best].kind == RefusalKind::verification)
        return refusalOf(kNotices[best]);
      return Refusal{RefusalKind::verification, *path, std::string(kNotices[0].meaning)};
    }
  }
  if (best == std::size(kNotices)) return std::nullopt;
  return refusalOf(kNotices[best]);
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
