#include "platform/article_body.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "html/escape.h"
#include "html/references.h"
#include "html/scanner.h"
#include "platform/script_string.h"

namespace wxsave {
namespace {

bool isVoid(std::string_view name) {
  for (std::string_view v : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                             "param", "source", "track", "wbr", "keygen"})
    if (name == v) return true;
  return false;
}

// Elements that show something with no text in them.
bool showsMedia(std::string_view name) {
  for (std::string_view m : {"img", "video", "audio", "iframe", "svg", "canvas", "picture", "embed", "object",
                             "mpvoice", "mp-common-mpaudio"})
    if (name == m) return true;
  return false;
}

// Text beyond the white space that pads an empty body: ASCII's, the
// no-break and the ideographic space.
bool hasText(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (std::string_view(" \t\r\n\f").find(text[at]) != std::string_view::npos)
      ++at;
    else if (text.substr(at).starts_with("\xC2\xA0"))
      at += 2;
    else if (text.substr(at).starts_with("\xE3\x80\x80"))
      at += 3;
    else
      return true;
  }
  return false;
}

// The same of text as HTML writes it, its references decoded.
bool hasShownText(std::string_view html) {
  if (html.find('&') == std::string_view::npos) return hasText(html);
  return hasText(decodeHtmlReferences(html));
}

struct ElementsFound {
  bool content_holds = false;  // #js_content, with text or a picture in it
  bool share = false;          // #js_share_content
};

// One pass over the page's tags. #js_content ends at the end tag that
// closes it, an end tag closing the elements opened inside since the one of
// its name; an end tag of no element open inside (an editor's leftover,
// which a browser ignores) closes nothing, so that the body is never cut
// before its text. A page whose tags a browser would repair otherwise may
// make the body end later, and so hold more, never less.
ElementsFound findElements(std::string_view page) {
  ElementsFound found;
  // The elements open inside #js_content (none when outside), each by the
  // number of its name: a body of a million unclosed <p> holds 4 bytes for
  // each, not a string, and no vector's doubling.
  std::unordered_map<std::string, uint32_t> names;
  std::deque<uint32_t> open;
  std::vector<size_t> opened;  // by name: how many of `open`
  auto push = [&](const std::string& name) {
    auto [at, added] = names.emplace(name, static_cast<uint32_t>(names.size()));
    if (added) opened.push_back(0);
    open.push_back(at->second);
    ++opened[at->second];
  };
  bool seen = false;
  size_t text_from = 0;
  scanHtml(page, [&](const HtmlTag& tag) {
    if (tag.begin < text_from) return;  // the end tag of a script's or a style's text
    if (!open.empty() && !found.content_holds && hasShownText(page.substr(text_from, tag.begin - text_from)))
      found.content_holds = true;
    text_from = tag.element_end;
    if (tag.kind == HtmlTag::Kind::end) {
      auto name = names.find(tag.name);
      if (name == names.end() || opened[name->second] == 0) return;
      while (!open.empty()) {
        uint32_t closed = open.back();
        open.pop_back();
        --opened[closed];
        if (closed == name->second) break;
      }
      return;
    }
    if (tag.kind != HtmlTag::Kind::start) return;
    if (!open.empty()) {
      if (showsMedia(tag.name)) found.content_holds = true;
      if (!isVoid(tag.name) && !tag.self_closing && tag.element_end == tag.end) push(tag.name);
      return;
    }
    const HtmlAttribute* id = tag.find("id");
    if (id == nullptr) return;
    std::string value = decodeHtmlReferences(page.substr(id->begin, id->end - id->begin));
    if (value == "js_share_content") found.share = true;
    if (value == "js_content" && !seen) {
      seen = true;
      if (!isVoid(tag.name)) push(tag.name);
    }
  });
  if (!open.empty() && !found.content_holds && hasShownText(page.substr(text_from)))
    found.content_holds = true;
  return found;
}

// Text as paragraphs: one per block of lines between empty ones, its line
// breaks kept.
void appendParagraphs(std::string& html, std::string_view text) {
  std::string paragraph;
  auto flush = [&]() {
    if (!paragraph.empty()) html += "<p>" + paragraph + "</p>\n";
    paragraph.clear();
  };
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!hasText(line)) {
      flush();
    } else {
      if (!paragraph.empty()) paragraph += "<br>";
      appendHtmlEscaped(paragraph, line);
    }
    at = end + 1;
  }
  flush();
}

