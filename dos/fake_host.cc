/*
 * Holds a disk as a tree of nodes under "/" and runs programs against it with no real file, clock
 * or key. MemoryMachine::run wires the machine's parts into a Platform, builds a Dos on it and
 * calls the program. Disk services that take a path and act on an entry flatten it to one string,
 * throw any fault set for it, then walk the tree. FakeLauncher::run leads back into
 * MemoryMachine::run on the same machine, so parent and child share the tree, the disk budget and
 * the count of open files.
 */
#include "dos/fake_host.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "dos/error.h"
#include "dos/path.h"
#include "dos/session.h"

namespace dos {

// Children keep the order they were made in, so lists come in a "host order"
// that is not sorted: code that needs name order has to sort for itself.
// Files are shared with the handles open on them, which outlive a remove.
struct MemoryFs::Node {
  std::string name;
  bool directory = false;
  std::string content;
  // Set by add_file() alone: a write through a handle leaves it as it is, and a file made by
  // open() keeps 0.
  std::int64_t mtime = 0;
  // No two children have the same name, since whatever adds or renames one looks for the name
  // first.
  std::vector<std::shared_ptr<Node>> children;

  Node* child(std::string_view wanted) const {
    for (const auto& c : children) {
      if (c->name == wanted) return c.get();
    }
    return nullptr;
  }
};

namespace {

// "/c/a.txt" gives "/c"; "/a.txt" and a path without a slash both give "/".
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return (slash == 0 || slash == std::string::npos) ? "/" : path.substr(0, slash);
}

}  // namespace

// An open handle: a position of its own over content shared with the tree and with other handles
// on the node. Its lifetime is what open_files_ counts, and it refers back to the MemoryFs, which
// has to outlive it.
class MemoryFs::OpenFile : public HostFile {
 public:
  OpenFile(MemoryFs& fs, std::shared_ptr<Node> node, OpenMode mode)
      : fs_(fs), node_(std::move(node)), mode_(mode) {
    ++fs_.open_files_;
  }
  ~OpenFile() override { --fs_.open_files_; }

