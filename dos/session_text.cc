#include "dos/session.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/path.h"

namespace dos {

namespace {

constexpr std::string_view kHeader = "PKTBX SESSION 1";
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool has_control(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// The value of each byte as a hex digit, -1 for a byte that is none. Every
// program start reads the whole screen from its hex digits, so they are
// looked up, not worked out.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<std::int8_t>(10 + i);
    table['a' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}();

int hex_value(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

// A plain decimal number of a few digits: no sign, no blanks, no overflow.
std::optional<int> small_number(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] < '0' || text[0] > '9') return std::nullopt;
  int value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "A B" -> two numbers, exactly one blank between them.
std::optional<std::pair<int, int>> number_pair(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const auto first = small_number(text.substr(0, blank));
  const auto second = small_number(text.substr(blank + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

// "X rest": a drive letter A-Z, one blank, and the rest of the line.
std::optional<std::pair<char, std::string_view>> drive_and_rest(std::string_view text) {
  if (text.size() < 3 || text[0] < 'A' || text[0] > 'Z' || text[1] != ' ') return std::nullopt;
  return std::pair{text[0], text.substr(2)};
}

bool valid_directory(std::string_view dir) {
  if (dir.empty() || dir.front() != '\\') return false;
  if (dir.find('/') != std::string_view::npos || has_control(dir)) return false;
  // Each piece stands after exactly one '\': the pieces fill the text only
  // when no separator is doubled or trailing.
  std::size_t filled = 0;
  for (const std::string& part : path_pieces(dir, '\\')) {
    if (part == "." || part == "..") return false;
    filled += 1 + part.size();
  }
  return dir == "\\" || filled == dir.size();
}

// The most rows a text mode has.
constexpr int kMostRows = 50;

// The cells of one row from its hex digits, four a cell; false when a byte
// is no digit. A screen is mostly runs of one cell (blanks), so a group of
// digits that repeats the one before is taken as that cell again.
bool decode_row(std::string_view hex, Cell* cell) {
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < hex.size(); i += 4, ++cell) {
    std::uint32_t group = 0;
    std::memcpy(&group, hex.data() + i, sizeof group);
    if (i > 0 && group == last) {
      *cell = cell[-1];
      continue;
    }
    const int d0 = hex_value(hex[i]);
    const int d1 = hex_value(hex[i + 1]);
    const int d2 = hex_value(hex[i + 2]);
    const int d3 = hex_value(hex[i + 3]);
    // Any byte that is no digit makes the whole or'd value negative.
    if ((d0 | d1 | d2 | d3) < 0) return false;
    cell->ch = static_cast<std::uint8_t>(d0 << 4 | d1);
    cell->attr = static_cast<std::uint8_t>(d2 << 4 | d3);
    last = group;
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view file) : file_(file) {}

  [[noreturn]] void fail(const std::string& fault) const {
    throw SessionError{std::string(file_) + ": " + fault};
  }
  [[noreturn]] void fail_line(std::size_t line, const std::string& fault) const {
    fail("line " + std::to_string(line) + ": " + fault);
  }

  Session parse(std::string_view text) {
    std::vector<std::string_view> lines;
    lines.reserve(64);  // the largest screen's file has 56
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) {
        lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (lines.empty() || lines.front() != kHeader) fail("is not a session file");
    if (lines.size() < 2 || lines.back() != "END") fail("is truncated");

    for (std::size_t i = 1; i + 1 < lines.size(); ++i) take_line(i + 1, lines[i]);
    return finish();
  }

 private:
  // A ROW line: its line number (0 for none) and its digits.
  struct RowLine {
    std::size_t number = 0;
    std::string_view hex;
  };

  void take_line(std::size_t number, std::string_view line) {
    const std::size_t blank = line.find(' ');
    const std::string_view keyword = line.substr(0, blank);
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);

    if (keyword == "ROW") {
      const std::size_t gap = rest.find(' ');
      const auto row = small_number(rest.substr(0, gap));
      if (!row || gap == std::string_view::npos) fail_line(number, "malformed ROW");
      take_row(number, *row, rest.substr(gap + 1));
    } else if (keyword == "DRIVE") {
      const auto parts = drive_and_rest(rest);
      if (!parts) fail_line(number, "malformed DRIVE");
      const auto [drive, folder] = *parts;
      if (folder.front() != '/' || has_control(folder)) {
        fail_line(number, "the folder of drive " + std::string(1, drive) +
                              ": is not a plain absolute path");
      }
      if (!drives_.emplace(drive, std::string(folder)).second) {
        fail_line(number, "drive " + std::string(1, drive) + ": given twice");
      }
    } else if (keyword == "CURRENT") {
      if (rest.size() != 1 || rest[0] < 'A' || rest[0] > 'Z')
        fail_line(number, "malformed CURRENT");
      if (current_) fail_line(number, "CURRENT given twice");
      current_ = rest[0];
    } else if (keyword == "DIRECTORY") {
      const auto parts = drive_and_rest(rest);
      if (!parts) fail_line(number, "malformed DIRECTORY");
      const auto [drive, dir] = *parts;
      if (!valid_directory(dir))
        fail_line(number,
                  "the directory of drive " + std::string(1, drive) + ": is not a plain DOS path");
      RowLine& entry = directories_[static_cast<std::size_t>(drive - 'A')];
      if (entry.number != 0) {
        fail_line(number, "the directory of drive " + std::string(1, drive) + ": given twice");
      }
      entry = RowLine{number, dir};
    } else if (keyword == "MODE") {
      if (mode_) fail_line(number, "MODE given twice");
      mode_ = parse_video_mode(rest);
      if (!mode_) fail_line(number, "unknown MODE");
    } else if (keyword == "CURSOR") {
      if (cursor_) fail_line(number, "CURSOR given twice");
      cursor_ = number_pair(rest);
      if (!cursor_) fail_line(number, "malformed CURSOR");
      cursor_line_ = number;
    } else if (keyword == "SHAPE") {
      if (shape_) fail_line(number, "SHAPE given twice");
      const auto pair = number_pair(rest);
      if (!pair || pair->first > 255 || pair->second > 255) fail_line(number, "malformed SHAPE");
      shape_ = CursorShape{static_cast<std::uint8_t>(pair->first),
                           static_cast<std::uint8_t>(pair->second)};
    } else {
      fail_line(number, "unknown keyword");
    }
  }

  // Rows 1 to 50 go by their number; any other is off every screen and
  // only kept to be refused in order.
  void take_row(std::size_t number, int row, std::string_view hex) {
    RowLine* entry = nullptr;
    if (row >= 1 && row <= kMostRows) {
      entry = &rows_[static_cast<std::size_t>(row)];
    } else {
      for (auto& [other, line] : odd_rows_) {
        if (other == row) entry = &line;
      }
      if (entry == nullptr) entry = &odd_rows_.emplace_back(row, RowLine{}).second;
    }
    if (entry->number != 0) fail_line(number, "ROW " + std::to_string(row) + " given twice");
    *entry = RowLine{number, hex};
    ++row_count_;
  }

  Session finish() {
    if (drives_.empty()) fail("missing its drive table");
    if (!current_) fail("has no current drive");
    if (!drives_.contains(*current_)) fail("the current drive is not in the drive table");
    std::map<char, std::string> directories;
    for (std::size_t i = 0; i < directories_.size(); ++i) {
      const RowLine& entry = directories_[i];
      if (entry.number == 0) continue;
      const char drive = static_cast<char>('A' + i);
      if (!drives_.contains(drive)) {
        fail_line(entry.number, "a directory for drive " + std::string(1, drive) +
                                    ":, which is not in the drive table");
      }
      if (entry.hex != "\\") directories.emplace(drive, std::string(entry.hex));
    }
    if (!mode_) {
      if (cursor_ || shape_ || row_count_ > 0) fail("has screen lines but no MODE");
      return Session{std::move(drives_), *current_, std::move(directories), Screen()};
    }
    // A parser reads one text: what it built goes to the caller, not a copy.
    return Session{std::move(drives_), *current_, std::move(directories), screen(*mode_)};
  }

  Screen screen(VideoMode mode) {
    if (!cursor_) fail("has a MODE but no CURSOR");
    if (!shape_) fail("has a MODE but no SHAPE");
    const int rows = rows_of(mode);
    const auto width = static_cast<std::size_t>(columns_of(mode));
    std::vector<Cell> cells(width * static_cast<std::size_t>(rows));
    Cell* cell = cells.data();
    std::string_view before;
    for (int row = 1; row <= rows; ++row, cell += width) {
      const RowLine& line = rows_[static_cast<std::size_t>(row)];
      if (line.number == 0) fail("misses ROW " + std::to_string(row));
      if (line.hex.size() != width * 4) fail_line(line.number, "ROW has the wrong length");
      // A row like the one above (blank rows, mostly) is those cells again.
      if (row > 1 && line.hex == before) {
        std::copy(cell - width, cell, cell);
      } else if (!decode_row(line.hex, cell)) {
        fail_line(line.number, "ROW holds a character that is not hex");
      }
      before = line.hex;
    }
    // Refused in the order of their numbers: 0 below every row, the others above.
    std::sort(odd_rows_.begin(), odd_rows_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!odd_rows_.empty() && odd_rows_.front().first < 1) {
      fail_line(odd_rows_.front().second.number, "ROW is off the screen");
    }
    for (int row = rows + 1; row <= kMostRows; ++row) {
      const RowLine& line = rows_[static_cast<std::size_t>(row)];
      if (line.number != 0) fail_line(line.number, "ROW is off the screen");
    }
    if (!odd_rows_.empty()) fail_line(odd_rows_.front().second.number, "ROW is off the screen");
    auto screen = Screen::restore(mode, std::move(cells), cursor_->first, cursor_->second, *shape_);
    if (!screen) fail_line(cursor_line_, "the cursor is off the screen");
    return std::move(*screen);
  }

  std::string_view file_;
  std::map<char, std::string> drives_;
  std::optional<char> current_;
  std::array<RowLine, 26> directories_{};  // by drive letter
  std::optional<VideoMode> mode_;
  std::optional<std::pair<int, int>> cursor_;
  std::size_t cursor_line_ = 0;
  std::optional<CursorShape> shape_;
  std::array<RowLine, kMostRows + 1> rows_{};  // by row number
  std::vector<std::pair<int, RowLine>> odd_rows_;
  std::size_t row_count_ = 0;
};

}  // namespace

namespace {

// What a fresh Screen() holds, asked without making one to compare with.
bool fresh_screen(const Screen& screen) {
  constexpr VideoMode mode = VideoMode::co80x25;
  if (screen.mode() != mode || screen.cursor_row() != 1 || screen.cursor_col() != 1 ||
      !(screen.cursor_shape() == default_cursor_shape(mode))) {
    return false;
  }
  const auto& cells = screen.cells();
  return std::all_of(cells.begin(), cells.end(), [](const Cell& cell) { return cell == Cell{}; });
}

}  // namespace

std::string format_session(const Session& session) {
  const Screen& screen = session.screen;
  const auto& cells = screen.cells();
  const auto columns = static_cast<std::size_t>(screen.columns());
  // A fresh screen is left out: nearly every session has one, and the
  // file is then a line or two a drive instead of 8 KiB to write and read.
  const bool fresh = fresh_screen(screen);
  std::string out;
  // The screen is nearly all of the rest: each row is its cells' hex digits
  // and a dozen bytes besides.
  out.reserve(256 + session.drives.size() * 64 +
              (fresh ? 0 : cells.size() * 4 + static_cast<std::size_t>(screen.rows()) * 12));
  out.append(kHeader).append("\n");
  for (const auto& [drive, folder] : session.drives) {
    out.append("DRIVE ").append(1, drive).append(" ").append(folder).append("\n");
  }
  out.append("CURRENT ").append(1, session.current_drive).append("\n");
  for (const auto& [drive, folder] : session.drives) {
    const std::string dir = session.directory(drive);
    if (dir != "\\") out.append("DIRECTORY ").append(1, drive).append(" ").append(dir).append("\n");
  }
  if (fresh) return out.append("END\n");
  out.append("MODE ").append(video_mode_name(screen.mode())).append("\n");
  out.append("CURSOR ")
      .append(std::to_string(screen.cursor_row()))
      .append(" ")
      .append(std::to_string(screen.cursor_col()))
      .append("\n");
  out.append("SHAPE ")
      .append(std::to_string(screen.cursor_shape().start))
      .append(" ")
      .append(std::to_string(screen.cursor_shape().end))
      .append("\n");
  const Cell* cell = cells.data();
  std::size_t above = 0;  // where the digits of the row above start
  for (int row = 1; row <= screen.rows(); ++row, cell += columns) {
    out.append("ROW ").append(std::to_string(row)).append(" ");
    const std::size_t at = out.size();
    out.resize(at + columns * 4);
    char* digit = out.data() + at;
    // A row like the one above (blank rows, mostly) is its digits again;
    // within a row, a cell like the one before.
    if (row > 1 && std::memcmp(cell, cell - columns, columns * sizeof(Cell)) == 0) {
      std::memcpy(digit, out.data() + above, columns * 4);
    } else {
      for (std::size_t i = 0; i < columns; ++i, digit += 4) {
        if (i > 0 && cell[i] == cell[i - 1]) {
          std::memcpy(digit, digit - 4, 4);
          continue;
        }
        digit[0] = kHexDigits[cell[i].ch >> 4];
        digit[1] = kHexDigits[cell[i].ch & 0x0F];
        digit[2] = kHexDigits[cell[i].attr >> 4];
        digit[3] = kHexDigits[cell[i].attr & 0x0F];
      }
    }
    above = at;
    out.append("\n");
  }
  out.append("END\n");
  return out;
}

Session parse_session(std::string_view text, std::string_view file) {
  return Parser(file).parse(text);
}

Session merge_sessions(const Session& base, const Session& mine, const Session& theirs) {
  Session merged = theirs;
  if (mine.current_drive != base.current_drive) merged.current_drive = mine.current_drive;

  std::set<char> letters;
  for (const Session* s : {&base, &mine}) {
    for (const auto& entry : s->drives) letters.insert(entry.first);
    for (const auto& entry : s->directories) letters.insert(entry.first);
  }
  for (const char drive : letters) {
    const auto base_drive = base.drives.find(drive);
    const auto my_drive = mine.drives.find(drive);
    const bool in_base = base_drive != base.drives.end();
    const bool in_mine = my_drive != mine.drives.end();
    if (in_base != in_mine || (in_mine && base_drive->second != my_drive->second)) {
      if (in_mine) {
        merged.drives[drive] = my_drive->second;
      } else {
        merged.drives.erase(drive);
      }
    }
    const std::string my_dir = mine.directory(drive);
    if (my_dir != base.directory(drive)) {
      if (my_dir == "\\") {
        merged.directories.erase(drive);
      } else {
        merged.directories[drive] = my_dir;
      }
    }
  }
  if (!mine.screen.same_state(base.screen)) merged.screen = mine.screen;

  // The parts come from two sources, so they may no longer fit together; the
  // result must still be a session the next program can load.
  for (auto it = merged.directories.begin(); it != merged.directories.end();) {
    it = merged.drives.contains(it->first) ? std::next(it) : merged.directories.erase(it);
  }
  if (!merged.drives.contains(merged.current_drive) && !merged.drives.empty()) {
    merged.current_drive = merged.drives.contains(theirs.current_drive)
                               ? theirs.current_drive
                               : merged.drives.begin()->first;
  }
  return merged;
}

}  // namespace dos
