/*
 * Carries out the commands of mbxstore on a box. A changing command builds a Changing, which takes
 * the box's lock, settles a change left half done and only then reads the State. The command edits
 * the directory of that State in memory, puts the matching files into a Change and hands it to
 * change_box, which adds what follows from it and has carry_out write it. The reading commands
 * take the lock too, but leave a half-done change as it is. Faults are thrown as Failure, for the
 * caller of run_command.
 */
#include "store/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <istream>
#include <map>
#include <optional>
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
#include "store/highest_number.h"
#include "store/import_form.h"
#include "store/import_reader.h"
#include "store/message_file.h"
#include "store/record.h"
#include "store/seen_ids.h"
#include "store/stamp.h"
#include "store/user_access.h"

namespace store {

namespace {

// The text that lock_box throws says "20 s" in so many words, so the two must change together.
constexpr auto kLockWait = std::chrono::seconds(20);
// The list builder reads four digits of a message file's name.
constexpr unsigned long kHighestServed = 9999;

// The lock is a member, so it lives as long as the OpenBox does. A command keeps this in a local
// variable until it is done, so that what it read still holds when it writes.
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
    // Turned into a Failure, so that callers have one kind of error to catch.
    throw Failure{e.message};
  }
  return box;
}

bool half_done(const BoxPaths& paths) { return exists(paths.in_box(kJournalName)); }

// Whether there was one.
bool settle_earlier_change(const BoxPaths& paths, std::ostream& err) {
  // The journal's presence is the sign of a half-done change. The result tells the caller that
  // files may have come, gone or moved, so what it read before is out of date.
  if (!half_done(paths)) return false;
  try {
    switch (settle(paths)) {
      case Settled::finished:
        err << "mbxstore: finished a change that an earlier run left half done\n";
        return true;
      case Settled::undone:
        err << "mbxstore: undid a change that an earlier run left before it had changed "
               "anything\n";
        return true;
      case Settled::nothing:
        break;
    }
  } catch (const Failure& e) {
    throw Failure{"cannot finish the change an earlier run left half done: " + e.message};
  }
  return false;
}

struct State {
  MailStore mail;
  std::string file;  // pkthost.dms as it is
  Directory directory;
  std::optional<unsigned long> highest;  // mbxstore.highest, when there is one
  std::vector<SeenId> seen;
};

// The mail store comes first because the numbers of the records are counted from its lowest file;
// the directory cannot be read without it.
State read_state(const BoxPaths& paths, MailStore mail) {
  State state;
  state.mail = std::move(mail);
  state.file = read_plain_file_if_any(paths.directory()).value_or("");
  if (state.file.size() % kRecordSize != 0) {
    // A changing command rewrites the whole directory from what was read here, so a file that does
    // not divide into records is refused rather than replaced.
    throw Failure{"pkthost.dms: its length " + std::to_string(state.file.size()) +
                  " is no multiple of 128, so mbxstore does not know what it holds"};
  }
  state.directory = read_directory(state.file, base_number(state.mail), [&](unsigned long n) {
    return state.mail.messages.contains(n);
  });
  // Without the file, highest stays empty, which is not the same as 0: change_box and renumber
  // compare it with the number they would write.
  if (const auto text = read_file_if_any(paths.in_box(kHighestName))) {
    state.highest = parse_highest(*text);
  }
  if (const auto text = read_file_if_any(paths.in_box(kSeenName))) state.seen = parse_seen(*text);
  return state;
}

// A changing command: the lock, then the earlier change settled, then the box.
struct Changing {
  explicit Changing(const std::string& folder, std::ostream& err) : box(open_box(folder)) {
    MailStore mail = require_plain_files(box.paths);
    // Settling may have changed the message files, and the records must be numbered from those
    // there now, so the mail store is read again before the state.
    if (settle_earlier_change(box.paths, err)) mail = read_mail_store(box.paths);
    state = read_state(box.paths, std::move(mail));
  }
  OpenBox box;
  State state;
};

