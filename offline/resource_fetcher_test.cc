#include "offline/resource_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/headers.h"
#include "testing/loopback_server.h"

namespace wxsave {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

constexpr uint64_t kMiB = uint64_t{1} << 20;

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Limits small enough that every limit is reached quickly.
ResourceLimits quickLimits() {
  ResourceLimits limits;
  limits.max_bytes = kMiB;
  limits.silence = 1s;
  limits.phase = 60s;
  limits.parallel = 3;
  return limits;
}

// A loopback server whose handlers may hold a request until the test lets
// them go, and that counts the requests in its handlers at once.
class ResourceFetcherTest : public ::testing::Test {
 protected:
  ~ResourceFetcherTest() override { release(); }

  // Lets every held handler go, so that the server can stop.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // Waits until release() or until `ready` holds; long enough never to
  // decide a test, short enough that a broken fetcher ends the test.
  template <typename Ready>
  void holdUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    changed_.wait_for(lock, 20s, [&] { return released_ || ready(); });
  }

  std::string url(const std::string& path) const { return server_.origin() + path; }

  size_t seen(const std::string& path) const {
    std::vector<testing::SeenRequest> requests = server_.requests();
    return static_cast<size_t>(std::count_if(
        requests.begin(), requests.end(), [&](const testing::SeenRequest& r) { return r.target == path; }));
  }

  std::string body(const ResourceFetcher& fetcher, const FetchedResource& resource, size_t piece = 4096) {
    std::string whole;
    fetcher.read(resource, piece, [&](std::string_view part) {
      EXPECT_LE(part.size(), piece);
      whole.append(part);
    });
    return whole;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  LoopbackServer server_;
};

TEST_F(ResourceFetcherTest, BodiesArriveWholeWithTheirTypeAndAreReadInPieces) {
  const std::string big = randomBytes(300'001, 1);
  server_.http().Get("/big.png", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "Image/PNG; charset=\"x-user-defined\"");
  });
  server_.http().Get(
      "/empty.css", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/css"); });
  server_.http().Get("/moved",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big.png"); });
  server_.start();

  ResourceFetcher fetcher(makeHeaders(), quickLimits());
  const FetchedResource& image = fetcher.get(url("/big.png"));
  EXPECT_EQ(image.error(), "");
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.media_type, "image/png");
  EXPECT_EQ(image.charset, "x-user-defined");
  EXPECT_EQ(image.size, big.size());
  EXPECT_EQ(body(fetcher, image, 7777), big);

  const FetchedResource& empty = fetcher.get(url("/empty.css"));
  EXPECT_EQ(empty.error(), "");
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(body(fetcher, empty), "");

  const FetchedResource& moved = fetcher.get(url("/moved"));
  EXPECT_EQ(moved.error(), "");
  EXPECT_EQ(body(fetcher, moved, 1 << 20), big);
  // The first body is still there after others were stored.
  EXPECT_EQ(body(fetcher, image, 65536), big);
  EXPECT_EQ(fetcher.head(image, 8), big.substr(0, 8));
  EXPECT_EQ(fetcher.head(moved, 8), big.substr(0, 8));
  EXPECT_EQ(fetcher.head(empty, 8), "");
  EXPECT_EQ(fetcher.head(image, 1 << 20), big);
}

// Each way a resource goes wrong, next to one that arrives: every one ends
// with its own reason, and none harms the resource that works.
TEST_F(ResourceFetcherTest, EachLimitEndsItsResourceWithItsReason) {
  // How much of each 40 MiB body went out before the client gave up.
  uint64_t sent_with_length = 0;
  uint64_t sent_without_length = 0;
  int gave_up = 0;
  const std::string piece(64 << 10, 'x');
  auto& http = server_.http();
  http.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "image/png", [&](size_t, httplib::DataSink& sink) { return sink.write(piece.data(), piece.size()); });
  });
  auto send = [&](httplib::DataSink& sink, uint64_t& sent) {
    if (sink.write(piece.data(), piece.size())) {
      std::lock_guard<std::mutex> lock(mutex_);
      sent += piece.size();
      return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++gave_up;
    changed_.notify_all();
    return false;
  };
  http.Get("/40mib-with-length", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(40 * kMiB, "image/png", [&](size_t, size_t, httplib::DataSink& sink) {
      return send(sink, sent_with_length);
    });
  });
  http.Get("/40mib-without-length", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/png", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= 40 * kMiB) {
        sink.done();
        return true;
      }
      return send(sink, sent_without_length);
    });
  });
  // Announces 40 MiB, sends a little, then nothing: only the announced
  // length can stop this one for its size.
  http.Get("/announces-40mib", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(40 * kMiB, "image/png", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("GIF89a", 6);
      std::unique_lock<std::mutex> lock(mutex_);
      holdUntil(lock, [] { return false; });
      return false;
    });
  });
  http.Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex_);
    holdUntil(lock, [] { return false; });
    res.set_content("late", "image/png");
  });
  http.Get("/silent-after-a-start", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/png", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("GIF89a", 6);
      std::unique_lock<std::mutex> lock(mutex_);
      holdUntil(lock, [] { return false; });
      return false;
    });
  });
  http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/html");
  });
  http.Get("/fine.png",
           [](const httplib::Request&, httplib::Response& res) { res.set_content("PNG", "image/png"); });
  server_.start();

  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"/endless", "larger than 1 MiB"},
      {"/40mib-with-length", "larger than 1 MiB"},
      {"/40mib-without-length", "larger than 1 MiB"},
      {"/announces-40mib", "larger than 1 MiB"},
      {"/silent", "no data for 1 s"},
      {"/silent-after-a-start", "no data for 1 s"},
      {"/missing", "HTTP status 404"},
  };
  ResourceFetcher fetcher(makeHeaders(), quickLimits());
  for (const Case& c : cases) fetcher.want(url(c.path));
  fetcher.want(url("/fine.png"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FetchedResource& resource = fetcher.get(url(c.path));
    EXPECT_EQ(resource.error(), "cannot fetch " + url(c.path) + ": " + c.reason);
    EXPECT_EQ(resource.size, 0u);
    EXPECT_EQ(body(fetcher, resource), "");
  }
  EXPECT_EQ(fetcher.get(url("/missing")).status, 404);
  const FetchedResource& fine = fetcher.get(url("/fine.png"));
  EXPECT_EQ(fine.error(), "");
  EXPECT_EQ(body(fetcher, fine), "PNG");
  release();

  // Both stopped long before the end: the server got no further than what
  // the sockets took before the client hung up. Its writes fail once it
  // notices.
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, 20s, [&] { return gave_up == 2; });
  EXPECT_EQ(gave_up, 2);
  EXPECT_LT(sent_with_length, 20 * kMiB);
  EXPECT_LT(sent_without_length, 20 * kMiB);
}

