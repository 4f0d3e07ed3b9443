// The running meeting's shortcut commands (shortcuts/ShortcutCommand.h):
// mute, the annotation pen and erase, the invite, the attendee list, the
// chat and the recording.
//
// Thread: UI thread.
#pragma once

#include <cstdint>

namespace Meeting {

// Runs the command on the running meeting (nothing without one, or without
// the part it needs); false for a command that is not the meeting's.
bool runShortcut(uint32_t command);

}  // namespace Meeting
