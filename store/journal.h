#pragma once

#include <string>
#include <string_view>
#include <vector>

// The mark a change leaves in the box while it is under way: the journal
// "mbxstore.journal" (a name no DOS listing shows), plain text with LF
// lines. It is written before anything else, then the new files are written
// under temporary names, then "commit" is added, then the steps are taken in
// order and the journal goes. So a journal without "commit" tells of a change
// that has not touched anything the programs see (undone by removing its
// temporaries); one with it, of a change that is finished by taking every
// step again, each of which does nothing when it was done already.
//
//   mbxstore journal 1
//   keep mbxstore.highest     mbxstore.highest.mbxstore becomes mbxstore.highest
//   put 00001284.MES          mail/00001284.MES.mbxstore becomes mail/00001284.MES
//   hide                      pkthost.dms becomes empty (while the base changes)
//   delete 00001200.MES       mail/00001200.MES goes
//   move 00001282.MES 00000005.MES
//   directory                 pkthost.dms.mbxstore becomes pkthost.dms
//   ready                     the list is whole
//   commit                    every temporary is written

namespace store {

inline constexpr std::string_view kJournalName = "mbxstore.journal";
// The temporary a file is written under before it takes its name.
inline constexpr std::string_view kTemporarySuffix = ".mbxstore";
// The empty directory file that stands in while the base changes.
inline constexpr std::string_view kHiddenSuffix = ".mbxstore-empty";

struct Step {
  enum class Kind { keep, put, hide, remove, move, directory };
  Kind kind;
  std::string name;  // in mail/: put, remove, move; in the box: keep
  std::string to;    // move
  bool operator==(const Step&) const = default;
};

struct Journal {
  std::vector<Step> steps;
  bool ready = false;      // the list of steps is whole
  bool committed = false;  // and every temporary is written
};

// The journal up to and with its "ready" line.
std::string journal_text(const std::vector<Step>& steps);
inline constexpr std::string_view kCommitLine = "commit\n";

// Reads a journal, also one cut short at its end (a last line without its
// LF counts as not written). Throws Failure for a line it does not know: a
// journal is only ever cut short, never garbled, so that is not one of ours.
Journal parse_journal(std::string_view text);

// What the change does, in words: "puts 00001284.MES, deletes 00001200.MES".
std::string describe(const Journal& journal);

}  // namespace store
