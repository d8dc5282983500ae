/*
 * Finds a box's files on the host and sorts its mail folder into message files and other entries.
 * paths_as_found settles the spelling of the names, and read_mail_store and require_plain_files
 * build their paths from such a BoxPaths. require_plain_files checks the kinds of the box's own
 * files and ends in read_mail_store, whose map, ordered by number, gives base_number its first
 * message.
 */
#include "store/box.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "store/files.h"
#include "store/journal.h"

namespace store {

std::string message_name(unsigned long number) {
  char name[32];
  std::snprintf(name, sizeof name, "%08lu.MES", number);
  return name;
}

std::optional<unsigned long> message_number(std::string_view name) {
  // Twelve characters are eight digits, the dot and a three-letter extension, so the indexing
  // below stays in range. Eight digits reach at most 99999999, which fits an unsigned long;
  // "00001284.mes" gives 1284.
  if (name.size() != 12 || name[8] != '.') return std::nullopt;
  unsigned long number = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  std::string extension(name.substr(9));
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (extension != "MES") return std::nullopt;
  return number;
}

namespace {

// A name a message file is written under before it takes its own.
bool message_temporary(std::string_view name) {
  return name.ends_with(kTemporarySuffix) &&
         message_number(name.substr(0, name.size() - kTemporarySuffix.size()));
}

bool same_without_case(std::string_view one, std::string_view other) {
  if (one.size() != other.size()) return false;
  for (std::size_t i = 0; i < one.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, and a byte above 127 may be
    // negative as a plain char.
    const auto a = static_cast<unsigned char>(one[i]);
    const auto b = static_cast<unsigned char>(other[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

}  // namespace

BoxPaths paths_as_found(const std::string& root) {
  BoxPaths paths{root};
  bool mail_exact = false;
  bool directory_exact = false;
  for (const FolderEntry& entry : folder_entries(root)) {
    // The exact spelling wins, as DOS's lookup here takes it first.
    if (!mail_exact && same_without_case(entry.name, "mail")) {
      // Without an exact match a later spelling replaces an earlier one, so the last one listed
      // stays.
      paths.mail_name = entry.name;
      mail_exact = entry.name == "mail";
    }
    if (!directory_exact && same_without_case(entry.name, "pkthost.dms")) {
      paths.directory_name = entry.name;
      directory_exact = entry.name == "pkthost.dms";
    }
  }
  return paths;
}

MailStore read_mail_store(const BoxPaths& paths) {
  MailStore mail;
  const FileKind kind = kind_of(paths.mail());
  if (kind == FileKind::none) return mail;
  if (kind != FileKind::folder) refuse(paths.mail(), kind, FileKind::folder);
  mail.present = true;
  for (FolderEntry& entry : folder_entries(paths.mail())) {
    const std::optional<unsigned long> number = message_number(entry.name);
    if ((number || message_temporary(entry.name)) && entry.kind != FileKind::plain) {
      refuse(paths.in_mail(entry.name), entry.kind, FileKind::plain);
    }
    // 00000001.MES and 00000001.mes share the number 1: the first one listed becomes the message,
    // the second goes to others, as a temporary does.
    if (number && !mail.messages.contains(*number)) {
      mail.messages.emplace(*number, std::move(entry.name));
    } else {
      mail.others.push_back(std::move(entry.name));
    }
  }
  std::sort(mail.others.begin(), mail.others.end());
  return mail;
}

MailStore require_plain_files(const BoxPaths& paths) {
  const std::string directory = paths.directory();
  for (const std::string& path :
       {paths.config(), directory, paths.in_box(kJournalName),
        directory + std::string(kTemporarySuffix), directory + std::string(kHiddenSuffix)}) {
    const FileKind kind = kind_of(path);
    if (kind != FileKind::none && kind != FileKind::plain) refuse(path, kind, FileKind::plain);
  }
  return read_mail_store(paths);
}

unsigned long base_number(const MailStore& mail) {
  // The map's first key is the lowest number, and the remainder keeps its last four digits:
  // 00012345.MES gives 2345.
  return mail.messages.empty() ? 0 : mail.messages.begin()->first % 10000;
}

}  // namespace store
