#include "store/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <istream>
#include <ostream>
#include <set>

#include "dos/posix/drive_lock.h"
#include "store/box.h"
#include "store/change.h"
#include "store/check.h"
#include "store/cp437.h"
#include "store/directory.h"
#include "store/failure.h"
#include "store/files.h"
#include "store/import_form.h"
#include "store/message_file.h"
#include "store/record.h"
#include "store/stamp.h"

namespace store {

namespace {

constexpr auto kLockWait = std::chrono::seconds(20);
// The list builder reads four digits of a message file's name.
constexpr unsigned long kHighestServed = 9999;

struct OpenBox {
  BoxPaths paths;
  dos::DriveLock lock;
};

// The box's own folder, as a run started in the box locks it: whichever
// folder above it a session has as its drive, that run's lock (or its share
// of the guarded folders above its own) meets this one.
void lock_box(dos::DriveLock& lock, const std::string& root) {
  if (!lock.lock({root}, std::chrono::steady_clock::now() + kLockWait)) {
    throw Failure{"the box is busy: another program has held " + lock.busy_folder() + " for 20 s"};
  }
}

OpenBox open_box(const std::string& folder) {
  OpenBox box{{canonical_folder(folder)}, {}};
  try {
    lock_box(box.lock, box.paths.root);
  } catch (const dos::SessionError& e) {
    throw Failure{e.message};
  }
  return box;
}

bool half_done(const BoxPaths& paths) { return exists(paths.in_box(kJournalName)); }

void settle_earlier_change(const BoxPaths& paths, std::ostream& err) {
  try {
    switch (settle(paths)) {
      case Settled::finished:
        err << "mbxstore: finished a change that an earlier run left half done\n";
        break;
      case Settled::undone:
        err << "mbxstore: undid a change that an earlier run left before it had changed "
               "anything\n";
        break;
      case Settled::nothing:
        break;
    }
  } catch (const Failure& e) {
    throw Failure{"cannot finish the change an earlier run left half done: " + e.message};
  }
}

struct State {
  MailStore mail;
  std::string file;  // pkthost.dms as it is
  Directory directory;
};

State read_state(const BoxPaths& paths) {
  State state;
  state.mail = read_mail_store(paths);
  state.file = read_plain_file_if_any(paths.directory()).value_or("");
  if (state.file.size() % kRecordSize != 0) {
    throw Failure{"pkthost.dms: its length " + std::to_string(state.file.size()) +
                  " is no multiple of 128, so mbxstore does not know what it holds"};
  }
  state.directory = read_directory(state.file, base_number(state.mail), [&](unsigned long n) {
    return state.mail.messages.contains(n);
  });
  return state;
}

// A changing command: the lock, then the earlier change settled, then the box.
struct Changing {
  explicit Changing(const std::string& folder, std::ostream& err) : box(open_box(folder)) {
    require_plain_files(box.paths);
    settle_earlier_change(box.paths, err);
    state = read_state(box.paths);
  }
  OpenBox box;
  State state;
};

std::optional<unsigned long> lowest(const std::set<unsigned long>& numbers) {
  if (numbers.empty()) return std::nullopt;
  return *numbers.begin();
}

// Whether the change gives the mail store another first file, from which the
// list builder numbers the records.
bool base_changes(const MailStore& mail, const Change& change) {
  if (mail.messages.empty()) return false;
  std::set<unsigned long> before;
  std::set<std::string> going(change.removals.begin(), change.removals.end());
  for (const auto& [from, to] : change.moves) going.insert(from);
  std::set<unsigned long> after;
  for (const auto& [number, name] : mail.messages) {
    before.insert(number);
    if (!going.contains(name)) after.insert(number);
  }
  for (const auto& [from, to] : change.moves) after.insert(*message_number(to));
  for (const auto& [name, text] : change.puts) after.insert(*message_number(name));
  return lowest(before) != lowest(after);
}

void change_box(Changing& changing, Change change) {
  const BoxPaths& paths = changing.box.paths;
  change.hide = change.hide || base_changes(changing.state.mail, change);
  if (!change.puts.empty() && !changing.state.mail.present) make_folder(paths.mail());
  try {
    carry_out(paths, change);
  } catch (const Failure& e) {
    if (!half_done(paths)) throw;
    throw Failure{e.message + "; the change is half done, and the next changing command " +
                  "finishes it"};
  }
}

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string shown(std::string_view cp437) {
  std::string text(cp437);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return utf8_from_cp437(text);
}

// "1200 (PA3ABC to ALL: Vergadering vrijdag)"
std::string described(const Entry& entry) {
  return std::to_string(entry.number) + " (" + trimmed(shown(field(entry.record, kFrom))) + " to " +
         trimmed(shown(field(entry.record, kTo))) + ": " +
         trimmed(shown(field(entry.record, kSubject))) + ")";
}

// The entries that go: files removed, directory rewritten.
void remove_entries(Changing& changing, const std::vector<Entry>& gone) {
  Change change;
  for (const Entry& entry : gone) {
    const auto file = changing.state.mail.messages.find(entry.number);
    if (file != changing.state.mail.messages.end()) change.removals.push_back(file->second);
  }
  change.directory = directory_file(changing.state.directory);
  change_box(changing, std::move(change));
}

// Takes out of the directory every entry that `goes` picks.
template <typename Goes>
std::vector<Entry> take_out(Directory& directory, Goes goes) {
  std::vector<Entry> gone;
  std::vector<Entry> kept;
  for (Entry& entry : directory.entries) (goes(entry) ? gone : kept).push_back(std::move(entry));
  directory.entries = std::move(kept);
  return gone;
}

int add_messages(const Invocation& invocation, const std::vector<Message>& messages,
                 const Stamp& stamp, const Streams& streams) {
  Changing changing(invocation.box, streams.err);
  State& state = changing.state;
  const unsigned long highest_file =
      state.mail.messages.empty() ? 0 : state.mail.messages.rbegin()->first;
  const unsigned long first = std::max(highest_number(state.directory), highest_file) + 1;
  const unsigned long last = first + messages.size() - 1;
  if (last > kHighestServed) {
    throw Failure{"message number " + std::to_string(std::max(first, kHighestServed + 1)) +
                  " would be above 9999, which the list cannot show: run 'mbxstore --box " +
                  invocation.box + " renumber' first"};
  }
  Change change;
  std::vector<unsigned long> added;
  for (const Message& message : messages) {
    const unsigned long number = first + added.size();
    change.puts.emplace_back(message_name(number), message_file_text(message, stamp));
    state.directory.entries.push_back({number, make_record(summary_of(message, stamp), number)});
    added.push_back(number);
  }
  const std::vector<Entry> expired = expire_oldest(state.directory);
  for (const Entry& entry : expired) {
    if (entry.number >= first) {
      // One of these very messages, when more come at once than the box holds.
      std::erase(added, entry.number);
      std::erase_if(change.puts,
                    [&](const auto& put) { return put.first == message_name(entry.number); });
    } else if (const auto file = state.mail.messages.find(entry.number);
               file != state.mail.messages.end()) {
      change.removals.push_back(file->second);
    }
  }
  change.directory = directory_file(state.directory);
  change_box(changing, std::move(change));
  for (const Entry& entry : expired)
    streams.err << "mbxstore: expired " << described(entry) << "\n";
  for (const unsigned long n : added) streams.out << n << "\n";
  return 0;
}

std::string read_body(std::istream& in) {
  std::string body;
  char buffer[64 * 1024];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    body.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (body.size() > kLargestBody) throw Failure{"the body is larger than 1 MiB"};
  }
  return body;
}

Stamp stamp_of(const Invocation& invocation) {
  const Stamp now = local_now();
  return invocation.date ? with_date(now, *invocation.date).value_or(now) : now;
}

int add(const Invocation& invocation, const Streams& streams) {
  Message message{invocation.is_private, invocation.to, invocation.from, invocation.subject,
                  read_body(streams.in)};
  if (!invocation.cp437) message = from_utf8(message);
  const Stamp stamp = stamp_of(invocation);
  message_file_text(message, stamp);  // refuses what it cannot write before the box is locked
  return add_messages(invocation, {message}, stamp, streams);
}

int import(const Invocation& invocation, const Streams& streams) {
  const Stamp stamp = stamp_of(invocation);
  std::vector<Message> messages;
  bool unreadable = false;
  for (const std::string& name : invocation.files) {
    const ImportFile file = parse_import(read_file(name));
    std::vector<UnreadableMessage> faults = file.unreadable;
    for (const ImportedMessage& imported : file.messages) {
      if (imported.message.body.size() > kLargestBody) {
        faults.push_back({imported.line, "the body is larger than 1 MiB"});
        continue;
      }
      const Message message = invocation.cp437 ? imported.message : from_utf8(imported.message);
      try {
        message_file_text(message, stamp);
      } catch (const Failure& e) {
        faults.push_back({imported.line, e.message});
        continue;
      }
      messages.push_back(message);
    }
    std::sort(faults.begin(), faults.end(),
              [](const auto& a, const auto& b) { return a.line < b.line; });
    for (const UnreadableMessage& fault : faults) {
      streams.err << "mbxstore: " << name << ":" << fault.line << ": " << fault.reason
                  << "; skipped\n";
    }
    unreadable = unreadable || !faults.empty();
  }
  if (!messages.empty()) add_messages(invocation, messages, stamp, streams);
  return unreadable ? 1 : 0;
}

int list(const Invocation& invocation, const Streams& streams) {
  const OpenBox box = open_box(invocation.box);
  require_plain_files(box.paths);
  const MailStore mail = read_mail_store(box.paths);
  const std::string file = read_plain_file_if_any(box.paths.directory()).value_or("");
  const std::vector<NumberedRecord> records = numbered_records(file, base_number(mail));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const NumberedRecord& record = records[i];
    const bool trailer = i + 2 >= records.size() && records.size() >= 2;
    const bool file_there = mail.messages.contains(record.number);
    const char* state = trailer                          ? "trailer"
                        : file_there                     ? "file"
                        : is_blank_private(record.bytes) ? "bridge"
                                                         : "no file";
    char number[24];
    std::snprintf(number, sizeof number, "%5lu", record.number);
    const std::string kind = shown(std::string_view(record.bytes).substr(0, 1));
    streams.out << number << " " << kind << " " << shown(field(record.bytes, kFrom)) << " "
                << shown(field(record.bytes, kTo)) << " " << shown(field(record.bytes, kDate))
                << " " << shown(field(record.bytes, kSubject)) << " " << state << "\n";
  }
  if (half_done(box.paths)) {
    streams.err << "mbxstore: a change is half done; the next changing command finishes it\n";
  }
  return 0;
}

