#pragma once

// A message reader's box on the in-memory machine, for the tests: C:\BOX
// holding pkt_bx.cfg and the mail store MAIL\, the host's current directory
// C:\BOX, and a COMSPEC whose interpreter does "cd\".

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_testing.h"
#include "dos/fake_host.h"
#include "reader/mbxread.h"

namespace reader::testing {

inline constexpr std::string_view kNotFound = "PKT_BX> Dit bericht bestaat niet\r\n";
inline constexpr std::string_view kOtherError = "PKT_BX> Wat er nu gebeurt weet ik ook niet\r\n";

inline std::string config_text(std::string_view mailbox = "C:\\BOX",
                               std::string_view output = "C:\\BOX", int lines = 12) {
  return common::testing::config_file(mailbox, output, " 10", lines);
}

struct Box {
  dos::MemoryMachine machine;
  // Runs at every start of the interpreter, with its count from 1, before
  // the interpreter does its command.
  std::function<void(int)> on_interpreter = [](int) {};
  int interpreter_runs = 0;

  Box() {
    machine.fs.add_folder("/c/BOX/MAIL");
    machine.edit_session([](dos::Session& s) { s.directories['C'] = "\\BOX"; });
    machine.environment["COMSPEC"] = "C:\\COMMAND.COM";
    machine.install_program("/c/COMMAND.COM", [this](dos::Dos& dos) {
      on_interpreter(++interpreter_runs);
      if (dos.command_tail() == "/C cd\\") dos.change_directory("\\");
    });
    config();
  }

  void config(std::string_view mailbox = "C:\\BOX", std::string_view output = "C:\\BOX",
              int lines = 12) {
    write("/c/BOX/pkt_bx.cfg", config_text(mailbox, output, lines));
  }
  // A message file of the mail store: MAIL\<number>.MES.
  void message(std::string_view number, std::string content) {
    write("/c/BOX/MAIL/" + std::string(number) + ".MES", std::move(content));
  }
  void write(const std::string& path, std::string content) {
    machine.fs.add_file(path, std::move(content));
  }
  std::string read(const std::string& path) const {
    return machine.fs.content(path).value_or("<missing>");
  }

  void run(std::vector<std::string> arguments) { machine.run(reader::run, std::move(arguments)); }
  std::string output() const { return read("/c/BOX/temp.txt"); }
  const std::string& console() const { return machine.console.out; }
  std::string directory() { return machine.session().directory('C'); }
};

}  // namespace reader::testing