bool looksLikeHtml(std::string_view text) {
  for (size_t at = text.find('<'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('<', at + 1)) {
    char next = text[at + 1];
    if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' || next == '!')
      return true;
  }
  return false;
}

struct Pictures {
  std::vector<std::string> urls;
  size_t listed = 0;
  std::string problem;
};

// The cdn_url of each object of picture_page_info_list, in list order: one
// pass over the list, its strings decoded once; members of objects nested
// deeper (a picture's own sub-objects) are not the picture's.
Pictures readPictures(std::string_view page) {
  Pictures pictures;
  constexpr std::string_view kList = "picture_page_info_list";
  size_t at = std::string_view::npos;
  for (size_t found = page.find(kList); found != std::string_view::npos;
       found = page.find(kList, found + 1)) {
    size_t i = found + kList.size();
    if (i < page.size() && (page[i] == '"' || page[i] == '\'')) ++i;
    while (i < page.size() && (page[i] == ' ' || page[i] == '\t' || page[i] == '\n' || page[i] == '\r')) ++i;
    if (i >= page.size() || (page[i] != ':' && page[i] != '=')) continue;
    ++i;
    while (i < page.size() && (page[i] == ' ' || page[i] == '\t' || page[i] == '\n' || page[i] == '\r')) ++i;
    if (i < page.size() && page[i] == '[') {
      at = i;
      break;
    }
  }
  if (at == std::string_view::npos) return pictures;
  std::vector<char> open;
  bool object_has_url = false;
  size_t i = at;
  while (i < page.size()) {
    char c = page[i];
    if (c == '\'' || c == '"') {
      ScriptString skipped = decodeScriptString(page, i);
      if (!skipped.error.empty()) {
        pictures.problem = "the page's picture list can't be read: " + skipped.error;
        return pictures;
      }
      i = skipped.end;
      continue;
    }
    if (c == '[' || c == '{' || c == '(') {
      open.push_back(c);
      if (c == '{' && open.size() == 2) object_has_url = false;
      ++i;
      continue;
    }
    if (c == ']' || c == '}' || c == ')') {
      if (!open.empty()) open.pop_back();
      ++i;
      if (open.empty()) return pictures;
      continue;
    }
    constexpr std::string_view kUrl = "cdn_url";
    if (open.size() == 2 && open.back() == '{' && page.substr(i, kUrl.size()) == kUrl &&
        (page[i - 1] == '{' || page[i - 1] == ',' || page[i - 1] == ' ' || page[i - 1] == '\n' ||
         page[i - 1] == '\t' || page[i - 1] == '"' || page[i - 1] == '\'')) {
      size_t after = i + kUrl.size();
      if (after < page.size() && (page[after] == '"' || page[after] == '\'')) ++after;
      while (after < page.size() && (page[after] == ' ' || page[after] == '\t')) ++after;
      if (after < page.size() && page[after] == ':') {
        std::optional<ScriptString> url = scriptValue(page, after + 1);
        if (url && !url->error.empty()) {
          pictures.problem = "the page's picture list can't be read: " + url->error;
          return pictures;
        }
        if (url) {
          if (!object_has_url && !url->value.empty()) {
            ++pictures.listed;
            if (pictures.urls.size() < kMaxPictures) pictures.urls.push_back(url->value);
          }
          object_has_url = true;
          i = url->end;
          continue;
        }
      }
    }
    ++i;
  }
  pictures.problem = "the page's picture list has no end";
  return pictures;
}

}  // namespace

BodyChoice chooseBody(std::string_view page) {
  BodyChoice body;
  ElementsFound elements = findElements(page);
  if (elements.content_holds) {
    body.form = BodyForm::content;
    return body;
  }
  if (elements.share) {
    body.form = BodyForm::share;
    return body;
  }

  std::optional<long long> type = scriptNumber(page, "item_show_type");
  std::optional<std::string> content;
  if (std::optional<ScriptString> read = scriptMember(page, "content_noencode")) {
    if (!read->error.empty())
      body.problems.push_back("the body in the page's data can't be read: " + read->error);
    else if (read->value.size() > kMaxDataBody)
      body.problems.push_back("the body in the page's data is " + std::to_string(read->value.size() >> 20) +
                              " MiB, past the " + std::to_string(kMaxDataBody >> 20) +
                              " MiB an article's can be; it is not read");
    else
      content = std::move(read->value);
  }
  Pictures pictures;
  if (!type || *type == 8) {
    pictures = readPictures(page);
    if (!pictures.problem.empty()) body.problems.push_back(pictures.problem);
    if (pictures.listed > pictures.urls.size())
      body.problems.push_back("the page's data lists " + std::to_string(pictures.listed) +
                              " pictures; only the first " + std::to_string(kMaxPictures) + " are read");
  }

  if ((type == 8 || !type) && !pictures.urls.empty()) {
    body.form = BodyForm::image_post;
    for (const std::string& url : pictures.urls) {
      body.html += "<p><img src=\"";
      // The data writes a URL's '&' as a reference, as in an attribute.
      appendHtmlEscaped(body.html, decodeHtmlReferences(url));
      body.html += "\"></p>\n";
    }
    if (content) appendParagraphs(body.html, decodeHtmlReferences(*content));
    return body;
  }
  if (!content || !hasText(*content)) return body;
  if (type == 10 || (type != 0 && !looksLikeHtml(*content))) {
    body.form = BodyForm::text_post;
    appendParagraphs(body.html, decodeHtmlReferences(*content));
  } else {
    body.form = BodyForm::data_html;
    body.html = undoubledReferences(*content);
  }
  return body;
}

bool hasArticleBody(std::string_view page) { return chooseBody(page).form != BodyForm::none; }

std::string_view bodyElementId(BodyForm form) {
  if (form == BodyForm::content) return "js_content";
  if (form == BodyForm::share) return "js_share_content";
  return "";
}

}  // namespace wxsave
