#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A box on the host: the folder with pkt_bx.cfg, the mail store mail/ and
// the message directory file pkthost.dms.

namespace store {

struct BoxPaths {
  std::string root;  // canonical
  // As the host spells them; see paths_as_found.
  std::string mail_name = "mail";
  std::string directory_name = "pkthost.dms";

  std::string mail() const { return root + "/" + mail_name; }
  std::string in_mail(std::string_view name) const { return mail() + "/" + std::string(name); }
  std::string directory() const { return root + "/" + directory_name; }
  std::string config() const { return root + "/pkt_bx.cfg"; }
  std::string in_box(std::string_view name) const { return root + "/" + std::string(name); }
};

// The box's paths with the mail store and pkthost.dms spelled as the host
// has them, found without regard to case as DOS finds them (a box made on
// DOS has "MAIL" and "PKTHOST.DMS"); the usual names for those not there.
BoxPaths paths_as_found(const std::string& root);

// The name of a message's file: "00001284.MES".
std::string message_name(unsigned long number);
// The number of a message file's name (eight digits and ".MES", in any case,
// as DOS finds them); nothing for any other name.
std::optional<unsigned long> message_number(std::string_view name);

struct MailStore {
  bool present = false;
  std::map<unsigned long, std::string> messages;  // by number, the name on the host
  std::vector<std::string> others;                // every other entry, sorted
};

// Throws Failure, naming the file, for a mail/ that is anything but a
// folder (a link to one too) and for a message file or a temporary of one
// that is anything but a plain file.
MailStore read_mail_store(const BoxPaths& paths);

// Throws Failure, naming the file, when one of the box's own files
// (pkt_bx.cfg, pkthost.dms, the journal, the temporaries, the message
// files) stands there as anything but a plain file, or mail/ as anything
// but a folder: every command refuses such a box before it reads or writes
// it, also before it finishes an earlier change. Returns the mail store as
// it read it.
MailStore require_plain_files(const BoxPaths& paths);

// The number the list builder gives record 1: characters 5 to 8 of the
// first message file's name; 0 when there is none.
unsigned long base_number(const MailStore& mail);

}  // namespace store
