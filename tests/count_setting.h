#pragma once

#include <algorithm>
#include <cstdlib>

namespace e2e {

// A count of runs or rounds that the environment variable `name` may lower,
// as the sanitizer build of CI does, where every program runs several times
// slower; never below 2.
inline int count_setting(const char* name, int normal) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return normal;
  return std::max(2, std::atoi(text));
}

}  // namespace e2e
