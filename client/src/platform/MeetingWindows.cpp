#include "platform/MeetingWindows.h"

#include "common/Logger.h"

namespace PlatformWin {

void arrangeMeetingWindows(bool compact) {
  LOG_DBG("[platform] arrangeMeetingWindows compact=%d: left to the window manager", compact ? 1 : 0);
}

}  // namespace PlatformWin