// Whether the change gives the mail store another first file, from which the
// list builder numbers the records.
bool base_changes(const MailStore& mail, const Change& change) {
  // Without message files there is no first file to lose, so an add to an empty box needs no
  // hiding.
  if (mail.messages.empty()) return false;
  // A file that moves leaves its old name just as a removed one does; its new name is counted
  // further down.
  const std::set<std::string> going = [&] {
    std::set<std::string> names(change.removals.begin(), change.removals.end());
    for (const auto& [from, to] : change.moves) names.insert(from);
    return names;
  }();
  std::optional<unsigned long> after;
  const auto take = [&](unsigned long number) {
    if (!after || number < *after) after = number;
  };
  // The messages are in ascending order: the first that stays is the
  // lowest of them.
  for (const auto& [number, name] : mail.messages) {
    if (!going.contains(name)) {
      take(number);
      break;
    }
  }
  for (const auto& [from, to] : change.moves) take(*message_number(to));
  for (const auto& [name, text] : change.puts) take(*message_number(name));
  // With files 1 and 2, removing 1 and adding 3 leaves 2 as the lowest: true. Removing 2 out of 1,
  // 2 and 300 leaves 1: false. When no file remains, `after` is empty, which also differs from any
  // number, so removing the last message gives true.
  return after != mail.messages.begin()->first;
}

// The highest number the box gave: the one it keeps, or on a box that keeps
// none yet, what its records and files show.
unsigned long highest_given(const State& state) {
  const unsigned long highest_file =
      state.mail.messages.empty() ? 0 : state.mail.messages.rbegin()->first;
  // Three sources, since each alone can fall short: the kept number is written only at times, a
  // file may have no record, and a record may have no file.
  return std::max({state.highest.value_or(0), highest_number(state.directory), highest_file});
}

bool keeps(const Change& change, std::string_view name) {
  return std::any_of(change.keeps.begin(), change.keeps.end(),
                     [&](const auto& keep) { return keep.first == name; });
}

// The caller must have edited the directory in the state already, while the mail store there still
// shows the files as they were. The difference between the two is what tells whether the highest
// number is about to leave the box.
void change_box(Changing& changing, Change change) {
  const BoxPaths& paths = changing.box.paths;
  change.hide = change.hide || base_changes(changing.state.mail, change);
  // The number is written down once the message that bears it goes: while
  // it is in the box, its record and file say it (and an add need write
  // nothing more).
  if (!keeps(change, kHighestName)) {
    unsigned long highest = highest_given(changing.state);
    for (const auto& [name, text] : change.puts) highest = std::max(highest, *message_number(name));
    const unsigned long remaining = highest_number(changing.state.directory);
    // Say files 1 to 5 are there and 5 is removed: the highest is 5 but the directory now ends at
    // 4, so 5 is written down and the next message gets 6 instead of 5 again. If the box has 5 on
    // record already, nothing is written.
    if (remaining < highest && changing.state.highest != highest) {
      change.keeps.emplace_back(std::string(kHighestName), highest_text(highest));
    }
  }
  // The puts go into mail/, so the folder has to be there before carry_out starts.
  if (!change.puts.empty() && !changing.state.mail.present) make_folder(paths.mail());
  try {
    carry_out(paths, change);
  } catch (const Failure& e) {
    // No journal means that nothing is left to finish, and the message stands as it is. With a
    // journal there the user is told that the next changing command takes care of it.
    if (!half_done(paths)) throw;
    throw Failure{e.message + "; the change is half done, and the next changing command " +
                  "finishes it"};
  }
}

