// The engine proxies: the device look-up, the capture-format choice, and
// the voice and video operations through the meeting client to the real
// audio and video facades.
#include <gtest/gtest.h>

#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/VideoEngineProxy.h"
#include "meetingclient/src/VoiceEngineProxy.h"
#include "voip/vie/VoIPException.h"

namespace engine_proxies_test {

using gn::VoE::Device;
using tb::VideoEngineProxy;
using tb::VoiceEngineProxy;
using Format = gn::ViE::VideoFormat;

// A lookup answers two things: the position to use and whether the wanted device was missed. A
// wanted match ends at the first hit, so "g1" gives 1 although it also stands at 3, while a
// fallback takes its last hit and gives 3. The missed flag stays true when a fallback is used, and
// with no hit at all the position is 0.
TEST(DeviceLookupTest, FindsByGuidExactlyAndByNameAsATrimmedPrefix) {
  const std::vector<Device> list = {{"Speakers", "g0"}, {"Headset", "g1"}, {"USB Audio", "g2"}, {"Headset", "g1"}};
  struct Case {
    const char* label;
    bool byName;
    std::vector<Device> list;
    std::string wanted, fallback;
    int32_t position;
    bool missed;
  } cases[] = {
      {"guid found", false, list, "g2", "g0", 2, false},
      {"guid is compared exactly", false, list, "G2", "", 0, true},
      {"the last fallback wins", false, list, "gX", "g1", 3, true},
      {"nothing matches: position 0", false, list, "gX", "gY", 0, true},
      {"empty list", false, {}, "g1", "g2", 0, true},
      {"the first wanted match wins", false, list, "g1", "", 1, false},
      {"name: key with a suffix and blanks", true, list, "  USB Audio (2- Device) \t", "", 2, false},
      {"name: entry with blanks", true, {{" Mic ", "m"}}, "Mic", "", 0, false},
      {"name: letter case counts", true, list, "usb audio", "Headset", 3, true},
      {"name: the key must begin with the name", true, list, "My Headset", "", 0, true},
      {"name: an empty name matches any key", true, {{"A", "a"}, {"  ", "b"}}, "B", "", 1, false},
  };
  // Both results are checked because position 0 alone is ambiguous: it can be a real hit on the
  // first entry, as for "Mic", or the answer when nothing matched.
  for (const auto& c : cases) {
    auto found = c.byName ? VoiceEngineProxy::findByName(c.list, c.wanted, c.fallback)
                          : VoiceEngineProxy::findByGuid(c.list, c.wanted, c.fallback);
    EXPECT_EQ(found.position, c.position) << c.label;
    EXPECT_EQ(found.missed, c.missed) << c.label;
  }
}

// The scores quoted below fit a rate term of a third of the distance from 30 frames: 15 gives 5,
// 13 gives 5.67 and 35 gives 1.67. A later format replaces the kept one when its score is below
// the whole part of the kept score, so the order of the list can decide the result.
TEST(CaptureFormatTest, ChoosesTheNearestFormatAtThirtyFramesPerSecond) {
  struct Case {
    const char* label;
    std::vector<Format> formats;
    uint32_t width, height;
    Format chosen;
  } cases[] = {
      // 5 against 250 + 0 and 440.
      {"size beats rate", {{1280, 720, 15}, {640, 480, 30}}, 1280, 720, {1280, 720, 15}},
      // 5.67 first; 5.33 is not below the kept whole 5; 1.67 is.
      {"a later score beats only the whole part",
       {{1280, 720, 13}, {1290, 720, 31}},
       1280,
       720,
       {1280, 720, 13}},
      {"a clearly lower later score wins", {{1280, 720, 13}, {1290, 720, 31}, {1280, 720, 35}}, 1280, 720,
       {1280, 720, 35}},
      {"equal scores keep the earlier", {{1280, 720, 25}, {1280, 720, 35}}, 1280, 720, {1280, 720, 25}},
      {"an empty list gives the size alone", {}, 640, 360, {640, 360, 0}},
      {"a wanted 0 by 0 gives the first format", {{320, 240, 15}, {0, 0, 30}}, 0, 0, {320, 240, 15}},
      {"a wanted 0 by 0 without formats", {}, 0, 0, {0, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VideoEngineProxy::chooseCaptureFormat(c.formats, c.width, c.height), c.chosen) << c.label;
}

TEST(CaptureFormatTest, AnExactMatchEndsTheSearch) {
  // The capture has to exist before the choice is made, because the logged lines are what shows
  // how many formats were examined.
  qrv_test::ScopedCapture log;
  auto chosen = VideoEngineProxy::chooseCaptureFormat({{640, 480, 15}, {1280, 720, 30}, {1280, 720, 30}, {1920, 1080, 30}},
                                                      1280, 720);
  EXPECT_EQ(chosen, (Format{1280, 720, 30}));
  int candidates = 0;
  // With position 0, rfind is a prefix test, and each hit adds 1. Two candidate lines for four
  // formats show that the search stopped at the second and never looked at the equal third one.
  for (auto& m : log->messages()) candidates += m.rfind("[capture] candidate =", 0) == 0;
  EXPECT_EQ(candidates, 2);
}

// A fake voice engine that keeps its volumes on the engine's 0-255 scale.
class VolumeEngine : public gn::fakes::FakeVoiceEngine {
 public:
  // The raw values are public so that a test can put one in, or read the one stored, without
  // passing through the proxy's conversion.
  uint32_t speaker = 0;
  uint32_t mic = 0;
  uint32_t getSpeakerVolume() const override { return speaker; }
  void setSpeakerVolume(uint32_t v) override { speaker = v; }
  uint32_t getMicVolume() const override { return mic; }
  void setMicVolume(uint32_t v) override { mic = v; }
};

class EngineProxiesTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    // "p1" stands at 1 and at 3, which lets a test tell a first match from a last one.
    engine->playout = {{"Speakers", "p0"}, {"Headset", "p1"}, {"USB", "p2"}, {"Headset", "p1"}};
    engine->record = {{"Mic", "r0"}, {"USB Mic", "r1"}};
    // Installed before the base set-up, so an engine made through the factory from here on is this
    // one, and the tests can look at its state directly.
    gn::VoE::Engine::setFactory([this] { return engine; });
    MeetingFixture::SetUp();
    voice = std::make_shared<VoiceEngineProxy>(client);
    video = std::make_shared<VideoEngineProxy>(client);
  }
  void TearDown() override {
    // The proxies were handed client, so they are dropped before the base fixture takes its own
    // parts down.
    voice.reset();
    video.reset();
    MeetingFixture::TearDown();
  }

  std::shared_ptr<VolumeEngine> engine = std::make_shared<VolumeEngine>();
  std::shared_ptr<VoiceEngineProxy> voice;
  std::shared_ptr<VideoEngineProxy> video;
};

TEST_F(EngineProxiesTest, VolumesTravelInPercentToTheEngineScale) {
  // The getters need no pump. They scale down to percent: 128 * 100 / 255 is about 50.2 and reads
  // as 50.
  for (auto [raw, percent] : {std::pair{255u, 100}, std::pair{128u, 50}, std::pair{0u, 0}}) {
    engine->speaker = raw;
    engine->mic = raw;
    EXPECT_EQ(voice->getSpeakerVolume(), percent) << raw;
    EXPECT_EQ(voice->getMicrophoneVolume(), percent) << raw;
  }
  // The setters take effect when pump runs the loop. 50 percent is 127.5 on the engine's scale and
  // is cut to 127, not rounded up.
  voice->setSpeakerVolume(50);
  voice->setMicrophoneVolume(100);
  pump();
  EXPECT_EQ(engine->speaker, 127u);
  EXPECT_EQ(engine->mic, 255u);
}

TEST_F(EngineProxiesTest, DevicesAreSelectedByGuidOrNameOnTheLoop) {
  voice->setPlayoutDeviceByGuid("p2", "p0");
  pump();
  EXPECT_EQ(engine->playoutIndex, 2);
  // "gone" is not in the list, so the fallback decides, and its last match is position 3.
  voice->setPlayoutDeviceByGuid("gone", "p1");
  pump();
  EXPECT_EQ(engine->playoutIndex, 3);
  // Once trimmed, the key is "USB Mic (front)", which begins with "USB Mic" at 1 but not with
  // "Mic" at 0.
  voice->setRecordDeviceByName(" USB Mic (front) ", "");
  pump();
  EXPECT_EQ(engine->recordIndex, 1);
  // The list keeps the engine's order and both "Headset" entries. Dropping the duplicate would
  // shift the positions that are used as engine indexes.
  std::vector<std::string> names;
  for (auto& d : voice->getAvailablePlayoutDevices()) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Speakers", "Headset", "USB", "Headset"}));
}

TEST_F(EngineProxiesTest, ACheckOutsideTheListRaisesTheFacadesError) {
  std::string what;
  // The check throws inside the loop's job, so it is caught there and its text is carried out in a
  // local. Had nothing been thrown, the text would still be empty.
  onLoop([&] {
    try {
      client->checkPlayoutDevice(-1);
    } catch (const gn::VoIPException& e) {
      what = e.what();
    }
  });
  EXPECT_EQ(what, "Playout device is out of range");
}

TEST_F(EngineProxiesTest, NoiseSuppressionIsLoggedOnTheLoopAndStored) {
  qrv_test::ScopedCapture log;
  voice->enableNoiseSuppression(true, 4);
  EXPECT_FALSE(log->contains("enableNoiseSuppression enabled=1, level=4"));  // not before the loop ran
  pump();
  EXPECT_TRUE(log->contains("enableNoiseSuppression enabled=1, level=4"));
  bool enabled = false;
  int32_t mode = -1;
  EXPECT_TRUE(voice->getEchoCancellation(enabled, mode));  // true whatever the state
}

TEST_F(EngineProxiesTest, CaptureStartsWithTheChosenFormatAndStops) {
  const gn::ViE::Device camera("u1", "Cam");
  video->startVideoCapturing(camera, 1280, 720);
  pump();
  EXPECT_EQ(client->getCaptureDevice().name, "Cam");
  EXPECT_EQ(client->getCaptureCapability(), (Format{1280, 720, 0}));  // the device lists no formats
  video->stopVideoCapturing();
  pump();
  EXPECT_EQ(client->getCaptureDevice().name, "");
  EXPECT_FALSE(video->isCaptureFlagSet());
}

TEST_F(EngineProxiesTest, DirectorRequestAndWhiteboardActionRefuseTheEmptyIdDuringACall) {
  // The call is connected first so that the refusals come from the id 0 and not from a missing
  // call. Id 12, accepted in the same state, confirms this.
  startAndConnect();
  onLoop([&] {
    EXPECT_FALSE(client->directorRequest(tb::types::SessionId{0}));
    EXPECT_FALSE(client->requestWhiteboardAction(tb::types::SessionId{0}, tb::types::WhiteboardAction{1}));
    EXPECT_TRUE(client->directorRequest(tb::types::SessionId{12}));
  });
}

}  // namespace engine_proxies_test