TEST_F(ResourceFetcherTest, WhatHasNotArrivedWhenThePhaseEndsFailsAndKeepsNothing) {
  // A trickle that is never silent for long and never too large: only the
  // phase limit ends it.
  server_.http().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/png", [&](size_t, httplib::DataSink& sink) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, 50ms, [&] { return released_; });
      return !released_ && sink.write("x", 1);
    });
  });
  server_.http().Get("/quick.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("quick", "image/png");
  });
  server_.start();

  ResourceLimits limits = quickLimits();
  limits.phase = 1500ms;
  limits.silence = 30s;  // the trickle is never silent, however slowly the server is scheduled
  ResourceFetcher fetcher(makeHeaders(), limits);
  const FetchedResource& quick = fetcher.get(url("/quick.png"));
  ASSERT_EQ(quick.error(), "");
  const FetchedResource& trickle = fetcher.get(url("/trickle"));
  EXPECT_EQ(trickle.error(), "cannot fetch " + url("/trickle") + ": not finished within 1500 ms");
  EXPECT_EQ(trickle.size, 0u);
  // Asked for after the end: failed at once, never requested.
  const FetchedResource& late = fetcher.get(url("/late.png"));
  EXPECT_EQ(late.error(), "cannot fetch " + url("/late.png") + ": not finished within 1500 ms");
  EXPECT_EQ(seen("/late.png"), 0u);
  // What arrived in time stays.
  EXPECT_EQ(body(fetcher, fetcher.get(url("/quick.png"))), "quick");
}

// The bodies held together stay under the store's limit: one that would
// pass it fails with that reason and leaves nothing, while those held stay
// readable and a smaller one that fits still arrives.
TEST_F(ResourceFetcherTest, TheStoreHoldsNoMoreThanItsLimit) {
  const std::string part = randomBytes(300'000, 3);
  server_.http().Get(R"(/part/\d)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(part, "image/png");
  });
  server_.http().Get("/small.png", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(part.substr(0, 100'000), "image/png");
  });
  server_.start();
  ResourceLimits limits = quickLimits();
  limits.max_store = kMiB;
  ResourceFetcher fetcher(makeHeaders(), limits);
  for (int i = 1; i <= 5; ++i) fetcher.want(url("/part/" + std::to_string(i)));
  for (int i = 1; i <= 3; ++i) {
    const FetchedResource& held = fetcher.get(url("/part/" + std::to_string(i)));
    EXPECT_EQ(held.error(), "") << i;
  }
  for (int i = 4; i <= 5; ++i) {
    const FetchedResource& refused = fetcher.get(url("/part/" + std::to_string(i)));
    EXPECT_EQ(refused.error(), "cannot fetch " + url("/part/" + std::to_string(i)) +
                                   ": over the article's 1 MiB of resources");
    EXPECT_EQ(refused.size, 0u);
  }
  EXPECT_EQ(body(fetcher, fetcher.get(url("/part/1"))), part);
  EXPECT_EQ(fetcher.get(url("/small.png")).error(), "");
}

TEST_F(ResourceFetcherTest, AUrlQueuedAgainIsFetchedOnce) {
  server_.http().Get("/logo.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("logo", "image/png");
  });
  server_.start();

  ResourceFetcher fetcher(makeHeaders(), quickLimits());
  fetcher.want(url("/logo.png"));
  fetcher.want(url("/logo.png"));
  const FetchedResource& first = fetcher.get(url("/logo.png"));
  const FetchedResource& again = fetcher.get(url("/logo.png"));
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(body(fetcher, first), "logo");
  EXPECT_EQ(body(fetcher, again), "logo");
  EXPECT_EQ(seen("/logo.png"), 1u);
}

