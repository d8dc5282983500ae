#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store/box.h"
#include "store/journal.h"

// One change of a box, taken so that a kill at any moment leaves a box the
// programs serve correctly, and the journal tells the next change how to
// finish it.
//
// The list builder numbers the records from the lowest message file, so the
// order of the steps matters: a new message file (always the highest) comes
// before the record that lists it; a record goes before its file. While the
// lowest file changes (the oldest message removed, or every one renamed)
// no order of two replacements keeps the numbers right, so pkthost.dms is
// made empty first: for that moment the menu lists nothing, rather than a
// message under another's number.

namespace store {

struct Change {
  std::vector<std::pair<std::string, std::string>> puts;   // new message files: name, text
  std::vector<std::string> removals;                       // names in mail/
  std::vector<std::pair<std::string, std::string>> moves;  // in the order given
  std::string directory;                                   // the new pkthost.dms
  // mbxstore's own files in the box (what it remembers across changes):
  // name, new text.
  std::vector<std::pair<std::string, std::string>> keeps;
  bool hide = false;  // the base changes; moves always make it so
};

// The steps, in the order they are taken.
std::vector<Step> steps_of(const Change& change);

// Called after each thing done that a kill could come after; tests stop a
// change there by throwing.
using Progress = std::function<void()>;

// Throws Failure. A failure before "commit" leaves the box as it was; one
// after it leaves the journal for the next change to finish.
void carry_out(const BoxPaths& paths, const Change& change, const Progress& progress = {});

enum class Settled { nothing, finished, undone };

// Finishes or undoes a change a journal tells of. Throws Failure when it
// cannot; the journal then stays.
Settled settle(const BoxPaths& paths, const Progress& progress = {});

// The temporaries a journal's change writes, as names in the box
// ("mail/00001284.MES.mbxstore", "pkthost.dms.mbxstore", "mbxstore.highest.mbxstore").
std::vector<std::string> temporaries(const std::vector<Step>& steps);

}  // namespace store
