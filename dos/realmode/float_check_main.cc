// The whole check: every float, and as many random texts as asked, on all
// cores. Prints what differs; exit status 1 when anything does.
//
//   dos_float_check [texts (default 4000000)] [float stride (default 1)]

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dos/realmode/float_check.h"

int main(int argc, char** argv) {
  const std::uint64_t texts = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4'000'000;
  const std::uint64_t stride = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> faults{0};
  std::mutex print;
  const auto report = [&](const std::string& fault) {
    if (fault.empty()) return;
    if (faults++ < 20) {
      const std::lock_guard lock(print);
      std::printf("%s\n", fault.c_str());
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (std::uint64_t bits = w * stride; bits < 0x100000000ull; bits += workers * stride) {
        report(realmode::check_float(static_cast<std::uint32_t>(bits)));
      }
      std::string digits;
      std::int64_t power = 0;
      for (std::uint64_t seed = w; seed < texts; seed += workers) {
        realmode::random_text(seed, digits, power);
        report(realmode::check_text(digits, power));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::printf("%llu differences\n", static_cast<unsigned long long>(faults.load()));
  return faults == 0 ? 0 : 1;
}
