#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/run.h"
#include "tests/temp_dir.h"

// A box as a host keeps it, for the end-to-end tests: the folder of drive C:
// with C:\BOX (pkt_bx.cfg, pkthost.dms, the mail store) in it, a session to
// run the programs in, and the ways the host starts them.

namespace e2e {

// One record of pkthost.dms. The listing numbers a record by its number
// byte (from the base the mail store gives).
struct Record {
  unsigned char number_byte = 0;
  std::string subject;
  std::string from = "PA3ABC";
  std::string to = "ALL";
  std::string date = "011226";
};

// The records as pkthost.dms holds them, 128 bytes each.
std::string directory_file(const std::vector<Record>& records);

// Below the folder of drive C:, the message file of a number
// ("BOX/mail/00001203.MES").
std::string message_file(int number);

// The sample box of the source tree (sample/box) as C:\BOX below the
// folder of drive C:.
void copy_sample_box(const TempDir& drive);

class Box {
 public:
  // The folders, all empty; the session is made by the first run of dosrun.
  Box();

  // The folder of drive C:.
  const TempDir& drive() const { return drive_; }
  // For interpreters and logs: apart from the drive, so that they are not in
  // its tree.
  const TempDir& tools() const { return tools_; }
  // The session folder, and its state file.
  const std::string& session() const { return session_; }
  std::string state_file() const { return session_ + "/state"; }
  std::string state() const;
  void write_state(const std::string& text) const;

  // C:\BOX\pkt_bx.cfg naming the mailbox C:\BOX, the output directory and
  // the menu limit, with CR LF lines.
  void write_config(std::string_view output = "C:\\BOX", std::string_view limit = "10") const;
  // C:\BOX\pkthost.dms.
  void write_directory(const std::vector<Record>& records) const;
  void write_message(int number, const std::string& text) const;

  // dosrun with the box's session, C=the drive and --cd C:\BOX, and then
  // `words`: more settings (a later --cd wins), the program and its words;
  // with no program it only prepares the session. The interpreter is
  // dosrun's own unless options set COMSPEC; the run starts in the drive's
  // folder unless options give another.
  Result dosrun(const std::vector<std::string>& words, RunOptions options = {}) const;
  // The program alone in the box's session (PKTBX_SESSION), as the host may
  // start it once dosrun prepared the session. COMSPEC as options set it,
  // else not set at all.
  Result direct(const std::string& program, const std::vector<std::string>& words,
                RunOptions options = {}) const;

  // The screen's rows as `dosrun --screen` prints them, trailing blanks cut.
  std::vector<std::string> screen() const;
  // The current drive and directory, as `dosrun --where` prints them ("C:\BOX" and LF).
  std::string where() const;

 private:
  TempDir drive_;
  TempDir session_dir_;
  TempDir tools_;
  std::string session_;
};

}  // namespace e2e
