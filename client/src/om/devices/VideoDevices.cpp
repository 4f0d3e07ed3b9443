/*
 * Answers the pages' questions about cameras from the controller's state and passes their choice
 * of one back to it. getState builds a new map on each call, so a page has to ask again to see a
 * change. The id of an entry in its list is what selectDevice takes. The passport at the end binds
 * the methods to the names that scripts call.
 */
#include "om/devices/VideoDevices.h"

#include "common/Logger.h"
#include "ui/engine/Binding.h"
#include "video/VideoDevicesController.h"

namespace OM {

uie::Value VideoDevices::getState() {
  if (!controller) return uie::Value();
  const auto& s = controller->state();
  uie::Value list = uie::Value::array();
  for (const auto& entry : s.devicesList) {
    uie::Value e = uie::Value::map();
    e.set("name", uie::Value(entry.name));
    e.set("id", uie::Value(entry.id));
    list.append(std::move(e));
  }
  uie::Value m = uie::Value::map();
  m.set("ready", uie::Value(s.ready));
  m.set("devicesList", std::move(list));
  m.set("currentDeviceId", uie::Value(s.currentDeviceId));
  m.set("captureInProgress", uie::Value(s.captureInProgress));
  m.set("captureStarted", uie::Value(s.captureStarted));
  m.set("permissionsGranted", uie::Value(s.permissionsGranted));
  return m;
}

void VideoDevices::selectDevice(std::string id) {
  if (controller) controller->setCurrentDevice(id);
}

void VideoDevices::openSystemPreferences() {
  LOG_INF("[video] openSystemPreferences: the system has no camera privacy page to open");
}

// The controller is tested before its state is read. No controller and an empty list both give
// false here, while getState tells them apart: undefined for the first, a map with an empty
// devicesList for the second.
bool VideoDevices::hasDevices() { return controller && !controller->state().devicesList.empty(); }

const uie::Passport* VideoDevices::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<VideoDevices>("VideoDevices")
                                     .method<&VideoDevices::getState>("getState")
                                     .method<&VideoDevices::selectDevice>("selectDevice")
                                     .method<&VideoDevices::openSystemPreferences>("openSystemPreferences")
                                     .method<&VideoDevices::hasDevices>("hasDevices")
                                     .build();
  return &p;
}

}  // namespace OM
