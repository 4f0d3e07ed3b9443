// The audio feature's three routes: every slot without a session object,
// with a session that has no voice engine proxy, and over a recording
// stand-in for the proxy.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>

#include "SessionFixture.h"
#include "common/Logger.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/VoiceEngineProxy.h"
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingVoIPFeatureImpl.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace voip_feature_test {

using tb::meeting::MeetingVoIPFeature;

// Records each call with its arguments and answers fixed, non-neutral values.
class RecordingVoice : public tb::VoiceEngineProxy {
 public:
  RecordingVoice(std::shared_ptr<tb::MeetingClient> c, std::vector<std::string>& calls)
      : tb::VoiceEngineProxy(std::move(c)), calls(calls) {}

  template <class... Args>
  void note(const char* name, const Args&... args) {
    std::ostringstream out;
    out << name << '(';
    [[maybe_unused]] const char* sep = "";
    ((out << sep << args, sep = ","), ...);
    out << ')';
    calls.push_back(out.str());
  }

  void setVoiceEngineActivated(bool a) override { note("setVoiceEngineActivated", a); }
  bool isVoiceEngineActivated() override { return note("isVoiceEngineActivated"), true; }
  int32_t getSpeakerVolume() override { return note("getSpeakerVolume"), 61; }
  void setSpeakerVolume(int32_t v) override { note("setSpeakerVolume", v); }
  int32_t getMicrophoneVolume() override { return note("getMicrophoneVolume"), 62; }
  void setMicrophoneVolume(int32_t v) override { note("setMicrophoneVolume", v); }
  int32_t getPlayoutDevice() override { return note("getPlayoutDevice"), 3; }
  void setPlayoutDevice(int32_t i) override { note("setPlayoutDevice", i); }
  void setPlayoutDeviceByGuid(const std::string& a, const std::string& b) override {
    note("setPlayoutDeviceByGuid", a, b);
  }
  void setPlayoutDeviceByName(const std::string& a, const std::string& b) override {
    note("setPlayoutDeviceByName", a, b);
  }
  int32_t getRecordDevice() override { return note("getRecordDevice"), 4; }
  void setRecordDevice(int32_t i) override { note("setRecordDevice", i); }
  void setRecordDeviceByGuid(const std::string& a, const std::string& b) override {
    note("setRecordDeviceByGuid", a, b);
  }
  void setRecordDeviceByName(const std::string& a, const std::string& b) override {
    note("setRecordDeviceByName", a, b);
  }
  void checkPlayoutDevice(int32_t i) override { note("checkPlayoutDevice", i); }
  void checkPlayoutDeviceByGuid(const std::string& a, const std::string& b) override {
    note("checkPlayoutDeviceByGuid", a, b);
  }
  void checkPlayoutDeviceByName(const std::string& a, const std::string& b) override {
    note("checkPlayoutDeviceByName", a, b);
  }
  void checkRecordDevice(int32_t i) override { note("checkRecordDevice", i); }
  void checkRecordDeviceByName(const std::string& a, const std::string& b) override {
    note("checkRecordDeviceByName", a, b);
  }
  void checkRecordDeviceByGuid(const std::string& a, const std::string& b) override {
    note("checkRecordDeviceByGuid", a, b);
  }
  void stopPlayoutDevicesCheck() override { note("stopPlayoutDevicesCheck"); }
  void stopRecordDevicesCheck() override { note("stopRecordDevicesCheck"); }
  void restartAudioDevices() override { note("restartAudioDevices"); }
  void setSoundSharingDeviceName(const std::string& n) override { note("setSoundSharingDeviceName", n); }
  bool setSoundSharingEnabled(bool e) override { return note("setSoundSharingEnabled", e), true; }
  bool isSoundSharingEnabled() override { return note("isSoundSharingEnabled"), true; }
  bool setSoundSharingPaused(bool p) override { return note("setSoundSharingPaused", p), true; }
  bool isSoundSharingPaused() override { return note("isSoundSharingPaused"), true; }
  bool setSoftMuteMode(uint32_t m) override { return note("setSoftMuteMode", m), true; }
  uint32_t getSoftMuteMode() override { return note("getSoftMuteMode"), 2; }
  void startAudioPlayer(const std::string& p, int32_t d, bool l, float v) override {
    note("startAudioPlayer", p, d, l, v);
  }
  void stopAudioPlayer() override { note("stopAudioPlayer"); }
  bool isPlayoutEnabled() override { return note("isPlayoutEnabled"), true; }
  void setPlayoutEnabled(int32_t e) override { note("setPlayoutEnabled", e); }
  bool isRecordingEnabled() override { return note("isRecordingEnabled"), true; }
  void setRecordingEnabled(int32_t e) override { note("setRecordingEnabled", e); }
  void enableAutomaticGainControl(bool e, int32_t m) override { note("enableAutomaticGainControl", e, m); }
  void enableNoiseSuppression(bool e, int32_t l) override { note("enableNoiseSuppression", e, l); }
  void enableEchoCancellation(bool e, int32_t m) override { note("enableEchoCancellation", e, m); }
  bool isAutomaticGainControlEnabled() override { return note("isAutomaticGainControlEnabled"), true; }
  bool isNoiseSuppressionEnabled() override { return note("isNoiseSuppressionEnabled"), true; }
  bool getAutomaticGainControl(bool& e, int32_t& m) override {
    note("getAutomaticGainControl");
    e = true, m = 1;
    return true;
  }
  bool getNoiseSuppression(bool& e, int32_t& l) override {
    note("getNoiseSuppression");
    e = true, l = 4;
    return true;
  }
  bool getEchoCancellation(bool& e, int32_t& m) override {
    note("getEchoCancellation");
    e = true, m = 1;
    return true;
  }
  bool getVoiceEngineFlag() override { return note("getVoiceEngineFlag"), true; }

  std::vector<std::string>& calls;
};

// One slot: how to run it (its result as text), its info line, its neutral
// result, and what the stand-in proxy records and answers. Slots that take
// the session route have no record; their answer with a session stands in
// withSession.
struct Slot {
  const char* name;
  std::function<std::string(MeetingVoIPFeature&)> run;
  std::string line;
  std::string neutral;
  std::string routed;
  std::string answered;
  const char* withSession = nullptr;
};

std::string b(bool v) { return v ? "true" : "false"; }
std::string device(const gn::VoE::Device& d) { return "{" + d.name + "," + d.guid + "}"; }
template <class T>
std::string n(T v) {
  return std::to_string(v);
}
std::string none() { return "-"; }

std::vector<Slot> slots() {
  const std::string t = "[SDK][API][VoIP] ";
  using F = MeetingVoIPFeature;
  return {
      {"start", [](F& f) { return b(f.start()); }, t + "start ", "false", "", "", "true"},
      {"stop", [](F& f) { return b(f.stop()); }, t + "stop ", "false", "", "", "true"},
      {"setVoiceEngineActivated", [](F& f) { return f.setVoiceEngineActivated(true), none(); },
       t + "setVoiceEngineActivated 1 ", "-", "setVoiceEngineActivated(1)", "-"},
      {"isVoiceEngineActivated", [](F& f) { return b(f.isVoiceEngineActivated()); }, "", "false",
       "isVoiceEngineActivated()", "true"},
      {"getPlayoutVolume", [](F& f) { return n(f.getPlayoutVolume()); }, "", "0", "getSpeakerVolume()", "61"},
      {"setPlayoutVolume", [](F& f) { return f.setPlayoutVolume(50), none(); }, "", "-", "setSpeakerVolume(50)", "-"},
      {"getRecordVolume", [](F& f) { return n(f.getRecordVolume()); }, "", "0", "getMicrophoneVolume()", "62"},
      {"setRecordVolume", [](F& f) { return f.setRecordVolume(70), none(); }, "", "-", "setMicrophoneVolume(70)",
       "-"},
      // Configuration route: no meeting client behind these proxies.
      {"getDefaultPlayoutDevice", [](F& f) { return n(f.getDefaultPlayoutDevice()); }, "", "-1", "", "-1"},
      {"getPlayoutDevicesCount", [](F& f) { return n(f.getPlayoutDevicesCount()); }, "", "0", "", "0"},
      {"getPlayoutDeviceAtIndex", [](F& f) { return device(f.getPlayoutDeviceAtIndex(0)); }, "", "{,}", "", "{,}"},
      {"getDefaultRecordDevice", [](F& f) { return n(f.getDefaultRecordDevice()); }, "", "-1", "", "-1"},
      {"getRecordDevicesCount", [](F& f) { return n(f.getRecordDevicesCount()); }, "", "0", "", "0"},
      {"getRecordDeviceAtIndex", [](F& f) { return device(f.getRecordDeviceAtIndex(1)); }, "", "{,}", "", "{,}"},
      {"getPlayoutDevice", [](F& f) { return n(f.getPlayoutDevice()); }, "", "-1", "getPlayoutDevice()", "3"},
      {"setPlayoutDevice", [](F& f) { return f.setPlayoutDevice(4000000000u), none(); },
       t + "setPlayoutDevice 4000000000 ", "-", "setPlayoutDevice(-294967296)", "-"},
      {"setPlayoutDeviceByGuid", [](F& f) { return f.setPlayoutDeviceByGuid("g1", "g2"), none(); },
       t + "setPlayoutDeviceByGuid g1 g2 ", "-", "setPlayoutDeviceByGuid(g1,g2)", "-"},
      {"setPlayoutDeviceByName", [](F& f) { return f.setPlayoutDeviceByName("n1", "n2"), none(); },
       t + "setPlayoutDeviceByName n1 n2 ", "-", "setPlayoutDeviceByName(n1,n2)", "-"},
      {"getRecordDevice", [](F& f) { return n(f.getRecordDevice()); }, "", "-1", "getRecordDevice()", "4"},
      {"setRecordDevice", [](F& f) { return f.setRecordDevice(2), none(); }, t + "setRecordDevice 2 ", "-",
       "setRecordDevice(2)", "-"},
      {"setRecordDeviceByGuid", [](F& f) { return f.setRecordDeviceByGuid("g3", "g4"), none(); },
       t + "setRecordDeviceByGuid g3 g4 ", "-", "setRecordDeviceByGuid(g3,g4)", "-"},
      {"setRecordDeviceByName", [](F& f) { return f.setRecordDeviceByName("n3", "n4"), none(); },
       t + "setRecordDeviceByName n3 n4 ", "-", "setRecordDeviceByName(n3,n4)", "-"},
      {"checkPlayoutDevice", [](F& f) { return f.checkPlayoutDevice(-1), none(); }, t + "checkPlayoutDevice -1 ",
       "-", "checkPlayoutDevice(-1)", "-"},
      {"checkPlayoutDeviceByGuid", [](F& f) { return f.checkPlayoutDeviceByGuid("g5", "g6"), none(); },
       t + "checkPlayoutDeviceByGuid g5 g6 ", "-", "checkPlayoutDeviceByGuid(g5,g6)", "-"},
      {"checkPlayoutDeviceByName", [](F& f) { return f.checkPlayoutDeviceByName("n5", "n6"), none(); },
       t + "checkPlayoutDeviceByName n5 n6 ", "-", "checkPlayoutDeviceByName(n5,n6)", "-"},
      {"checkRecordDevice", [](F& f) { return f.checkRecordDevice(1), none(); }, t + "checkRecordDevice 1 ", "-",
       "checkRecordDevice(1)", "-"},
      {"checkRecordDeviceByName", [](F& f) { return f.checkRecordDeviceByName("n7", "n8"), none(); },
       t + "checkRecordDeviceByName n7 n8 ", "-", "checkRecordDeviceByName(n7,n8)", "-"},
      {"checkRecordDeviceByGuid", [](F& f) { return f.checkRecordDeviceByGuid("g7", "g8"), none(); },
       t + "checkRecordDeviceByGuid g7 g8 ", "-", "checkRecordDeviceByGuid(g7,g8)", "-"},
      {"stopDevicesCheck", [](F& f) { return f.stopDevicesCheck(), none(); }, t + "stopDevicesCheck ", "-",
       "stopPlayoutDevicesCheck() stopRecordDevicesCheck()", "-"},
      {"stopPlayoutDevicesCheck", [](F& f) { return f.stopPlayoutDevicesCheck(), none(); },
       t + "stopPlayoutDevicesCheck ", "-", "stopPlayoutDevicesCheck()", "-"},
      {"stopRecordDevicesCheck", [](F& f) { return f.stopRecordDevicesCheck(), none(); },
       t + "stopRecordDevicesCheck ", "-", "stopRecordDevicesCheck()", "-"},
      {"restartAudioDevices", [](F& f) { return f.restartAudioDevices(), none(); }, t + "restartAudioDevices ",
       "-", "restartAudioDevices()", "-"},
      {"setSoundSharingDeviceName", [](F& f) { return f.setSoundSharingDeviceName("Line"), none(); },
       t + "setSoundSharingDeviceName Line ", "-", "setSoundSharingDeviceName(Line)", "-"},
      {"setSoundSharingEnabled", [](F& f) { return b(f.setSoundSharingEnabled(true)); },
       t + "setSoundSharingEnabled 1 ", "false", "setSoundSharingEnabled(1)", "true"},
      {"isSoundSharingEnabled", [](F& f) { return b(f.isSoundSharingEnabled()); }, "", "false",
       "isSoundSharingEnabled()", "true"},
      {"setSoundSharingPaused", [](F& f) { return b(f.setSoundSharingPaused(false)); },
       t + "setSoundSharingPaused 0 ", "false", "setSoundSharingPaused(0)", "true"},
      {"isSoundSharingPaused", [](F& f) { return b(f.isSoundSharingPaused()); }, "", "false",
       "isSoundSharingPaused()", "true"},
      {"setSoftMuteMode", [](F& f) { return b(f.setSoftMuteMode(2)); }, t + "setSoftMuteMode 2 ", "false",
       "setSoftMuteMode(2)", "true"},
      {"getSoftMuteMode", [](F& f) { return n(f.getSoftMuteMode()); }, "", "0", "getSoftMuteMode()", "2"},
      {"startPlayingFile", [](F& f) { return f.startPlayingFile("ring.wav", -1, true, 0.5f), none(); }, "", "-",
       "startAudioPlayer(ring.wav,-1,1,0.5)", "-"},
      {"stopPlayingFile", [](F& f) { return f.stopPlayingFile(), none(); }, "", "-", "stopAudioPlayer()", "-"},
      {"isPlayoutEnabled", [](F& f) { return b(f.isPlayoutEnabled()); }, "", "false", "isPlayoutEnabled()", "true"},
      {"setPlayoutEnabled", [](F& f) { return f.setPlayoutEnabled(true), none(); }, "", "-",
       "setPlayoutEnabled(1)", "-"},
      {"isRecordingEnabled", [](F& f) { return b(f.isRecordingEnabled()); }, "", "false", "isRecordingEnabled()",
       "true"},
      {"setRecordingEnabled", [](F& f) { return f.setRecordingEnabled(false), none(); }, "", "-",
       "setRecordingEnabled(0)", "-"},
      {"enableAutomaticGainControl", [](F& f) { return f.enableAutomaticGainControl(true, 1), none(); },
       t + "enableAutomaticGainControl 1 1 ", "-", "enableAutomaticGainControl(1,1)", "-"},
      {"enableNoiseSuppression", [](F& f) { return f.enableNoiseSuppression(true, 4), none(); },
       t + "enableNoiseSuppression 1 4 ", "-", "enableNoiseSuppression(1,4)", "-"},
      {"enableEchoCancellation", [](F& f) { return f.enableEchoCancellation(false, 1), none(); },
       t + "enableEchoCancellation 0 1 ", "-", "enableEchoCancellation(0,1)", "-"},
      {"isAutomaticGainControlEnabled", [](F& f) { return b(f.isAutomaticGainControlEnabled()); }, "", "false",
       "isAutomaticGainControlEnabled()", "true"},
      {"isNoiseSuppressionEnabled", [](F& f) { return b(f.isNoiseSuppressionEnabled()); }, "", "false",
       "isNoiseSuppressionEnabled()", "true"},
      // Out-parameters stay as the caller set them (false, 9) without an answer.
      {"getAutomaticGainControlStatus",
       [](F& f) {
         bool e = false;
         int32_t m = 9;
         bool r = f.getAutomaticGainControlStatus(e, m);
         return b(r) + "/" + b(e) + "/" + n(m);
       },
       "", "false/false/9", "getAutomaticGainControl()", "true/true/1"},
      {"getNoiseSuppressionStatus",
       [](F& f) {
         bool e = false;
         int32_t l = 9;
         bool r = f.getNoiseSuppressionStatus(e, l);
         return b(r) + "/" + b(e) + "/" + n(l);
       },
       "", "false/false/9", "getNoiseSuppression()", "true/true/4"},
      {"getEchoCancellationStatus",
       [](F& f) {
         bool e = false;
         int32_t m = 9;
         bool r = f.getEchoCancellationStatus(e, m);
         return b(r) + "/" + b(e) + "/" + n(m);
       },
       "", "false/false/9", "getEchoCancellation()", "true/true/1"},
      {"isVoIPCallActive", [](F& f) { return b(f.isVoIPCallActive()); }, "", "false", "", "", "false"},
      {"isVoIPCallMuted", [](F& f) { return b(f.isVoIPCallMuted()); }, "", "false", "", "", "false"},
      {"toggleClientMute", [](F& f) { return f.toggleClientMute(), none(); }, t + "toggleClientMute ", "-", "", "",
       "-"},
      {"isClientMuted", [](F& f) { return b(f.isClientMuted()); }, "", "false", "", "", "false"},
      {"toggleClientHold", [](F& f) { return f.toggleClientHold(), none(); }, t + "toggleClientHold ", "-", "", "",
       "-"},
      {"isClientHeld", [](F& f) { return b(f.isClientHeld()); }, "", "false", "", "", "false"},
      {"sendDTMFCommand", [](F& f) { return f.sendDTMFCommand("12#"), none(); }, t + "sendDTMFCommand 12# ", "-",
       "", "", "-"},
      {"setWelcomePromptEnabled", [](F& f) { return f.setWelcomePromptEnabled(false), none(); },
       t + "setWelcomePromptEnabled 0 ", "-", "", "", "-"},
      {"isVoiceEngineStarted", [](F& f) { return b(f.isVoiceEngineStarted()); }, "", "false",
       "getVoiceEngineFlag()", "true"},
      {"saveBundle", [](F& f) { return f.saveBundle(), none(); }, t + "saveBundle ", "-", "", "", "-"},
      {"restoreBundle", [](F& f) { return f.restoreBundle("B1"), none(); }, t + "restoreBundle B1 ", "-", "", "",
       "-"},
  };
}

// The info lines of the feature ("[SDK][API][VoIP] ..."), in order.
std::vector<std::string> voipLines(qrv_test::ScopedCapture& log) {
  std::vector<std::string> out;
  for (auto& m : log->messages())
    if (m.rfind("[SDK][API][VoIP] ", 0) == 0) out.push_back(m);
  return out;
}

std::string joined(const std::vector<std::string>& calls) {
  std::string out;
  for (const auto& c : calls) out += (out.empty() ? "" : " ") + c;
  return out;
}

class VoIPFeatureTest : public qrv_test::SessionFixture {};

TEST_F(VoIPFeatureTest, EverySlotByItsRouteWithItsLineAndNeutralValue) {
  std::vector<std::string> calls;
  // Without a session object.
  auto gone = std::make_shared<tb::MeetingClientSession>();
  tb::meeting::MeetingSessionProxy orphan(nullptr, gone);
  gone.reset();
  // With a session object that has no meeting client yet, so no proxy.
  session = makeSession();
  tb::meeting::MeetingSessionProxy bare(nullptr, session);
  // Over the recording stand-in.
  auto factories = tb::MeetingClientSession::Factories::standard();
  factories.voiceEngine = [&calls](std::shared_ptr<tb::MeetingClient> c) {
    return std::make_shared<RecordingVoice>(std::move(c), calls);
  };
  auto recorded = makeSession(factories);
  ASSERT_TRUE(recorded->initClient());
  tb::meeting::MeetingSessionProxy live(nullptr, recorded);

  // The logger folds a line equal to the one before it: a marker in each
  // run keeps that run's line.
  for (const auto& slot : slots()) {
    SCOPED_TRACE(slot.name);
    std::vector<std::string> expectedLines;
    if (!slot.line.empty()) expectedLines.push_back(slot.line);
    {
      qrv_test::ScopedCapture log;
      LOG_INF("slot %s without session", slot.name);
      EXPECT_EQ(slot.run(*orphan.voipFeature()), slot.neutral) << "no session";
      EXPECT_EQ(voipLines(log), expectedLines) << "no session";
    }
    {
      qrv_test::ScopedCapture log;
      LOG_INF("slot %s without proxy", slot.name);
      EXPECT_EQ(slot.run(*bare.voipFeature()), slot.withSession ? slot.withSession : slot.neutral) << "no proxy";
      EXPECT_EQ(voipLines(log), expectedLines) << "no proxy";
    }
    {
      calls.clear();
      qrv_test::ScopedCapture log;
      LOG_INF("slot %s over the stand-in", slot.name);
      EXPECT_EQ(slot.run(*live.voipFeature()), slot.withSession ? slot.withSession : slot.answered) << "proxy";
      EXPECT_EQ(voipLines(log), expectedLines) << "proxy";
      EXPECT_EQ(joined(calls), slot.routed) << "proxy";
    }
  }
  recorded.reset();
}

TEST_F(VoIPFeatureTest, StartOnASessionWithoutClientStillAnswersTrueAfterTheSessionsWarning) {
  session = makeSession();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  qrv_test::ScopedCapture log;
  EXPECT_TRUE(proxy.voipFeature()->start());
  EXPECT_EQ(log->messages(), (std::vector<std::string>{"[SDK][API][VoIP] start ",
                                                       "startAudioCall: meeting client is not configured"}));
}

// A voice engine that keeps its volumes on its own 0..255 scale.
class VolumeEngine : public gn::fakes::FakeVoiceEngine {
 public:
  std::atomic<uint32_t> speaker{0};
  std::atomic<uint32_t> mic{0};
  uint32_t getSpeakerVolume() const override { return speaker; }
  void setSpeakerVolume(uint32_t v) override { speaker = v; }
  uint32_t getMicVolume() const override { return mic; }
  void setMicVolume(uint32_t v) override { mic = v; }
};

class VoIPVolumeTest : public qrv_test::SessionFixture {
 protected:
  void SetUp() override {
    gn::VoE::Engine::setFactory([this] { return engine; });
    SessionFixture::SetUp();
  }
  std::shared_ptr<VolumeEngine> engine = std::make_shared<VolumeEngine>();
};

TEST_F(VoIPVolumeTest, PercentIsConvertedToTheEngineScaleOnce) {
  session = makeSession();
  ASSERT_TRUE(session->initClient());
  ASSERT_GE(session->startMeetingSession(qrv_test::validParameters()).value, 0);
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* voip = proxy.voipFeature();
  voip->setPlayoutVolume(50);
  voip->setRecordVolume(100);
  EXPECT_TRUE(waitFor([&] { return engine->speaker == 127u && engine->mic == 255u; }))
      << engine->speaker << " " << engine->mic;
  EXPECT_EQ(voip->getPlayoutVolume(), 49);  // 127 reads back truncated
  engine->speaker = 255;
  EXPECT_EQ(voip->getPlayoutVolume(), 100);
  EXPECT_EQ(voip->getRecordVolume(), 100);
}

}  // namespace voip_feature_test
