// The benchmark driver: runs the cases and prints one table of medians,
// ratios and peak memory. See bench/README.md.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/cases.h"
#include "bench/failure.h"
#include "bench/gate.h"
#include "bench/runner.h"
#include "bench/stats.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: bench [--bin DIR] [--runs N] [--only GROUP]... [--tmp DIR] [--keep] [--no-callgrind]\n"
    "             [--large] [--commit TEXT]\n"
    "  --bin DIR       the folder of mbxlist, mbxread, command, dosrun, mbxstore and mbxgate\n"
    "                  (default: bench's own)\n"
    "  --runs N        runs of every case (default 7 to 31, by case)\n"
    "  --only GROUP    list, read-small, users, gate, air, read-large, read-huge, rules,\n"
    "                  lookup, dosrun, store or large; all of them by default (large only with\n"
    "                  --large)\n"
    "  --tmp DIR       where the temporary folder goes (default $TMPDIR or /tmp)\n"
    "  --keep          leave the temporary folder\n"
    "  --no-callgrind  skip the item-rules measure under valgrind\n"
    "  --large         also the interpreter's listing of 1,000,000 entries (about 4 GB)\n"
    "  --commit TEXT   the commit measured, printed below the machine line (bench/run gives it)\n";

// The bench starts itself again for its helper roles, so those are tried first and return before a
// temporary folder is made. Words after -- are passed on as they stand, ended by the null that
// closes argv.
int main(int argc, char** argv) {
  if (argc >= 4 && std::string_view(argv[1]) == "--waiter" && std::string_view(argv[3]) == "--") {
    return waiter(argv[2], argv + 4);
  }
  if (argc >= 4 && std::string_view(argv[1]) == "--repeat" && std::string_view(argv[3]) == "--") {
    return repeat(std::atoi(argv[2]), argv + 4);
  }
  if (argc == 3 && std::string_view(argv[1]) == "--client") return client(argv[2]);
  if (argc == 4 && std::string_view(argv[1]) == "--client") return client(argv[2], argv[3]);
  if (argc >= 3 && std::string_view(argv[1]) == "--read-all-then-write") {
    return read_all_then_write(argv[2], argv + 3);
  }
  Choice choice;
  fs::path tmp;
  bool keep = false;
  std::string commit;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // An option given last without its value matches no branch and ends in the usage text with
    // status 2.
    const bool has_value = i + 1 < argc;
    if (word == "--bin" && has_value) {
      choice.bin = argv[++i];
    } else if (word == "--runs" && has_value) {
      choice.runs = std::atoi(argv[++i]);
    } else if (word == "--only" && has_value) {
      // May be given more than once; the groups add up.
      choice.only.emplace_back(argv[++i]);
    } else if (word == "--tmp" && has_value) {
      tmp = argv[++i];
    } else if (word == "--keep") {
      keep = true;
    } else if (word == "--no-callgrind") {
      choice.callgrind = false;
    } else if (word == "--large") {
      choice.large = true;
    } else if (word == "--commit" && has_value) {
      commit = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (choice.bin.empty()) choice.bin = own_path().parent_path();
  // The programs are started in folders of their own, where a relative path would no longer lead
  // to them.
  choice.bin = fs::absolute(choice.bin);
  if (tmp.empty()) {
    const char* value = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    tmp = value != nullptr && *value != '\0' ? value : "/tmp";
  }
  std::string folder = (tmp / "pktbx-bench-XXXXXX").string();
  // mkdtemp makes the folder and writes its real name over the six X in place, so folder names it
  // from here on.
  if (::mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "bench: %s: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  choice.work = fs::absolute(folder);
  // What the programs keep below TMPDIR (the gate's kept menus, private
  // sessions) goes with the temporary folder.
  ::setenv("TMPDIR", choice.work.c_str(), 1);
  int status = 0;
  // Failures set status instead of returning, so the temporary folder is still dealt with below.
  try {
    std::printf("%s\n", machine_line().c_str());
    if (!commit.empty()) std::printf("commit: %s\n", commit.c_str());
    // Into a file or pipe, standard output is held back in a buffer; the flush shows the machine
    // line before the long runs begin.
    std::fflush(stdout);
    const std::vector<Row> rows = run_cases(choice);
    std::printf("\n");
    // Reached only after run_cases has returned, so a failure thrown out of it leaves no partial
    // table.
    print_table(rows);
  } catch (const Failure& e) {
    std::fprintf(stderr, "bench: %s\n", e.message.c_str());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    status = 1;
  }
  if (keep) {
    std::fprintf(stderr, "bench: kept %s\n", choice.work.c_str());
  } else {
    // With an error_code, remove_all does not report a failed removal by throwing, which out here
    // would escape main; the status of the runs stands.
    std::error_code ignored;
    fs::remove_all(choice.work, ignored);
  }
  return status;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::main(argc, argv); }
