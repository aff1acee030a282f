#include "archive/album_memory.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace wxsave {
namespace {

using Json = nlohmann::json;

// Whether `text` is empty or holds a space or a control character.
bool emptyOrSpaced(std::string_view text) {
  if (text.empty()) return true;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
  return false;
}

// The line's album, or nothing with `reason`: an object whose "album" is a
// non-empty string without control characters, whose "title" and "listed"
// are strings when given, and "articles" a list of keys (non-empty strings:
// a key holds what its link's values percent-decode to, a space or a line
// feed too, as the record's keys do).
std::optional<RememberedAlbum> albumOfLine(std::string_view text, std::string& reason) {
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    reason = "not a JSON object";
    return std::nullopt;
  }
  auto link = json.find("album");
  if (link == json.end() || !link->is_string() || link->get_ref<const std::string&>().empty()) {
    reason = "no \"album\"";
    return std::nullopt;
  }
  RememberedAlbum album{link->get<std::string>(), "", "", std::nullopt};
  if (emptyOrSpaced(album.link)) {
    reason = "an \"album\" with a space or control character";
    return std::nullopt;
  }
  for (auto [name, field] : {std::pair{"title", &album.title}, std::pair{"listed", &album.listed}}) {
    auto value = json.find(name);
    if (value == json.end()) continue;
    if (!value->is_string()) {
      reason = std::string("a \"") + name + "\" that is no string";
      return std::nullopt;
    }
    *field = value->get<std::string>();
  }
  if (auto articles = json.find("articles"); articles != json.end()) {
    if (!articles->is_array()) {
      reason = "an \"articles\" that is no list";
      return std::nullopt;
    }
    std::vector<std::string>& keys = album.articles.emplace();
    keys.reserve(articles->size());
    for (Json& key : *articles) {
      if (!key.is_string() || key.get_ref<const std::string&>().empty()) {
        reason = "an \"articles\" with other than an article's key";
        return std::nullopt;
      }
      keys.push_back(std::move(key.get_ref<std::string&>()));
    }
  }
  return album;
}

}  // namespace

std::string AlbumMemory::pathFor(const std::string& record_path) { return record_path + ".albums"; }

AlbumMemory::AlbumMemory(const std::string& path, std::ostream& warnings) : file_(path) {
  bool cut = file_.readLines(
      [this, &path](std::string_view text, uint64_t, size_t number) {
        if (text.empty()) return;
        std::string reason;
        std::optional<RememberedAlbum> album = albumOfLine(text, reason);
        if (!album) throw std::runtime_error(path + ", line " + std::to_string(number) + ": " + reason);
        take(std::move(*album));
      },
      // Only this program writes the file, a line at a time: an unended
      // last line is one a run was cut in the middle of.
      [](std::string_view, size_t) {});
  if (cut) warnings << "wxsave: " << path << ": its torn last line was cut off" << std::endl;
}

const RememberedAlbum* AlbumMemory::find(const std::string& link) const {
  auto place = places_.find(link);
  return place == places_.end() ? nullptr : &albums_[place->second];
}

void AlbumMemory::take(RememberedAlbum album) {
  auto [place, added] = places_.try_emplace(album.link, albums_.size());
  if (added) {
    albums_.push_back(std::move(album));
    return;
  }
  RememberedAlbum& known = albums_[place->second];
  // A line that says nothing of the articles leaves those known.
  if (!album.articles) album.articles = std::move(known.articles);
  known = std::move(album);
}

void AlbumMemory::remember(const RememberedAlbum& album) {
  Json line = {{"album", album.link}, {"title", album.title}, {"listed", album.listed}};
  if (album.articles) line["articles"] = *album.articles;
  file_.append(line.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace) + "\n");
  added_ = true;
  take(album);
}

}  // namespace wxsave
