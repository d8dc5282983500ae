#include "gate/own_mail.h"

#include "list/host_directory.h"
#include "list/menu_file.h"
#include "store/record.h"

namespace gate {

namespace {

// Where the mark goes among the five blanks after the number text.
constexpr std::size_t kMarkAfterNumber = 2;

template <typename Wanted>
std::vector<std::string> lines(const BoxView& view, Wanted wanted) {
  std::vector<std::string> out;
  for (auto at = view.entries.rbegin(); at != view.entries.rend(); ++at) {
    if (view.files.contains(at->number) && wanted(*at)) out.push_back(menu_line(*at));
  }
  return out;
}

}  // namespace

std::string menu_line(const store::Entry& entry) {
  std::string text = entry.record.substr(0, list::kRecordTextLength);
  list::clean_record_text(text.data(), text.size());
  const bool hidden = store::is_private(text);
  if (hidden) text[0] = 'B';
  std::string line = list::summary_line(text, static_cast<float>(entry.number));
  if (hidden) {
    const std::size_t number_end = line.find(' ', 1);
    line[number_end + kMarkAfterNumber] = 'P';
  }
  return line;
}

std::vector<std::string> own_lines(const BoxView& view, const std::string& call) {
  return lines(view, [&](const store::Entry& entry) { return is_own(entry.record, call); });
}

std::vector<std::string> new_lines(const BoxView& view, const std::string& call,
                                   unsigned long seen) {
  return lines(view, [&](const store::Entry& entry) {
    if (entry.number <= seen) return false;
    // Only the caller's own private mail is news to the caller: a sysop's
    // right to read is no reason to be told of everyone's.
    return !store::is_private(entry.record) || is_own(entry.record, call);
  });
}

}  // namespace gate
