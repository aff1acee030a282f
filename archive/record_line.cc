#include "archive/record_line.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "sys/pattern.h"

namespace wxsave {
namespace {

using Json = nlohmann::json;

enum class Member {
  other,
  key,
  link,
  date,
  title,
  page,
  clips,
  video,
  saved,
  status,
  notice,
  seen,
  markdown
};
constexpr int kRequired = 8;  // of a saved article: every member from key to saved

unsigned bitOf(Member member) { return 1u << static_cast<int>(member); }

// What a line with "status" holds instead.
const Member kGoneMembers[] = {Member::key, Member::link, Member::status, Member::notice, Member::seen};

Member memberOf(std::string_view name) {
  static constexpr std::pair<std::string_view, Member> kNames[] = {
      {"key", Member::key},     {"link", Member::link},   {"date", Member::date},
      {"title", Member::title}, {"page", Member::page},   {"clips", Member::clips},
      {"video", Member::video}, {"saved", Member::saved}, {"markdown", Member::markdown},
  };
  static constexpr std::pair<std::string_view, Member> kGoneNames[] = {
      {"status", Member::status}, {"notice", Member::notice}, {"seen", Member::seen}};
  for (const auto& [text, member] : kNames)
    if (text == name) return member;
  for (const auto& [text, member] : kGoneNames)
    if (text == name) return member;
  return Member::other;
}

const char* nameOf(Member member) {
  static constexpr const char* kNames[] = {"",      "key",   "link",   "date",   "title", "page",    "clips",
                                           "video", "saved", "status", "notice", "seen",  "markdown"};
  return kNames[static_cast<int>(member)];
}

uint32_t dateNumber(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return 0;
  uint32_t number = 0;
  for (size_t i = 0; i < date.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (date[i] < '0' || date[i] > '9') return 0;
    number = number * 10 + static_cast<uint32_t>(date[i] - '0');
  }
  return number;
}

// Checks a line event by event, keeping what it is asked to keep: a document
// of a long record would cost more than the whole check.
class LineChecker : public nlohmann::json_sax<Json> {
 public:
  explicit LineChecker(ArticleRecord* record) : record_(record) {}

  std::string reason;
  LineSummary summary;

  bool complete() {
    if (!reason.empty()) return false;
    if ((seen_ & bitOf(Member::status)) != 0) {
      for (Member m : kGoneMembers)
        if ((seen_ & bitOf(m)) == 0) return fail(std::string("no \"") + nameOf(m) + "\"");
      return true;
    }
    for (int m = 1; m <= kRequired; ++m) {
      if ((seen_ & (1u << m)) == 0) return fail(std::string("no \"") + nameOf(static_cast<Member>(m)) + "\"");
    }
    return true;
  }

  bool null() override { return scalar(true); }
  bool boolean(bool) override { return scalar(false); }
  bool number_integer(number_integer_t) override { return scalar(false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(false); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false); }
  bool binary(binary_t&) override { return scalar(false); }

  bool string(string_t& value) override {
    if (depth_ == 2 && in_clips_) {
      if (record_ != nullptr) record_->clips.push_back(value);
      return true;
    }
    if (depth_ == 0) return fail("not a JSON object");
    if (depth_ != 1) return nested();
    if (member_ == Member::clips) return wrongType();
    if (member_ == Member::other) return true;
    switch (member_) {
      case Member::key:
        summary.key = value;
        break;
      case Member::date:
        summary.date = dateNumber(value);
        break;
      case Member::status:
        // A status this program does not know would be read as a saved
        // article, and its files looked for.
        if (value != "deleted" && value != "removed")
          return fail("\"status\" is neither deleted nor removed");
        summary.gone = true;
        break;
      default:
        break;
    }
    if (record_ != nullptr) keep(value);
    return true;
  }

  bool start_object(std::size_t) override {
    if (depth_ == 0) return enter();
    if (depth_ == 1 && member_ != Member::other) return wrongType();
    if (in_clips_ && depth_ == 2) return wrongType();
    return enter();
  }
  bool end_object() override { return leave(); }

  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail("not a JSON object");
    if (depth_ == 1) {
      if (member_ == Member::clips) {
        in_clips_ = true;
        if (record_ != nullptr) record_->clips.clear();
      } else if (member_ != Member::other) {
        return wrongType();
      }
    } else if (in_clips_ && depth_ == 2) {
      return wrongType();
    }
    return enter();
  }
  bool end_array() override {
    if (depth_ == 2) in_clips_ = false;
    return leave();
  }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    member_ = memberOf(name);
    if (member_ != Member::other) seen_ |= 1u << static_cast<int>(member_);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    return fail("not JSON (at byte " + std::to_string(position) + ")");
  }

