/*
 * Runs mbxlist and mbxread through dosrun on a given drive and returns what they left there or
 * showed. No session is named, so the calls share nothing but the drive's files.
 */
#include "tests/box_answers.h"

#include <gtest/gtest.h>

#include "tests/run.h"

namespace e2e {
namespace {

Result dosrun_in_box(const TempDir& drive, const std::vector<std::string>& words) {
  std::vector<std::string> arguments = {"--drive", "C=" + drive.path(), "--cd", "C:\\BOX"};
  arguments.insert(arguments.end(), words.begin(), words.end());
  RunOptions options;
  options.env.emplace("COMSPEC", std::nullopt);
  return run("dosrun", arguments, options);
}

}  // namespace

std::string menu_of(const TempDir& drive) {
  const Result run = dosrun_in_box(drive, {"mbxlist"});
  EXPECT_EQ(run.status, 0) << run.err;
  return drive.read("BOX/pkthost.txt");
}

std::string reading_of(const TempDir& drive, const std::vector<std::string>& numbers) {
  std::vector<std::string> words = {"mbxread"};
  words.insert(words.end(), numbers.begin(), numbers.end());
  const Result run = dosrun_in_box(drive, words);
  EXPECT_EQ(run.status, 0) << run.err;
  // Shown text comes first; temp.txt is read only when nothing was shown, so a leftover file
  // cannot hide an answer.
  return run.out.empty() ? drive.read("BOX/temp.txt") : run.out;
}

}  // namespace e2e
