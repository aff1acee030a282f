/*
 * Gathers albums into a queue in the order they are first found, with seen_ keeping each (biz,
 * album_id) to a single entry; scan queues only albums of accounts given to addAccount beforehand
 * and merely counts the rest in others_. walk runs each queued album's link through runLink, which
 * can scan more pages and so lengthen the queue during the walk, up to most_ albums. With an
 * AlbumMemory, listed records each album list that was walked, and walk stores any albums it left
 * unwalked. asked_ holds what was shown for each article key, so a later request for that key can
 * reuse it.
 */
#include "app/album_walk.h"

#include <ctime>

#include "app/run.h"
#include "archive/album_memory.h"
#include "archive/article_key.h"
#include "archive/record_line.h"
#include "html/references.h"
#include "platform/album_links.h"
#include "sys/console.h"

namespace wxsave {

void AlbumWalk::add(const Album& album) {
  // insert reports false for a pair already seen, including one marked by walking(), so such an
  // album is never queued a second time.
  if (seen_.insert({album.biz, album.album_id}).second) queue_.push_back(album);
}

void AlbumWalk::scan(std::string_view page, std::string_view article_host) {
  for (const Album& album : findAlbums(page, article_host)) {
    if (accounts_.contains(album.biz))
      add(album);
    else
      others_.insert({album.biz, album.album_id});
  }
}

void AlbumWalk::listed(const Album& album, const std::string& title, const std::vector<std::string>& links,
                       std::string_view article_host) {
  if (memory_ == nullptr) return;
  // Keyed as the run keys each article it is asked for.
  std::vector<std::string> keys;
  keys.reserve(links.size());
  // Each link is decoded before it is keyed, so a link with character references gets the same key
  // as its plain form.
  for (const std::string& link : links) keys.push_back(articleKey(decodeHtmlReferences(link)));
  memory_->remember({albumLink(album, article_host), title,
                     utcTimestamp(static_cast<int64_t>(std::time(nullptr))), std::move(keys)});
}

const std::string* AlbumWalk::askedBefore(const std::string& key) const {
  auto found = asked_.find(key);
  return found == asked_.end() ? nullptr : &found->second;
}

void AlbumWalk::walk(Session& session) {
  // The queue grows while it is walked: an album's articles link albums too.
  size_t walked = 0;
  // The queue's size is read again on every pass, so albums queued while walking are reached in
  // this same loop; indexing rather than iterating matters because push_back may reallocate the
  // vector.
  for (; walked < queue_.size() && walked < most_; ++walked) {
    std::string link = albumLink(queue_[walked], session.platform.article_host);
    printLine(session.out, "album " + link);
    runLink(link, session);
  }
  // Remembered unlisted, they come first in the next run that watches.
  for (size_t i = walked; memory_ != nullptr && i < queue_.size(); ++i) {
    std::string link = albumLink(queue_[i], session.platform.article_host);
    // An album already in memory keeps its entry; a new one is stored with no title, no date and
    // no keys.
    if (memory_->find(link) == nullptr) memory_->remember({link, "", "", std::nullopt});
  }
  // For example, 305 albums queued with most_ at 300 prints "5 more albums".
  if (size_t more = queue_.size() - walked; more > 0)
    printLine(session.out, std::to_string(more) + (more == 1 ? " more album" : " more albums") +
                               " of the account found, not walked: a run walks at most " +
                               std::to_string(most_));
  if (size_t others = others_.size(); others > 0)
    printLine(session.out, std::to_string(others) + (others == 1 ? " album" : " albums") +
                               " of other accounts linked, not walked");
}

}  // namespace wxsave
