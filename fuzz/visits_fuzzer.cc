// The gate's file of remembered visits over any text: whatever a damaged or
// foreign file holds, what is read back is at most kMostCallers base calls,
// each once, and writing it and reading that again gives the same.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_check.h"
#include "gate/private_mail.h"
#include "gate/visit_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kBox = "/srv/pkt/C/BOX";
  const std::string_view text = fuzz::text_of(data, size);
  for (const std::string_view box : {kBox, std::string_view("/other")}) {
    const gate::Visits visits = gate::parse_visits(text, box);
    fuzz::require(visits.callers.size() <= gate::kMostCallers, "no more than kMostCallers");
    std::set<std::string> calls;
    for (const gate::Visits::Caller& caller : visits.callers) {
      fuzz::require(gate::base_call(caller.call) == caller.call, "only base calls");
      fuzz::require(calls.insert(caller.call).second, "each call once");
    }
    const std::string written = gate::format_visits(visits, box);
    fuzz::require(gate::parse_visits(written, box).callers == visits.callers,
                  "what is written reads back the same");
  }
  return 0;
}