 private:
  bool fail(std::string why) {
    if (reason.empty()) reason = std::move(why);
    return false;
  }
  bool wrongType() {
    const char* expected = member_ == Member::clips   ? "an array of strings"
                           : member_ == Member::video ? "a string or null"
                                                      : "a string";
    return fail(std::string("\"") + nameOf(member_) + "\" is not " + expected);
  }
  bool nested() { return in_clips_ && depth_ == 2 ? wrongType() : true; }
  bool scalar(bool is_null) {
    if (depth_ == 0) return fail("not a JSON object");
    if (depth_ == 2 && in_clips_) return wrongType();
    if (depth_ != 1 || member_ == Member::other) return true;
    if (is_null && member_ == Member::video) {
      if (record_ != nullptr) record_->video.reset();
      return true;
    }
    return wrongType();
  }
  bool enter() {
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }
  void keep(const std::string& value) {
    switch (member_) {
      case Member::key:
        record_->key = value;
        break;
      case Member::link:
        record_->link = value;
        break;
      case Member::date:
        record_->date = value;
        break;
      case Member::title:
        record_->title = value;
        break;
      case Member::page:
        record_->page = value;
        break;
      case Member::video:
        record_->video = value;
        break;
      case Member::saved:
        record_->saved = value;
        break;
      case Member::status:
        record_->status = value;
        break;
      case Member::notice:
        record_->notice = value;
        break;
      case Member::seen:
        record_->seen = value;
        break;
      case Member::markdown:
        record_->markdown = value;
        break;
      default:
        break;
    }
  }

  ArticleRecord* record_;
  int depth_ = 0;
  Member member_ = Member::other;
  bool in_clips_ = false;
  unsigned seen_ = 0;
};

// The exact form that recordLine writes, JSON strings and all: a line in it
// is a whole record by construction. Checking a long record this way runs
// about five times as fast as reading it as JSON; any other line (written by
// another tool, or broken) is read as JSON. The key's string holds no escape,
// so that it reads as it stands.
//
// The pattern reads bytes, not UTF-8 text: it must refuse exactly what the
// JSON reader refuses, and RE2's own UTF-8 lets through surrogates, code
// points past U+10FFFF and overlong forms. So a string's characters are
// spelled out as the bytes of well-formed UTF-8, and a \u escape of a
// surrogate only as a high one followed by a low one.
const RE2& writtenForm() {
  static const RE2 kPattern = [] {
    const std::string character =
        R"re([\x20\x21\x23-\x5b\x5d-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf])re"
        R"re(|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf])re"
        R"re(|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2})re";
    const std::string escape =
        R"re(\\["\\/bfnrt]|\\u(?:[0-9a-cA-Ce-fE-F][0-9a-fA-F]{3}|[dD][0-7][0-9a-fA-F]{2})re"
        R"re(|[dD][89abAB][0-9a-fA-F]{2}\\u[dD][c-fC-F][0-9a-fA-F]{2}))re";
    const std::string text = "\"(?:" + character + "|" + escape + ")*\"";
    const std::string plain = "\"(?:" + character + ")*\"";
    RE2::Options options = patternOptions();
    options.set_encoding(RE2::Options::EncodingLatin1);
    return RE2(R"re(\{"key":)re" + plain + R"re(,"link":)re" + text + R"re(,"date":)re" + text +
                   R"re(,"title":)re" + text + R"re(,"page":)re" + text + R"re(,"clips":\[(?:)re" + text +
                   R"re((?:,)re" + text + R"re()*)?\],"video":(?:null|)re" + text + R"re(),"saved":)re" +
                   text + R"re((?:,"markdown":)re" + text + R"re()?\})re",
               options);
  }();
  return kPattern;
}

// The JSON string whose opening quote is at `at` in a line of the written
// form; moves `at` past its closing quote. Only a string with escapes is
// read as JSON.
std::string writtenString(std::string_view line, size_t& at) {
  size_t end = at + 1;
  bool escapes = false;
  while (line[end] != '"') {
    if (line[end] == '\\') {
      escapes = true;
      ++end;  // the escaped character, a quote perhaps
    }
    ++end;
  }
  std::string_view token = line.substr(at, end + 1 - at);
  at = end + 1;
  if (!escapes) return std::string(token.substr(1, token.size() - 2));
  return Json::parse(token).get<std::string>();
}

