#pragma once

#include <filesystem>
#include <vector>

#include "bench/stats.h"

// A visit over real AX.25 at 1200 bps (direwolf on both ends, the air
// tests' relay between them): the air time it took and the transmissions,
// against the least air time and the fewest transmissions that carry the
// same bytes at the same settings.

namespace bench {

// The rows of `runs` visits (medians); none, with a line on standard error,
// when direwolf is not installed. Throws Failure when a visit goes wrong.
std::vector<Row> air_rows(const std::filesystem::path& bin, const std::filesystem::path& work,
                          int runs);

}  // namespace bench
