#include "dos/dos.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace dos {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return lower(c) >= 'a' && lower(c) <= 'z'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// A name of this many letters or fewer may be looked for in all its
// spellings, one by one, rather than by reading its folder: 4,096 looks at
// most, where a folder of a hundred thousand names takes ten times as long
// to read.
constexpr std::size_t kMaxTriedLetters = 12;
// So few spellings are always tried one by one: more cost more than a read
// of a small folder's names (an open, two reads and a close), and the read
// of a large one stops at the first few names it holds beyond them.
constexpr std::size_t kAlwaysTried = 4;
constexpr std::size_t kAllNames = std::numeric_limits<std::size_t>::max();
// The names of a folder searched that are kept for lookups, at most: more
// cost a search more than the read of them saves.
constexpr std::size_t kScannedNamesKept = 1024;

// Every spelling of `wanted` that differs only in the case of its letters,
// in byte order. An upper-case letter comes before its lower-case one, so
// they run as the bits of a count do, the first letter highest: the first
// spelling a folder holds is the case-insensitive match that sorts first.
std::vector<std::string> spellings_of(const std::string& wanted) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (is_letter(wanted[i])) letters.push_back(i);
  }
  const std::size_t count = std::size_t{1} << letters.size();
  std::vector<std::string> spellings;
  spellings.reserve(count);
  for (std::size_t bits = 0; bits < count; ++bits) {
    std::string spelling = wanted;
    for (std::size_t j = 0; j < letters.size(); ++j) {
      const bool lower_case = (bits >> (letters.size() - 1 - j) & 1) != 0;
      char& c = spelling[letters[j]];
      c = lower_case ? lower(c) : upper(c);
    }
    spellings.push_back(std::move(spelling));
  }
  return spellings;
}

std::size_t letters_in(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_letter));
}

// A name in a folder below a drive's root.
HostPath join_host(const HostPath& folder, std::string_view name) {
  HostPath out = folder;
  if (!out.below.empty()) out.below += '/';
  out.below.append(name);
  return out;
}

// A host folder as the lookups' memories name it.
std::string folder_key(const HostPath& folder) {
  std::string key = folder.root;
  key.append(1, '\0').append(folder.below);
  return key;
}

// Reads, parses and checks the session in the store.
Session load_session(Platform& platform) {
  const std::string file = platform.session.file();
  const std::optional<std::string> text = platform.session.read();
  if (!text) throw SessionError{file + ": missing"};
  Session session = parse_session(*text, file);
  check_drive_folders(session, platform.fs, file);
  return session;
}

class StoreLock {
 public:
  explicit StoreLock(SessionStore& store) : store_(store) { store_.lock(); }
  ~StoreLock() { store_.unlock(); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  SessionStore& store_;
};

}  // namespace

void check_drive_folders(const Session& session, HostFs& fs, const std::string& file) {
  for (const auto& [drive, folder] : session.drives) {
    std::optional<HostEntry> entry;
    try {
      entry = fs.stat(HostPath(folder, ""));
    } catch (const Error&) {
      entry.reset();
    }
    if (!entry || !entry->directory) {
      throw SessionError{file + ": the folder of drive " + std::string(1, drive) +
                         ": is not there: " + folder};
    }
  }
}

HostFile& File::host() {
  if (!host_) throw Error{kInvalidHandle};
  return *host_;
}

std::size_t File::read(char* buffer, std::size_t n) { return host().read(buffer, n); }
std::size_t File::write(std::string_view data) { return host().write(data.data(), data.size()); }
void File::start_write(std::string_view data) { host().start_write(data.data(), data.size()); }
std::size_t File::written() { return host().finish_write(); }
void File::seek(std::uint64_t position) { host().seek(position); }
std::uint64_t File::length() { return host().length(); }

Dos::Dos(Platform& platform)
    : platform_(platform),
      base_(load_session(platform)),
      session_(base_),
      start_mode_(session_.screen.mode()),
      start_shape_(session_.screen.cursor_shape()) {
  session_.screen.set_observer(platform_.mirror);
  know_drive_folders();
}

Dos::Dos(Platform& platform, Session loaded)
    : platform_(platform),
      base_(std::move(loaded)),
      session_(base_),
      start_mode_(session_.screen.mode()),
      start_shape_(session_.screen.cursor_shape()) {
  session_.screen.set_observer(platform_.mirror);
  know_drive_folders();
}

