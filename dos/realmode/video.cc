/*
 * Keeps the text display in step with a dos::Screen. attach_video() and resync_video() go one way,
 * reading the mode, cells and cursor from the machine into the Screen; the Video observer goes the
 * other, writing changed cells straight to video memory and moving the cursor through the BIOS.
 * Both ways share the same cell layout and the same segment for each mode.
 */
#include "dos/realmode/video.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dos/realmode/bios.h"

namespace realmode {

namespace {

using dos::VideoMode;

constexpr std::uint16_t kBiosData = 0x40;

struct BiosState {
  std::uint8_t mode;
  int rows;
};

// Bit 7 of the mode number is a flag and is masked off. The BIOS data byte holds the last row's
// number, so 49 means 50 rows; a zero there would give 1, which is raised to 25.
BiosState bios_state() {
  Registers r;
  r.ax = 0x0F00;
  video_call(r);
  const int rows = peek(kBiosData, 0x84) + 1;
  return {static_cast<std::uint8_t>(r.ax & 0x7F), rows < 25 ? 25 : rows};
}

// The mode number decides first, as the row count tells apart only the 80-column colour modes: 50
// or more, 43 to 49, and the rest as 25.
VideoMode mode_of(const BiosState& state) {
  if (state.mode == 7) return VideoMode::mono80x25;
  if (state.mode <= 1) return VideoMode::co40x25;
  if (state.rows >= 50) return VideoMode::co80x50;
  if (state.rows >= 43) return VideoMode::co80x43;
  return VideoMode::co80x25;
}

std::uint16_t video_segment(VideoMode mode) {
  return mode == VideoMode::mono80x25 ? 0xB000 : 0xB800;
}

void set_bios_mode(VideoMode mode) {
  Registers r;
  // Setting the mode brings back its default font, so the 8x8 font has to be loaded after it.
  r.ax = mode == VideoMode::mono80x25 ? 7 : mode == VideoMode::co40x25 ? 1 : 3;
  video_call(r);
  if (mode == VideoMode::co80x43 || mode == VideoMode::co80x50) {
    // The 8x8 font gives 43 rows on EGA, 50 on VGA.
    Registers font;
    font.ax = 0x1112;
    video_call(font);
  }
}

void move_cursor(int row, int col) {
  Registers r;
  r.ax = 0x0200;
  // The Screen counts from 1 and the BIOS from 0, with the row in the high byte: row 5, column 10
  // goes out as 0x0409.
  r.dx = static_cast<std::uint32_t>((row - 1) << 8 | (col - 1));
  video_call(r);
}

void paint(const dos::Screen& screen, int row, int col, int count) {
  const std::uint16_t segment = video_segment(screen.mode());
  for (int i = 0; i < count; ++i) {
    const dos::Cell& cell = screen.cell(row, col + i);
    // Two bytes a cell, row after row: in 80 columns, row 2, column 1 is at offset 160. The
    // character is the low byte and the attribute the high one, so 0x41 with attribute 7 is
    // written as 0x0741.
    const auto at = static_cast<std::uint16_t>(((row - 1) * screen.columns() + col - 1 + i) * 2);
    poke16(segment, at, static_cast<std::uint16_t>(cell.attr << 8 | cell.ch));
  }
}

void paint_all(const dos::Screen& screen) {
  for (int row = 1; row <= screen.rows(); ++row) paint(screen, row, 1, screen.columns());
}

class Video : public dos::ScreenObserver {
 public:
  explicit Video(VideoMode mode) : shown_(mode) {}
  void cleared(const dos::Screen& screen) override {
    // The BIOS is asked for a mode only when it differs from the one shown; otherwise repainting
    // is enough.
    if (screen.mode() != shown_) {
      set_bios_mode(screen.mode());
      shown_ = screen.mode();
    }
    paint_all(screen);
  }
  void cells_changed(const dos::Screen& screen, int row, int col, int count) override {
    paint(screen, row, col, count);
  }
  void scrolled(const dos::Screen& screen) override { paint_all(screen); }
  void cursor_moved(const dos::Screen& screen) override {
    move_cursor(screen.cursor_row(), screen.cursor_col());
  }

 private:
  VideoMode shown_;
};

}  // namespace

void resync_video(dos::Screen& screen, dos::ScreenObserver* observer) {
  const VideoMode mode = mode_of(bios_state());
  const int columns = dos::columns_of(mode);
  const int rows = dos::rows_of(mode);
  std::vector<dos::Cell> cells(static_cast<std::size_t>(columns * rows));
  const std::uint16_t segment = video_segment(mode);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::uint16_t word = peek16(segment, static_cast<std::uint16_t>(i * 2));
    cells[i] =
        dos::Cell{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
  }
  Registers r;
  r.ax = 0x0300;
  video_call(r);
  // The BIOS position counts from 0, hence the 1 added; the limit keeps a cursor outside the grid
  // on its last row or column.
  const int row = std::min(static_cast<int>((r.dx >> 8) & 0xFF) + 1, rows);
  const int col = std::min(static_cast<int>(r.dx & 0xFF) + 1, columns);
  const dos::CursorShape shape{static_cast<std::uint8_t>((r.cx >> 8) & 0x1F),
                               static_cast<std::uint8_t>(r.cx & 0x1F)};
  // When restore() gives nothing, the screen and its observer stay as they were.
  if (std::optional<dos::Screen> loaded =
          dos::Screen::restore(mode, std::move(cells), row, col, shape)) {
    screen = std::move(*loaded);
    screen.set_observer(observer);
  }
}

std::unique_ptr<dos::ScreenObserver> attach_video(dos::Screen& screen) {
  auto video = std::make_unique<Video>(mode_of(bios_state()));
  resync_video(screen, video.get());
  // Set here as well, so that the observer is attached even if the resync loaded nothing. The
  // screen gets a plain pointer, so the caller must keep the returned object for as long as the
  // screen may report to it.
  screen.set_observer(video.get());
  return video;
}

void show_cursor_shape(dos::CursorShape shape) {
  Registers r;
  r.ax = 0x0100;
  // Start line in the high byte, end line in the low: 6 and 7 give 0x0607.
  r.cx = static_cast<std::uint32_t>(shape.start << 8 | shape.end);
  video_call(r);
}

}  // namespace realmode
