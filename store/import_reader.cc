#include "store/import_reader.h"

#include "store/failure.h"
#include "store/import_lines.h"
#include "store/mail_program.h"
#include "store/mbox_reader.h"
#include "store/seen_ids.h"

namespace store {

namespace {

// How many empty lines may come before the first that shows the form.
constexpr int kLeadingEmptyLines = 1000;

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string::npos; }

// "Name: value", a header of a mail: the name printable ASCII without ":".
bool is_header_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (const char c : line.substr(0, colon)) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

struct FirstLine {
  bool empty_file = false;  // nothing but empty lines, if anything
  std::optional<ImportFormat> format;
};

FirstLine first_form(ImportLines& lines) {
  std::string line;
  for (int i = 0; i <= kLeadingEmptyLines; ++i) {
    if (!lines.next(line)) return {true, std::nullopt};
    if (blank(line)) continue;
    lines.unread(line);
    return {false, format_of_first_line(line)};
  }
  return {};
}

const char* form_name(ImportFormat format) {
  switch (format) {
    case ImportFormat::bbs:
      return "a BBS import file (SP, SB or ST header, subject, body, /EX)";
    case ImportFormat::mail:
      return "a mail (headers, an empty line, the body)";
    case ImportFormat::mbox:
      return "an mbox (each mail after a line \"From SENDER DATE\")";
    case ImportFormat::automatic:
      break;
  }
  return "a BBS import file, a mail or an mbox";
}

void take_mail(const RawMail& raw, const std::string& program, const std::string& file,
               const ImportSettings& settings, const std::function<void(IncomingMessage)>& take,
               const std::function<void(const UnreadableMessage&)>& skip) {
  if (raw.too_large) {
    skip({raw.line, "a mail larger than 4 MiB"});
    return;
  }
  ParsedMail parsed = parse_mail(program, raw.text);
  if (!parsed.mail) {
    skip({raw.line, parsed.refusal});
    return;
  }
  Mail& mail = *parsed.mail;
  if (mail.message.from.empty()) mail.message.from = settings.from;
  if (mail.message.from.empty()) {
    skip({raw.line, "the sender's address is no callsign; give --from CALL"});
    return;
  }
  mail.message.to = settings.to;
  mail.message.is_private = settings.is_private;
  take({file, raw.line, from_utf8(mail.message), mail_key(mail.message_id), mail.date});
}

}  // namespace

std::optional<ImportFormat> format_of_first_line(std::string_view line) {
  if (line.starts_with("From ")) return ImportFormat::mbox;
  if (is_bbs_header(line)) return ImportFormat::bbs;
  if (is_header_line(line)) return ImportFormat::mail;
  return std::nullopt;
}

void read_import(const std::string& path, const ImportSettings& settings,
                 const std::function<void(IncomingMessage)>& take,
                 const std::function<void(const UnreadableMessage&)>& skip) {
  ImportLines lines(path);
  const std::string& file = lines.name();
  const FirstLine first = first_form(lines);
  // An empty file holds no message, in any form.
  if (first.empty_file) return;
  const std::optional<ImportFormat> found = first.format;
  ImportFormat format = settings.format;
  if (format == ImportFormat::automatic) {
    if (!found) throw Failure{file + ": not " + std::string(form_name(format))};
    format = *found;
  } else if (found != format && format != ImportFormat::bbs &&
             !(format == ImportFormat::mail && found == ImportFormat::mbox)) {
    // A BBS file may start with a message that cannot be read; it is named
    // and passed over as any other.
    throw Failure{file + ": not " + std::string(form_name(format))};
  }
  switch (format) {
    case ImportFormat::bbs:
      read_bbs(
          lines,
          [&](ImportedMessage m) {
            Message message = settings.cp437 ? m.message : from_utf8(m.message);
            take({file, m.line, std::move(message), bulletin_key(m.bid), m.origin});
          },
          skip);
      break;
    case ImportFormat::mail: {
      // A mailer that hands a mail to a command may put an mbox's "From "
      // line before it (exim and Postfix do).
      std::string first;
      if (lines.next(first) && !is_mbox_separator(first)) lines.unread(first);
      take_mail(read_one_mail(lines), mail_program(), file, settings, take, skip);
      break;
    }
    case ImportFormat::mbox: {
      const std::string program = mail_program();
      read_mbox(lines,
                [&](const RawMail& raw) { take_mail(raw, program, file, settings, take, skip); });
      break;
    }
    case ImportFormat::automatic:
      break;
  }
}

}  // namespace store
