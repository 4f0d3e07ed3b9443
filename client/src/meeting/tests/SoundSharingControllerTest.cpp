// The sharing of the computer's sound in a running conference over a fake
// VoIP feature: it may start only while the conference's audio runs through
// the computer, both flags reach the SDK together, and it stops with one
// notification when the audio leaves the computer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "meeting/audio/AudioController.h"
#include "meeting/audio/VoIPControl.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/SoundSharingController.h"

namespace sound_sharing_test {
namespace {

using Calls = std::vector<std::string>;

// Records only the two sound flags, in the order they arrive. isVoIPCallActive() stays false
// throughout, so the tests show computer audio through the SDK's audio callbacks and not through
// this query.
class SoundVoIP : public Meeting::VoIPControl {
 public:
  bool start() override { return true; }
  bool stop() override { return true; }
  bool isVoIPCallActive() override { return false; }
  void setSoftMuteMode(uint32_t) override {}
  void setSoundSharingEnabled(bool on) override { calls.push_back(std::string("enabled ") + (on ? "1" : "0")); }
  void setSoundSharingPaused(bool on) override { calls.push_back(std::string("paused ") + (on ? "1" : "0")); }
  Calls calls;
};

class SoundSharingControllerTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    // The lookup captures the fixture, so TearDown has to take it back before the fixture is
    // destroyed.
    Meeting::setVoIPControlLookup([this] { return voip; });
    // A sound server with a default output.
    Devices::SoundSharingDevice::setMaker([] {
      return std::make_shared<Devices::SoundSharingDeviceLinux>(Devices::SoundSharingDeviceLinux::Environment{
          .allowed = [] { return true; }, .defaultMonitor = [] { return std::string("speakers.monitor"); }});
    });
  }
  void TearDown() override {
    Devices::SoundSharingDevice::setMaker(nullptr);
    // Released while the lookup still answers, because the end of sound sharing sends a last pair
    // of flags through the VoIP control.
    sound.reset();
    Meeting::setVoIPControlLookup(nullptr);
    MeetingFixture::TearDown();
  }
  void enter() {
    attendeeSdk->attendees.clear();
    attendeeSdk->add(42)->setSelf(true);
    attendeeSdk->add(43);
    meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    auto sharing = Meeting::currentScreenSharingController();
    ASSERT_TRUE(sharing);
    // This shared pointer keeps the controller alive past the conference, so a test that checks
    // its end must reset it.
    sound = sharing->soundSharingController();
    ASSERT_TRUE(sound);
    ASSERT_TRUE(sound->state.supported);
    sound->notifyUser = [this](const std::string& text) { notices.push_back(text); };
    meeting->meetingRunningChanged(true);
  }
  void computerAudio(bool on) {
    Application::App::instance().adaptors.voip.deliver(
        [on](auto* d) { on ? d->onAudioStarted() : d->onAudioStopped(); });
  }
  // Hands over the recorded calls and empties the list, so each check sees only what was sent
  // since the last one. A bare sent() throws away what earlier steps left.
  Calls sent() { return std::exchange(voip->calls, {}); }
  int soundEvents() const { return int(std::count(events.begin(), events.end(), "meeting-screensharing-sound-change")); }

  std::shared_ptr<SoundVoIP> voip = std::make_shared<SoundVoIP>();
  std::shared_ptr<Meeting::SoundSharingController> sound;
  Calls notices;
};

TEST_F(SoundSharingControllerTest, SoundIsSharedOnlyWithComputerAudioAndStopsOnceWhenItLeaves) {
  enter();
  sent();
  sound->setStarted(true);
  EXPECT_FALSE(sound->state.started) << "the conference's audio does not run through the computer";
  EXPECT_EQ(sent(), Calls{});

  computerAudio(true);
  EXPECT_TRUE(sound->state.canBeStarted);
  // The start refused above is not remembered: when the audio arrives, the pair goes out as 0 and
  // 0, and sharing must be asked for again.
  EXPECT_EQ(sent(), (Calls{"enabled 0", "paused 0"}));
  sound->setStarted(true);
  EXPECT_EQ(sent(), (Calls{"enabled 1", "paused 0"}));
  // Emptied so that the count below covers only setPaused(false), which repeats the current value
  // and must raise no event.
  events.clear();
  sound->setPaused(false);
  EXPECT_EQ(soundEvents(), 0) << "the same value";
  sound->setPaused(true);
  EXPECT_EQ(sent(), (Calls{"enabled 1", "paused 1"}));
  sound->setPaused(false);
  // Drops the pair sent by the unpausing, so that the next check sees only what the loss of audio
  // sends.
  sent();

  computerAudio(false);
  EXPECT_EQ(notices, Calls{"Share computer sound has been disabled. Please join with computer audio and go to Select "
                           "Items to Share to re-enable"});
  EXPECT_FALSE(sound->state.started);
  EXPECT_EQ(sent(), (Calls{"enabled 0", "paused 0"}));
  EXPECT_TRUE(log->contains("[SoundSharing] state: stopped, unpaused"));

  // Leaving again while not shared shows nothing.
  computerAudio(true);
  // Sharing was not started again after the first loss, so the count of notices stays at 1.
  computerAudio(false);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(SoundSharingControllerTest, AnInstallingDeviceHoldsTheFlagsBackAndTheEndSendsThemStopped) {
  enter();
  computerAudio(true);
  sound->setStarted(true);
  sent();
  std::vector<int> states;
  auto connection = sound->stateSignal.connect([&](int s) { states.push_back(s); });
  // The state is handed in directly, in place of a device. While it is installing, the pause below
  // is kept in the controller but no flags are sent.
  sound->onStateChanged(Devices::SoundSharingDevice::State::installing);
  EXPECT_TRUE(sound->state.installationInProgress);
  sound->setPaused(true);
  EXPECT_EQ(sent(), Calls{});
  EXPECT_TRUE(log->contains("[SoundSharing] changing state while installation in progress"));
  sound->onStateChanged(Devices::SoundSharingDevice::State::started);
  EXPECT_FALSE(sound->state.installationInProgress);
  sound->apply();
  // One pair in all for the state change and apply() together. Its "paused 1" is the pause asked
  // for during the installation, so that request was held back and not lost.
  EXPECT_EQ(sent(), (Calls{"enabled 1", "paused 1"}));
  // Two states went in and two numbers came out: 0 for installing, then 2 for started.
  EXPECT_EQ(states, (std::vector<int>{0, 2}));

  // The screen-sharing controller goes, and the sound sharing with it.
  auto sharing = Meeting::currentScreenSharingController();
  // The slot writes to the local list of states, so it is cut off before the conference ends.
  connection.disconnect();
  hungUp();
  runFor(400);
  sharing.reset();
  sound.reset();
  // Sharing was on and paused until here, yet the last pair is 0 and 0. It can be read after both
  // controllers are released because the fixture itself owns the fake.
  EXPECT_EQ(sent(), (Calls{"enabled 0", "paused 0"}));
}

}  // namespace
}  // namespace sound_sharing_test
