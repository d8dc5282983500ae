#include "command/interpreter.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "command/dir_entries.h"
#include "command/listing.h"
#include "dos/error.h"
#include "dos/trap.h"

namespace command {

namespace {

constexpr std::string_view kEnd = "\r\n";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (upper(c) >= 'A' && upper(c) <= 'Z'); }

std::string upper_cased(std::string_view text) {
  std::string out;
  for (const char c : text) out += upper(c);
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Where a command's output goes: the console, or the file a '>' named.
class Output {
 public:
  explicit Output(dos::Dos& dos) : dos_(dos) {}
  Output(dos::Dos& dos, dos::File file) : dos_(dos), file_(std::move(file)) {}
  void write(std::string_view text) {
    if (!file_) {
      dos_.console_write(text);
    } else if (!full_) {
      // A full disk keeps what fit; the rest of the listing is lost, as on DOS.
      full_ = file_->write(text) < text.size();
    }
  }

 private:
  dos::Dos& dos_;
  std::optional<dos::File> file_;
  bool full_ = false;
};

// A command line split at its first '>': the command itself and, when there
// is one, the file its output goes to.
struct CommandLine {
  std::string_view command;
  std::optional<std::string_view> target;
  bool append = false;
};

CommandLine split_redirection(std::string_view line) {
  CommandLine out;
  const std::size_t arrow = line.find('>');
  out.command = line.substr(0, arrow);
  if (arrow != std::string_view::npos) {
    std::string_view rest = line.substr(arrow + 1);
    if (!rest.empty() && rest.front() == '>') {
      out.append = true;
      rest.remove_prefix(1);
    }
    out.target = trimmed(rest);
  }
  return out;
}

// Opens the redirection target; nothing (after telling the console) when
// DOS cannot create it.
std::optional<Output> open_output(dos::Dos& dos, const CommandLine& line) {
  if (!line.target) return Output(dos);
  std::optional<Output> output = dos::attempt(
      [&] {
        dos::File file =
            dos.open(*line.target, line.append ? dos::OpenMode::read_write : dos::OpenMode::write);
        if (line.append) file.seek(file.length());
        return std::optional<Output>(Output(dos, std::move(file)));
      },
      [](const dos::Fault& fault) {
        dos::refusal_code(fault);
        return std::optional<Output>();
      });
  if (output) return output;
  dos.console_write("File creation error" + std::string(kEnd));
  return std::nullopt;
}

bool has_drive(const dos::Dos& dos, char drive) { return dos.session().drives.contains(drive); }

// "X:" alone.
std::optional<char> drive_only(std::string_view text) {
  if (text.size() == 2 && text[1] == ':' && is_letter(text[0])) return upper(text[0]);
  return std::nullopt;
}

void change_directory(dos::Dos& dos, const CommandLine& line, std::string_view arguments) {
  const std::string_view path = trimmed(arguments);
  if (path.empty() || drive_only(path)) {
    const char drive = path.empty() ? dos.current_drive() : *drive_only(path);
    if (!has_drive(dos, drive)) {
      dos.console_write("Invalid drive specification" + std::string(kEnd));
      return;
    }
    if (std::optional<Output> out = open_output(dos, line)) {
      out->write(dos.current_directory(drive) + std::string(kEnd));
    }
    return;
  }
  const bool changed = dos::attempt(
      [&] {
        dos.change_directory(path);
        return true;
      },
      [](const dos::Fault& fault) {
        dos::refusal_code(fault);
        return false;
      });
  if (changed) return;
  dos.console_write("Invalid directory" + std::string(kEnd));
}

struct DirRequest {
  std::optional<std::string> path;
  bool sorted = false;
  bool bare = false;
};

// The words of a dir command: blanks separate them, and '/' starts a switch
// even in the middle of a word ("mail\*.mes/on"). Nothing, after telling the
// console, for a switch dir does not know or a second path.
std::optional<DirRequest> parse_dir(dos::Dos& dos, std::string_view arguments) {
  DirRequest request;
  std::size_t i = 0;
  while (i < arguments.size()) {
    if (is_blank(arguments[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < arguments.size() && !is_blank(arguments[end]) && arguments[end] != '/') ++end;
    const std::string_view word = arguments.substr(i, end - i);
    if (word.front() == '/') {
      const std::string name = upper_cased(word.substr(1));
      if (name == "O:N" || name == "ON" || name == "O") {
        request.sorted = true;
      } else if (name == "B") {
        request.bare = true;
      } else {
        dos.console_write("Invalid switch - " + std::string(word) + std::string(kEnd));
        return std::nullopt;
      }
    } else if (request.path) {
      dos.console_write("Too many parameters - " + std::string(word) + std::string(kEnd));
      return std::nullopt;
    } else {
      request.path = std::string(word);
    }
    i = end;
  }
  return request;
}

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// Whether a full DOS path names a folder that exists; the root always does.
bool is_folder(dos::Dos& dos, const dos::DosPath& path) {
  if (path.components.empty()) return true;
  return dos::attempt(
      [&] {
        for (const dos::FoundEntry& entry : dos.find(path.text())) {
          if (entry.directory) return true;
        }
        return false;
      },
      [](const dos::Fault& fault) {
        dos::refusal_code(fault);
        return false;
      });
}

// The search pattern a dir path stands for: a folder means all of it, a
// plain name without a period means NAME.*, anything else is the pattern.
std::string search_pattern(dos::Dos& dos, const std::optional<std::string>& path) {
  if (!path) return "*.*";
  const std::string& text = *path;
  const char last = text.back();
  if (last == '\\' || last == ':') return text + "*.*";
  if (has_wildcard(text)) return text;
  if (is_folder(dos, dos.full_path(text, dos::NameUse::pattern))) return text + "\\*.*";
  const std::size_t separator = text.find_last_of("\\:");
  const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
  if (text.find('.', start) == std::string::npos) return text + ".*";
  return text;
}

void list_directory(dos::Dos& dos, const CommandLine& line, std::string_view arguments) {
  const std::optional<DirRequest> request = parse_dir(dos, arguments);
  if (!request) return;

  std::string pattern;
  dos::DosPath full;
  const int refused = dos::attempt(
      [&] {
        pattern = search_pattern(dos, request->path);
        full = dos.full_path(pattern, dos::NameUse::pattern);
        return 0;
      },
      [](const dos::Fault& fault) { return dos::refusal_code(fault); });
  if (refused == dos::kRefusedName) {
    if (std::optional<Output> out = open_output(dos, line)) out->write("File not found\r\n");
    return;
  }
  if (refused != 0) {
    dos.console_write("Invalid drive specification" + std::string(kEnd));
    return;
  }

  std::optional<Output> out = open_output(dos, line);
  if (!out) return;

  const DirEntries entries(dos, pattern, request->sorted);
  const ListingOutput write = [&](std::string_view piece) { out->write(piece); };
  std::optional<ListingHeader> header;
  if (!request->bare) {
    header.emplace();
    header->drive = full.drive;
    header->serial = dos.volume_serial(full.drive);
    if (!full.components.empty()) full.components.pop_back();
    header->directory = full.text();
    if (!entries.empty()) {
      dos::attempt([&] { header->bytes_free = dos.bytes_free(full.drive); },
                   [](const dos::Fault& fault) {
                     if (dos::refusal_code(fault) == dos::kRefusedName) dos::fail(fault);
                   });
    }
  }
  ListingLines lines(std::move(header), write);
  entries.each([&](const dos::FoundEntry& entry) { lines.add(entry); });
  lines.finish();
}

// The command word ends at a blank, or where cd's path may stick to it.
std::size_t command_word_end(std::string_view command) {
  std::size_t end = 0;
  while (end < command.size() && !is_blank(command[end]) && command[end] != '\\' &&
         command[end] != '/' && command[end] != '.') {
    ++end;
  }
  return end;
}

void run_command(dos::Dos& dos, std::string_view text) {
  const CommandLine line = split_redirection(text);
  const std::string_view command = trimmed(line.command);
  if (command.empty()) return;
  const std::size_t end = command_word_end(command);
  const std::string word = upper_cased(command.substr(0, end));
  const std::string_view arguments = command.substr(end);
  if (word == "CD" || word == "CHDIR") {
    change_directory(dos, line, arguments);
  } else if (word == "DIR") {
    list_directory(dos, line, arguments);
  } else {
    dos.console_write("Bad command or file name" + std::string(kEnd));
  }
}

}  // namespace

void run(dos::Dos& dos) {
  // The interpreter never fails its caller: whatever went wrong, it ends.
  dos::attempt(
      [&] {
        const std::string whole = dos.command_tail();
        const std::string_view tail = trimmed(whole);
        // Only "/C COMMAND" runs; without it the interpreter has nothing to do.
        if (tail.size() < 2 || tail[0] != '/' || upper(tail[1]) != 'C') return;
        run_command(dos, tail.substr(2));
      },
      [](const dos::Fault&) {});
}

}  // namespace command
