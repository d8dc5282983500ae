#pragma once

// A list builder's box on the in-memory machine, for the tests: C:\BOX
// holding pkt_bx.cfg, mail\ and pkthost.dms, a COMSPEC whose interpreter
// writes the listing the test chose.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_testing.h"
#include "common/run_error_testing.h"
#include "dos/fake_host.h"
#include "list/error_trap.h"
#include "list/mbxlist.h"

namespace list::testing {

inline std::string config_text(std::string_view mailbox = "C:\\BOX",
                               std::string_view output = "C:\\BOX", std::string_view limit = "10") {
  return common::testing::config_file(mailbox, output, limit);
}

// One 128-byte record: the first character, the number byte and the four
// fields at their offsets; blanks elsewhere.
inline std::string record(unsigned char number_byte, std::string_view first_field = "",
                          std::string_view second_field = "", std::string_view third_field = "",
                          std::string_view long_field = "", char first = 'B') {
  std::string r(128, ' ');
  r[0] = first;
  r[2] = static_cast<char>(number_byte);
  r.replace(14, first_field.size(), first_field);
  r.replace(21, second_field.size(), second_field);
  r.replace(28, third_field.size(), third_field);
  r.replace(35, long_field.size(), long_field);
  return r;
}

// Records whose number bytes count up by one from first_byte.
inline std::string records(int count, unsigned char first_byte = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) text += record(static_cast<unsigned char>(first_byte + i));
  return text;
}

// What the interpreter's "dir" lists for these message file names, in the
// given order, with the lines around them.
inline std::string listing_of(const std::vector<std::string>& names) {
  std::string text =
      " Volume in drive C has no label\r\n"
      " Volume Serial Number is 1A2B-3C4D\r\n"
      " Directory of C:\\BOX\\MAIL\r\n"
      "\r\n";
  for (const std::string& name : names) {
    std::string base = name.substr(0, name.find('.'));
    base.resize(8, ' ');
    text += base + " MES     1,234 01-05-95  12:00a\r\n";
  }
  text += names.empty() ? "File not found\r\n"
                        : "        " + std::to_string(names.size()) +
                              " file(s)          1,234 bytes\r\n"
                              "                    99,000,000 bytes free\r\n";
  return text;
}

inline constexpr const char* kHeadLine = "Maak Uw keuze met //lees nummer (maximaal 5 stuks!)\r\n";

// The menu file around the given summary lines (each without its CR LF).
inline std::string menu_file_of(const std::vector<std::string>& lines) {
  std::string text = std::string(kHeadLine) + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\n" + kHeadLine + "PKT_BX>\r\n";
}

struct Box {
  dos::MemoryMachine machine;
  // What the interpreter writes into lijst.sqf; nothing at all when unset.
  std::optional<std::string> listing = listing_of({"00001200.MES"});

  Box() {
    machine.fs.add_folder("/c/BOX/mail");
    machine.edit_session([](dos::Session& s) { s.directories['C'] = "\\BOX"; });
    machine.environment["COMSPEC"] = "C:\\COMMAND.COM";
    machine.install_program("/c/COMMAND.COM", [this](dos::Dos& dos) {
      if (!listing) return;
      dos::File file = dos.open("lijst.sqf", dos::OpenMode::write);
      file.write(*listing);
    });
    machine.fs.add_file("/c/BOX/pkt_bx.cfg", config_text());
    machine.fs.add_file("/c/BOX/pkthost.dms", records(5));
  }

  void write(const std::string& path, std::string content) {
    machine.fs.add_file(path, std::move(content));
  }
  std::string read(const std::string& path) const {
    return machine.fs.content(path).value_or("<missing>");
  }
  void run() { machine.run(list::run); }
  std::string menu() const { return read("/c/BOX/pkthost.txt"); }
  dos::Screen screen() { return machine.session().screen; }
  // The text from row 8, column 18, as the trap writes it for an error.
  std::string error_row() { return trimmed(screen().row_text(8).substr(17)); }
  std::string farewell_row() { return trimmed(screen().row_text(9).substr(27)); }

  static std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
};

// A row of a failure table: how a box is made to fail, and the error
// number that failure must give.
struct FailureCase {
  const char* name;
  std::function<void(Box&)> set_up;
  int number;
};

using common::testing::error_of;

// The trap's line itself is held to its text in error_trap_test.cc.
inline std::string trap_row(int number) { return trap_line(number); }

}  // namespace list::testing
