#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/host_fs.h"
#include "dos/posix/helper_thread.h"
#include "dos/posix/root.h"
#include "util/descriptor.h"

// The host's disk through POSIX calls; every failure comes back as the DOS
// code of the errno table. Paths are resolved below their drive's folder by
// the kernel (openat2 with RESOLVE_BENEATH) where it can, otherwise name by
// name, following each link by hand and refusing one that leaves the drive.

namespace dos {

// DOS keeps file times in local time; the host keeps them in UTC. The files
// of a folder often share their second (a store copied or unpacked at once),
// and the zone is read once a run: the last answer is kept.
class LocalTime {
 public:
  std::int64_t seconds(std::time_t utc);

 private:
  bool known_ = false;
  std::time_t utc_ = 0;
  std::int64_t local_ = 0;
};

class PosixFs : public HostFs {
 public:
  // The calls the host is asked for. `fallback` does without openat2 and
  // renameat2, as on an older kernel, so that tests try the ways round them
  // on any host.
  enum class Calls { newest, fallback };
  explicit PosixFs(Calls calls = Calls::newest)
      : openat2_(calls == Calls::newest), renameat2_(calls == Calls::newest) {}

  std::optional<HostEntry> stat(const HostPath& path) override;
  void scan(const HostPath& folder, const std::function<bool(std::string_view)>& keep,
            const std::function<void(HostEntry&&)>& each) override;
  std::optional<std::vector<std::string>> names_if_few(const HostPath& folder,
                                                       std::size_t most) override;
  std::size_t first_present(const HostPath& folder,
                            const std::vector<std::string>& wanted) override;
  std::unique_ptr<HostFile> open(const HostPath& path, OpenMode mode) override;
  Existing open_existing(const HostPath& path) override;
  void remove(const HostPath& path) override;
  void rename(const HostPath& from, const HostPath& to) override;
  std::uint64_t free_bytes(const HostPath& folder) override;
  void forget_folders() override {
    held_.clear();
    last_look_.reset();
  }

 private:
  // The drive's folder, opened once: a run reaches the same folder for every
  // name it looks up, and each open of it is a walk of the whole host path.
  // Where it cannot be opened, a root that is not open, with errno saying why.
  PosixRoot& root(const std::string& folder);
  // A folder below a root, held open (O_PATH) until forget_folders(), so
  // that the names in it are looked at from it; -1 and errno when it
  // cannot be opened.
  int held_folder(PosixRoot& root, const std::string& root_folder, const std::string& below);
  class HeldOrOpened;
  // The file of a descriptor just opened; anything but a regular file is
  // Error{kAccessDenied}.
  std::unique_ptr<HostFile> opened_file(int fd);
  // For an open that would leave the drive: true when it is the name
  // itself that leads out, Error{kPathNotFound} when a folder on the way
  // does.
  bool leads_out(PosixRoot& root, const HostPath& path);
  static constexpr std::size_t kHeldFolders = 16;
  // Files from this size on are freed on a helper once removed.
  static constexpr std::uint64_t kFreedMeanwhile = 1 << 20;

  // What a look at a name found that was no link: a remove or rename of it
  // that comes next, as a lookup's does, need not look again. Only this
  // program changes the drive while it runs, and each change it makes
  // through this disk, or a program it starts, ends it.
  struct LastLook {
    std::string key;  // root, NUL, below
    bool regular = false;
    bool directory = false;
    std::uint64_t size = 0;
  };
  static std::string key_of(const HostPath& path);
  // The kind and size of a name, from the last look when it was at that name.
  LastLook look_beside(int folder, const HostPath& path, const std::string& name);
  std::optional<LastLook> last_look_;

  // Each cleared once the kernel says it has no such call.
  bool openat2_;
  bool renameat2_;
  std::map<std::string, PosixRoot> roots_;
  std::optional<PosixRoot> unopened_;
  std::map<std::string, util::Descriptor> held_;  // by root, NUL, below
  LocalTime local_time_;
  // Shared by the disk's files: a thread costs a run more to start than the
  // writing of a small file, and a run writes one large file at a time.
  std::shared_ptr<HelperThread> helper_ = std::make_shared<HelperThread>();
};

// An open descriptor, closed when the file goes.
class PosixFile final : public HostFile {
 public:
  // Without a helper, a write started is made at once.
  explicit PosixFile(int fd, std::shared_ptr<HelperThread> helper = nullptr)
      : fd_(fd), helper_(std::move(helper)) {}

  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::size_t read(char* buffer, std::size_t n) override;
  std::size_t write(const char* data, std::size_t n) override;
  // On the helper's thread, so that a program that writes a large file
  // fills its next block while the kernel copies this one.
  void start_write(const char* data, std::size_t n) override;
  std::size_t finish_write() override;
  void seek(std::uint64_t position) override;
  std::uint64_t length() override;

 private:
  // What a write came to: the bytes the disk took, and the errno of a
  // failure that ended it (0 for none; a full disk is none, only a short
  // write).
  struct Written {
    std::size_t bytes = 0;
    int error = 0;
  };
  Written write_all(const char* data, std::size_t n);

  int fd_;
  std::shared_ptr<HelperThread> helper_;
  // A write started on the helper, which ends before the descriptor closes.
  bool pending_ = false;
  Written written_;
};

}  // namespace dos
