#include "reader/mbxread.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "command/interpreter.h"
#include "dos/error.h"
#include "reader/test_box.h"

namespace reader {
namespace {

using testing::Box;
using testing::kNotFound;
using testing::kOtherError;

constexpr std::string_view kOldOutput = "oude uitvoer\r\n";

// The two messages of the exchange, and what the run makes of them.
void add_exchange(Box& box) {
  box.message("00001203", "Via: relay\r\nTo: ALL\r\nFrom: ABC\r\nHallo allemaal\r\n");
  box.message("00001282", "From: XYZ\r\nKort bericht\r\n");
}
constexpr std::string_view kExchangeOutput =
    "\r\n\r\nFrom: ABC\r\nHallo allemaal\r\nFrom: XYZ\r\nKort bericht\r\nPKT-BX>\r\n";

TEST(Mbxread, ReadsTheRequestedMessagesIntoTheOutputFile) {
  Box box;
  add_exchange(box);
  box.write("/c/BOX/temp.txt", std::string(kOldOutput));
  box.run({"1203", "1282"});
  EXPECT_EQ(box.console(), "");
  EXPECT_EQ(box.output(), kExchangeOutput);
  EXPECT_EQ(box.directory(), "\\BOX");
  EXPECT_EQ(box.interpreter_runs, 3);
}

TEST(Mbxread, AMissingMessageLeavesTheOldOutputAndTheRoot) {
  Box box;
  add_exchange(box);
  box.run({"1203", "1282"});
  box.machine.fs.remove("/c/BOX/MAIL/00001282.MES");
  box.machine.edit_session([](dos::Session& s) { s.directories['C'] = "\\BOX"; });
  box.run({"1203", "1282"});
  EXPECT_EQ(box.console(), kNotFound);
  EXPECT_EQ(box.output(), kExchangeOutput);
  EXPECT_EQ(box.directory(), "\\");
}

TEST(Mbxread, TheRequestChoosesTheMessages) {
  struct Row {
    std::vector<std::string> request;
    std::string output;  // before the closing line
  };
  const std::vector<Row> rows = {
      {{"12", "40"}, "\r\n\r\nFrom: ABC\r\nHallo allemaal\r\nFrom: XYZ\r\nKort bericht\r\n"},
      {{"12", "0", "34"}, "\r\n\r\nFrom: ABC\r\nHallo allemaal\r\n"},
      {{"34", "", "12"}, "From 34\r\n"},
      {{"34", "AB", "12"}, "From 34\r\n"},
      {{"34", "1e3"}, "From 34\r\nFrom 1E3\r\n"},
      {{"34", "34"}, "From 34\r\nFrom 34\r\n"},
      {{"1", "2", "3", "4", "5", "6"}, "From 1\r\nFrom 2\r\nFrom 3\r\nFrom 4\r\nFrom 5\r\n"},
      {{}, "From 0\r\n"},
      {{" 34 "}, "From 34\r\n"},
  };
  for (const Row& row : rows) {
    Box box;
    box.message("00000012", "Via: relay\r\nTo: ALL\r\nFrom: ABC\r\nHallo allemaal\r\n");
    box.message("00000040", "From: XYZ\r\nKort bericht\r\n");
    box.message("00000034", "From 34\r\n");
    box.message("000001E3", "From 1E3\r\n");
    box.message("00000000", "From 0\r\n");
    for (const char n : {'1', '2', '3', '4', '5', '6'}) {
      box.message(std::string("0000000") + n, std::string("From ") + n + "\r\n");
    }
    box.run(row.request);
    const std::string request = ::testing::PrintToString(row.request);
    EXPECT_EQ(box.console(), "") << request;
    EXPECT_EQ(box.output(), row.output + "PKT-BX>\r\n") << request;
  }
}

struct Failure {
  std::string name;
  std::vector<std::string> request;
  std::function<void(Box&)> set_up;
  std::string_view console;
  std::string directory;  // where the run leaves the current directory
};

// Every failure ends in exactly one console line; the output file of an
// earlier run stays as it was when the failure came before writing.
TEST(Mbxread, EachFailureHasItsLine) {
  const auto missing_config = [](Box& box) { box.machine.fs.remove("/c/BOX/pkt_bx.cfg"); };
  const auto fail = [](std::string path, int code) {
    return [path, code](Box& box) { box.machine.fs.fail_path(path, code); };
  };
  const std::string third = "/c/BOX/MAIL/00001282.MES";
  const std::vector<Failure> rows = {
      {"missing config", {"1203"}, missing_config, kNotFound, "\\BOX"},
      {"short config",
       {"1203"},
       [](Box& box) { box.config("C:\\BOX", "C:\\BOX", 11); },
       kOtherError,
       "\\BOX"},
      {"config without a file handle",
       {"1203"},
       fail("/c/BOX/pkt_bx.cfg", dos::kTooManyOpenFiles),
       kNotFound,
       "\\BOX"},
      {"config refused",
       {"1203"},
       fail("/c/BOX/pkt_bx.cfg", dos::kAccessDenied),
       kOtherError,
       "\\BOX"},
      {"missing message",
       {"1203", "1282", "12"},
       [&](Box& box) { box.machine.fs.remove(third); },
       kNotFound,
       "\\"},
      {"message without a file handle",
       {"1203", "1282"},
       fail(third, dos::kTooManyOpenFiles),
       kNotFound,
       "\\"},
      {"message shared", {"1203", "1282"}, fail(third, dos::kSharingViolation), kOtherError, "\\"},
      {"message refused", {"1203", "1282"}, fail(third, dos::kAccessDenied), kOtherError, "\\"},
      {"message unreadable",
       {"1203"},
       [](Box& box) {
         box.on_interpreter = [&box](int run) {
           if (run == 1) box.machine.fs.fail_reads(dos::kReadFault);
         };
       },
       kOtherError,
       "\\"},
      {"no mail store",
       {"1203"},
       [](Box& box) {
         box.machine.fs.add_folder("/c/ELDERS");
         box.config("C:\\ELDERS");
       },
       kOtherError,
       "\\"},
      {"tab in the request", {"12\t345"}, [](Box&) {}, kOtherError, "\\"},
      {"plus in the request", {"1+2"}, [](Box&) {}, kOtherError, "\\"},
      {"wildcard in the request", {"12*"}, [](Box&) {}, kOtherError, "\\"},
      {"second period in the request", {"1.2"}, [](Box&) {}, kOtherError, "\\"},
      {"blanks after the last line",
       {"1203"},
       [](Box& box) { box.message("00001203", "From x\r\n   "); },
       kOtherError,
       "\\"},
      {"item too long",
       {"1203"},
       [](Box& box) { box.message("00001203", std::string(40000, 'x')); },
       kOtherError,
       "\\"},
      {"no interpreter",
       {"1203"},
       [](Box& box) { box.machine.environment["COMSPEC"] = "C:\\NONE.COM"; },
       kOtherError,
       "\\BOX"},
      {"no memory for the interpreter",
       {"1203"},
       [](Box& box) { box.machine.launcher.fail_with(dos::kInsufficientMemory); },
       kOtherError,
       "\\BOX"},
      {"no output directory",
       {"1203"},
       [](Box& box) { box.config("C:\\BOX", "C:\\UIT"); },
       kOtherError,
       "\\"},
      {"output refused", {"1203"}, fail("/c/BOX/temp.txt", dos::kAccessDenied), kOtherError, "\\"},
      {"output without a file handle",
       {"1203"},
       fail("/c/BOX/temp.txt", dos::kTooManyOpenFiles),
       kOtherError,
       "\\"},
  };
  for (const Failure& row : rows) {
    Box box;
    add_exchange(box);
    box.write("/c/BOX/temp.txt", std::string(kOldOutput));
    row.set_up(box);
    box.run(row.request);
    EXPECT_EQ(box.console(), row.console) << row.name;
    EXPECT_EQ(box.output(), kOldOutput) << row.name;
    EXPECT_EQ(box.directory(), row.directory) << row.name;
    EXPECT_EQ(box.machine.fs.open_files(), 0) << row.name;
  }
}

// Messages long enough that their lines reach the output's temporary in
// several writes before the next message is opened.
std::string streamed_message(char letter) {
  std::string text = std::string("From: ") + letter + "\r\n";
  for (int i = 0; text.size() < 600'000; ++i) text += "Regel " + std::to_string(i) + "\r\n";
  return text;
}

// A request that fails while reading, even after earlier messages went into
// the output, leaves the old temp.txt as it was and no temporary, and never
// gets to the second root change.
TEST(Mbxread, AFailureWhileReadingLeavesTheOldOutput) {
  struct Kind {
    std::string name;
    std::string_view console;
    // Makes the message of the given number (00000001 or 00000003) fail;
    // returns the request word for it.
    std::function<std::string(Box&, const std::string&)> spoil;
  };
  const auto fail = [](int code) {
    return [code](Box& box, const std::string& number) {
      box.machine.fs.fail_path("/c/BOX/MAIL/" + number + ".MES", code);
      return number;
    };
  };
  const auto content = [](std::string text) {
    return [text](Box& box, const std::string& number) {
      box.message(number, text);
      return number;
    };
  };
  const std::vector<Kind> kinds = {
      {"missing", kNotFound,
       [](Box& box, const std::string& number) {
         box.machine.fs.remove("/c/BOX/MAIL/" + number + ".MES");
         return number;
       }},
      {"no file handle", kNotFound, fail(dos::kTooManyOpenFiles)},
      {"shared", kOtherError, fail(dos::kSharingViolation)},
      {"refused", kOtherError, fail(dos::kAccessDenied)},
      {"a bad name", kOtherError, [](Box&, const std::string& number) { return number + "+"; }},
      {"an item too long", kOtherError, content("From\r\n" + std::string(40'000, 'x'))},
      {"blanks after the last line", kOtherError, content("From x\r\n   ")},
  };
  for (const Kind& kind : kinds) {
    for (const std::string number : {"00000001", "00000003"}) {
      Box box;
      for (const char* n : {"00000001", "00000002", "00000003"}) {
        box.message(n, streamed_message(n[7]));
      }
      box.write("/c/BOX/temp.txt", std::string(kOldOutput));
      std::vector<std::string> request = {"00000001", "00000002", "00000003"};
      request[number == "00000001" ? 0 : 2] = kind.spoil(box, number);
      box.run(request);
      const std::string what = kind.name + " at " + number;
      EXPECT_EQ(box.console(), kind.console) << what;
      EXPECT_EQ(box.output(), kOldOutput) << what;
      EXPECT_FALSE(box.machine.fs.exists("/c/BOX/temp-txt.pktbx")) << what;
      EXPECT_EQ(box.machine.fs.open_files(), 0) << what;
      EXPECT_EQ(box.directory(), "\\") << what;
      EXPECT_EQ(box.interpreter_runs, 1) << what;
    }
  }
}

// The messages reach the temporary as they are read, but the old temp.txt
// is replaced only after the second root change, as if it were written
// then; the third run finds the new one in place.
TEST(Mbxread, TheOldOutputStaysUntilTheSecondRootChange) {
  Box box;
  add_exchange(box);
  box.write("/c/BOX/temp.txt", std::string(kOldOutput));
  std::vector<std::string> seen;
  box.on_interpreter = [&box, &seen](int) { seen.push_back(box.output()); };
  box.run({"1203", "1282"});
  EXPECT_EQ(box.console(), "");
  const std::vector<std::string> expected = {std::string(kOldOutput), std::string(kOldOutput),
                                             std::string(kExchangeOutput)};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(box.output(), kExchangeOutput);
  EXPECT_EQ(box.machine.fs.open_files(), 0);
}

// The output is complete by the second root change; when that cannot start,
// the request fails as it did before any output was begun.
TEST(Mbxread, ASecondRootChangeThatFailsLeavesTheOldOutput) {
  for (const int code : {dos::kInsufficientMemory, dos::kFileNotFound}) {
    Box box;
    add_exchange(box);
    box.write("/c/BOX/temp.txt", std::string(kOldOutput));
    box.on_interpreter = [&box, code](int run) {
      if (run == 1) box.machine.launcher.fail_with(code);
    };
    box.run({"1203", "1282"});
    EXPECT_EQ(box.console(), kOtherError) << code;
    EXPECT_EQ(box.output(), kOldOutput) << code;
    EXPECT_FALSE(box.machine.fs.exists("/c/BOX/temp-txt.pktbx")) << code;
    EXPECT_EQ(box.directory(), "\\") << code;
  }
}

// The output is the file its name meant at the root, where the reading
// began it, even for an interpreter whose second "cd\\" goes elsewhere.
TEST(Mbxread, TheOutputIsNamedAtTheRoot) {
  Box box;
  add_exchange(box);
  box.machine.fs.add_folder("/c/ELDERS");
  box.write("/c/BOX/temp.txt", std::string(kOldOutput));
  int runs = 0;
  box.machine.install_program("/c/ODD.COM", [&runs](dos::Dos& dos) {
    dos.change_directory(++runs == 2 ? "\\ELDERS" : "\\");
  });
  box.machine.environment["COMSPEC"] = "C:\\ODD.COM";
  box.run({"1203", "1282"});
  EXPECT_EQ(box.console(), "");
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(box.output(), kExchangeOutput);
  EXPECT_FALSE(box.machine.fs.exists("/c/BOX/temp-txt.pktbx"));
  EXPECT_EQ(box.directory(), "\\BOX");
}

// A run that follows one killed while it wrote temp.txt: its own failure or
// success aside, temp.txt is whole and the temporary gone. The output
// directory's path is below the root, so the recovery must come after the
// first root change to find it.
TEST(Mbxread, FinishesWhatAKilledRunLeft) {
  struct Case {
    const char* name;
    bool old_output;  // kOldOutput beside the temporary
    bool fails;       // the second message is missing
    std::string output;
  };
  const std::vector<Case> cases = {
      {"a write that never ended, then a failure", true, true, std::string(kOldOutput)},
      {"killed before the rename, then a failure", false, true, "hele uitvoer\r\n"},
      {"a write that never ended, then a good run", true, false, std::string(kExchangeOutput)},
      {"killed before the rename, then a good run", false, false, std::string(kExchangeOutput)},
  };
  for (const Case& c : cases) {
    Box box;
    add_exchange(box);
    if (c.old_output) box.write("/c/BOX/temp.txt", std::string(kOldOutput));
    // A temporary is only ever half written; once whole it has the
    // finished name.
    if (c.old_output) {
      box.write("/c/BOX/temp-txt.pktbx", "halve uitv");
    } else {
      box.write("/c/BOX/temp-txt.pktbx-ok", "hele uitvoer\r\n");
    }
    if (c.fails) box.machine.fs.remove("/c/BOX/MAIL/00001282.MES");
    box.run({"1203", "1282"});
    EXPECT_EQ(box.console(), c.fails ? kNotFound : "") << c.name;
    EXPECT_EQ(box.output(), c.output) << c.name;
    EXPECT_FALSE(box.machine.fs.exists("/c/BOX/temp-txt.pktbx")) << c.name;
    EXPECT_FALSE(box.machine.fs.exists("/c/BOX/temp-txt.pktbx-ok")) << c.name;
  }
}

TEST(Mbxread, AFailingFinalChangeOfDirectoryLeavesACompleteOutput) {
  Box box;
  add_exchange(box);
  box.config("C:\\BOX", "C:\\UIT");
  box.machine.fs.add_folder("/c/UIT");
  box.on_interpreter = [&box](int run) {
    if (run == 3) box.machine.fs.fail_path("/c/UIT", dos::kPathNotFound);
  };
  box.run({"1203", "1282"});
  box.machine.fs.fail_path("/c/UIT", 0);
  EXPECT_EQ(box.console(), kOtherError);
  EXPECT_EQ(box.read("/c/UIT/temp.txt"), kExchangeOutput);
  EXPECT_EQ(box.directory(), "\\");
}

TEST(Mbxread, TheOutputDirectoryBecomesTheCurrentDirectory) {
  struct Row {
    std::string output_directory;
    std::string output_file;
    std::string directory;
  };
  const std::vector<Row> rows = {
      {"C:\\BOX", "/c/BOX/temp.txt", "\\BOX"},
      {"c:\\pkt\\uit", "/c/PKT/UIT/temp.txt", "\\PKT\\UIT"},
      {"C:\\", "/c/temp.txt", "\\"},
      {"C:", "/c/temp.txt", "\\"},
  };
  for (const Row& row : rows) {
    Box box;
    add_exchange(box);
    box.machine.fs.add_folder("/c/PKT/UIT");
    box.config("C:\\BOX", row.output_directory);
    box.run({"1203", "1282"});
    EXPECT_EQ(box.console(), "") << row.output_directory;
    EXPECT_EQ(box.read(row.output_file), kExchangeOutput) << row.output_directory;
    EXPECT_EQ(box.directory(), row.directory) << row.output_directory;
  }
}

// A request must not reach a file outside the mail store, even one that is
// there to be read.
TEST(Mbxread, ARequestCannotLeaveTheMailStore) {
  for (const std::string request : {"..\\..\\AB", "A/B", "\\AB", "/AB"}) {
    Box box;
    add_exchange(box);
    box.write("/c/AB.MES", "From geheim\r\n");
    box.write("/c/BOX/MAIL/00000A/B.MES", "From geheim\r\n");
    box.write("/c/BOX/temp.txt", std::string(kOldOutput));
    const std::vector<std::string> before = box.machine.fs.paths();
    box.run({request, "1203"});
    EXPECT_EQ(box.console(), kOtherError) << request;
    EXPECT_EQ(box.output(), kOldOutput) << request;
    EXPECT_EQ(box.machine.fs.paths(), before) << request;
  }
}

TEST(Mbxread, WorksWithTheRealInterpreter) {
  Box box;
  add_exchange(box);
  box.machine.install_program("/c/COMMAND.COM", command::run);
  box.run({"1203", "1282"});
  EXPECT_EQ(box.console(), "");
  EXPECT_EQ(box.output(), kExchangeOutput);
  EXPECT_EQ(box.directory(), "\\BOX");
}

// What any run must end in: the output file and no console line, or exactly
// one of the handler's lines.
void expect_orderly_end(const Box& box, const std::string& what) {
  if (box.console().empty()) {
    EXPECT_TRUE(box.output().ends_with("PKT-BX>\r\n")) << what;
  } else {
    EXPECT_TRUE(box.console() == kNotFound || box.console() == kOtherError) << what;
  }
}

std::string random_bytes(std::mt19937& random, std::size_t most) {
  std::uniform_int_distribution<std::size_t> length(0, most);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(length(random), '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

TEST(Mbxread, GarbageEndsInOutputOrOneLine) {
  std::mt19937 random(1203);
  for (int i = 0; i < 300; ++i) {
    Box box;
    for (const char* number : {"00000001", "00000012", "00001203"}) {
      box.message(number, random_bytes(random, 200));
    }
    // Requests of digits and blanks find the files, random bytes mostly not.
    std::string request = random_bytes(random, 40);
    if (i % 2 == 0) {
      for (char& c : request) c = "12 03 "[static_cast<unsigned char>(c) % 6];
    }
    box.run({request});
    expect_orderly_end(box, "case " + std::to_string(i));
  }
}

}  // namespace
}  // namespace reader
