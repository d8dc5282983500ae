#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/error.h"
#include "dos/found_entry.h"
#include "dos/host_fs.h"
#include "dos/path.h"
#include "dos/platform.h"
#include "dos/screen.h"
#include "dos/session.h"

// The DOS services a program sees. Everything the programs do to the disk,
// the screen, the clock or another program goes through one Dos. Names are
// DOS names, resolved against the session's drives and current directories;
// lookup on the host is case-insensitive with an exact-case winner, and new
// files get the spelling the program used.

namespace dos {

// An open DOS file. Closing is implicit when it goes; close() says so early.
class File {
 public:
  File() = default;
  explicit File(std::unique_ptr<HostFile> host) : host_(std::move(host)) {}
  bool is_open() const { return host_ != nullptr; }
  std::size_t read(char* buffer, std::size_t n);
  // Returns the bytes the disk took; fewer than data.size() is a full disk.
  std::size_t write(std::string_view data);
  // Starts writing data at the file position while the program goes on
  // (where the host can): the bytes must stay as they are until written(),
  // and no other call on the file comes between the two.
  void start_write(std::string_view data);
  // Waits for the write started: the bytes the disk took, fewer than handed
  // over when it is full, or the write's failure. 0 when none was started.
  std::size_t written();
  void seek(std::uint64_t position);
  std::uint64_t length();
  void close() { host_.reset(); }

 private:
  HostFile& host();
  std::unique_ptr<HostFile> host_;
};

class Dos {
 public:
#if PKTBX_REAL_MODE
  // DOS itself, for the program whose PSP is at that segment. Remembers the
  // starting screen mode and cursor shape.
  explicit Dos(std::uint16_t psp);
#else
  // Loads the session of the platform; throws SessionError when it cannot be
  // trusted. Remembers the starting screen mode and cursor shape.
  explicit Dos(Platform& platform);
  // The session the caller read from the platform's store, as its last
  // read, and checked (check_drive_folders): a program that looked at it
  // before it was let in need not read it again.
  Dos(Platform& platform, Session loaded);
#endif
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Files.
  File open(std::string_view name, OpenMode mode);
  // Opens an existing file for reading as open() does, or gives a File that
  // is not open when no file has that name: for a run that asks whether one
  // is there, which costs a failure nothing. Every other refusal is raised.
  File open_if_present(std::string_view name);
  // Entries of the pattern's folder whose names fit 8.3 and match its last
  // component, in the host's order. A missing folder is Error{kPathNotFound};
  // no match is an empty list.
  std::vector<FoundEntry> find(std::string_view pattern);
  void remove(std::string_view name);
  // Removes the file as remove() does and says true, or says false when no
  // file has that name; every other refusal is raised.
  bool remove_if_present(std::string_view name);
  // The name with its last component spelled as the host spells the file it
  // names, or the name as it is when nothing is there: a file put in the place
  // of another under that name keeps the spelling the host's readers know.
  std::string host_spelling(std::string_view name);
  // Gives a file another name, in its folder or another folder of the same
  // drive. As DOS does, it never replaces: a target that exists is
  // Error{kAccessDenied}, like a folder as the source; a target on another
  // drive is Error{kNotSameDevice}.
  void rename(std::string_view from, std::string_view to);
  // Changes the current directory of the drive the path names (or the current
  // drive), never the current drive.
  void change_directory(std::string_view path);
  char current_drive() const;
  // "C:\BOX" for the current directory of a drive, upper-cased.
  std::string current_directory(char drive) const;
  // The full DOS path a name stands for (throws as open() does for bad names).
  DosPath full_path(std::string_view name, NameUse use) const;
  std::uint64_t bytes_free(char drive);
  // A stable serial number for a drive's listing: "1A2B-3C4D".
  std::string volume_serial(char drive) const;

  // Programs.
  // The value of an environment variable; empty when it is not set.
  std::string environment(std::string_view name) const;
  // Runs a program (a host path, or a DOS path through the drive table) with
  // the tail as its one argument, after saving this program's session
  // changes, and loads the session again when it has ended.
  void execute(std::string_view program, std::string_view tail);
  // The arguments joined by single blanks, cut at the first CR or NUL, at
  // most 126 bytes.
  std::string command_tail() const;

  // Standard output: raw bytes when redirected; on a terminal the bytes go
  // through the text screen (and its mirror).
  void console_write(std::string_view bytes);

  Screen& screen();

  std::uint32_t ticks();
  void idle();
  bool key_pressed();

