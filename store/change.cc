/*
 * Changes a box so that a kill at any point can be finished or undone later. carry_out writes a
 * journal of the steps, then the new contents as temporaries, and then the commit line; only after
 * that does take_steps touch the real files, mostly by renaming. settle reads a journal left
 * behind: with the commit line it takes the steps again, without it it removes the temporaries. It
 * has to run before the next carry_out, which refuses a box that still has a journal.
 */
#include "store/change.h"

#include <deque>

#include "store/failure.h"
#include "store/files.h"

namespace store {

namespace {

// How many temporaries are open at once while the disk writes them.
constexpr std::size_t kWrittenTogether = 32;

std::string directory_temporary(const BoxPaths& paths) {
  return paths.directory() + std::string(kTemporarySuffix);
}

std::string hidden_temporary(const BoxPaths& paths) {
  return paths.directory() + std::string(kHiddenSuffix);
}

std::string put_temporary(const BoxPaths& paths, const std::string& name) {
  return paths.in_mail(name + std::string(kTemporarySuffix));
}

std::string keep_temporary(const BoxPaths& paths, const std::string& name) {
  return paths.in_box(name + std::string(kTemporarySuffix));
}

void tell(const Progress& progress) {
  if (progress) progress();
}

// Goes by the steps, not by what lies in the folders, so a temporary in the list may never have
// been written.
void remove_temporaries(const BoxPaths& paths, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.kind == Step::Kind::put) remove_file(put_temporary(paths, step.name));
    if (step.kind == Step::Kind::keep) remove_file(keep_temporary(paths, step.name));
  }
  remove_file(directory_temporary(paths));
  remove_file(hidden_temporary(paths));
}

// Takes every step; each one that was taken before does nothing, so this
// also finishes a change a kill cut short.
void take_steps(const BoxPaths& paths, const std::vector<Step>& steps, const Progress& progress) {
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::keep:
        if (exists(keep_temporary(paths, step.name))) {
          rename_over(keep_temporary(paths, step.name), paths.in_box(step.name));
        }
        break;
      case Step::Kind::put: {
        const std::string temporary = put_temporary(paths, step.name);
        // A missing temporary means that an earlier run already gave the file its own name.
        if (!exists(temporary)) break;
        if (!rename_no_replace(temporary, paths.in_mail(step.name))) {
          throw Failure{"mail/" + step.name + " is there already, and a half-done change " +
                        "is to write it: move that file away and run mbxstore again"};
        }
        break;
      }
      case Step::Kind::hide:
        // Once the new directory is in place, the change is past hiding.
        if (!exists(directory_temporary(paths))) break;
        // An empty file stands in for the directory while the removals and moves change the mail
        // folder; the directory step ends that.
        write_file(hidden_temporary(paths), "", false);
        rename_over(hidden_temporary(paths), paths.directory());
        break;
      case Step::Kind::remove:
        // A rerun removes this name again, so no put or move of the same change may write to it.
        remove_file(paths.in_mail(step.name));
        break;
      case Step::Kind::move:
        // The moves go to names no file had unless an earlier move freed
        // them, so one whose name is taken was taken by this move.
        if (exists(paths.in_mail(step.to))) break;
        // With the moves 2 to 1 and 3 to 2, a kill after the first leaves 1 and 3. The rerun finds
        // 1 taken and skips that move, finds 2 free and renames 3. If both had been done, 1 and 2
        // are taken and both are skipped.
        if (!exists(paths.in_mail(step.name)) ||
            !rename_no_replace(paths.in_mail(step.name), paths.in_mail(step.to))) {
          throw Failure{"mail/" + step.name + " is gone before a half-done change renamed it to " +
                        step.to};
        }
        break;
      case Step::Kind::directory:
        if (exists(directory_temporary(paths))) {
          rename_over(directory_temporary(paths), paths.directory());
        }
        break;
    }
    tell(progress);
  }
  remove_file(hidden_temporary(paths));
  // The journal goes last: until then a kill leaves it committed, and settle takes the steps
  // again.
  remove_file(paths.in_box(kJournalName));
}

}  // namespace

