/*
 * Pins down the journal's text form: a list of steps is written, read back and compared, then the
 * text is cut and spoiled. The first two tests share one list with a step of each kind, so a new
 * kind belongs there to be covered.
 */
#include "store/journal.h"

#include <gtest/gtest.h>

#include "store/failure.h"

namespace store {
namespace {

const std::vector<Step> kSteps = {
    {Step::Kind::keep, "mbxstore.highest", {}},
    {Step::Kind::put, "00001284.MES", {}},
    {Step::Kind::hide, {}, {}},
    {Step::Kind::remove, "00001200.MES", {}},
    {Step::Kind::move, "00001282.MES", "00000005.MES"},
    {Step::Kind::directory, {}, {}},
};

TEST(Journal, ReadsBackWhatItWrote) {
  const std::string text = journal_text(kSteps);
  Journal journal = parse_journal(text);
  EXPECT_EQ(journal.steps, kSteps);
  EXPECT_TRUE(journal.ready);
  EXPECT_FALSE(journal.committed);
  journal = parse_journal(text + std::string(kCommitLine));
  EXPECT_EQ(journal.steps, kSteps);
  EXPECT_TRUE(journal.committed);
  // The hide step gets no words, so six steps come out as five phrases.
  EXPECT_EQ(describe(journal),
            "rewrites mbxstore.highest, writes 00001284.MES, deletes 00001200.MES, renames "
            "00001282.MES to 00000005.MES, "
            "rewrites pkthost.dms");
}

TEST(Journal, OneCutShortAnywhereIsNeitherReadyNorCommittedBeforeItsLine) {
  const std::string text = journal_text(kSteps) + std::string(kCommitLine);
  const std::size_t ready_end = journal_text(kSteps).size();
  // The loop stops one byte short of the whole text, so the commit line lacks at least its LF
  // throughout.
  for (std::size_t length = 0; length < text.size(); ++length) {
    const Journal journal = parse_journal(text.substr(0, length));
    EXPECT_EQ(journal.ready, length >= ready_end) << length;
    EXPECT_FALSE(journal.committed) << length;
  }
}

TEST(Journal, RefusesALineItDoesNotKnow) {
  // The last text has no LF and must still throw, though a cut first line such as "mbxstore jo"
  // must parse in the test above.
  for (const std::string text : {
           "mbxstore journal 2\nready\n",
           "mbxstore journal 1\nput ../x\nready\n",
           "mbxstore journal 1\nkeep a/b\nready\n",
           "mbxstore journal 1\nmove 00000001.MES\nready\n",
           "mbxstore journal 1\nerase 00000001.MES\nready\n",
           "mbxstore journal 1\nready\ncommit\ncommit\n",
           "something else",
       }) {
    EXPECT_THROW(parse_journal(text), Failure) << text;
  }
}

}  // namespace
}  // namespace store