// The server holds every request until `parallel` of them are in its
// handlers at once: a fetcher that fetches one after another never gets
// there, and one that exceeds the bound shows more.
TEST_F(ResourceFetcherTest, TransfersOverlapUpToTheBoundAndNoMore) {
  int in_flight = 0;
  int most = 0;
  bool filled = false;
  server_.http().Get(R"(/img/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex_);
    most = std::max(most, ++in_flight);
    if (in_flight == 3) filled = true;
    changed_.notify_all();
    holdUntil(lock, [&] { return filled; });
    --in_flight;
    res.set_content("image " + req.matches[1].str(), "image/png");
  });
  server_.start();

  ResourceLimits limits = quickLimits();
  limits.silence = 30s;  // held requests are no silence to judge here
  ResourceFetcher fetcher(makeHeaders(), limits);
  for (int i = 0; i < 12; ++i) fetcher.want(url("/img/" + std::to_string(i)));
  for (int i = 0; i < 12; ++i) {
    const FetchedResource& resource = fetcher.get(url("/img/" + std::to_string(i)));
    EXPECT_EQ(resource.error(), "");
    EXPECT_EQ(body(fetcher, resource), "image " + std::to_string(i));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_TRUE(filled);
  EXPECT_EQ(most, 3);
}

// The first resource is answered only after the last one, so they arrive in
// the opposite order to the one they are asked for in.
TEST_F(ResourceFetcherTest, ResultsFollowTheirUrlsWhateverOrderTheyArriveIn) {
  bool last_answered = false;
  server_.http().Get("/first", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex_);
    holdUntil(lock, [&] { return last_answered; });
    res.set_content(last_answered ? "first, after the last" : "first, too early", "image/png");
  });
  server_.http().Get("/middle", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("middle", "image/gif");
  });
  server_.http().Get("/last", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("last", "image/jpeg");
    std::lock_guard<std::mutex> lock(mutex_);
    last_answered = true;
    changed_.notify_all();
  });
  server_.start();

  ResourceLimits limits = quickLimits();
  limits.silence = 30s;
  ResourceFetcher fetcher(makeHeaders(), limits);
  for (const char* path : {"/first", "/middle", "/last"}) fetcher.want(url(path));
  const FetchedResource& first = fetcher.get(url("/first"));
  const FetchedResource& middle = fetcher.get(url("/middle"));
  const FetchedResource& last = fetcher.get(url("/last"));
  EXPECT_EQ(body(fetcher, first), "first, after the last");
  EXPECT_EQ(first.media_type, "image/png");
  EXPECT_EQ(body(fetcher, middle), "middle");
  EXPECT_EQ(middle.media_type, "image/gif");
  EXPECT_EQ(body(fetcher, last), "last");
  EXPECT_EQ(last.media_type, "image/jpeg");
}

TEST_F(ResourceFetcherTest, AnUnusableUrlOrADeadServerFailsWithoutThrowing) {
  server_.start();
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/a.png";
  ResourceFetcher fetcher(makeHeaders(), quickLimits());
  EXPECT_EQ(fetcher.get("ftp://example.com/a.png").error(),
            "cannot fetch ftp://example.com/a.png: unsupported scheme \"ftp\"");
  const FetchedResource& dead = fetcher.get(refused);
  EXPECT_EQ(dead.error().rfind("cannot fetch " + refused + ": ", 0), 0u) << dead.error();
  EXPECT_EQ(dead.size, 0u);
}

#ifndef _WIN32
// Temporary files, which have no name, show as "(deleted)" in /proc.
size_t openTemporaryFiles() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.find("(deleted)") != std::string::npos) ++count;
  }
  return count;
}

TEST_F(ResourceFetcherTest, OpenFilesStayFixedWhateverTheNumberOfResources) {
  server_.http().Get(R"(/img/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(10'000, 'a') + req.matches[1].str(), "image/png");
  });
  server_.start();

  size_t before = openTemporaryFiles();
  ResourceFetcher fetcher(makeHeaders(), quickLimits());
  for (int i = 0; i < 40; ++i) fetcher.want(url("/img/" + std::to_string(i)));
  for (int i = 0; i < 40; ++i) {
    const FetchedResource& resource = fetcher.get(url("/img/" + std::to_string(i)));
    EXPECT_EQ(body(fetcher, resource), std::string(10'000, 'a') + std::to_string(i));
  }
  // One file per transfer at once, and the store.
  EXPECT_GT(openTemporaryFiles(), before);
  EXPECT_LE(openTemporaryFiles(), before + 3 + 1);
}
#endif

}  // namespace
}  // namespace wxsave