  std::size_t read(char* buffer, std::size_t n) override {
    if (mode_ == OpenMode::write) throw Error{kAccessDenied};
    if (fs_.read_fault_) throw Error{*fs_.read_fault_};
    const std::string& content = node_->content;
    // seek() sets no bound, so the position may lie past the end; without this test the
    // subtraction below would wrap.
    if (position_ >= content.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(n, content.size() - position_);
    std::copy_n(content.data() + position_, count, buffer);
    position_ += count;
    return count;
  }

  std::size_t write(const char* data, std::size_t n) override {
    if (mode_ == OpenMode::read) throw Error{kAccessDenied};
    std::string& content = node_->content;
    std::size_t count = n;
    if (fs_.disk_left_) {
      // Only bytes that make the file longer use up the disk.
      const std::uint64_t limit = content.size() + *fs_.disk_left_;
      // With 10 bytes in the file, 5 left on the disk and the position at 8, the limit is 15, so a
      // write of 20 bytes takes 7: 2 overwrite and 5 lengthen the file. A full disk still takes
      // overwrites.
      count = position_ >= limit ? 0 : std::min<std::uint64_t>(n, limit - position_);
    }
    // Has to come before the growth below: with the position past the limit, the file would grow
    // though nothing was written, and the budget would wrap below zero.
    if (count == 0) return 0;
    const std::uint64_t end = position_ + count;
    if (end > content.size()) {
      if (fs_.disk_left_) *fs_.disk_left_ -= end - content.size();
      // A gap left by a seek past the end is filled with NULs and charged too: 5 bytes written at
      // 20 in a file of 10 cost 15.
      content.resize(end, '\0');
    }
    std::copy_n(data, count, content.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = end;
    return count;
  }

  void seek(std::uint64_t position) override { position_ = position; }
  std::uint64_t length() override { return node_->content.size(); }

 private:
  MemoryFs& fs_;
  std::shared_ptr<Node> node_;
  OpenMode mode_;
  std::uint64_t position_ = 0;
};

MemoryFs::MemoryFs() : root_(std::make_unique<Node>()) { root_->directory = true; }

MemoryFs::~MemoryFs() = default;

// Walks from the root by exact, case-sensitive names. "/" has no pieces and gives the root itself;
// a relative path, a missing name or a file in the middle of the path gives nullptr. The tree
// keeps ownership of the node returned.
MemoryFs::Node* MemoryFs::find(const std::string& path) const {
  if (path.empty() || path.front() != '/') return nullptr;
  Node* node = root_.get();
  for (const std::string& part : path_pieces(path, '/')) {
    if (!node->directory) return nullptr;
    node = node->child(part);
    if (!node) return nullptr;
  }
  return node;
}

// Compares the whole path, so a fault on "/c" does not touch "/c/a.txt". Callers ask before they
// look in the tree, so a path that does not exist can fail this way too.
void MemoryFs::check_fault(const std::string& path) const {
  const auto it = faults_.find(path);
  if (it != faults_.end()) throw Error{it->second};
}

void MemoryFs::add_folder(const std::string& path) {
  Node* node = root_.get();
  for (const std::string& part : path_pieces(path, '/')) {
    Node* next = node->child(part);
    if (!next) {
      auto made = std::make_shared<Node>();
      made->name = part;
      made->directory = true;
      // Taken before the move below empties `made`; the node itself stays where it is.
      next = made.get();
      node->children.push_back(std::move(made));
    }
    if (!next->directory) throw std::logic_error("add_folder: a file is in the way: " + path);
    node = next;
  }
}

void MemoryFs::add_file(const std::string& path, std::string content, std::int64_t mtime) {
  const std::vector<std::string> parts = path_pieces(path, '/');
  if (parts.empty()) throw std::logic_error("add_file: no file name: " + path);
  add_folder(parent_of(path));
  Node* folder = find(parent_of(path));
  Node* file = folder->child(parts.back());
  if (!file) {
    auto made = std::make_shared<Node>();
    made->name = parts.back();
    file = made.get();
    folder->children.push_back(std::move(made));
  }
  // A std::logic_error marks a mistake in the test's set-up, apart from the Error codes a program
  // under test gets.
  if (file->directory) throw std::logic_error("add_file: a folder is in the way: " + path);
  // An existing file is refilled in place, so handles open on it see the new content. The disk
  // budget is not charged.
  file->content = std::move(content);
  file->mtime = mtime;
}

bool MemoryFs::exists(const std::string& path) const { return find(path) != nullptr; }

std::optional<std::string> MemoryFs::content(const std::string& path) const {
  const Node* node = find(path);
  if (!node || node->directory) return std::nullopt;
  return node->content;
}

std::vector<std::string> MemoryFs::paths() const {
  std::vector<std::string> out;
  // The root's prefix is empty, not "/", so that its children come out as "/c" and not "//c".
  std::vector<std::pair<const Node*, std::string>> pending{{root_.get(), ""}};
  while (!pending.empty()) {
    // A copy, not a reference: pop_back() destroys the element.
    const auto [node, prefix] = pending.back();
    pending.pop_back();
    for (const auto& child : node->children) {
      const std::string path = prefix + "/" + child->name;
      if (child->directory) {
        out.push_back(path + "/");
        pending.emplace_back(child.get(), path);
      } else {
        out.push_back(path);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The budget covers growth from this call on, not what the disk already holds. Writes draw on it;
// remove() and an open that empties a file pay back into it.
void MemoryFs::set_disk_full_after(std::uint64_t bytes) { disk_left_ = bytes; }

void MemoryFs::fail_path(const std::string& path, int code) {
  if (code == 0) {
    faults_.erase(path);
  } else {
    faults_[path] = code;
  }
}

std::optional<HostEntry> MemoryFs::stat(const HostPath& host_path) {
  const std::string path = host_path.full();
  check_fault(path);
  const Node* node = find(path);
  if (!node) return std::nullopt;
  return HostEntry{node->name, node->directory, node->content.size(), node->mtime};
}

void MemoryFs::scan(const HostPath& host_folder, const std::function<bool(std::string_view)>& keep,
                    const std::function<void(HostEntry&&)>& each) {
  const std::string folder = host_folder.full();
  check_fault(folder);
  const Node* node = find(folder);
  if (!node || !node->directory) throw Error{kPathNotFound};
  // Walks the live list, so neither callback may add or remove entries in this folder.
  for (const auto& c : node->children) {
    if (keep(c->name)) each(HostEntry{c->name, c->directory, c->content.size(), c->mtime});
  }
}

std::optional<std::vector<std::string>> MemoryFs::names_if_few(const HostPath& host_folder,
                                                               std::size_t most) {
  const std::string folder = host_folder.full();
  check_fault(folder);
  const Node* node = find(folder);
  if (!node || !node->directory) throw Error{kPathNotFound};
  // A folder with exactly `most` entries is still listed.
  if (node->children.size() > most) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& c : node->children) out.push_back(c->name);
  return out;
}

std::size_t MemoryFs::first_present(const HostPath& host_folder,
                                    const std::vector<std::string>& wanted) {
  const std::string folder = host_folder.full();
  check_fault(folder);
  const Node* node = find(folder);
  if (!node || !node->directory) throw Error{kPathNotFound};
  // The order of `wanted` decides, not the folder's: for {"B", "A"} in a folder that holds both,
  // the answer is 0.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (node->child(wanted[i])) return i;
  }
  return wanted.size();
}

std::unique_ptr<HostFile> MemoryFs::open(const HostPath& host_path, OpenMode mode) {
  const std::string path = host_path.full();
  check_fault(path);
  Node* folder = find(parent_of(path));
  const std::vector<std::string> parts = path_pieces(path, '/');
  if (!folder || !folder->directory || parts.empty() || path.front() != '/') {
    // No pieces means the path is the root, a folder, which cannot be opened as a file.
    throw Error{parts.empty() ? kAccessDenied : kPathNotFound};
  }
  std::shared_ptr<Node> file;
  for (const auto& c : folder->children) {
    if (c->name == parts.back()) file = c;
  }
  if (file && file->directory) throw Error{kAccessDenied};
  if (!file && mode == OpenMode::read) throw Error{kFileNotFound};
  // Checked before anything is made or emptied, so an open refused here leaves the disk as it was.
  if (open_files_ >= max_open_) throw Error{kTooManyOpenFiles};
  if (!file) {
    file = std::make_shared<Node>();
    file->name = parts.back();
    folder->children.push_back(file);
  } else if (mode == OpenMode::write) {
    // Paid back before the clear, while the size is still known. Only OpenMode::write empties;
    // read_write keeps the content.
    if (disk_left_) *disk_left_ += file->content.size();
    file->content.clear();
  }
  return std::make_unique<OpenFile>(*this, std::move(file), mode);
}

HostFs::Existing MemoryFs::open_existing(const HostPath& host_path) {
  const std::string path = host_path.full();
  check_fault(path);
  const Node* folder = find(parent_of(path));
  // Only a name missing from a folder that exists counts as no file. When the folder itself is
  // missing, the call goes on to open(), which throws kPathNotFound.
  if (!find(path) && folder && folder->directory) return {};
  return {open(host_path, OpenMode::read)};
}

void MemoryFs::remove(const HostPath& host_path) {
  const std::string path = host_path.full();
  check_fault(path);
  Node* folder = find(parent_of(path));
  const std::vector<std::string> parts = path_pieces(path, '/');
  if (!folder || !folder->directory) throw Error{kPathNotFound};
  if (parts.empty()) throw Error{kAccessDenied};
  auto& children = folder->children;
  const auto it = std::find_if(children.begin(), children.end(),
                               [&](const auto& c) { return c->name == parts.back(); });
  if (it == children.end()) throw Error{kFileNotFound};
  if ((*it)->directory) throw Error{kAccessDenied};
  // Must come before the erase, which may free the node.
  if (disk_left_) *disk_left_ += (*it)->content.size();
  children.erase(it);
}

void MemoryFs::rename(const HostPath& host_from, const HostPath& host_to) {
  const std::string from = host_from.full();
  const std::string to = host_to.full();
  check_fault(from);
  check_fault(to);
  Node* source_folder = find(parent_of(from));
  const std::vector<std::string> source_parts = path_pieces(from, '/');
  if (!source_folder || !source_folder->directory) throw Error{kPathNotFound};
  if (source_parts.empty()) throw Error{kAccessDenied};
  auto& children = source_folder->children;
  const auto it = std::find_if(children.begin(), children.end(),
                               [&](const auto& c) { return c->name == source_parts.back(); });
  if (it == children.end()) throw Error{kFileNotFound};
  if ((*it)->directory) throw Error{kAccessDenied};
  Node* target_folder = find(parent_of(to));
  const std::vector<std::string> target_parts = path_pieces(to, '/');
  if (!target_folder || !target_folder->directory) throw Error{kPathNotFound};
  // Any entry of that name refuses the rename, the source itself included, so a file cannot be
  // renamed to its own name.
  if (target_parts.empty() || target_folder->child(target_parts.back())) {
    throw Error{kAccessDenied};
  }
  // Keeps the file alive across the erase, which also ends the use of `it`. All checks are done by
  // now, so a refused rename changes nothing. Within one folder the file moves to the end of the
  // host order.
  std::shared_ptr<Node> file = *it;
  children.erase(it);
  file->name = target_parts.back();
  target_folder->children.push_back(std::move(file));
}

std::uint64_t MemoryFs::free_bytes(const HostPath& /*folder*/) {
  // The smaller figure wins: a budget of 500 reports 500 against the default 100,000,000.
  // free_bytes_ is only reported and does not limit writes.
  return disk_left_ ? std::min(*disk_left_, free_bytes_) : free_bytes_;
}

// Whole ticks only: from 1000.0 with the default step, three idles still give 1000 and the fourth
// gives 1001.
std::uint32_t ManualClock::ticks() { return static_cast<std::uint32_t>(std::floor(now_)); }

void ManualClock::idle() { now_ += step; }

bool ScriptedKeyboard::key_pressed() {
  ++polls;
  // Compares the exact time, not whole ticks: a key set for 1000.5 shows after two default idles
  // from 1000.0.
  return press_at_ && clock_.now() >= *press_at_;
}

void FakeLauncher::install(const std::string& host_path, MemoryProgram program) {
  programs_[host_path] = std::move(program);
}

void FakeLauncher::run(const std::string& host_program, const std::string& tail,
                       const std::string& /*session*/) {
  // A stored code of 0 means no fault. This and the lookup come before the push_back, so `started`
  // lists only programs that were found and let through.
  if (fault_ && *fault_ != 0) throw Error{*fault_};
  const auto it = programs_.find(host_program);
  if (it == programs_.end()) throw Error{kFileNotFound};
  started.push_back(host_program + " " + tail);
  // A copy: the child may install programs of its own.
  const MemoryProgram program = it->second;
  // The whole tail goes in as one argument, unsplit, and the call returns once the child has run
  // to its end.
  machine_.run(program, {tail});
}

MemoryMachine::MemoryMachine() {
  fs.add_folder("/c");
  Session fresh;
  fresh.drives['C'] = "/c";
  fresh.current_drive = 'C';
  store.set_text(format_session(fresh));
}

void MemoryMachine::install_program(const std::string& host_path, MemoryProgram program) {
  fs.add_file(host_path, "");
  launcher.install(host_path, std::move(program));
}

// Works on a parsed copy and stores it afterwards, so a change that throws leaves the stored
// session as it was.
void MemoryMachine::edit_session(const std::function<void(Session&)>& change) {
  Session s = session();
  change(s);
  store.set_text(format_session(s));
}

Session MemoryMachine::session() { return parse_session(store.text().value_or(""), store.file()); }

void MemoryMachine::run(const MemoryProgram& program, std::vector<std::string> arguments) {
  // Built afresh for each run around references to the machine's own parts; a nested run gets its
  // own Platform and Dos while the parent's are still in use.
  Platform platform{
      fs, store, clock, keyboard, console, launcher, environment, std::move(arguments), nullptr};
  Dos dos(platform);
  program(dos);
  dos.finish();
}

}  // namespace dos