int remove(const Invocation& invocation, const Streams& streams) {
  Changing changing(invocation.box, streams.err);
  const std::set<unsigned long> wanted(invocation.numbers.begin(), invocation.numbers.end());
  for (const unsigned long number : wanted) {
    const auto& entries = changing.state.directory.entries;
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const Entry& e) { return e.number == number; })) {
      throw Failure{"no message " + std::to_string(number) + " in pkthost.dms"};
    }
  }
  const std::vector<Entry> gone =
      take_out(changing.state.directory, [&](const Entry& e) { return wanted.contains(e.number); });
  remove_entries(changing, gone);
  return 0;
}

int expire(const Invocation& invocation, const Streams& streams) {
  Changing changing(invocation.box, streams.err);
  Directory& directory = changing.state.directory;
  std::vector<Entry> gone;
  if (invocation.keep) {
    const std::size_t count = directory.entries.size();
    const std::size_t going = count > *invocation.keep ? count - *invocation.keep : 0;
    std::size_t seen = 0;
    gone = take_out(directory, [&](const Entry&) { return seen++ < going; });
  } else {
    const long today = day_number(local_now());
    gone = take_out(directory, [&](const Entry& e) {
      const std::optional<long> day = day_number(field(e.record, kDate));
      return day && today - *day > *invocation.older_than;
    });
  }
  if (gone.empty()) return 0;
  remove_entries(changing, gone);
  for (const Entry& entry : gone) streams.err << "mbxstore: expired " << described(entry) << "\n";
  return 0;
}

