// With --albums: the albums of the run's accounts that its pages link to,
// walked once its own links are done, each once, in the order first found;
// and the articles the run asked for, so that none is fetched twice.
#ifndef WXSAVE_APP_ALBUM_WALK_H_
#define WXSAVE_APP_ALBUM_WALK_H_

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/album_form.h"

namespace wxsave {

class AlbumMemory;
struct Session;

class AlbumWalk {
 public:
  // Albums found that one run walks at most: a few hundred is more than an
  // account keeps, and at the pace of list and article pages as many hours.
  static constexpr size_t kMostAlbums = 300;

  // With `memory`, each album whose list is walked is remembered there.
  explicit AlbumWalk(AlbumMemory* memory = nullptr, size_t most = kMostAlbums)
      : memory_(memory), most_(most) {}

  // Albums of `biz` are walked when found.
  void addAccount(const std::string& biz) { accounts_.insert(biz); }

  // `album` is walked in its turn, unless it was found or walked before.
  void add(const Album& album);

  // The albums that `page` links to (platform/album_links.h): those of the
  // run's accounts are added, the others counted.
  void scan(std::string_view page, std::string_view article_host);

  // An album whose list the run walks as a LINK: never walked again.
  void walking(const Album& album) { seen_.insert({album.biz, album.album_id}); }

  // Remembers that `album`'s list was walked just now, titled `title`,
  // naming the articles of `links` in its order.
  void listed(const Album& album, const std::string& title, const std::vector<std::string>& links,
              std::string_view article_host);

  // What the run said of the article of `key` when it was asked for
  // before in this run (its date and title once saved), or nothing.
  const std::string* askedBefore(const std::string& key) const;
  void asked(const std::string& key, std::string shown) { asked_[key] = std::move(shown); }

  // Walks the albums added, found meanwhile too, up to the bound (one line
  // says how many more there were), then says in one line how many albums
  // of other accounts were not walked.
  void walk(Session& session);

 private:
  AlbumMemory* memory_;
  size_t most_;
  std::set<std::string> accounts_;
  std::vector<Album> queue_;
  std::set<std::tuple<std::string, std::string>> seen_;
  std::set<std::tuple<std::string, std::string>> others_;
  std::map<std::string, std::string> asked_;
};

}  // namespace wxsave

#endif  // WXSAVE_APP_ALBUM_WALK_H_
