// The shortcut commands by name. The numbers are the commands' ids where
// they leave the program: the preferences file keeps 150 to 152 and the
// pages name them all; each command is run by the controller that owns it
// (the running meeting's, or the screens' for the dial pad).
#pragma once

#include <cstdint>

namespace Shortcuts {

enum Command : uint32_t {
  kToggleMute = 150,
  kAnnotateWithPen = 151,
  kEraseAnnotations = 152,
  kShowInvite = 160,
  kToggleAttendeeList = 161,
  kToggleChat = 162,
  kToggleDialpad = 163,
  kToggleRecording = 164,
};

}  // namespace Shortcuts