std::string trimmed(std::string text) {
  // For a text of spaces alone find_last_not_of gives npos, and npos + 1 is 0, so all of it is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string shown(std::string_view cp437) {
  std::string text(cp437);
  for (char& c : text) {
    // Control characters become spaces, so a line break in a record cannot split a line of output.
    // Without the cast, bytes from 0x80 on would be negative where char is signed, and be blanked
    // as well.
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
  // Expects the entries to be out of the directory already, as take_out leaves it. An entry
  // without a message file adds no removal; only its record goes.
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
  // Both lists keep the order of the directory, and `goes` is asked once for each entry, from the
  // first to the last. The count in expiring relies on that.
  for (Entry& entry : directory.entries) (goes(entry) ? gone : kept).push_back(std::move(entry));
  directory.entries = std::move(kept);
  return gone;
}

// A message to add, with when it was written and the text of its file.
struct NewMessage {
  IncomingMessage incoming;  // its body in the text alone
  Stamp stamp;
  std::string text;
};

// Throws Failure for a message whose file cannot be written, so that it is
// refused before the box is locked; the text holds the body from then on.
NewMessage prepared(IncomingMessage incoming, const Stamp& stamp) {
  std::string text = message_file_text(incoming.message, stamp);
  // Swapping with an empty string gives the memory back, which clear() need not do. An import
  // would otherwise hold each body twice, here and in the text.
  std::string().swap(incoming.message.body);
  return {std::move(incoming), stamp, std::move(text)};
}

// Leaves out what the box took before, or what comes twice; names each.
std::vector<NewMessage> without_duplicates(std::vector<NewMessage> messages, const State& state,
                                           const Streams& streams) {
  std::map<std::string, unsigned long> seen;
  for (const SeenId& id : state.seen) seen.emplace(id.id, id.number);
  std::vector<NewMessage> fresh;
  for (NewMessage& message : messages) {
    const IncomingMessage& in = message.incoming;
    // A message without a key cannot be recognised and is let through; those of the add command
    // have none, so the same text can be added twice.
    if (!in.key.empty()) {
      const auto before = seen.find(in.key);
      if (before != seen.end()) {
        streams.err << "mbxstore: " << in.file << ":" << in.line << ": " << in.key
                    << (before->second == 0
                            ? " comes twice in this import"
                            : " was taken before (message " + std::to_string(before->second) + ")")
                    << "; skipped\n";
        continue;
      }
      seen.emplace(in.key, 0);
    }
    fresh.push_back(std::move(message));
  }
  return fresh;
}

int add_messages(const Invocation& invocation, std::vector<NewMessage> messages,
                 const Streams& streams) {
  Changing changing(invocation.box, streams.err);
  State& state = changing.state;
  messages = without_duplicates(std::move(messages), state, streams);
  // When every message was a duplicate nothing is written, though an earlier change may have been
  // settled by now.
  if (messages.empty()) return 0;
  const unsigned long first = highest_given(state) + 1;
  const unsigned long last = first + messages.size() - 1;
  // Checked for the whole batch before anything is written. With 9998 the highest given and three
  // messages, first is 9999 and last 10001, and the text names 10000, the first number that does
  // not fit.
  if (last > kHighestServed) {
    throw Failure{"message number " + std::to_string(std::max(first, kHighestServed + 1)) +
                  " would be above 9999, which the list cannot show: run 'mbxstore --box " +
                  invocation.box + " renumber' first"};
  }
  Change change;
  std::vector<unsigned long> added;
  std::vector<SeenId> seen = state.seen;
  const Stamp today = local_now();
  for (NewMessage& new_message : messages) {
    const Message& message = new_message.incoming.message;
    const unsigned long number = first + added.size();
    // Only the text is moved out here; the summary below is made from the message's other fields,
    // since prepared emptied its body.
    change.puts.emplace_back(message_name(number), std::move(new_message.text));
    state.directory.entries.push_back(
        {number, make_record(summary_of(message, new_message.stamp), number)});
    added.push_back(number);
    if (!new_message.incoming.key.empty()) {
      seen.push_back({record_date(today), number, new_message.incoming.key});
    }
  }
  // Runs after the new entries are in the directory, so they count towards what the box holds and
  // may be among those that go.
  const std::vector<Entry> expired = expire_oldest(state.directory);
  // Of these very messages, those that go at once, when more come than the
  // box holds: taken out in one pass, as an import may bring thousands.
  std::set<unsigned long> unwritten;
  for (const Entry& entry : expired) {
    // Numbers from `first` on belong to this batch and have no file yet, so they are struck from
    // the puts below. Lower ones were in the box and need their file removed, if there is one.
    if (entry.number >= first) {
      unwritten.insert(entry.number);
    } else if (const auto file = state.mail.messages.find(entry.number);
               file != state.mail.messages.end()) {
      change.removals.push_back(file->second);
    }
  }
  if (!unwritten.empty()) {
    // Their numbers are not printed either, but their ids stay in `seen`, so that the next import
    // does not take them for new.
    std::erase_if(added, [&](unsigned long n) { return unwritten.contains(n); });
    std::erase_if(change.puts,
                  [&](const auto& put) { return unwritten.contains(*message_number(put.first)); });
  }
  change.directory = directory_file(state.directory);
  if (seen != state.seen || invocation.command == Command::import) {
    // Collected after the expiry, so it holds the numbers that the box will have once the change
    // is made.
    std::set<unsigned long> in_box;
    for (const Entry& entry : state.directory.entries) in_box.insert(entry.number);
    forget_old(seen, day_number(today), invocation.remember,
               [&](unsigned long n) { return in_box.contains(n); });
    // Written only when the list differs from the one read, so a change without new or forgotten
    // ids leaves the file alone.
    if (seen != state.seen) change.keeps.emplace_back(std::string(kSeenName), seen_text(seen));
  }
  change_box(changing, std::move(change));
  // Reported after change_box has returned: if the change fails, no number is printed for a
  // message that may not be in the box.
  for (const Entry& entry : expired)
    streams.err << "mbxstore: expired " << described(entry) << "\n";
  for (const unsigned long n : added) streams.out << n << "\n";
  return 0;
}

std::string read_body(std::istream& in) {
  std::string body;
  char buffer[64 * 1024];
  // The last, short read fails but still has bytes to give, which gcount tells. Of 100 KiB the
  // first read brings 64 and the second, failed one 36; the third brings none and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    body.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Tested after each piece, so an endless input is stopped at most 64 KiB beyond the limit.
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
  std::vector<NewMessage> messages;
  // The input is read to its end and the file's text made before add_messages takes the lock, so a
  // slow writer on stdin does not keep other programs from the box.
  messages.push_back(
      prepared({"-", 0, std::move(message), {}, std::nullopt}, stamp_of(invocation)));
  return add_messages(invocation, std::move(messages), streams);
}

// What one import holds before it changes the box: each message is at most
// 1 MiB, and this keeps an import of many in bounded memory too. More
// messages than numbers the list can show could never be added.
constexpr std::size_t kLargestImport = 6 * 1024 * 1024;
constexpr std::size_t kMostImported = kHighestServed;

int import(const Invocation& invocation, const Streams& streams) {
  const Stamp now = stamp_of(invocation);
  ImportSettings settings;
  settings.format = invocation.format;
  settings.cp437 = invocation.cp437;
  settings.from = invocation.from;
  settings.to = invocation.to.empty() ? "ALL" : invocation.to;
  settings.is_private = invocation.is_private;
  std::vector<NewMessage> messages;
  std::size_t held = 0;
  bool unreadable = false;
  // All the files are read before the one call of add_messages, so they go into the box as a
  // single change, and a Failure while reading leaves the box untouched.
  for (const std::string& name : invocation.files) {
    // Named as they come, in the order of the file, so that nothing of a
    // file piles up.
    const auto skip = [&](const UnreadableMessage& fault) {
      streams.err << "mbxstore: " << (name == "-" ? "stdin" : name) << ":" << fault.line << ": "
                  << fault.reason << "; skipped\n";
      unreadable = true;
    };
    read_import(
        name, settings,
        [&](IncomingMessage incoming) {
          // A message that brings its own time keeps it; the others get the time of this run or
          // the date given to it.
          const Stamp stamp = incoming.origin.value_or(now);
          // The size and the line are taken now, because the message is moved away below and
          // prepared empties the body.
          const std::size_t body = incoming.message.body.size();
          const int line = incoming.line;
          std::optional<NewMessage> message;
          try {
            message = prepared(std::move(incoming), stamp);
          } catch (const Failure& e) {
            skip({line, e.message});
            return;
          }
          held += body;
          // The count is tested before the message is added, so 9999 are taken and the next one
          // stops the import.
          if (held > kLargestImport || messages.size() == kMostImported) {
            throw Failure{
                "the messages of this import are more than 6 MiB or 9999 together; "
                "import them in parts"};
          }
          messages.push_back(std::move(*message));
        },
        skip);
  }
  if (!messages.empty()) add_messages(invocation, std::move(messages), streams);
  // A skipped message makes the exit status 1 even when the others were added.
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
    // The last two records are the trailer. This goes before the other states, since a trailer's
    // number could happen to match a message file. A lone record is no trailer.
    const bool trailer = i + 2 >= records.size() && records.size() >= 2;
    const bool file_there = mail.messages.contains(record.number);
    const char* state = trailer                          ? "trailer"
                        : file_there                     ? "file"
                        : is_blank_private(record.bytes) ? "bridge"
                                                         : "no file";
    // Room enough for the 20 digits of the largest 64-bit number and the closing zero.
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
  // A set, so a number given twice counts once.
  const std::set<unsigned long> wanted(invocation.numbers.begin(), invocation.numbers.end());
  // Every number is looked up before any entry is taken out: with one unknown number among them
  // the command stops and removes nothing.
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

// Whether an entry is older than its kind may be.
bool too_old(const Entry& entry, long today, const Invocation& invocation) {
  // Private messages go by their own limit when one is given, else by the general one. If only the
  // private limit is given, the others have no limit and stay.
  const std::optional<long> days = is_private(entry.record) && invocation.private_older_than
                                       ? invocation.private_older_than
                                       : invocation.older_than;
  const std::optional<long> day = day_number(field(entry.record, kDate));
  // A message goes when it is older than the limit, not when it reaches it: with 30 days, one of
  // 30 days stays and one of 31 goes. A date that cannot be read gives no day, and the message
  // stays.
  return days && day && today - *day > *days;
}

std::vector<Entry> expiring(Directory& directory, const Invocation& invocation) {
  if (invocation.keep) {
    const std::size_t count = directory.entries.size();
    // With 10 entries and 7 to keep, 3 go. The comparison guards the subtraction, which is
    // unsigned: with 12 to keep it would wrap to a huge number instead of giving 0.
    const std::size_t going = count > *invocation.keep ? count - *invocation.keep : 0;
    std::size_t seen = 0;
    // Picks the first entries of the directory, whatever their dates; the limits on age are not
    // looked at when a number to keep is given.
    return take_out(directory, [&](const Entry&) { return seen++ < going; });
  }
  const long today = day_number(local_now());
  return take_out(directory, [&](const Entry& e) { return too_old(e, today, invocation); });
}

int expire(const Invocation& invocation, const Streams& streams) {
  if (invocation.dry_run) {
    // Nothing is written, not even an earlier change finished.
    const OpenBox box = open_box(invocation.box);
    // The entries are taken out of this copy in memory alone. As nothing is settled first, the
    // answer is for the box as it stands now.
    State state = read_state(box.paths, read_mail_store(box.paths));
    for (const Entry& entry : expiring(state.directory, invocation)) {
      streams.out << "would expire " << described(entry) << "\n";
    }
    if (half_done(box.paths)) {
      streams.err << "mbxstore: a change is half done; the next changing command finishes it\n";
    }
    return 0;
  }
  Changing changing(invocation.box, streams.err);
  const std::vector<Entry> gone = expiring(changing.state.directory, invocation);
  // Without this the directory would be rewritten for nothing.
  if (gone.empty()) return 0;
  remove_entries(changing, gone);
  for (const Entry& entry : gone) streams.err << "mbxstore: expired " << described(entry) << "\n";
  return 0;
}

// Gives the records the numbers 1, 2, 3 and so on in their order, and lets the message files
// follow. All of it is worked out in memory, so a Failure on the way leaves the files as they are.
int renumber(const Invocation& invocation, const Streams& streams) {
  Changing changing(invocation.box, streams.err);
  const MailStore& mail = changing.state.mail;
  std::vector<Entry>& entries = changing.state.directory.entries;
  Change change;
  std::set<unsigned long> moved_away;
  std::map<unsigned long, unsigned long> renumbered;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && entries[i].number == entries[i - 1].number) {
      throw Failure{"records " + std::to_string(i) + " and " + std::to_string(i + 1) +
                    " of pkthost.dms have one number (see mbxstore check)"};
    }
    const unsigned long old = entries[i].number;
    const unsigned long now = i + 1;
    entries[i].number = now;
    renumbered[old] = now;
    const auto file = mail.messages.find(old);
    // A record without a file still gets its new number; there is just nothing to move.
    if (old == now || file == mail.messages.end()) continue;
    // Numbers only go down, so a name is free unless a file with no record
    // has it, or a message that has moved on already had it.
    const auto there = mail.messages.find(now);
    // With 2, 3 and 700: 2 goes to 1, then 3 goes to 2, a name still in `mail` but in moved_away
    // by then, and 700 goes to 3. The moves must be carried out in this order, since each may need
    // the name that an earlier one frees.
    if (there != mail.messages.end() && !moved_away.contains(now)) {
      throw Failure{"mail/" + there->second + " has no record and stands where message " +
                    std::to_string(old) + " is to go"};
    }
    change.moves.emplace_back(file->second, message_name(now));
    moved_away.insert(old);
  }
  change.directory = directory_file(changing.state.directory);
  // Renumbering gives the numbers anew: the next one follows the last.
  const unsigned long highest = entries.size();
  std::vector<SeenId> seen = changing.state.seen;
  for (SeenId& id : seen) {
    const auto to = renumbered.find(id.number);
    // The old number of an id whose message has no record may soon belong to another message, so
    // it is not kept.
    id.number = to == renumbered.end() ? 0 : to->second;
  }
  // A second run in a row finds all of this as it should be and writes nothing.
  if (change.moves.empty() && change.directory == changing.state.file &&
      changing.state.highest == highest && seen == changing.state.seen) {
    return 0;
  }
  // Put in here so that change_box leaves the number alone. It would reckon from the files as they
  // were and keep 700 in the example above, and the next message would get 701 instead of 4.
  change.keeps.emplace_back(std::string(kHighestName), highest_text(highest));
  if (seen != changing.state.seen) {
    change.keeps.emplace_back(std::string(kSeenName), seen_text(seen));
  }
  change_box(changing, std::move(change));
  return 0;
}

int check(const Invocation& invocation, const Streams& streams) {
  const OpenBox box = open_box(invocation.box);
  // Runs under the lock, so no program that takes it can change the box between two parts of the
  // check.
  std::vector<std::string> findings = check_box(box.paths, invocation.drive_c);
  if (const auto stop = what_stops_user(box.paths, invocation.user, invocation.drive_c)) {
    findings.push_back(*stop);
  }
  for (const std::string& finding : findings) streams.out << finding << "\n";
  // Findings give the exit status 1, so that a script can tell a box with faults from one without.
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
  // Reached only with a value that is none of the commands above, as each of those returns.
  return 1;
}

}  // namespace store
