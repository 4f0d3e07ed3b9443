/*
 * Gives the pages one map with the state of the playout and recording devices and forwards their
 * settings to the controller. Each script method tests controller first: without it getState
 * answers undefined, getKrispEnabled answers false and the others do nothing. No setting is stored
 * here, and the setters return nothing, so a page reads back through getState or getKrispEnabled.
 */
#include "om/devices/AudioDevices.h"

#include <vector>

#include "audio/AudioDevicesController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// Keeps the order of items; an empty list gives an empty array, so pages can loop over it without
// a test.
uie::Value textArray(const std::vector<std::string>& items) {
  uie::Value array = uie::Value::array();
  for (const auto& item : items) array.append(uie::Value(item));
  return array;
}

}  // namespace

uie::Value AudioDevices::getState() {
  if (!controller) return uie::Value();
  // auto makes s a copy, so the device lists, the current devices and the levels in one map come
  // from the same getState call.
  const auto s = controller->getState();
  uie::Value map = uie::Value::map();
  map.set("playoutDevicesList", textArray(s.playoutDevicesList));
  map.set("currentPlayoutDevice", uie::Value(s.currentPlayoutDevice));
  // The cast makes the value an int32_t, the type setPlayoutDeviceVolume takes back.
  map.set("playoutDeviceVolume", uie::Value(static_cast<int32_t>(s.playoutDeviceVolume)));
  map.set("playoutDeviceVolumeSettable", uie::Value(s.playoutDeviceVolumeSettable));
  map.set("playoutDeviceLevel", uie::Value(static_cast<int32_t>(s.playoutDeviceLevel)));
  map.set("playoutDeviceCheckInProgress", uie::Value(s.playoutDeviceCheckInProgress));
  map.set("recordDevicesList", textArray(s.recordDevicesList));
  map.set("currentRecordDevice", uie::Value(s.currentRecordDevice));
  map.set("recordDeviceVolume", uie::Value(static_cast<int32_t>(s.recordDeviceVolume)));
  map.set("recordDeviceVolumeSettable", uie::Value(s.recordDeviceVolumeSettable));
  map.set("recordDeviceLevel", uie::Value(static_cast<int32_t>(s.recordDeviceLevel)));
  map.set("recordDeviceCheckInProgress", uie::Value(s.recordDeviceCheckInProgress));
  map.set("permissionsGranted", uie::Value(s.permissionsGranted));
  map.set("pttEnabled", uie::Value(s.pttEnabled));
  // The Krisp setting is not in this map; pages read it through getKrispEnabled.
  map.set("autoAdjustLevel", uie::Value(s.autoAdjustLevel));
  return map;
}

void AudioDevices::enableAuxEvents(bool on) {
  if (controller) controller->enableAuxEvents(on);
}
void AudioDevices::setPlayoutDevice(std::string name) {
  if (controller) controller->setPlayoutDevice(name);
}
// The volume is passed on as given, with no range check at this level; the same holds for
// setRecordDeviceVolume.
void AudioDevices::setPlayoutDeviceVolume(int32_t volume) {
  if (controller) controller->setPlayoutDeviceVolume(volume);
}
void AudioDevices::checkPlayoutDevice() {
  if (controller) controller->checkPlayoutDevice();
}
void AudioDevices::setRecordDevice(std::string name) {
  if (controller) controller->setRecordDevice(name);
}
void AudioDevices::setAutoAdjustLevel(bool on) {
  if (controller) controller->setAutoAdjustLevel(on);
}
void AudioDevices::setRecordDeviceVolume(int32_t volume) {
  if (controller) controller->setRecordDeviceVolume(volume);
}
void AudioDevices::enablePtt(bool on) {
  if (controller) controller->enablePtt(on);
}
void AudioDevices::checkRecordDevice() {
  if (controller) controller->checkRecordDevice();
}
void AudioDevices::openSystemPreferences() {
  if (controller) controller->openSystemPreferences();
}
void AudioDevices::setKrispEnabled(bool on) {
  if (controller) controller->setKrispEnabled(on);
}
// False means either that the controller reports it off or that there is no controller, since the
// && stops before the call.
bool AudioDevices::getKrispEnabled() { return controller && controller->getKrispEnabled(); }

const uie::Passport* AudioDevices::asset_get_passport() const {
  // A function-local static is built on the first call and kept until the program ends, so the
  // returned pointer stays valid after this object is gone. A new method must be added to this
  // chain under its script name before pages can call it.
  static const uie::Passport p = uie::PassportBuilder<AudioDevices>("AudioDevices")
                                     .method<&AudioDevices::getState>("getState")
                                     .method<&AudioDevices::enableAuxEvents>("enableAuxEvents")
                                     .method<&AudioDevices::setPlayoutDevice>("setPlayoutDevice")
                                     .method<&AudioDevices::setPlayoutDeviceVolume>("setPlayoutDeviceVolume")
                                     .method<&AudioDevices::checkPlayoutDevice>("checkPlayoutDevice")
                                     .method<&AudioDevices::setRecordDevice>("setRecordDevice")
                                     .method<&AudioDevices::setAutoAdjustLevel>("setAutoAdjustLevel")
                                     .method<&AudioDevices::setRecordDeviceVolume>("setRecordDeviceVolume")
                                     .method<&AudioDevices::enablePtt>("enablePtt")
                                     .method<&AudioDevices::checkRecordDevice>("checkRecordDevice")
                                     .method<&AudioDevices::openSystemPreferences>("openSystemPreferences")
                                     .method<&AudioDevices::setKrispEnabled>("setKrispEnabled")
                                     .method<&AudioDevices::getKrispEnabled>("getKrispEnabled")
                                     .build();
  return &p;
}

}  // namespace OM