void Dos::know_drive_folders() {
  for (const auto& [drive, folder] : session_.drives) {
    known_folders_.try_emplace(folder_key(HostPath(folder, "")));
  }
}

// A DOS path found on the host. The last component may be missing; then
// `entry` is empty and the host path ends in the program's spelling.
struct Dos::Located {
  HostPath host;
  std::vector<std::string> spelling;  // the host's names of the components
  std::optional<HostEntry> entry;
  // Of locate_folder(): the host's names of the folders on the way.
  std::vector<std::string> folder_spelling;
  // The folder of the last component, and whether that folder holds no
  // spelling of it at all, not even a link.
  HostPath folder{"", ""};
  bool unspelled = false;
};

// Walks the components below the drive's folder. Each is looked up with its
// exact spelling first, so an exact-case match wins; otherwise the folder's
// case-insensitive match that sorts first is taken, which makes the choice
// the same on every host whatever order its folders list in.
Dos::Located Dos::locate(const DosPath& path) {
  Located r = locate_folder(path);
  if (path.components.empty()) {
    r.entry = platform_.fs.stat(r.host);
    if (!r.entry || !r.entry->directory) throw Error{kPathNotFound};
    return r;
  }
  r.spelling = std::move(r.folder_spelling);
  Looked looked = look_up(r.host, path.components.back());
  r.entry = std::move(looked.entry);
  r.unspelled = !looked.spelled;
  r.folder = r.host;
  r.host = join_host(r.host, looked.name);
  r.spelling.push_back(std::move(looked.name));
  return r;
}

Dos::Looked Dos::look_up(const HostPath& folder, const std::string& wanted) {
  Looked looked{std::nullopt, wanted};
  // Where the folder's names are known, they may say its exact spelling is not there.
  if (!known_absent(folder, wanted)) looked.entry = platform_.fs.stat(join_host(folder, wanted));
  if (looked.entry) return looked;
  if (std::optional<std::string> match = first_match(folder, wanted)) {
    looked.name = std::move(*match);
    looked.entry = platform_.fs.stat(join_host(folder, looked.name));
  } else {
    looked.spelled = false;
  }
  return looked;
}

Dos::Located Dos::locate_folder(const DosPath& path) {
  const auto drive = session_.drives.find(path.drive);
  if (drive == session_.drives.end()) throw Error{kInvalidDrive};
  HostFs& fs = platform_.fs;
  Located r{HostPath(drive->second, ""), {}, std::nullopt, {}, HostPath("", ""), false};
  // The drive's folder and every component but the last must be folders.
  // One found so stays one while the program runs, and so does the spelling
  // it was found in: the program changes no folder, and makes no name that
  // would come before it (a name that matches a folder is the folder's).
  const std::string root_key = folder_key(r.host);
  if (path.components.empty()) return r;
  if (!known_folders_.contains(root_key)) {
    const std::optional<HostEntry> root = fs.stat(r.host);
    if (!root || !root->directory) throw Error{kPathNotFound};
    known_folders_.try_emplace(root_key);
  }
  for (std::size_t i = 0; i + 1 < path.components.size(); ++i) {
    const std::string& wanted = path.components[i];
    std::string key = folder_key(join_host(r.host, wanted));
    if (const auto known = known_folders_.find(key); known != known_folders_.end()) {
      r.host = join_host(r.host, known->second);
      r.folder_spelling.push_back(known->second);
      continue;
    }
    Looked looked = look_up(r.host, wanted);
    if (!looked.entry || !looked.entry->directory) throw Error{kPathNotFound};
    known_folders_.emplace(std::move(key), looked.name);
    r.host = join_host(r.host, looked.name);
    r.folder_spelling.push_back(std::move(looked.name));
  }
  return r;
}

