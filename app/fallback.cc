#include "app/fallback.h"

#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "sys/output_file.h"

namespace wxsave {
namespace {

constexpr int kFirst = 1;
constexpr int kLast = 10;

std::string nameOf(int k) { return std::to_string(k) + ".html"; }

bool taken(int k, const std::set<int>& lost) {
  std::error_code error;
  // symlink_status, so that even a dangling link counts as taken.
  return lost.count(k) != 0 || std::filesystem::exists(std::filesystem::symlink_status(nameOf(k), error));
}

int drawNumber(const std::set<int>& lost) {
  static std::mt19937 random{std::random_device{}()};
  std::vector<int> free;
  for (int k = kFirst; k <= kLast; ++k)
    if (!taken(k, lost)) free.push_back(k);
  if (!free.empty()) return free[std::uniform_int_distribution<size_t>(0, free.size() - 1)(random)];
  int k = kLast + 1;
  while (taken(k, lost)) ++k;
  return k;
}

}  // namespace

std::string writeFallback(std::string_view content) {
  // Numbers lost to a file that appeared after the draw.
  std::set<int> lost;
  int k = drawNumber(lost);
  PendingFile file(nameOf(k), FileMode::text);
  file.write(content);
  while (!file.commitIfAbsent(nameOf(k))) {
    lost.insert(k);
    k = drawNumber(lost);
  }
  return nameOf(k);
}

}  // namespace wxsave