// The order matters to take_steps. Keeps and puts come first; with moves or hide set, the removals
// and moves run between hiding the directory and placing the new one. Otherwise the new directory
// is in place before any file is removed. One put and one move give put, hide, move, directory.
std::vector<Step> steps_of(const Change& change) {
  std::vector<Step> steps;
  for (const auto& [name, text] : change.keeps) steps.push_back({Step::Kind::keep, name, {}});
  for (const auto& [name, text] : change.puts) steps.push_back({Step::Kind::put, name, {}});
  const auto removals = [&] {
    for (const std::string& name : change.removals) {
      steps.push_back({Step::Kind::remove, name, {}});
    }
  };
  if (change.hide || !change.moves.empty()) {
    steps.push_back({Step::Kind::hide, {}, {}});
    removals();
    for (const auto& [from, to] : change.moves) steps.push_back({Step::Kind::move, from, to});
    steps.push_back({Step::Kind::directory, {}, {}});
  } else {
    steps.push_back({Step::Kind::directory, {}, {}});
    removals();
  }
  return steps;
}

void carry_out(const BoxPaths& paths, const Change& change, const Progress& progress) {
  const std::string journal = paths.in_box(kJournalName);
  if (exists(journal)) throw Failure{std::string(kJournalName) + ": a change is half done"};
  const std::vector<Step> steps = steps_of(change);
  try {
    // Written before the first temporary, so that settle can find every temporary by its step
    // after a kill.
    write_file(journal, journal_text(steps), false);
    tell(progress);
    // Every temporary is on the disk before "commit" is. They go to it
    // together, a few at a time, rather than each waited for in turn.
    std::deque<WrittenFile> writing;
    const auto write = [&](const std::string& path, std::string_view text) {
      // With 32 files pending, the oldest is finished before the 33rd is started, which bounds how
      // many are open.
      if (writing.size() == kWrittenTogether) {
        writing.front().finish();
        writing.pop_front();
      }
      writing.push_back(write_file_started(path, text));
      tell(progress);
    };
    for (const auto& [name, text] : change.puts) write(put_temporary(paths, name), text);
    for (const auto& [name, text] : change.keeps) write(keep_temporary(paths, name), text);
    write(directory_temporary(paths), change.directory);
    for (WrittenFile& file : writing) file.finish();
    append_synced(journal, kCommitLine);
  } catch (const Failure&) {
    // The journal outlives the temporaries here, so a kill during this cleanup still leaves settle
    // their names.
    remove_temporaries(paths, steps);
    remove_file(journal);
    throw;
  }
  tell(progress);
  // Outside the try: once committed, a failure leaves the journal and the remaining temporaries
  // for settle to finish with.
  take_steps(paths, steps, progress);
}

Settled settle(const BoxPaths& paths, const Progress& progress) {
  const std::optional<std::string> text = read_plain_file_if_any(paths.in_box(kJournalName));
  if (!text) return Settled::nothing;
  const Journal journal = parse_journal(*text);
  if (journal.committed) {
    take_steps(paths, journal.steps, progress);
    return Settled::finished;
  }
  // Without the commit line no step was taken, so removing the temporaries and then the journal
  // restores the box.
  remove_temporaries(paths, journal.steps);
  remove_file(paths.in_box(kJournalName));
  return Settled::undone;
}

// Gives names relative to the box, with mail and pkthost.dms in their usual spelling, not the
// host's. The two directory temporaries are listed whatever the steps are, even when nothing is
// hidden.
std::vector<std::string> temporaries(const std::vector<Step>& steps) {
  std::vector<std::string> names;
  for (const Step& step : steps) {
    if (step.kind == Step::Kind::put) {
      names.push_back("mail/" + step.name + std::string(kTemporarySuffix));
    }
    if (step.kind == Step::Kind::keep) names.push_back(step.name + std::string(kTemporarySuffix));
  }
  names.push_back("pkthost.dms" + std::string(kTemporarySuffix));
  names.push_back("pkthost.dms" + std::string(kHiddenSuffix));
  return names;
}

}  // namespace store