// The summary of a line in the written form: the key's string is plain, and
// no other string can hold the bytes `","date":"` unescaped.
LineSummary summaryOfWritten(std::string_view line) {
  constexpr std::string_view kKeyStart = R"({"key":")";
  constexpr std::string_view kDateStart = R"(","date":")";
  LineSummary summary;
  size_t key_end = line.find('"', kKeyStart.size());
  summary.key = std::string(line.substr(kKeyStart.size(), key_end - kKeyStart.size()));
  size_t date = line.find(kDateStart, key_end) + kDateStart.size() - 1;  // its opening quote
  summary.date = dateNumber(writtenString(line, date));
  return summary;
}

// The record of a line in the written form: its members in their order.
ArticleRecord readWritten(std::string_view line) {
  auto skip = [&line](size_t& at, std::string_view text) { at += text.size(); };
  ArticleRecord record;
  size_t at = 0;
  skip(at, R"({"key":)");
  record.key = writtenString(line, at);
  skip(at, R"(,"link":)");
  record.link = writtenString(line, at);
  skip(at, R"(,"date":)");
  record.date = writtenString(line, at);
  skip(at, R"(,"title":)");
  record.title = writtenString(line, at);
  skip(at, R"(,"page":)");
  record.page = writtenString(line, at);
  skip(at, R"(,"clips":[)");
  while (line[at] != ']') {
    record.clips.push_back(writtenString(line, at));
    if (line[at] == ',') ++at;
  }
  skip(at, R"(],"video":)");
  if (line[at] == 'n') {
    skip(at, "null");
  } else {
    record.video = writtenString(line, at);
  }
  skip(at, R"(,"saved":)");
  record.saved = writtenString(line, at);
  if (line[at] == ',') {
    skip(at, R"(,"markdown":)");
    record.markdown = writtenString(line, at);
  }
  return record;
}

// Reads JSON to learn only where it stops: a text cut short stops at its end.
class JsonEnd : public nlohmann::json_sax<Json> {
 public:
  size_t error_at = 0;  // 0 for none; past the text's last byte when it ran out

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool key(string_t&) override { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    error_at = position;
    return false;
  }
};

std::optional<LineSummary> check(std::string_view line, std::string& reason, ArticleRecord* record) {
  LineChecker checker(record);
  bool parsed = Json::sax_parse(line.begin(), line.end(), &checker);
  if (parsed && checker.complete()) return std::move(checker.summary);
  reason = checker.reason.empty() ? "not a record" : checker.reason;
  return std::nullopt;
}

}  // namespace

std::string recordLine(const ArticleRecord& record) {
  if (!record.status.empty()) {
    nlohmann::ordered_json gone = {{"key", record.key},
                                   {"link", record.link},
                                   {"status", record.status},
                                   {"notice", record.notice},
                                   {"seen", record.seen}};
    return gone.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  }
  nlohmann::ordered_json line = {
      {"key", record.key},   {"link", record.link},   {"date", record.date}, {"title", record.title},
      {"page", record.page}, {"clips", record.clips}, {"video", nullptr},    {"saved", record.saved},
  };
  if (record.video) line["video"] = *record.video;
  if (record.markdown) line["markdown"] = *record.markdown;
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<LineSummary> checkRecordLine(std::string_view line, std::string& reason) {
  if (isWrittenForm(line)) return summaryOfWritten(line);
  return check(line, reason, nullptr);
}

bool isCutRecordLine(std::string_view text) {
  constexpr std::string_view kStart = R"({"key":")";
  if (text.size() <= kStart.size()) return !text.empty() && kStart.substr(0, text.size()) == text;
  if (text.substr(0, kStart.size()) != kStart) return false;
  // Cut right before its line end, it is whole.
  std::string reason;
  if (checkRecordLine(text, reason)) return true;
  JsonEnd end;
  Json::sax_parse(text.begin(), text.end(), &end);
  return end.error_at > text.size();
}

bool isWrittenForm(std::string_view line) { return RE2::FullMatch(line, writtenForm()); }

ArticleRecord parseRecordLine(std::string_view line) {
  if (isWrittenForm(line)) return readWritten(line);
  ArticleRecord record;
  std::string reason;
  if (!check(line, reason, &record)) throw std::invalid_argument(reason);
  return record;
}

std::string utcTimestamp(std::int64_t now) {
  using std::chrono::days;
  std::chrono::sys_seconds at{std::chrono::seconds(now)};
  auto day = std::chrono::floor<days>(at);
  std::chrono::year_month_day date{day};
  std::chrono::hh_mm_ss time{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace wxsave
