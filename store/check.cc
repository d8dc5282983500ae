/*
 * Looks a box over without changing it and returns one line of text for each thing wrong.
 * check_box runs the parts in turn, and they all append to one list of findings, so a fault in one
 * part does not keep the next from being looked at. The journal is read before the stray files,
 * because the temporaries it tells of must not be reported as strays. Records and message files
 * are compared in both directions, by the numbers that numbered_records works out from the lowest
 * message file.
 */
#include "store/check.h"

#include <algorithm>
#include <array>
#include <set>

#include "common/item_reader.h"
#include "common/run_error.h"
#include "common/text.h"
#include "common/text_file.h"
#include "dos/path.h"
#include "store/change.h"
#include "store/cp437.h"
#include "store/directory.h"
#include "store/failure.h"
#include "store/files.h"
#include "store/journal.h"
#include "store/record.h"

namespace store {

namespace {

// The 253 records that can be listed and the two of the trailer: 255.
constexpr std::size_t kRecordsRead = kMostRecords + 2;

std::string upper(std::string text) {
  for (char& c : text) {
    // Letters outside a to z stay as they are, so host names that differ in the case of an
    // accented letter count as different.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The host folder the reader takes the mailbox directory for, below the
// drive's folder: its 4th character on, each piece a folder ("." and ".."
// as DOS takes them). Upper-cased, since DOS finds a host name in any case.
std::string mailbox_below_drive(const std::string& mailbox) {
  std::vector<std::string> pieces;
  for (const std::string& piece : dos::path_pieces(common::directory_part(mailbox), '\\')) {
    if (piece == ".") continue;
    if (piece == "..") {
      // A ".." at the top has nothing to go back over and is dropped: BOX, "..", PKT gives "/PKT",
      // and "..", PKT gives the same. No pieces at all give an empty path, the drive's own folder.
      if (!pieces.empty()) pieces.pop_back();
      continue;
    }
    pieces.push_back(upper(piece));
  }
  std::string path;
  for (const std::string& piece : pieces) path += "/" + piece;
  return path;
}

void check_config(const BoxPaths& paths, const std::optional<std::string>& drive_c,
                  std::vector<std::string>& findings) {
  const std::optional<std::string> text = read_plain_file_if_any(paths.config());
  if (!text) {
    findings.push_back("pkt_bx.cfg: missing");
    return;
  }
  std::array<std::string, 12> items;
  try {
    common::TextInput input(*text);
    common::ItemReader reader(input, common::Dialect::message_reader);
    // The reader stops the loop by throwing, so the items are looked at only when all twelve were
    // read.
    for (std::string& item : items) reader.next(item);
  } catch (const common::RunError& e) {
    findings.push_back(e.number == common::kInputPastEnd
                           ? "pkt_bx.cfg: fewer than twelve items, so neither program reads it"
                           : "pkt_bx.cfg: an item longer than the reader takes");
    return;
  }
  const std::string mailbox =
      common::upper_case(common::mid(items[4], 9), common::Dialect::message_reader);
  if (mailbox.empty()) {
    findings.push_back(
        "pkt_bx.cfg: the mailbox directory (line 5 from its 9th character) is empty");
    return;
  }
  const std::string below = mailbox_below_drive(mailbox);
  const std::string named = utf8_from_cp437(mailbox);
  // A root of "/" becomes empty, so that joining a path that starts with "/" gives no double
  // slash.
  const std::string here = upper(paths.root == "/" ? std::string() : paths.root);
  if (drive_c) {
    const std::string drive = canonical_folder(*drive_c);
    const std::string in_drive = drive == "/" ? std::string() : drive;
    // With drive C at /srv/c and a mailbox in \BOX, this compares /SRV/C/BOX with the box's own
    // folder, both upper-cased; the finding shows the drive's part as the host writes it.
    if (upper(in_drive) + below != here) {
      const std::string there = in_drive + below;
      findings.push_back("pkt_bx.cfg: the mailbox directory " + named + " is " +
                         (there.empty() ? "/" : there) + " with drive C at " + drive +
                         ", not this folder");
    }
  } else if (!here.ends_with(below)) {  // below starts with '/': whole folder names
    findings.push_back("pkt_bx.cfg: the mailbox directory " + named +
                       " is not this folder below any folder above it");
  }
}

void check_journal(const BoxPaths& paths, std::vector<std::string>& findings,
                   std::set<std::string>& temporaries_seen) {
  const std::optional<std::string> text = read_plain_file_if_any(paths.in_box(kJournalName));
  if (!text) return;
  try {
    const Journal journal = parse_journal(*text);
    // Kept for check_other_files, which would otherwise report a name such as
    // 00001284.MES.mbxstore as not in 8.3 form.
    for (const std::string& name : temporaries(journal.steps)) temporaries_seen.insert(name);
    findings.push_back(std::string(kJournalName) + ": a half-done change (" + describe(journal) +
                       "); the next changing command " +
                       (journal.committed ? "finishes it" : "undoes it"));
  } catch (const Failure& e) {
    // A journal that cannot be parsed is itself a finding, and the rest of the box is still
    // checked.
    findings.push_back(e.message);
  }
}

void check_directory(const std::string& file, const MailStore& mail,
                     std::vector<std::string>& findings) {
  if (file.size() % kRecordSize != 0) {
    findings.push_back("pkthost.dms: its length " + std::to_string(file.size()) +
                       " is no multiple of 128");
  }
  const std::vector<NumberedRecord> records = numbered_records(file, base_number(mail));
  const std::size_t count = records.size();
  // An empty directory is no fault here; only one or two records are.
  if (count == 1 || count == 2) {
    findings.push_back("pkthost.dms: " + std::to_string(count) +
                       (count == 1 ? " record" : " records") + " stop the list builder (error 5)");
  }
  if (count > kRecordsRead) {
    findings.push_back("pkthost.dms: " + std::to_string(count) +
                       " records; the list builder reads only the first 255");
  }
  // The last two records are the trailer and have no message file to look for. A lone record is
  // still checked as a message.
  const std::size_t listed = count >= 2 ? count - 2 : count;
  std::set<unsigned long> numbers;
  for (std::size_t i = 0; i < listed; ++i) {
    const NumberedRecord& record = records[i];
    const std::string where = "pkthost.dms: record " + std::to_string(i + 1);
    if (i == 0 && !mail.messages.empty()) {
      const unsigned long lowest = mail.messages.begin()->first;
      // A record holds just the low byte of its number. With 00001284.MES the lowest file, the
      // first record must hold 1284 & 0xFF = 4; with another byte the records are not numbered as
      // the files are.
      if (number_byte(record.bytes) != (lowest & 0xFF)) {
        findings.push_back(where + ": number byte " + std::to_string(number_byte(record.bytes)) +
                           ", but the lowest message file " + message_name(lowest) + " makes it " +
                           std::to_string(lowest & 0xFF));
      }
    }
    if (i > 0 && record.number == records[i - 1].number) {
      findings.push_back(where + ": its number byte repeats the number " +
                         std::to_string(record.number) + " of the record before");
    }
    if (i >= kMostRecords) {
      findings.push_back(where + ": past the 253 records the list builder lists");
    }
    // Entered before the test for a file, so the loop over the files below knows each number that
    // the listed records bear, whether its file is there or not.
    numbers.insert(record.number);
    // A blank private record stands for no message, so it needs no file.
    if (is_blank_private(record.bytes) || mail.messages.contains(record.number)) continue;
    findings.push_back(where + " (number " + std::to_string(record.number) + "): no message file " +
                       message_name(record.number));
  }
  for (const auto& [number, name] : mail.messages) {
    if (number > 9999) {
      findings.push_back("mail/" + name +
                         ": a number above 9999, of which the list builder reads only the last "
                         "four digits");
    }
    if (!numbers.contains(number)) {
      findings.push_back("mail/" + name + ": a message file without a record");
    }
  }
}

void check_other_files(const MailStore& mail, const std::set<std::string>& temporaries_seen,
                       std::vector<std::string>& findings) {
  for (const std::string& name : mail.others) {
    // The journal's names are relative to the box, those in mail.others to mail/, hence the
    // prefix.
    if (temporaries_seen.contains("mail/" + name)) continue;
    std::string base;
    std::string extension;
    if (!dos::split_8_3(name, base, extension)) {
      findings.push_back("mail/" + name + ": not in 8.3 form, so no DOS program sees it");
    } else if (extension == "MES") {
      findings.push_back("mail/" + name +
                         ": not a message file (eight digits and .MES), yet the list builder "
                         "lists it");
    }
  }
}

}  // namespace

std::vector<std::string> check_box(const BoxPaths& paths,
                                   const std::optional<std::string>& drive_c) {
  require_plain_files(paths);
  std::vector<std::string> findings;
  check_config(paths, drive_c, findings);
  std::set<std::string> temporaries_seen;
  check_journal(paths, findings, temporaries_seen);
  const MailStore mail = read_mail_store(paths);
  if (!mail.present) findings.push_back("mail: missing");
  // A missing pkthost.dms is taken as an empty one: it gives no finding of its own, but each
  // message file is then reported as without a record.
  check_directory(read_plain_file_if_any(paths.directory()).value_or(""), mail, findings);
  check_other_files(mail, temporaries_seen, findings);
  return findings;
}

}  // namespace store