int renumber(const Invocation& invocation, const Streams& streams) {
  Changing changing(invocation.box, streams.err);
  const MailStore& mail = changing.state.mail;
  std::vector<Entry>& entries = changing.state.directory.entries;
  Change change;
  std::set<unsigned long> moved_away;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && entries[i].number == entries[i - 1].number) {
      throw Failure{"records " + std::to_string(i) + " and " + std::to_string(i + 1) +
                    " of pkthost.dms have one number (see mbxstore check)"};
    }
    const unsigned long old = entries[i].number;
    const unsigned long now = i + 1;
    entries[i].number = now;
    const auto file = mail.messages.find(old);
    if (old == now || file == mail.messages.end()) continue;
    // Numbers only go down, so a name is free unless a file with no record
    // has it, or a message that has moved on already had it.
    const auto there = mail.messages.find(now);
    if (there != mail.messages.end() && !moved_away.contains(now)) {
      throw Failure{"mail/" + there->second + " has no record and stands where message " +
                    std::to_string(old) + " is to go"};
    }
    change.moves.emplace_back(file->second, message_name(now));
    moved_away.insert(old);
  }
  change.directory = directory_file(changing.state.directory);
  if (change.moves.empty() && change.directory == changing.state.file) return 0;
  change_box(changing, std::move(change));
  return 0;
}

int check(const Invocation& invocation, const Streams& streams) {
  const OpenBox box = open_box(invocation.box);
  const std::vector<std::string> findings = check_box(box.paths, invocation.drive_c);
  for (const std::string& finding : findings) streams.out << finding << "\n";
  return findings.empty() ? 0 : 1;
}

}  // namespace

int run_command(const Invocation& invocation, const Streams& streams) {
  switch (invocation.command) {
    case Command::help:
      streams.out << help_text();
      return 0;
    case Command::version:
      streams.out << version_text();
      return 0;
    case Command::add:
      return add(invocation, streams);
    case Command::import:
      return import(invocation, streams);
    case Command::list:
      return list(invocation, streams);
    case Command::remove:
      return remove(invocation, streams);
    case Command::expire:
      return expire(invocation, streams);
    case Command::check:
      return check(invocation, streams);
    case Command::renumber:
      return renumber(invocation, streams);
  }
  return 1;
}

}  // namespace store
