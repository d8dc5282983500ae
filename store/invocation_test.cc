/*
 * Runs parse_invocation() on lists of words as a shell would pass them, without the program's
 * name. One test takes good command lines and looks at the fields they set. The other goes through
 * a table of bad ones with refusal(), which turns a UsageError into its text. Nothing here opens a
 * box, so the paths need not exist.
 */
#include "store/invocation.h"

#include <gtest/gtest.h>

#include "store/failure.h"

namespace store {
namespace {

using Words = std::vector<std::string>;

// "taken" is the start of no expected message, so a command line that is wrongly accepted fails
// the comparison.
std::string refusal(const Words& words) {
  try {
    parse_invocation(words);
  } catch (const UsageError& e) {
    return e.message;
  }
  return "taken";
}

TEST(Invocation, ReadsEachCommandsOptions) {
  // A value may follow "=" or be the next word; both ways are used here. 290224 is a leap day and
  // must pass the check of the date.
  Invocation i =
      parse_invocation({"--box", "/b", "add", "--from", "PA3ABC", "--to=ALL", "--subject",
                        "Hallo, allemaal", "--private", "--date", "290224", "--cp437"});
  EXPECT_EQ(i.command, Command::add);
  EXPECT_EQ(i.box, "/b");
  EXPECT_EQ(i.from, "PA3ABC");
  EXPECT_EQ(i.to, "ALL");
  EXPECT_EQ(i.subject, "Hallo, allemaal");
  EXPECT_TRUE(i.is_private);
  EXPECT_EQ(i.date, "290224");
  EXPECT_TRUE(i.cp437);

  // Here --box is read by the second pass. The "--" ends the options and is no operand itself, so
  // just the two numbers remain.
  i = parse_invocation({"remove", "--box", "/b", "1203", "--", "1282"});
  EXPECT_EQ(i.command, Command::remove);
  EXPECT_EQ(i.box, "/b");
  EXPECT_EQ(i.numbers, (std::vector<unsigned long>{1203, 1282}));

  // The option between the files is picked out and the files keep their order.
  i = parse_invocation({"--box", "/b", "import", "a.txt", "--cp437", "b.txt"});
  EXPECT_EQ(i.files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(i.cp437);

  // A "-" by itself is an operand, not an option without a name.
  i = parse_invocation({"--box", "/b", "import", "--format", "mail", "--from", "PA3ABC", "--to",
                        "PE1XYZ", "--private", "--remember", "30", "-"});
  EXPECT_EQ(i.format, ImportFormat::mail);
  EXPECT_EQ(i.from, "PA3ABC");
  EXPECT_EQ(i.to, "PE1XYZ");
  EXPECT_TRUE(i.is_private);
  EXPECT_EQ(i.remember, 30);
  EXPECT_EQ(i.files, (std::vector<std::string>{"-"}));
  EXPECT_EQ(parse_invocation({"--box", "/b", "import", "x"}).format, ImportFormat::automatic);

  // The two ages go together; only --keep excludes them.
  i = parse_invocation(
      {"--box", "/b", "expire", "--dry-run", "--older-than", "30", "--private-older-than", "7"});
  EXPECT_TRUE(i.dry_run);
  EXPECT_EQ(i.older_than, 30);
  EXPECT_EQ(i.private_older_than, 7);
  EXPECT_EQ(parse_invocation({"--box", "/b", "check", "--user", "pktbx"}).user, "pktbx");

  EXPECT_EQ(parse_invocation({"--box", "/b", "expire", "--keep", "10"}).keep, 10u);
  EXPECT_EQ(parse_invocation({"--box", "/b", "expire", "--older-than", "30"}).older_than, 30);
  EXPECT_EQ(parse_invocation({"--box", "/b", "check", "--drive", "C=/srv/pkt/C"}).drive_c,
            "/srv/pkt/C");
  EXPECT_EQ(parse_invocation({"--version"}).command, Command::version);
  // The sender, receiver and subject are missing, yet help is given before they are checked.
  EXPECT_EQ(parse_invocation({"--box", "/b", "add", "--help"}).command, Command::help);
}

TEST(Invocation, RefusesWhatItCannotMakeSenseOf) {
  // Each message needs only its beginning here. Those from before the command is known have no
  // prefix, the later ones start with the command, as "list: ". "--keep -1" shows that a needed
  // value is taken even with a dash in front, and it is then refused as a number. 300224 fails
  // because February 2024 has 29 days, 123456789 because it is above 99,999,999.
  const struct {
    Words words;
    const char* says;
  } cases[] = {
      {{}, "no command given"},
      {{"--box", "/b"}, "no command given"},
      {{"list"}, "--box HOSTDIR is missing"},
      {{"--box"}, "option '--box' needs a value"},
      {{"--box", "/b", "mail"}, "unknown command 'mail'"},
      {{"--bogus", "list"}, "unknown option '--bogus'"},
      {{"--box", "/b", "list", "-x"}, "list: unknown option '-x'"},
      {{"--box", "/b", "list", "extra"}, "list: 'extra' is not understood"},
      {{"--box", "/b", "add", "--to", "ALL", "--subject", "s"}, "add: --from is missing"},
      {{"--box", "/b", "add", "--from", "A", "--to", " ", "--subject", "s"},
       "add: --to is missing"},
      {{"--box", "/b", "add", "--from", "A", "--to", "ALL"}, "add: --subject is missing"},
      {{"--box", "/b", "add", "--from", "A", "--to", "B", "--subject", "s", "--date", "300224"},
       "add: --date takes a date DDMMYY"},
      {{"--box", "/b", "add", "--from", "A", "--to", "B", "--subject", "s", "body"},
       "add: the body comes on standard input"},
      {{"--box", "/b", "import"}, "import: no file to import"},
      {{"--box", "/b", "remove"}, "remove: no message number given"},
      {{"--box", "/b", "remove", "12x"}, "remove: '12x' is no message number"},
      {{"--box", "/b", "remove", "123456789"}, "remove: '123456789' is no message number"},
      {{"--box", "/b", "expire"}, "expire: give either --keep N or --older-than DAYS"},
      {{"--box", "/b", "expire", "--keep", "1", "--older-than", "2"}, "expire: give either"},
      {{"--box", "/b", "expire", "--keep", "-1"}, "expire: --keep takes a count"},
      {{"--box", "/b", "check", "--drive", "D=/x"}, "check: --drive takes C=HOSTDIR"},
      {{"--box", "/b", "import", "--format", "pdf", "x"},
       "import: --format takes bbs, mail, mbox or auto"},
      {{"--box", "/b", "import", "--remember", "x", "y"}, "import: --remember takes a number"},
      {{"--box", "/b", "expire", "--keep", "1", "--private-older-than", "2"},
       "expire: give either"},
  };
  for (const auto& c : cases) {
    const std::string said = refusal(c.words);
    // rfind() from position 0 can match only at the very start, so this asks whether the message
    // begins with the text.
    EXPECT_EQ(said.rfind(c.says, 0), 0u) << said;
    // usage() puts this hint behind each message.
    EXPECT_TRUE(said.ends_with("(see mbxstore --help)")) << said;
  }
}

}  // namespace
}  // namespace store
