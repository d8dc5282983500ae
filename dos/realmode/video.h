#pragma once

#include <memory>

#include "dos/screen.h"

// The text screen of the video BIOS behind a Screen: the screen starts as the
// BIOS shows it, and every change to it goes to the video memory and the
// BIOS cursor at once.

namespace realmode {

// Loads the screen from the BIOS and attaches what repeats its changes there.
std::unique_ptr<dos::ScreenObserver> attach_video(dos::Screen& screen);

// Loads the screen again after DOS wrote to it itself.
void resync_video(dos::Screen& screen, dos::ScreenObserver* observer);

void show_cursor_shape(dos::CursorShape shape);

}  // namespace realmode
