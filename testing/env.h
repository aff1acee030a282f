// Environment variables set by tests, on every system.
#ifndef WXSAVE_TESTING_ENV_H_
#define WXSAVE_TESTING_ENV_H_

#include <cstdlib>
#include <ctime>
#include <string>

namespace wxsave::testing {

// China's time (UTC+8, no summer time) as this system's C library reads TZ.
#ifdef _WIN32
inline constexpr const char* kChinaTimeZone = "CST-8";
inline constexpr const char* kUtc = "UTC0";
#else
inline constexpr const char* kChinaTimeZone = "Asia/Shanghai";
inline constexpr const char* kUtc = "UTC";
#endif

inline void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

// Makes the C library read TZ again.
inline void readTimeZone() {
#ifdef _WIN32
  _tzset();
#else
  tzset();
#endif
}

}  // namespace wxsave::testing

#endif  // WXSAVE_TESTING_ENV_H_
