#include "ui/Frame.h"

#include "ui/SciterHTTPRequest.h"
#include "ui/SciterUIHost.h"

namespace Controllers {

Frame::Frame(bool toolWindow, const char* url)
    : window(uie::kWindowTitleBar | uie::kWindowControls | (toolWindow ? uint32_t{uie::kWindowTool} : uint32_t{0})),
      url_(url) {}

// Every window of this platform may be used while the host keeps it; the
// host's pointer, not the native window, says whether a window is open.
bool Frame::isAvailable() const { return true; }

bool Frame::isMaximizedOrFullScreen() const {
  const uie::WindowState s = state();
  return s == uie::WindowState::Maximized || s == uie::WindowState::FullScreen;
}

uie::LoadResult Frame::loadData(uie::LoadDataRequest& rq) {
  SciterUIHost* host = SciterUIHost::current();
  if (rq.request && host && host->getHTTPRequestContainer() && uie::wildcardMatch(rq.url, "http*")) {
    host->getHTTPRequestContainer()->startRequest(rq.request);
    return uie::LoadResult::Myself;
  }
  return window::loadData(rq);
}

}  // namespace Controllers
