/*
 * Copies the state of the windows over a shared monitor into a new map on each call.
 */
#include "om/meeting/ShareWindows.h"

#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/ShareWindowsController.h"
#include "ui/engine/Binding.h"

namespace OM {

uie::Value ShareWindows::getState() {
  auto sharing = ::Meeting::currentScreenSharingController();
  // The window controller is reached through the sharing controller, and either can be missing;
  // both cases answer undefined.
  auto windows = sharing ? sharing->shareWindowsController() : nullptr;
  if (!windows) return uie::Value();
  const auto s = windows->shareWindowsState();
  // The area goes out as four edges, not as a position and a size: left 100 and right 740 mean a
  // width of 640.
  uie::Value area = uie::Value::map();
  area.set("left", uie::Value(s.shareWindowsArea.left));
  area.set("top", uie::Value(s.shareWindowsArea.top));
  area.set("right", uie::Value(s.shareWindowsArea.right));
  area.set("bottom", uie::Value(s.shareWindowsArea.bottom));
  uie::Value v = uie::Value::map();
  v.set("shareWindowsShown", uie::Value(s.shareWindowsShown));
  v.set("shareWindowsMonitorIdx", uie::Value(s.shareWindowsMonitorIdx));
  v.set("shareWindowsArea", std::move(area));
  v.set("whiteboardWindowShown", uie::Value(s.whiteboardWindowShown));
  return v;
}

const uie::Passport* ShareWindows::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<ShareWindows>("ShareWindows").method<&ShareWindows::getState>("getState").build();
  return &p;
}

}  // namespace OM