std::optional<std::string> Dos::first_match(const HostPath& folder, const std::string& wanted) {
  FolderNames& known = folders_[folder_key(folder)];
  if (!known.first_spellings) {
    // A spelling tried costs about what two names read do. A folder is read
    // whole when that costs less than trying them all, or there are too
    // many to try; found to hold more, it is not read again.
    const std::size_t letters = letters_in(wanted);
    const std::size_t tries = letters <= kMaxTriedLetters ? std::size_t{1} << letters : 0;
    const bool worth_reading = tries == 0 || (tries > kAlwaysTried && known.more_than < tries);
    std::optional<std::vector<std::string>> names = std::move(known.scanned);
    known.scanned.reset();
    if (!names && worth_reading) {
      names = platform_.fs.names_if_few(folder, tries == 0 ? kAllNames : tries);
      if (!names) known.more_than = tries;
    }
    if (!names) {
      const auto [place, added] = known.tried.try_emplace(lowered(wanted));
      if (added) {
        std::vector<std::string> spellings = spellings_of(wanted);
        const std::size_t first = platform_.fs.first_present(folder, spellings);
        if (first < spellings.size()) place->second = std::move(spellings[first]);
      }
      return place->second;
    }
    auto& first_spellings = known.first_spellings.emplace();
    for (std::string& name : *names) {
      const auto [place, added] =
          first_spellings.try_emplace(lowered(name), FolderNames::Spellings{name});
      if (added) continue;
      ++place->second.count;
      if (name < place->second.first) place->second.first = std::move(name);
    }
  }
  const auto match = known.first_spellings->find(lowered(wanted));
  if (match == known.first_spellings->end()) return std::nullopt;
  return match->second.first;
}

bool Dos::known_absent(const HostPath& folder, const std::string& wanted) const {
  const auto known = folders_.find(folder_key(folder));
  if (known == folders_.end()) return false;
  const std::string key = lowered(wanted);
  if (const auto& first_spellings = known->second.first_spellings) {
    const auto spellings = first_spellings->find(key);
    return spellings == first_spellings->end() ||
           (spellings->second.count == 1 && spellings->second.first != wanted);
  }
  const auto tried = known->second.tried.find(key);
  return tried != known->second.tried.end() && !tried->second;
}

void Dos::forget_names_but(const std::string& one, const std::string& other) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    it = it->first == one || it->first == other ? std::next(it) : folders_.erase(it);
  }
}

void Dos::learn_made(const std::string& key, const std::string& name) {
  const auto known = folders_.find(key);
  if (known == folders_.end()) return;
  FolderNames& names = known->second;
  if (names.first_spellings)
    names.first_spellings->try_emplace(lowered(name), FolderNames::Spellings{name});
  if (names.scanned) names.scanned->push_back(name);
  names.tried.insert_or_assign(lowered(name), name);
}

void Dos::learn_gone(const std::string& key, const std::string& name) {
  const auto known = folders_.find(key);
  if (known == folders_.end()) return;
  FolderNames& names = known->second;
  const std::string lower_name = lowered(name);
  if (names.first_spellings) {
    const auto spellings = names.first_spellings->find(lower_name);
    // The spelling that sorts next is not known: the folder is read again.
    if (spellings == names.first_spellings->end() ||
        (spellings->second.first == name && spellings->second.count > 1)) {
      folders_.erase(known);
      return;
    }
    if (spellings->second.count == 1) {
      names.first_spellings->erase(spellings);
    } else {
      --spellings->second.count;
    }
  }
  if (names.scanned) std::erase(*names.scanned, name);
  if (const auto tried = names.tried.find(lower_name);
      tried != names.tried.end() && tried->second == name) {
    names.tried.erase(tried);
  }
}

File Dos::open(std::string_view name, OpenMode mode) {
  const DosPath path = full_path(name, NameUse::file);
  if (mode == OpenMode::read && !path.components.empty()) {
    File file = open_existing(path);
    if (!file.is_open()) throw Error{kFileNotFound};
    return file;
  }
  const Located r = locate(path);
  if (r.entry && r.entry->directory) throw Error{kAccessDenied};
  // Even a name that seems missing goes to the disk: a link there that leads
  // out of the drive is refused rather than not found.
  if (r.entry || mode == OpenMode::read) return File(platform_.fs.open(r.host, mode));
  if (!r.unspelled) {
    forget_names();
    return File(platform_.fs.open(r.host, mode));
  }
  // A name its folder held in no spelling is made there and nowhere else:
  // that folder's names are those it had and this one.
  const std::string key = folder_key(r.folder);
  forget_names_but(key, key);
  File file = changing([&] { return File(platform_.fs.open(r.host, mode)); });
  learn_made(key, r.spelling.back());
  return file;
}

File Dos::open_if_present(std::string_view name) {
  const DosPath path = full_path(name, NameUse::file);
  if (path.components.empty()) throw Error{kAccessDenied};
  return open_existing(path);
}

