#include "offline/page_edits.h"

#include <algorithm>
#include <deque>
#include <map>

#include "html/references.h"
#include "html/scanner.h"
#include "net/url_query.h"
#include "offline/css_scanner.h"
#include "offline/urls.h"
#include "sys/ascii.h"

namespace wxsave {

const char kOfflinePolicy[] =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; "
    "media-src 'self'";

const char kOfflineCharset[] = "<meta charset=\"utf-8\">";

namespace {

using Kind = EditPiece::Kind;

// How far into the file a browser looks for a <meta> charset before it
// decodes by a guess.
constexpr size_t kCharsetWithin = 1024;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string attributeEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

bool hasToken(std::string_view list, std::string_view lower_token) {
  size_t p = 0;
  while (p < list.size()) {
    while (p < list.size() && isSpace(list[p])) ++p;
    size_t begin = p;
    while (p < list.size() && !isSpace(list[p])) ++p;
    if (p > begin && asciiLower(list.substr(begin, p - begin)) == lower_token) return true;
  }
  return false;
}

bool isVoid(std::string_view name) {
  for (std::string_view v :
       {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"})
    if (name == v) return true;
  return false;
}

bool hasResource(const std::vector<EditPiece>& pieces) {
  return std::any_of(pieces.begin(), pieces.end(), [](const EditPiece& p) { return p.kind != Kind::text; });
}

EditPiece textPiece(std::string text) { return {Kind::text, std::move(text), {}, {}, false, {}}; }

void addText(std::vector<EditPiece>& pieces, std::string text) {
  if (text.empty()) return;
  if (!pieces.empty() && pieces.back().kind == Kind::text)
    pieces.back().text += text;
  else
    pieces.push_back(textPiece(std::move(text)));
}

// The words of a rel list but the hints to connect ahead, which no policy
// governs; whether there were any.
bool withoutHints(std::string_view list, std::string& kept) {
  bool dropped = false;
  size_t p = 0;
  while (p < list.size()) {
    while (p < list.size() && isSpace(list[p])) ++p;
    size_t begin = p;
    while (p < list.size() && !isSpace(list[p])) ++p;
    if (p == begin) break;
    std::string word = asciiLower(list.substr(begin, p - begin));
    if (word == "preconnect" || word == "dns-prefetch") {
      dropped = true;
      continue;
    }
    if (!kept.empty()) kept += ' ';
    kept += list.substr(begin, p - begin);
  }
  return dropped;
}

// Each "visibility: hidden" of a style value: where its "hidden" is.
std::vector<size_t> hiddenWords(std::string_view style) {
  std::vector<size_t> found;
  std::string value = asciiLower(style);
  for (size_t at = 0; (at = value.find("visibility", at)) != std::string::npos;) {
    size_t p = at + 10;
    at = p;
    while (p < value.size() && isSpace(value[p])) ++p;
    if (p >= value.size() || value[p] != ':') continue;
    ++p;
    while (p < value.size() && isSpace(value[p])) ++p;
    if (value.compare(p, 6, "hidden") == 0) found.push_back(p);
  }
  return found;
}

// The candidates of a srcset value by the HTML rules: each URL a resource,
// commas and descriptors kept as they are.
std::vector<EditPiece> srcsetPieces(std::string_view value, const std::string& base,
                                    ReferenceBudget& budget) {
  std::vector<EditPiece> pieces;
  size_t p = 0;
  size_t literal = 0;
  while (p < value.size()) {
    while (p < value.size() && (isSpace(value[p]) || value[p] == ',')) ++p;
    if (p >= value.size()) break;
    size_t url_begin = p;
    while (p < value.size() && !isSpace(value[p])) ++p;
    size_t url_end = p;
    bool descriptors = true;
    if (value[url_end - 1] == ',') {
      while (url_end > url_begin && value[url_end - 1] == ',') --url_end;
      descriptors = false;
    }
    if (descriptors) {
      int parens = 0;
      while (p < value.size() && (parens > 0 || value[p] != ',')) {
        if (value[p] == '(') ++parens;
        if (value[p] == ')' && parens > 0) --parens;
        ++p;
      }
    }
    std::string_view written = value.substr(url_begin, url_end - url_begin);
    std::optional<std::string> url = resolveNetworkUrl(base, written);
    if (!url || !budget.take()) continue;
    addText(pieces, attributeEscaped(value.substr(literal, url_begin - literal)));
    pieces.push_back({Kind::image, {}, budget.keep(*url), {}, true, {}});
    literal = url_end;
  }
  addText(pieces, attributeEscaped(value.substr(literal)));
  return pieces;
}

class EditFinder {
 public:
  EditFinder(std::string_view content, const std::string& page_url, const std::vector<SavedClip>& clips,
             const std::optional<SavedVideo>& video, ReferenceBudget& budget)
      : content_(content), page_url_(page_url), video_(video), budget_(budget) {
    for (const SavedClip& clip : clips) waiting_clips_[clip.voice_id].push_back(clip.file);
    clip_order_ = clips;
  }

  std::vector<PageEdit> run() {
    scanHtml(content_, [this](const HtmlTag& tag) { visit(tag); });
    finish();
    std::stable_sort(edits_.begin(), edits_.end(), [](const PageEdit& a, const PageEdit& b) {
      return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    // Those that overlap an earlier one go, in place: a page of many edits
    // is not held twice.
    size_t kept = 0;
    for (size_t i = 0; i < edits_.size(); ++i) {
      if (kept > 0 && edits_[i].begin < edits_[kept - 1].end) continue;
      if (i != kept) edits_[kept] = std::move(edits_[i]);
      ++kept;
    }
    edits_.resize(kept);
    return std::move(edits_);
  }

 private:
  struct Open {
    std::string name;
    size_t depth = 1;
    size_t start_tag_end = 0;
    std::vector<std::string> clip_files;  // a voice element's; empty for the article body
  };

  std::string_view raw(const HtmlAttribute& a) const { return content_.substr(a.begin, a.end - a.begin); }
  std::string decoded(const HtmlAttribute& a) const { return decodeHtmlReferences(raw(a)); }

  void replace(size_t begin, size_t end, std::string text) {
    edits_.push_back({begin, end, {textPiece(std::move(text))}, PageEdit::Fallback::each, {}});
  }
  void insert(size_t at, std::string text) { replace(at, at, std::move(text)); }

  // Should none of its resources arrive: the attribute's value as written,
  // quotes included, unless `if_all_fail` is given.
  void attributeEdit(const HtmlAttribute& a, std::vector<EditPiece> inner,
                     std::optional<std::string> if_all_fail = std::nullopt) {
    if (!hasResource(inner)) return;
    PageEdit edit{a.outer_begin,
                  a.outer_end,
                  {textPiece("\"")},
                  if_all_fail ? PageEdit::Fallback::text : PageEdit::Fallback::as_written,
                  if_all_fail ? std::move(*if_all_fail) : std::string()};
    for (EditPiece& piece : inner) edit.pieces.push_back(std::move(piece));
    addText(edit.pieces, "\"");
    edits_.push_back(std::move(edit));
  }

  void image(const HtmlTag& tag, std::string_view name) {
    const HtmlAttribute* a = tag.find(name);
    if (!a) return;
    std::optional<std::string> url = resolveNetworkUrl(page_url_, decoded(*a));
    if (url && budget_.take()) attributeEdit(*a, {{Kind::image, {}, budget_.keep(*url), {}, true, {}}});
  }

  void srcset(const HtmlTag& tag) {
    if (const HtmlAttribute* a = tag.find("srcset"))
      attributeEdit(*a, srcsetPieces(decoded(*a), page_url_, budget_));
  }

  void style(const HtmlTag& tag, bool body) {
    const HtmlAttribute* a = tag.find("style");
    if (!a) return;
    std::string css = decoded(*a);
    std::vector<size_t> hidden = body ? hiddenWords(css) : std::vector<size_t>();
    std::vector<EditPiece> inner;
    if (css.find('(') != std::string::npos) {
      std::string shown = css;
      // From the last, so that each position still holds.
      for (size_t i = hidden.size(); i-- > 0;) shown.replace(hidden[i], 6, "visible");
      inner = cssPieces(shown, page_url_, budget_, true);
      for (EditPiece& piece : inner) {
        piece.text = attributeEscaped(piece.text);
        piece.in_attribute = true;
      }
    }
    if (hasResource(inner)) {
      // Should none of its images arrive, the value as written, with the
      // body visible still.
      std::vector<size_t> words = body ? hiddenWords(raw(*a)) : std::vector<size_t>();
      if (words.empty()) {
        attributeEdit(*a, std::move(inner));
        return;
      }
      std::string as_written(content_.substr(a->outer_begin, a->outer_end - a->outer_begin));
      for (size_t i = words.size(); i-- > 0;)
        as_written.replace(a->begin - a->outer_begin + words[i], 6, "visible");
      attributeEdit(*a, std::move(inner), std::move(as_written));
      return;
    }
    // Only the body's visibility: the word itself, the rest as written.
    if (body)
      for (size_t at : hiddenWords(raw(*a))) replace(a->begin + at, a->begin + at + 6, "visible");
  }

  void link(const HtmlTag& tag) {
    const HtmlAttribute* rel = tag.find("rel");
    const HtmlAttribute* href = tag.find("href");
    if (!rel) return;
    std::string rels = decoded(*rel);
    // Connections made ahead of need are beyond the policy's reach: the
    // hints go, from any rel list, and a link of nothing else with them.
    std::string kept;
    bool hints = withoutHints(rels, kept);
    if (hints && kept.empty()) {
      replace(tag.begin, tag.end, "");
      return;
    }
    std::string rewritten;
    if (hints)
      rewritten = std::string(content_.substr(tag.begin, rel->outer_begin - tag.begin)) + "\"" +
                  attributeEscaped(kept) + "\"" +
                  std::string(content_.substr(rel->outer_end, tag.end - rel->outer_end));
    // A link in svg or MathML is no HTML link and loads nothing; one in a
    // template is inert, and no later link of its sheet.
    bool sheet = !tag.foreign && templates_ == 0 && href && !tag.find("disabled") &&
                 hasToken(kept, "stylesheet") && !hasToken(kept, "alternate");
    std::optional<std::string> url = sheet ? resolveNetworkUrl(page_url_, decoded(*href)) : std::nullopt;
    if (!url || !budget_.take()) {
      if (hints) replace(tag.begin, tag.end, std::move(rewritten));
      return;
    }
    const HtmlAttribute* media = tag.find("media");
    edits_.push_back({tag.begin,
                      tag.end,
                      {{Kind::stylesheet, {}, budget_.keep(*url), media ? decoded(*media) : "", false, {}}},
                      hints ? PageEdit::Fallback::text : PageEdit::Fallback::as_written,
                      std::move(rewritten)});
  }

  // An http-equiv that acts when the page opens: all but the charset's and
  // a policy's, which can only forbid more.
  void meta(const HtmlTag& tag) {
    const HtmlAttribute* equiv = tag.find("http-equiv");
    if (!equiv) return;
    std::string name = asciiLower(decoded(*equiv));
    if (name != "content-type" && name != "content-security-policy") replace(tag.begin, tag.end, "");
  }

  // A srcdoc document is a frame the policy does not stop, and its markup,
  // written as character references, is out of the reach of the edits and
  // of the last pass: its hints connect ahead, its refresh navigates. The
  // tag is written anew without it (with the first of each attribute, as
  // browsers keep them, so that no second srcdoc takes its place), and the
  // frame shows nothing, as other frames do.
  void withoutSrcdoc(const HtmlTag& tag) {
    std::string text = "<iframe";
    for (const HtmlAttribute& a : tag.attributes) {
      if (a.name == "srcdoc") continue;
      text += ' ';
      text += a.name;
      if (a.outer_end > a.outer_begin) {  // else no value, or "a=>", alike empty
        text += '=';
        text += content_.substr(a.outer_begin, a.outer_end - a.outer_begin);
      }
    }
    replace(tag.begin, tag.end, text + ">");
  }

  bool isSavedVideo(const HtmlTag& tag) const {
    if (!video_) return false;
    if (const HtmlAttribute* mpvid = tag.find("data-mpvid"); mpvid && decoded(*mpvid) == video_->vid)
      return true;
    const HtmlAttribute* src = tag.find("src");
    if (!src) return false;
    std::optional<std::string> url = resolveNetworkUrl(page_url_, decoded(*src));
    return url && queryParameter(*url, "vid") == video_->vid;
  }

  std::string audioElements(const std::vector<std::string>& files) const {
    std::string out;
    for (const std::string& file : files)
      out += "<audio controls preload=\"none\" src=\"" + relativeLink(file) + "\"></audio>";
    return out;
  }

  void visit(const HtmlTag& tag) {
    if (tag.kind == HtmlTag::Kind::doctype) {
      if (tag.initial) initial_doctype_ = std::make_pair(tag.begin, tag.end);
      return;
    }
    if (tag.kind == HtmlTag::Kind::end) {
      if (tag.name == "body" && !body_end_) body_end_ = tag.begin;
      if (tag.name == "template" && templates_ > 0) --templates_;
      for (auto it = open_.begin(); it != open_.end();) {
        if (it->name != tag.name || --it->depth > 0) {
          ++it;
          continue;
        }
        if (it->clip_files.empty())
          article_end_ = tag.begin;
        else
          insert(tag.end, audioElements(it->clip_files));
        it = open_.erase(it);
      }
      return;
    }
    for (Open& open : open_)
      if (open.name == tag.name) ++open.depth;
    if (tag.name == "template" && !tag.foreign) ++templates_;

    if (tag.name == "iframe" && isSavedVideo(tag)) {
      replace(tag.begin, tag.element_end,
              "<video controls preload=\"metadata\" src=\"" + relativeLink(video_->file) + "\"></video>");
      video_placed_ = true;
      return;
    }
    if (tag.name == "iframe" && tag.find("srcdoc")) {
      withoutSrcdoc(tag);
    } else if (tag.name == "img") {
      image(tag, "src");
      srcset(tag);
    } else if (tag.name == "source") {
      srcset(tag);
    } else if (tag.name == "video") {
      image(tag, "poster");
    } else if (tag.name == "input") {
      const HtmlAttribute* type = tag.find("type");
      if (type && asciiLower(decoded(*type)) == "image") image(tag, "src");
    } else if (tag.name == "link") {
      link(tag);
    } else if (tag.name == "meta") {
      meta(tag);
    }
    const HtmlAttribute* id = tag.find("id");
    bool body = id && !article_seen_ && decoded(*id) == "js_content";
    style(tag, body);
    // Inside svg or MathML (as far as the scanner can tell) a <style> holds
    // markup, where no sheet's text may be written.
    if (tag.name == "style" && !tag.foreign) {
      std::vector<EditPiece> pieces =
          cssPieces(content_.substr(tag.end, tag.text_end - tag.end), page_url_, budget_);
      if (const HtmlAttribute* media = tag.find("media"))
        for (EditPiece& piece : pieces) piece.style_media = decoded(*media);
      if (hasResource(pieces))
        edits_.push_back({tag.end, tag.text_end, std::move(pieces), PageEdit::Fallback::each, {}});
    }
    if (body) {
      article_seen_ = true;
      open_.push_back({tag.name, 1, tag.end, {}});
    }
    if (const HtmlAttribute* voice = tag.find("voice_encode_fileid")) {
      auto waiting = waiting_clips_.find(decoded(*voice));
      if (waiting != waiting_clips_.end() && !waiting->second.empty()) {
        std::string file = waiting->second.front();
        waiting->second.pop_front();
        if (isVoid(tag.name))
          insert(tag.end, audioElements({file}));
        else
          open_.push_back({tag.name, 1, tag.end, {file}});
      }
    }
  }

  void finish() {
    // Voice elements the page never closes: their players right after them.
    for (const Open& open : open_)
      if (!open.clip_files.empty()) insert(open.start_tag_end, audioElements(open.clip_files));
    size_t end = article_end_ ? *article_end_ : body_end_ ? *body_end_ : content_.size();
    std::vector<std::string> unplaced;
    for (const SavedClip& clip : clip_order_) {
      std::deque<std::string>& waiting = waiting_clips_[clip.voice_id];
      if (!waiting.empty() && waiting.front() == clip.file) {
        unplaced.push_back(clip.file);
        waiting.pop_front();
      }
    }
    std::string at_end = audioElements(unplaced);
    if (video_ && !video_placed_)
      at_end += "<video controls preload=\"metadata\" src=\"" + relativeLink(video_->file) + "\"></video>";
    if (!at_end.empty()) insert(end, at_end);
    placePolicy();
  }

  // Whatever the markup holds, what comes first (or right after the doctype
  // a browser reads) goes into the real head before anything runs: the
  // policy, then the charset the file is written in, which a browser looks
  // for in the first 1024 bytes, so that it reads the file as the last pass
  // does. Only UTF-8's byte order mark may come before them: the text is
  // UTF-8, and any other would make a browser decode it otherwise.
  void placePolicy() {
    size_t start = 0;
    if (content_.rfind("\xEF\xBB\xBF", 0) == 0) {
      start = 3;
    } else if (content_.rfind("\xFE\xFF", 0) == 0 || content_.rfind("\xFF\xFE", 0) == 0) {
      replace(0, 2, "");
      start = 2;
    }
    std::string head = std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                       kOfflinePolicy + "\">" + kOfflineCharset;
    size_t at = start;
    if (initial_doctype_) {
      auto [doctype_begin, doctype_end] = *initial_doctype_;
      size_t doctype = doctype_end - doctype_begin;
      if (doctype_end + head.size() <= kCharsetWithin) {
        at = doctype_end;
      } else if (start + doctype + head.size() <= kCharsetWithin) {
        // The spaces and comments before the doctype, which show nothing,
        // go rather than push the charset out of a browser's sight.
        replace(start, doctype_begin, "");
        at = doctype_end;
      }  // else a doctype of hundreds of bytes, which only a hostile page
         // writes: the policy first, and the page in quirks mode.
    }
    insert(at, std::move(head));
  }

  std::string_view content_;
  const std::string& page_url_;
  const std::optional<SavedVideo>& video_;
  ReferenceBudget& budget_;
  std::map<std::string, std::deque<std::string>> waiting_clips_;
  std::vector<SavedClip> clip_order_;
  std::vector<Open> open_;
  std::vector<PageEdit> edits_;
  std::optional<std::pair<size_t, size_t>> initial_doctype_;  // [begin, end)
  std::optional<size_t> body_end_, article_end_;
  size_t templates_ = 0;  // HTML <template> elements open, whose content is inert
  bool article_seen_ = false;
  bool video_placed_ = false;
};

}  // namespace

std::vector<PageEdit> findPageEdits(std::string_view content, const std::string& page_url,
                                    const std::vector<SavedClip>& clips,
                                    const std::optional<SavedVideo>& video, ReferenceBudget& budget) {
  return EditFinder(content, page_url, clips, video, budget).run();
}

std::string unembeddedText(const EditPiece& piece) {
  switch (piece.kind) {
    case Kind::text:
      return piece.text;
    case Kind::image:
      return attributeEscaped(piece.url);
    case Kind::css_url: {
      std::string text = "url(" + cssString(piece.url) + ")";
      return piece.in_attribute ? attributeEscaped(text) : text;
    }
    case Kind::css_import:
      return "@import url(" + cssString(piece.url) + ")" + (piece.media.empty() ? "" : " ") + piece.media +
             ";";
    case Kind::stylesheet:
      break;
  }
  return "";
}

std::vector<EditPiece> cssPieces(std::string_view css, const std::string& base, ReferenceBudget& budget,
                                 bool declarations) {
  std::vector<EditPiece> pieces;
  size_t cursor = 0;
  // One more than the budget holds, so that taking it says the budget ran out.
  for (const CssReference& ref : findCssReferences(css, declarations, budget.left() + 1)) {
    if (!budget.take()) break;
    bool import = ref.kind == CssReference::Kind::import;
    size_t begin = import ? ref.rule_begin : ref.begin;
    if (begin < cursor) continue;  // inside an @import rule taken whole
    std::optional<std::string> url = resolveNetworkUrl(base, ref.url);
    if (!url) continue;
    addText(pieces, std::string(css.substr(cursor, begin - cursor)));
    if (import) {
      pieces.push_back({Kind::css_import, {}, budget.keep(*url), ref.condition, false, {}});
      cursor = ref.rule_end;
    } else {
      pieces.push_back({Kind::css_url, {}, budget.keep(*url), {}, false, {}});
      cursor = ref.end;
    }
  }
  addText(pieces, std::string(css.substr(cursor)));
  return pieces;
}

}  // namespace wxsave
