// The floor for start-up: a program linked with the same libraries as
// wxsave that prints the prompt and exits.
#include <curl/curl.h>
#include <re2/re2.h>

#include <cstdio>

int main() {
  // Touch each library so that the linker keeps it.
  curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  RE2 pattern("x");
  std::fputs("Quenvar提示你，请输入文章链接：", stdout);
  return curl != nullptr && pattern.ok() ? 1 : 2;
}
