// Opening FILE.albums (archive/album_memory.h): 10,000 and 100,000 distinct
// albums, one line each as a run writes them, each remembered with the keys
// of 20 articles; then the same count of lines for 100 albums listed over
// and over. Each opening reads every line and keeps one entry per album:
// its time grows with the lines, not with their square. Then index.html
// of a record of 1,000 articles with one album written by hand that names
// a saved article's key 1,000,000 times, or 1,000,000 keys of none: each
// key is looked up in the record once.
//
//   build/album_memory_bench
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "archive/album_memory.h"
#include "archive/archive.h"
#include "archive/record_line.h"
#include "testing/work_dir.h"

namespace {

using namespace wxsave;

std::string albumLine(int n, int articles) {
  std::string line = R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=MzA3MDM3NjE5NQ%3D%3D)"
                     R"(&action=getalbum&album_id=)" +
                     std::to_string(3000000000LL + n) + R"(#wechat_redirect","articles":[)";
  for (int i = 0; i < articles; ++i) {
    if (i > 0) line += ',';
    line += "\"__biz=MzA3MDM3NjE5NQ==&mid=" + std::to_string(2650000000LL + n * 100LL + i) + "&idx=1\"";
  }
  return line + R"(],"listed":"2026-08-02T09:30:00Z","title":"第 )" + std::to_string(n) + " 辑\"}\n";
}

// `lines` lines naming `albums` albums in turn.
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark's
void BM_OpenAlbumMemory(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const int albums = static_cast<int>(state.range(1));
  testing::WorkDir dir;
  {
    std::ofstream out("saved.jsonl.albums", std::ios::binary);
    for (int i = 0; i < lines; ++i) out << albumLine(i % albums, 20);
  }
  for (auto _ : state) {
    std::ostringstream warnings;
    AlbumMemory memory("saved.jsonl.albums", warnings);
    benchmark::DoNotOptimize(memory.albums().size());
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_OpenAlbumMemory)
    ->Args({10000, 10000})
    ->Args({100000, 100000})
    ->Args({100000, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// An album of `keys` keys, the same saved one or each of none.
// NOLINTNEXTLINE(readability-identifier-naming): Google Benchmark's
void BM_IndexOfAnAlbumOfManyKeys(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const bool same = state.range(1) != 0;
  testing::WorkDir dir;
  {
    std::ofstream out("saved.jsonl", std::ios::binary);
    for (int i = 0; i < 1000; ++i) {
      std::string key = "__biz=B&mid=" + std::to_string(i) + "&idx=1";
      out << recordLine(ArticleRecord{key,
                                      "https://mp.weixin.qq.com/s?" + key,
                                      "2021-03-01",
                                      "第 " + std::to_string(i) + " 篇",
                                      std::to_string(i) + ".html",
                                      {},
                                      std::nullopt,
                                      "2026-08-02T09:30:00Z"});
    }
    std::ofstream albums("saved.jsonl.albums", std::ios::binary);
    albums << R"({"album":"https://mp.weixin.qq.com/mp/appmsgalbum?__biz=B&album_id=1","articles":[)";
    for (int i = 0; i < keys; ++i)
      albums << (i > 0 ? "," : "") << "\"__biz=B&mid=" << (same ? std::string("1") : "x" + std::to_string(i))
             << "&idx=1\"";
    albums << "]}\n";
  }
  std::ostringstream warnings;
  Archive archive("saved.jsonl", warnings);
  AlbumMemory memory("saved.jsonl.albums", warnings);
  for (auto _ : state) archive.writeIndex(&memory);
  state.counters["keys"] = keys;
}
BENCHMARK(BM_IndexOfAnAlbumOfManyKeys)
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
