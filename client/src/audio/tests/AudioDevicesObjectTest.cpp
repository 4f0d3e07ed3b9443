/*
 * Calls the audio devices script object by method name, over a controller that follows a private
 * sound server. A test first runs startWith, which builds the controller, and then makeObject,
 * which hands that controller to the object. Results of background work arrive through the UI
 * loop, so the tests pump it before they read state or count boxes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioFixture.h"
#include "om/devices/AudioDevices.h"
#include "screen/ModalBox.h"
#include "ui/engine/Atom.h"
#include "ui/engine/Binding.h"

namespace {

// The script object as the pages reach it: through its passport.
class AudioDevicesObjectTest : public qrv_test::AudioFixture {
 protected:
  uie::Value call(const char* name, std::vector<uie::Value> args = {}) {
    return uie::callMethod(object.get(), name, args);
  }
  // Needs the controller that startWith builds; before that the pointer is still null.
  void makeObject() { object.reset(new OM::AudioDevices(controller)); }

  uie::AssetHolder<OM::AudioDevices> object;
};

TEST_F(AudioDevicesObjectTest, PassportAndStateOnAMachineWithoutSoundDevices) {
  startWith({}, 0);
  // The exact JSON below expects this flag to be true, so it is awaited before the state is read.
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().playoutDeviceVolumeSettable; }));
  makeObject();
  const uie::Passport* passport = uie::assetPassport(object.get());
  std::vector<std::string> names;
  for (const auto& m : passport->methods) names.push_back(uie::atomName(m.name));
  EXPECT_EQ(uie::atomName(passport->name), "AudioDevices");
  // Compared as a whole list, so a method added, dropped or moved fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"getState", "enableAuxEvents", "setPlayoutDevice",
                                             "setPlayoutDeviceVolume", "checkPlayoutDevice", "setRecordDevice",
                                             "setAutoAdjustLevel", "setRecordDeviceVolume", "enablePtt",
                                             "checkRecordDevice", "openSystemPreferences", "setKrispEnabled",
                                             "getKrispEnabled"}));
  // No "Same as System" entry without devices.
  EXPECT_EQ(uie::toJson(call("getState")),
            R"({"playoutDevicesList":[],"currentPlayoutDevice":"Same as System","playoutDeviceVolume":100,)"
            R"("playoutDeviceVolumeSettable":true,"playoutDeviceLevel":0,"playoutDeviceCheckInProgress":false,)"
            R"("recordDevicesList":[],"currentRecordDevice":"Same as System","recordDeviceVolume":100,)"
            R"("recordDeviceVolumeSettable":true,"recordDeviceLevel":0,"recordDeviceCheckInProgress":false,)"
            R"("permissionsGranted":true,"pttEnabled":true,"autoAdjustLevel":false})");
  EXPECT_TRUE(call("getKrispEnabled").boolValue());
  // A value that is no integer reads as 0.
  call("setPlayoutDeviceVolume", {uie::Value("loud")});
  // The JSON above showed 100, so the 0 comes from this call and is no starting value.
  EXPECT_EQ(controller->getState().playoutDeviceVolume, 0);
  EXPECT_TRUE(call("openSystemPreferences").isUndefined());
}

TEST_F(AudioDevicesObjectTest, RefusedMicrophoneShowsTheAudioBox) {
  std::vector<Screen::ModalBox> boxes;
  PrivacyManager::TestHooks hooks;
  hooks.denyMicrophone = true;
  hooks.showBox = [&](const PrivacyManager::AccessBox& box) {
    boxes.push_back(Screen::makeKindBox(box.message, box.title, box.kind, box.answer));
  };
  // Set before startWith, because the controller's start already checks the microphone and must
  // get the refusal.
  PrivacyManager::setTestHooks(hooks);
  startWith({{"headset", "Headset"}}, 0);
  makeObject();
  // The check at start answers off the UI thread, without a box.
  EXPECT_TRUE(pumpUntil([&] { return !call("getState").getOr("permissionsGranted").boolValue(); }));
  EXPECT_TRUE(boxes.empty());
  call("enableAuxEvents", {uie::Value(true)});
  ASSERT_TRUE(pumpUntil([&] { return !boxes.empty(); }));
  EXPECT_FALSE(call("getState").getOr("permissionsGranted").boolValue());
  // pumpUntil also runs what is already queued once its condition holds, so a second box waiting
  // there would be counted.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Enable Audio");

  // Asked again with the same flag: asked again, nothing else changes.
  events.clear();
  call("enableAuxEvents", {uie::Value(true)});
  ASSERT_TRUE(pumpUntil([&] { return boxes.size() == 2; }));
  // The list was emptied before the second call, so any event here would come after that.
  EXPECT_TRUE(events.empty());
}

}  // namespace
