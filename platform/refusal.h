// The platform's refusals: the pages it sends in place of an article. A
// verification wall ("环境异常"), an article deleted by its author, one
// removed by the platform. Told apart by where the redirects ended and by
// the words a reader of the page sees; one table holds every notice.
//
// What callers can rely on: a page that carries an article body
// (platform/article_body.h) is never a refusal, whatever its text quotes and
// whether or not its title and time are found; only a redirect to the
// wall's path outweighs it. A notice is told by the platform's notice block
// (a weui-msg element, or an older global_error_msg one) holding its words:
// words anywhere else never count, nor in scripts, styles, comments and
// tags, only the block's text as a reader sees it (across tags, with its
// character references decoded). The exceptions below are what a run meets: a
// verification wall is a VerificationWall wherever it is met (an article, a
// list of articles), so that every kind of start link ends the same way.
#ifndef WXSAVE_PLATFORM_REFUSAL_H_
#define WXSAVE_PLATFORM_REFUSAL_H_

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wxsave {

enum class RefusalKind { verification, deleted, removed };

// One notice of the platform: its words, and what they mean in a line.
struct Notice {
  RefusalKind kind;
  std::string_view words;
  std::string_view meaning;  // "deleted by its author"
};

// Every notice known, the verification's first.
std::span<const Notice> notices();

// The kind's name in the record and in lines: "verification", "deleted", "removed".
std::string_view kindName(RefusalKind kind);

struct Refusal {
  RefusalKind kind = RefusalKind::verification;
  std::string words;    // the notice's words as the page has them; the path when only it tells
  std::string meaning;  // "asks for a verification", "deleted by its author"...
};

// The refusal that a page is, if any: a verification when the redirects
// ended on the platform's verification path (`final_url` is the URL the
// body came from); else nothing for a page that carries an article body;
// else the first notice of the table whose words stand in the page's notice
// blocks. Never throws for any page.
std::optional<Refusal> findRefusal(std::string_view page, std::string_view final_url);

// Whether `final_url`, where a request's redirects ended, is the platform's
// verification page: the wall, whatever it answers there.
bool walledAt(std::string_view final_url);

// One line saying what the platform answered for `link`:
// "the platform asks for a verification (环境异常) instead of LINK", or
// "the platform says LINK was deleted by its author (该内容已被发布者删除)".
std::string refusalLine(const Refusal& refusal, const std::string& link);

// A page that the platform refused; what() is refusalLine.
class PlatformRefusal : public std::runtime_error {
 public:
  PlatformRefusal(Refusal refusal, std::string link);
  const Refusal& refusal() const { return refusal_; }
  const std::string& link() const { return link_; }
  // As the record writes it: "deleted", "removed" ("verification" never is).
  std::string status() const { return std::string(kindName(refusal_.kind)); }

 private:
  Refusal refusal_;
  std::string link_;
};

// The platform asks for a verification: a run that records what it saves
// stops at once, since pushing on makes the wall last longer (exit status 3).
class VerificationWall : public PlatformRefusal {
 public:
  using PlatformRefusal::PlatformRefusal;
};

// Throws `refusal` as what it is: a VerificationWall for a verification,
// else a PlatformRefusal.
[[noreturn]] void throwRefusal(Refusal refusal, const std::string& link);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_REFUSAL_H_