  // The end of every program: puts back the starting cursor shape and, when
  // it differs, the starting mode (which clears the screen), then saves the
  // session. Call it once.
  void finish();

  // The drives, current directories and screen as they stand.
  const Session& session() const;

 private:
#if PKTBX_REAL_MODE
  // The state as DOS holds it now, for the drive a name is on.
  const Session& current_state(std::string_view name) const;

  std::uint16_t psp_;
  mutable Session session_;
  std::unique_ptr<ScreenObserver> video_;
#else
  struct Located;
  // Where a DOS path is on the host: the one lookup behind every service
  // that takes a name. Throws for a drive that is not in the table and for
  // a folder on the way that is missing; the last component may be missing.
  Located locate(const DosPath& path);
  // The host folder the last component of a path is in, and the host's
  // spelling of the folders on the way; throws as locate() does for them.
  Located locate_folder(const DosPath& path);
  // The file a name opens for reading; one that is not open when there is
  // none.
  File open_existing(const DosPath& path);
  // The host's spelling of the case-insensitive match of `wanted` in the
  // folder that sorts first, or nothing when there is none.
  std::optional<std::string> first_match(const HostPath& folder, const std::string& wanted);
  // A name looked up in a folder: its exact spelling when that is there,
  // else first_match()'s; spelled false when the folder holds it in none.
  struct Looked {
    std::optional<HostEntry> entry;
    std::string name;
    bool spelled = true;
  };
  Looked look_up(const HostPath& folder, const std::string& wanted);
  // Called whenever this program or one it starts may have made, removed or
  // renamed a name.
  void forget_folders() {
    folders_.clear();
    known_folders_.clear();
    platform_.fs.forget_folders();
  }
  // Called when this program made, removed or renamed a file: what was
  // learnt of names is out of date (a folder may be reached by more than
  // one path, and a file made through a link lies where the link leads),
  // but no folder a path leads to is another one now.
  void forget_names() { folders_.clear(); }
  // Whether what lookups learnt of the folder says it holds the name in no
  // spelling, or in one other spelling alone: then that is the only one,
  // and its exact spelling need not be looked for on the disk.
  bool known_absent(const HostPath& folder, const std::string& wanted) const;
  // Forgets what lookups learnt of every folder but these two (by
  // folder_key()), which the program is about to change itself: another
  // path may lead to either, and a link made through to another folder.
  void forget_names_but(const std::string& one, const std::string& other);
  // What lookups learnt of a folder, after the program made a name there
  // that it held in no spelling, or took one away.
  void learn_made(const std::string& key, const std::string& name);
  void learn_gone(const std::string& key, const std::string& name);
  // Runs a change the names were made ready for; when it fails, what it did
  // is not known, and every folder is read again.
  template <typename Change>
  auto changing(Change&& change) -> decltype(change()) {
    try {
      return change();
    } catch (...) {
      forget_names();
      throw;
    }
  }
  void save();
  void reload();
  // The drives' folders of a session just checked are known to be folders.
  void know_drive_folders();

  Platform& platform_;
  Session base_;
  // base_ is what the store's last read gave, so that while the store is
  // unchanged it is what the store holds.
  bool base_read_last_ = true;
  Session session_;
  // What lookups learnt of host folders, by host folder. Only this program
  // changes a folder while it runs, under the drive lock, so it holds until
  // the program does.
  struct FolderNames {
    // Read whole: for each name lower-cased, its spelling that sorts first
    // and how many the folder holds.
    struct Spellings {
      std::string first;
      std::size_t count = 1;
    };
    std::optional<std::unordered_map<std::string, Spellings> > first_spellings;
    // Or not yet: every name a search of it saw, which serve as a read would.
    std::optional<std::vector<std::string> > scanned;
    // Otherwise, the names it holds more than, and what trying the
    // spellings of a name found, by the name lower-cased: a run that opens
    // several files of one folder below a folder spelled in lower case
    // tries that folder's spellings once.
    std::size_t more_than = 0;
    std::unordered_map<std::string, std::optional<std::string> > tried;
  };
  std::map<std::string, FolderNames> folders_;
  // Folders a lookup found, by the host folder they are in and the spelling
  // asked for: the host's spelling of each.
  std::unordered_map<std::string, std::string> known_folders_;
#endif
  VideoMode start_mode_;
  CursorShape start_shape_;
};

// Throws SessionError naming `file` when the folder of a drive of the session
// is not a folder on the host: such a session cannot be worked in.
void check_drive_folders(const Session& session, HostFs& fs, const std::string& file);

}  // namespace dos
