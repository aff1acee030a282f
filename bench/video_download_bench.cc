// Streams a large video from a loopback server through the video stage and
// reports throughput and the peak resident memory of the whole process.
//
//   build/video_download_bench [MiB ...]    (default: 64 1024)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "media/video.h"
#include "net/fetch.h"
#include "testing/loopback_server.h"

namespace {

// ru_maxrss is the highest resident size the process has reached so far, so it never falls: each
// row reports the peak over every size run up to then, not over that size alone.
long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wxsave;
  std::vector<uint64_t> sizes_mib;
  for (int i = 1; i < argc; ++i) sizes_mib.push_back(std::stoull(argv[i]));
  if (sizes_mib.empty()) sizes_mib = {64, 1024};

  std::filesystem::path dir = std::filesystem::temp_directory_path() / "wxsave-bench";
  std::filesystem::create_directories(dir);
  // The video stage writes its file into the working directory, which is why the file is later
  // found and removed by a bare name.
  std::filesystem::current_path(dir);

  const std::string vid = "wxv_1234567890123456789";
  const std::string chunk(1 << 20, 'v');
  // Captured by reference in the /video handler, so each size set in the loop is what the next
  // request serves.
  uint64_t size = 0;
  testing::LoopbackServer server;
  // The player answer points the stage at /video on this same server.
  server.http().Get("/mp/videoplayer", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"url_info":[{"url":")" + server.origin() + R"(/video"}],"title":"bench"})",
                    "application/json");
  });
  server.http().Get("/video", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "video/mp4", [&](size_t offset, size_t length, httplib::DataSink& sink) {
      // Each call sends at most the chunk, what was asked, and what remains: with 64 MiB and
      // offset at 63.5 MiB, half a MiB.
      sink.write(chunk.data(), std::min<size_t>(length, std::min<uint64_t>(chunk.size(), size - offset)));
      return true;
    });
  });
  server.start();
  Platform platform = platformAt(server.host(), server.host(), "http");

  std::printf("%10s %12s %14s %16s\n", "video MiB", "seconds", "MiB/s", "peak RSS MiB");
  for (uint64_t mib : sizes_mib) {
    size = mib << 20;
    std::ostringstream out;
    auto start = std::chrono::steady_clock::now();
    video(vid, makeHeaders(), "2021-03-06", platform, out);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The name joins the given date and the served title "bench".
    uint64_t written = std::filesystem::file_size("2021-03-06___bench.mp4");
    if (written != size) {
      std::fprintf(stderr, "wrote %llu bytes, expected %llu\n", static_cast<unsigned long long>(written),
                   static_cast<unsigned long long>(size));
      return 1;
    }
    std::filesystem::remove("2021-03-06___bench.mp4");
    std::printf("%10llu %12.2f %14.1f %16.1f\n", static_cast<unsigned long long>(mib), seconds,
                static_cast<double>(mib) / seconds, peakResidentKiB() / 1024.0);
  }
  // Leaves the directory before removing it.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
  return 0;
}
