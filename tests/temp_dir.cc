/*
 * Gives tests a scratch folder to fill and inspect, and turns a comparison of its contents into a
 * readable message. Relative names are joined to the folder's path, and most failures surface as
 * exceptions. A listing is sorted before it is returned, because the comparison walks two sorted
 * lists side by side.
 */
#include "tests/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

namespace fs = std::filesystem;

}  // namespace

void TempDir::write(const std::string& relative, const std::string& content, mode_t mode) const {
  const fs::path file = fs::path(path_) / relative;
  fs::create_directories(file.parent_path());
  // Close-on-exec: a program another test thread starts meanwhile must not
  // hold the file open for writing, or a script written here could not be
  // run (ETXTBSY) while that program lives.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The umask can strip bits from the mode given to open, and an existing file keeps its old mode.
  // fchmod sets exactly what was asked: 0755 stays 0755 even under umask 077.
  if (fd < 0 || ::fchmod(fd, mode) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot write " + relative);
  }
  std::size_t done = 0;
  // write may take only part of the content, so each pass resumes at `done`. Empty content skips
  // the loop and leaves an empty file.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + relative);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void TempDir::make_folder(const std::string& relative) const {
  fs::create_directories(fs::path(path_) / relative);
}

void TempDir::remove(const std::string& relative) const {
  if (!fs::remove(fs::path(path_) / relative)) throw std::runtime_error("no file " + relative);
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  if (!in) throw std::runtime_error("no file " + relative);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempDir::exists(const std::string& relative) const {
  return fs::exists(fs::path(path_) / relative);
}

std::vector<std::string> TempDir::tree() const {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    std::string name = fs::relative(entry.path(), path_).string();
    // is_directory follows links, so a link to a folder gets the slash too, though the iterator
    // does not descend into it.
    if (entry.is_directory()) name += '/';
    paths.push_back(name);
  }
  // Sorting comes after the slashes are added, which affects the order: "mail.txt" precedes
  // "mail/".
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string tree_problem(const std::vector<std::string>& expected,
                         const std::vector<std::string>& tree) {
  const auto words = [](const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += (text.empty() ? "" : " ") + path;
    return text;
  };
  std::vector<std::string> extra;
  std::vector<std::string> missing;
  // Both lists must be sorted by plain string order. With expected {a, b} and tree {b, c}, the
  // result is "the box holds c; the box lacks a; ".
  std::set_difference(tree.begin(), tree.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), tree.begin(), tree.end(),
                      std::back_inserter(missing));
  std::string problem;
  if (!extra.empty()) problem += "the box holds " + words(extra) + "; ";
  if (!missing.empty()) problem += "the box lacks " + words(missing) + "; ";
  return problem;
}

}  // namespace e2e