// A file read is opened in its exact spelling before any look at the name,
// which the open makes in the same go: only a name that is not there so
// is looked for in the folder's other spellings, as locate() would.
File Dos::open_existing(const DosPath& path) {
  const HostPath folder = locate_folder(path).host;
  const std::string& wanted = path.components.back();
  HostFs::Existing exact;
  if (!known_absent(folder, wanted)) {
    exact = platform_.fs.open_existing(join_host(folder, wanted));
    if (exact.file) return File(std::move(exact.file));
  }
  const std::optional<std::string> match = first_match(folder, wanted);
  if (!match || *match == wanted) {
    if (exact.leads_out) throw Error{kAccessDenied};
    return File();
  }
  HostFs::Existing other = platform_.fs.open_existing(join_host(folder, *match));
  if (other.leads_out) throw Error{kAccessDenied};
  return File(std::move(other.file));
}

std::vector<FoundEntry> Dos::find(std::string_view pattern) {
  DosPath folder = full_path(pattern, NameUse::pattern);
  if (folder.components.empty()) return {};
  std::string wanted;
  for (const char c : folder.components.back()) {
    wanted += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  folder.components.pop_back();
  const Located r = locate(folder);
  if (!r.entry || !r.entry->directory) throw Error{kPathNotFound};

  std::vector<FoundEntry> found;
  std::string name;
  std::string ext;
  // A search sees every name of its folder: those of a small one serve the
  // lookups after it there as a read of the folder's names would.
  std::vector<std::string> names;
  bool all_names = true;
  platform_.fs.scan(
      r.host,
      [&](std::string_view host_name) {
        if (all_names && names.size() < kScannedNamesKept) {
          names.emplace_back(host_name);
        } else if (all_names) {
          all_names = false;
          names = {};
        }
        return split_8_3(host_name, name, ext) && matches_pattern(wanted, name, ext);
      },
      [&](HostEntry&& entry) {
        split_8_3(entry.name, name, ext);
        found.emplace_back(name, ext, entry.directory, entry.size, entry.mtime);
      });
  if (all_names) {
    FolderNames& known = folders_[folder_key(r.host)];
    if (!known.first_spellings) known.scanned = std::move(names);
  }
  return found;
}

void Dos::remove(std::string_view name) {
  if (!remove_if_present(name)) throw Error{kFileNotFound};
}

bool Dos::remove_if_present(std::string_view name) {
  const Located r = locate(full_path(name, NameUse::file));
  if (!r.entry) return false;
  if (r.entry->directory) throw Error{kAccessDenied};
  const std::string key = folder_key(r.folder);
  forget_names_but(key, key);
  changing([&] { platform_.fs.remove(r.host); });
  learn_gone(key, r.spelling.back());
  return true;
}

std::string Dos::host_spelling(std::string_view name) {
  const Located r = locate(full_path(name, NameUse::file));
  if (!r.entry || r.spelling.empty()) return std::string(name);
  const std::size_t start = name.find_last_of("\\/:") + 1;  // npos + 1 is 0
  return std::string(name.substr(0, start)) + r.spelling.back();
}

void Dos::rename(std::string_view from, std::string_view to) {
  const DosPath source = full_path(from, NameUse::file);
  const DosPath target = full_path(to, NameUse::file);
  if (source.drive != target.drive) throw Error{kNotSameDevice};
  const Located s = locate(source);
  if (!s.entry) throw Error{kFileNotFound};
  if (s.entry->directory) throw Error{kAccessDenied};
  // Any spelling of the target counts: DOS would find it under the new name.
  const Located t = locate(target);
  if (t.entry) throw Error{kAccessDenied};
  const std::string from_key = folder_key(s.folder);
  const std::string to_key = folder_key(t.folder);
  forget_names_but(from_key, to_key);
  changing([&] { platform_.fs.rename(s.host, t.host); });
  learn_gone(from_key, s.spelling.back());
  if (t.unspelled) {
    learn_made(to_key, t.spelling.back());
  } else {
    folders_.erase(to_key);
  }
}

void Dos::change_directory(std::string_view name) {
  const DosPath path = full_path(name, NameUse::file);
  const Located r = locate(path);
  if (!r.entry || !r.entry->directory) throw Error{kPathNotFound};
  if (r.spelling.empty()) {
    session_.directories.erase(path.drive);
    return;
  }
  std::string dir;
  for (const std::string& part : r.spelling) dir.append("\\").append(part);
  session_.directories[path.drive] = dir;
}

char Dos::current_drive() const { return session_.current_drive; }

const Session& Dos::session() const { return session_; }

Screen& Dos::screen() { return session_.screen; }

std::string Dos::current_directory(char drive) const {
  return DosPath{drive, path_pieces(session_.directory(drive), '\\')}.text();
}

DosPath Dos::full_path(std::string_view name, NameUse use) const {
  return dos::full_path(session_, name, use);
}

std::uint64_t Dos::bytes_free(char drive) {
  const auto it = session_.drives.find(drive);
  if (it == session_.drives.end()) throw Error{kInvalidDrive};
  return platform_.fs.free_bytes(HostPath(it->second, ""));
}

std::string Dos::volume_serial(char drive) const {
  const auto it = session_.drives.find(drive);
  if (it == session_.drives.end()) throw Error{kInvalidDrive};
  // FNV-1a over the host folder: the same folder gives the same serial in
  // every run and on every host.
  std::uint32_t hash = 2166136261u;
  for (const char c : it->second) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  char text[10];
  std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(hash >> 16),
                static_cast<unsigned>(hash & 0xFFFF));
  return text;
}

