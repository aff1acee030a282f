// The cost of an album's book beyond its fetches: 100 articles of about
// 30 KB of text each, with five images of 100 KB (one of them the account's
// logo, the same in every article), put in a book and written, the images
// coming from a server on loopback. Reports the time of one book, and the
// process's peak memory against what it held before the first book: the
// images wait in a temporary file, so the peak grows by the largest image
// and chapter, not by the 40 MB of images.
//
//   build/book_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "book/book.h"
#include "net/headers.h"
#include "offline/resource_fetcher.h"
#include "sys/os.h"
#include "testing/loopback_server.h"

namespace {

using namespace wxsave;

constexpr int kArticles = 100;
constexpr int kImagesPerArticle = 5;
constexpr size_t kImageSize = 100 << 10;

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string articlePage(int n, const std::string& origin) {
  std::string body;
  for (int i = 0; body.size() < 30000; ++i) {
    body += "<p><span style=\"font-weight: bold\">第" + std::to_string(i) +
            "段：</span>一些正文的文字，<em>强调</em>和更多的内容 &amp; 符号。</p>";
    if (i % 8 == 0) body += "<ul><li>一</li><li>二</li></ul><table><tr><td>甲</td><td>乙</td></tr></table>";
  }
  for (int k = 0; k < kImagesPerArticle; ++k) {
    std::string name = k == 0 ? "logo" : std::to_string(n) + "-" + std::to_string(k);
    body.append("<p><img data-src=\"")
        .append(origin)
        .append("/image/")
        .append(name)
        .append("\" alt=\"图\"></p>");
  }
  return "<html><head><script>var nickname = \"测试号\";</script></head><body><div id=\"js_content\">" +
         body + "</div></body></html>";
}

void BM_AlbumBook(benchmark::State& state) {  // NOLINT(readability-identifier-naming): Google Benchmark's
  testing::LoopbackServer server;
  // Each image made when asked for: the server holds none of them.
  server.http().Get(R"(/image/(.*))", [](const httplib::Request& request, httplib::Response& response) {
    // Bytes that deflate no better than a real image's.
    std::string bytes = "\x89PNG\r\n\x1A\n";
    uint64_t state = std::hash<std::string>()(request.matches[1]);
    while (bytes.size() < kImageSize) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      bytes += static_cast<char>(state >> 56);
    }
    response.set_content(bytes, "image/png");
  });
  server.start();
  std::vector<std::string> pages;
  pages.reserve(kArticles);
  for (int n = 0; n < kArticles; ++n) pages.push_back(articlePage(n, server.origin()));
  Headers headers = makeHeaders();
  auto dir = std::filesystem::temp_directory_path() / "wxsave-book-bench";
  std::filesystem::create_directories(dir);
  std::string file = (dir / "album.epub").string();
  double before = peakMiB();
  for (auto _ : state) {
    std::filesystem::remove(file);
    Book book(file);
    book.setAlbum("课程", "album bench");
    for (int n = 0; n < kArticles; ++n) {
      ResourceFetcher fetcher(headers);
      book.add({"key" + std::to_string(n), server.origin() + "/s?" + std::to_string(n),
                "第" + std::to_string(n) + "课", "2021-03-06", pages[static_cast<size_t>(n)]},
               fetcher);
    }
    book.write();
  }
  state.counters["book_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
  state.counters["peak_MiB_before"] = before;
  state.counters["peak_MiB"] = peakMiB();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AlbumBook)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  keepLargeBuffersForReuse();  // as the program does
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
