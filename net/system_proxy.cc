#include "net/system_proxy.h"

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "net/curl_url.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

// Entries separated by ';', ',' or white space.
std::vector<std::string> entries(std::string_view list) {
  std::vector<std::string> out;
  std::string current;
  for (char c : list) {
    if (c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// '*' matches any run of characters; everything else itself, in any case.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  std::string port;    // as written, or empty
};

// The part of `parsed` that `what` names; empty when it has none.
std::string partOf(CURLU* parsed, CURLUPart what) { return urlPart(parsed, what).value_or(""); }

// Empty parts for a URL that libcurl can't read: such a URL goes direct,
// and its fetch fails with libcurl's reason.
UrlParts partsOf(std::string_view url) {
  UrlParts parts;
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return parts;
  parts.scheme = asciiLower(partOf(parsed.get(), CURLUPART_SCHEME));
  std::string host = asciiLower(partOf(parsed.get(), CURLUPART_HOST));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  parts.host = host;
  parts.port = partOf(parsed.get(), CURLUPART_PORT);
  return parts;
}

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool bypassed(std::string_view bypass, const UrlParts& url) {
  bool loopback_bypassed = true;
  bool matched = false;
  for (const std::string& raw : entries(bypass)) {
    std::string entry = asciiLower(raw);
    if (entry == "<-loopback>") {
      loopback_bypassed = false;
      continue;
    }
    if (entry == "<local>") {
      matched = matched || url.host.find('.') == std::string::npos;
      continue;
    }
    if (size_t scheme = entry.find("://"); scheme != std::string::npos) {
      if (entry.substr(0, scheme) != url.scheme) continue;
      entry = entry.substr(scheme + 3);
    }
    matched = matched || wildcardMatch(entry, url.host) ||
              (!url.port.empty() && wildcardMatch(entry, url.host + ":" + url.port));
  }
  return matched || (loopback_bypassed && isLoopback(url.host));
}

std::string asProxyUrl(std::string_view proxy, std::string_view default_scheme) {
  if (proxy.find("://") != std::string_view::npos) return std::string(proxy);
  return std::string(default_scheme) + "://" + std::string(proxy);
}

}  // namespace

std::string systemProxyFor(const SystemProxySetting& setting, std::string_view url) {
  UrlParts parts = partsOf(url);
  if (parts.host.empty() || bypassed(setting.bypass, parts)) return "";
  std::string single, socks, for_scheme;
  bool per_scheme = false;
  for (const std::string& entry : entries(setting.proxy)) {
    size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (single.empty()) single = entry;
      continue;
    }
    per_scheme = true;
    std::string scheme = asciiLower(entry.substr(0, equals));
    std::string proxy = entry.substr(equals + 1);
    if (proxy.empty()) continue;
    if (scheme == parts.scheme && for_scheme.empty()) for_scheme = proxy;
    if (scheme == "socks" && socks.empty()) socks = proxy;
  }
  if (!for_scheme.empty()) return asProxyUrl(for_scheme, "http");
  if (!per_scheme && !single.empty()) return asProxyUrl(single, "http");
  if (!socks.empty()) return asProxyUrl(socks, "socks4");
  return "";
}

}  // namespace wxsave
