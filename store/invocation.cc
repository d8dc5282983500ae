/*
 * Turns the words of a command line into an Invocation, or throws UsageError with the reason.
 * parse_invocation() runs getopt_long twice through options_of(): first up to the command with the
 * common options alone, then from the command on with that command's own options added. So --box
 * and --help may stand on either side of the command, while the command's own options must follow
 * it. What a command needs is checked last, when its options and operands are known. getopt_long
 * keeps its state in globals of the process, so two parses must not run at once.
 */
#include "store/invocation.h"

#include <getopt.h>

#include <charconv>
#include <map>

#include "pktbx/version.h"
#include "store/failure.h"
#include "store/stamp.h"

namespace store {

namespace {

// The numbers start at 1000 so that none equals a character getopt_long returns by itself, such as
// '?' or ':'.
enum Option : int {
  kBox = 1000,
  kHelp,
  kVersion,
  kFrom,
  kTo,
  kSubject,
  kPrivate,
  kDate,
  kCp437,
  kKeep,
  kOlderThan,
  kDrive,
  kFormat,
  kRemember,
  kDryRun,
  kPrivateOlderThan,
  kUser,
};

constexpr option kCommon[] = {
    {"box", required_argument, nullptr, kBox},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
};

struct CommandInfo {
  Command command;
  std::vector<option> options;  // beside the common ones
};

// Built at the first call and kept. An option that several commands share has one number, so a
// single case in parse_invocation() serves them all. An option added here needs a case there too,
// or its value is dropped without a word.
const std::map<std::string, CommandInfo>& commands() {
  static const std::map<std::string, CommandInfo> table = {
      {"add",
       {Command::add,
        {{"from", required_argument, nullptr, kFrom},
         {"to", required_argument, nullptr, kTo},
         {"subject", required_argument, nullptr, kSubject},
         {"private", no_argument, nullptr, kPrivate},
         {"date", required_argument, nullptr, kDate},
         {"cp437", no_argument, nullptr, kCp437}}}},
      {"import",
       {Command::import,
        {{"cp437", no_argument, nullptr, kCp437},
         {"format", required_argument, nullptr, kFormat},
         {"from", required_argument, nullptr, kFrom},
         {"to", required_argument, nullptr, kTo},
         {"private", no_argument, nullptr, kPrivate},
         {"remember", required_argument, nullptr, kRemember}}}},
      {"list", {Command::list, {}}},
      {"remove", {Command::remove, {}}},
      {"expire",
       {Command::expire,
        {{"keep", required_argument, nullptr, kKeep},
         {"older-than", required_argument, nullptr, kOlderThan},
         {"private-older-than", required_argument, nullptr, kPrivateOlderThan},
         {"dry-run", no_argument, nullptr, kDryRun}}}},
      {"check",
       {Command::check,
        {{"drive", required_argument, nullptr, kDrive},
         {"user", required_argument, nullptr, kUser}}}},
      {"renumber", {Command::renumber, {}}},
  };
  return table;
}

[[noreturn]] void usage(const std::string& message) {
  throw UsageError{message + " (see mbxstore --help)"};
}

// Takes digits alone, from 0 to largest. from_chars reads no sign or blank into an unsigned value,
// so "-1" fails at once; "12x" stops at the x, before the end of the text; a number too big for
// unsigned long sets fault.
std::optional<unsigned long> whole_number(std::string_view text, unsigned long largest) {
  unsigned long value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || fault != std::errc() || end != text.data() + text.size() || value > largest) {
    return std::nullopt;
  }
  return value;
}

// The arguments as getopt_long takes them; it reorders the pointers.
class Words {
 public:
  // The pointers lead into texts_, which is filled first and never changes size, so they stay
  // valid. A copy of a Words would still point into the texts of the first one. The null at the
  // end is what argv has after its last word.
  explicit Words(const std::vector<std::string>& words) : texts_(words) {
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  int count() const { return static_cast<int>(texts_.size()); }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Runs getopt_long over the words, handing each option to take, and
// returns the words that are no options. words[0] names the caller.
template <typename Take>
std::vector<std::string> options_of(const std::vector<std::string>& words,
                                    const std::vector<option>& options, const char* flags,
                                    const std::string& what, Take take) {
  // The flags steer getopt_long: ":" makes it return ':' instead of '?' for a missing value, and
  // "+" makes it stop at the first word that is no option.
  std::vector<option> all(std::begin(kCommon), std::end(kCommon));
  all.insert(all.end(), options.begin(), options.end());
  // An entry of zeros marks the end of the table for getopt_long.
  all.push_back({nullptr, 0, nullptr, 0});
  Words argv(words);
  // Keeps getopt_long from printing its own messages; usage() words them instead.
  opterr = 0;
  optind = 0;  // starts getopt afresh
  for (;;) {
    const int found = ::getopt_long(argv.count(), argv.get(), flags, all.data(), nullptr);
    if (found == -1) break;
    // optind has moved past the word just read, so the one before it is to blame: for "list -x"
    // optind is 2 and word 1 is "-x".
    const std::string word = optind > 0 ? argv.get()[optind - 1] : "";
    if (found == '?') usage(what + "unknown option '" + word + "'");
    if (found == ':') usage(what + "option '" + word + "' needs a value");
    take(found, optarg != nullptr ? std::string(optarg) : std::string());
  }
  // With "+" these are the command and all that follows it. Without it getopt_long has moved the
  // operands behind the options, in their own order.
  return std::vector<std::string>(argv.get() + optind, argv.get() + argv.count());
}

}  // namespace

Invocation parse_invocation(const std::vector<std::string>& arguments) {
  Invocation invocation;
  bool help = false;
  bool version = false;
  bool subject = false;
  // Both passes use this, so a --box after the command replaces one before it.
  const auto take_common = [&](int found, const std::string& value) {
    if (found == kBox) invocation.box = value;
    if (found == kHelp) help = true;
    if (found == kVersion) version = true;
  };
  // getopt_long skips word 0 as the name of the program. In the second pass the command itself,
  // rest[0], fills that place.
  std::vector<std::string> words = {"mbxstore"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Without the "+" this pass would run on into the command's own options, which it does not know,
  // and refuse them.
  const std::vector<std::string> rest = options_of(words, {}, "+:", "", take_common);
  // Comes before the checks for a command and a box, since neither is needed here. With both
  // options given, help wins.
  if (help || version) {
    invocation.command = help ? Command::help : Command::version;
    return invocation;
  }
  if (rest.empty()) usage("no command given");
  const auto info = commands().find(rest[0]);
  if (info == commands().end()) usage("unknown command '" + rest[0] + "'");
  invocation.command = info->second.command;
  const std::string what = rest[0] + ": ";
  // No "+" here, so options may stand between operands, as in "import a.txt --cp437 b.txt".
  const std::vector<std::string> operands =
      options_of(rest, info->second.options, ":", what, [&](int found, const std::string& value) {
        take_common(found, value);
        switch (found) {
          case kFrom:
            invocation.from = value;
            break;
          case kTo:
            invocation.to = value;
            break;
          case kSubject:
            invocation.subject = value;
            // Tells an empty subject, which is taken, from a missing one, which is not.
            subject = true;
            break;
          case kPrivate:
            invocation.is_private = true;
            break;
          case kDate:
            // The Stamp is only there to try the date on; the text is what is kept.
            if (!with_date(Stamp{}, value)) usage(what + "--date takes a date DDMMYY");
            invocation.date = value;
            break;
          case kCp437:
            invocation.cp437 = true;
            break;
          case kKeep:
            invocation.keep = whole_number(value, 1'000'000);
            if (!invocation.keep) usage(what + "--keep takes a count of messages");
            break;
          case kOlderThan:
          case kPrivateOlderThan:
          case kRemember: {
            // At most 1,000,000, so the cast to long below loses nothing.
            const std::optional<unsigned long> days = whole_number(value, 1'000'000);
            const char* name = found == kOlderThan          ? "--older-than"
                               : found == kPrivateOlderThan ? "--private-older-than"
                                                            : "--remember";
            if (!days) usage(what + name + " takes a number of days");
            const long count = static_cast<long>(*days);
            if (found == kOlderThan) invocation.older_than = count;
            if (found == kPrivateOlderThan) invocation.private_older_than = count;
            if (found == kRemember) invocation.remember = count;
            break;
          }
          case kDryRun:
            invocation.dry_run = true;
            break;
          case kFormat: {
            static const std::map<std::string, ImportFormat> formats = {
                {"auto", ImportFormat::automatic},
                {"bbs", ImportFormat::bbs},
                {"mail", ImportFormat::mail},
                {"mbox", ImportFormat::mbox}};
            const auto format = formats.find(value);
            if (format == formats.end()) usage(what + "--format takes bbs, mail, mbox or auto");
            invocation.format = format->second;
            break;
          }
          case kUser:
            if (value.empty()) usage(what + "--user takes a user name");
            invocation.user = value;
            break;
          case kDrive:
            // The size comes first, as value[0] and value[1] need it. Three characters leave at
            // least one for the directory: "C=" is refused, "c=/x" gives "/x".
            if (value.size() < 3 || (value[0] != 'C' && value[0] != 'c') || value[1] != '=') {
              usage(what + "--drive takes C=HOSTDIR");
            }
            invocation.drive_c = value.substr(2);
            break;
          default:
            break;
        }
      });
  // Help after a command passes over the checks below, so "add --help" needs no box or sender. A
  // faulty option has been refused by then.
  if (help) {
    invocation.command = Command::help;
    return invocation;
  }
  // An empty value, as in "--box=", counts as missing too.
  if (invocation.box.empty()) usage("--box HOSTDIR is missing");
  switch (invocation.command) {
    case Command::add:
      for (const auto& [name, value] :
           {std::pair{"--from", &invocation.from}, std::pair{"--to", &invocation.to}}) {
        // npos comes back for an empty value as well as for one of spaces only.
        if (value->find_first_not_of(' ') == std::string::npos) usage(what + name + " is missing");
      }
      if (!subject) usage(what + "--subject is missing");
      if (!operands.empty()) {
        usage(what + "the body comes on standard input, not as '" + operands[0] + "'");
      }
      break;
    case Command::import:
      if (operands.empty()) usage(what + "no file to import");
      invocation.files = operands;
      break;
    case Command::remove:
      if (operands.empty()) usage(what + "no message number given");
      for (const std::string& operand : operands) {
        // Eight digits at most, as many as the name of a message file has.
        const std::optional<unsigned long> number = whole_number(operand, 99'999'999);
        if (!number) usage(what + "'" + operand + "' is no message number");
        invocation.numbers.push_back(*number);
      }
      break;
    case Command::expire:
      // The two sides are equal when neither kind of limit is given or both are, and either way
      // the command is refused. "--keep 1 --private-older-than 2" gives true on both sides;
      // "--older-than 30" alone gives false and true, and passes.
      if (invocation.keep.has_value() ==
          (invocation.older_than.has_value() || invocation.private_older_than.has_value())) {
        usage(what + "give either --keep N or --older-than DAYS (and --private-older-than DAYS)");
      }
      // expire takes no operands either, so it shares the check below.
      [[fallthrough]];
    default:
      if (!operands.empty()) usage(what + "'" + operands[0] + "' is not understood");
      break;
  }
  return invocation;
}

// The text starts right after the opening parenthesis, so no empty line comes first. The 90 days
// and ALL named in it repeat defaults set in invocation.h and import_reader.h, and must change
// along with them.
std::string help_text() {
  return R"(Usage: mbxstore --box HOSTDIR COMMAND [OPTION...]
       mbxstore --help | --version
Keeps the mail store (mail/NNNNNNNN.MES) and the message directory file
pkthost.dms of a box, the folder HOSTDIR that holds them and pkt_bx.cfg, so
that mbxlist and mbxread serve exactly what it holds.

Commands:
  add --from CALL --to CALL|ALL --subject TEXT [--private] [--date DDMMYY]
                    adds a message; its body comes on standard input
  import [--format bbs|mail|mbox|auto] [--from CALL] [--to CALL|ALL]
         [--private] [--remember DAYS] FILE...
                    adds the messages of BBS import files (SP, SB or ST
                    header, subject line, body, /EX), of mails (RFC 822)
                    and of mbox files; "-" is standard input. The form is
                    told from the content unless --format names it. A
                    message whose bulletin ID or Message-ID the box took
                    in the last DAYS days (90) or still holds is skipped.
                    A mail is from the callsign of its address, else from
                    --from; to --to (ALL)
  list              one line per record: number, B or P, from, to, date,
                    subject, and "file" or "no file" (whether the message
                    file is there), "bridge" or "trailer" for the records
                    that stand for no message
  remove NUMBER...  removes messages, file and record
  expire [--dry-run] --keep N | --older-than DAYS | --private-older-than DAYS
                    removes all but the newest N messages, or those dated
                    more than DAYS days ago (private ones: their own DAYS
                    when given); --dry-run only says what would go
  check [--drive C=DIR] [--user NAME]
                    says what is inconsistent; with --drive, where drive C
                    is, to check the mailbox directory of pkt_bx.cfg; and
                    what stops the user NAME (the box's owner) from
                    serving the box
  renumber          gives the messages the numbers 1, 2, 3, ... in their order

Text is UTF-8; with --cp437 (add, import) it is code page 437 already.
Every command holds the drive lock of the box, waiting for it up to 20 s.
Exit status: 0 done, 1 failed (check: something is inconsistent), 2 usage.
)";
}

std::string version_text() { return "mbxstore (pktbx) " + std::string(pktbx::kVersion) + "\n"; }

}  // namespace store