std::string Dos::environment(std::string_view name) const {
  return platform_.environment.find(name).value_or(std::string());
}

void Dos::execute(std::string_view program, std::string_view tail) {
  if (platform_.depth >= kNestingLimit) throw Error{kInsufficientMemory};
  std::string host;
  if (!program.empty() && program.front() == '/') {
    host = program;
  } else {
    const Located r = locate(full_path(program, NameUse::file));
    if (!r.entry) throw Error{kFileNotFound};
    host = r.host.full();
  }
  save();
  platform_.session.forget_read();
  // Whatever the program did to the folders, it did it without this one.
  forget_folders();
  platform_.launcher.run(host, std::string(tail), platform_.session.name());
  reload();
}

std::string Dos::command_tail() const {
  std::string tail;
  for (std::size_t i = 0; i < platform_.arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += platform_.arguments[i];
  }
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  if (tail.size() > 126) tail.resize(126);
  return tail;
}

void Dos::console_write(std::string_view bytes) {
  if (platform_.console.is_terminal()) {
    session_.screen.write(bytes, kLightGrey);
  } else {
    platform_.console.write(bytes);
  }
}

std::uint32_t Dos::ticks() { return platform_.clock.ticks(); }
void Dos::idle() { platform_.clock.idle(); }
bool Dos::key_pressed() { return platform_.keyboard.key_pressed(); }

void Dos::finish() {
  if (session_.screen.mode() != start_mode_) session_.screen.set_mode(start_mode_);
  session_.screen.set_cursor_shape(start_shape_);
  save();
}

void Dos::save() {
  // Most programs change nothing a child or the next program would see; they
  // leave the file alone rather than rewrite it.
  if (session_ == base_) return;
  {
    const StoreLock lock(platform_.session);
    // What other programs of the session saved since this one loaded; a
    // state that cannot be read any more counts as unchanged, and so does
    // the very file this program loaded.
    std::optional<Session> theirs;
    if (!base_read_last_ || !platform_.session.unchanged()) {
      try {
        if (const auto text = platform_.session.read()) {
          theirs = parse_session(*text, platform_.session.file());
        }
      } catch (const SessionError&) {
      } catch (const Error&) {
      }
    }
    Session merged = merge_sessions(base_, session_, theirs ? *theirs : base_);
    merged.screen.set_observer(nullptr);
    platform_.session.write(format_session(merged));
    base_ = std::move(merged);
  }
  // Written by this program, not read: the store's last read is another.
  base_read_last_ = false;
  session_ = base_;
  session_.screen.set_observer(platform_.mirror);
}

void Dos::reload() {
  // A child that left a state this program cannot trust does not take the
  // session away from it: it goes on with what it saved before the start.
  try {
    Session loaded = load_session(platform_);
    base_ = loaded;
    base_read_last_ = true;
    session_ = std::move(loaded);
    know_drive_folders();
  } catch (const SessionError&) {
    base_read_last_ = false;
  } catch (const Error&) {
    base_read_last_ = false;
  }
  session_.screen.set_observer(platform_.mirror);
}

}  // namespace dos
