#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/dosbox/text_screen.h"

// The two builds of the programs, run the same way on the same box: the
// Linux one through dosrun, the DOS one in DOSBox. What a run shows is
// gathered in one form for both, so that a case compares them as a whole.
// Where the builds are comes from tests/dosbox/settings.h.

namespace dosbox {

// A file below the folder of drive C:, '/' between the names ("BOX/mail/
// 00001203.MES"); a path ending in '/' is a folder.
struct File {
  std::string path;
  std::string content;
};

// One start of a program as the host program starts it: in C:\BOX, with the
// words as its command line. The program is "mbxlist", "mbxread" or
// "command", the interpreter (in DOSBox the one COMSPEC names), or for the
// runner's own check "standin".
struct Step {
  std::string program;
  std::vector<std::string> words;
};

struct Outcome {
  // What each step wrote to standard output.
  std::vector<std::string> consoles;
  // The current drive and directory at the end ("C:\BOX").
  std::string where;
  TextScreen screen;
  // Every file and folder of drive C: at the end, by its path upper-cased
  // (DOS names have no case; the host spelling is not the programs' to
  // choose), folders ending in '/' with no content.
  std::map<std::string, std::string> files;
};

// Runs the steps, one after the other, on a fresh copy of the box and a
// fresh 80x25 screen. Throws when a build cannot be run or a run does not
// end in time.
Outcome on_linux(const std::vector<File>& box, const std::vector<Step>& steps);
Outcome in_dosbox(const std::vector<File>& box, const std::vector<Step>& steps);

// How two texts differ: "" when they do not, else their sizes and where they
// part, with a little of each from there, so that a megabyte does not end
// up in a message.
std::string text_difference(const std::string& linux_text, const std::string& dos_text);

}  // namespace dosbox
