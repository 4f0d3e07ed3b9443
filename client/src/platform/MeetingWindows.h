// Placing the meeting's windows beside each other. The desktop's window
// manager places them here, so arranging only logs.
#pragma once

namespace PlatformWin {

// compact: the meeting window has become the compact one.
void arrangeMeetingWindows(bool compact);

}  // namespace PlatformWin
