// The video feature's routes: every slot without a session object, with a
// session that has no meeting client (so no video engine proxy), and with a
// live client whose proxy is a recording stand-in; then what the session
// and the meeting client make of the feature's calls.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "SessionFixture.h"
#include "common/Logger.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/CaptureHandler.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/VideoController.h"
#include "meetingclient/src/VideoEngineProxy.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingVideoFeatureImpl.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"
#include "MediaFakes.h"
#include "voip/videoengine/VideoEngine.h"

namespace video_feature_test {

using tb::meeting::MeetingVideoFeature;

// Keeps only the size, so two capabilities that differ just in frame rate or pixel format give the
// same text. An unset format comes out as "0x0", which is what the table expects where no live
// client answers.
std::string formatText(const gn::ViE::DevCapability& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height);
}

// Records each call with its form (Q queued, W waited, D direct) and its
// arguments, and answers fixed, non-neutral values.
class RecordingVideo : public tb::VideoEngineProxy {
 public:
  RecordingVideo(std::shared_ptr<tb::MeetingClient> c, std::vector<std::string>& calls)
      : tb::VideoEngineProxy(std::move(c)), calls(calls) {}

  // Builds one entry from the form letter, the name and the arguments, joined by commas without
  // spaces: note("Q", "selectVideoPresenter", 2, 9) appends "Q selectVideoPresenter(2,9)". Flags
  // are streamed as 1 and 0, not as true and false, and the expected texts in the table rely on
  // that.
  template <class... Args>
  void note(const char* form, const char* name, const Args&... args) {
    std::ostringstream out;
    out << form << ' ' << name << '(';
    // Starts empty and becomes a comma after the first argument, so no comma leads the list. With
    // no arguments the fold below expands to nothing and the variable stays unused, hence the
    // attribute.
    [[maybe_unused]] const char* sep = "";
    ((out << sep << args, sep = ","), ...);
    out << ')';
    calls.push_back(out.str());
  }

  std::vector<gn::ViE::Device> getCaptureDevices() override {
    note("D", "getCaptureDevices");
    return {gn::ViE::Device("cam-1", "Camera")};
  }
  gn::ViE::Device getCaptureDevice() override {
    note("W", "getCaptureDevice");
    return gn::ViE::Device("cam-1", "Camera");
  }
  void startVideoCapturing(const gn::ViE::Device& d, uint32_t w, uint32_t h) override {
    note("Q", "startVideoCapturing", d.uniqueId, w, h);
  }
  // Shares its recorded name with the overload above, so only the arguments tell them apart:
  // "(cam-1,640,480)" there, "(cam-1,320x240)" here.
  void startVideoCapturing(const gn::ViE::Device& d, const gn::ViE::VideoFormat& f) override {
    note("Q", "startVideoCapturing", d.uniqueId, formatText(f));
  }
  void stopVideoCapturing() override { note("Q", "stopVideoCapturing"); }
  // The comma operator records first and then yields the answer. It is true because the feature's
  // own answer without a proxy is false, so a call that never got here shows up in the result as
  // well.
  bool isVideoCapturingRequested() override { return note("D", "isVideoCapturingRequested"), true; }
  gn::ViE::VideoFormat getCaptureCapability() override {
    note("W", "getCaptureCapability");
    return {320, 240};
  }
  std::vector<gn::ViE::VideoFormat> getDeviceCapabilities(const gn::ViE::Device& d) override {
    note("D", "getDeviceCapabilities", d.uniqueId);
    return {{320, 240}, {640, 480}};
  }
  // A renderer is recorded by its stream index, not its address, which keeps the expected text
  // fixed. The pointer is dereferenced, so it must not be null.
  void addVideoRenderer(const std::shared_ptr<tb::VideoRenderer>& r) override {
    note("Q", "addVideoRenderer", r->streamIndex());
  }
  void stopVideoRenderer(uint32_t i) override { note("Q", "stopVideoRenderer", i); }
  void removeVideoRenderer(const std::shared_ptr<tb::VideoRenderer>& r) override {
    note("Q", "removeVideoRenderer", r->streamIndex());
  }
  gn::ViE::Statistics getVideoStatistics() override { return note("W", "getVideoStatistics"), gn::ViE::Statistics{}; }
  void forceCaptureOveruse(bool on) override { note("Q", "forceCaptureOveruse", on); }
  void enableRenderOveruse(bool on) override { note("Q", "enableRenderOveruse", on); }
  tb::ScreenSharingStats getScreenSharingStats() override {
    note("W", "getScreenSharingStats");
    tb::ScreenSharingStats s;
    // The one field the table reads back. 77 differs from the 0 expected without a client, which
    // proves that the answer came from this proxy.
    s.sentBytes = 77;
    return s;
  }
  void selectVideoPresenter(uint32_t t, tb::types::SessionId p) override {
    note("Q", "selectVideoPresenter", t, p.value);
  }
  void lockVideoPresenter(uint32_t t, bool lock) override { note("Q", "lockVideoPresenter", t, lock); }
  void enableSelfView(bool on) override { note("Q", "enableSelfView", on); }
  void enableSelfMirroring(bool on) override { note("Q", "enableSelfMirroring", on); }
  void selectSourceQualities(const std::map<uint32_t, int32_t>& q) override {
    std::string t;
    // The map is walked in ascending key order, whatever order the caller wrote it in: {{7, 3},
    // {2, 1}} is recorded as "2:1;7:3". The semicolon keeps the pairs distinct from the comma that
    // separates arguments.
    for (auto& [s, v] : q) t += (t.empty() ? "" : ";") + std::to_string(s) + ":" + std::to_string(v);
    note("Q", "selectSourceQualities", t);
  }
  void selectSourceQuality(uint32_t s, int32_t q) override { note("Q", "selectSourceQuality", s, q); }
  void resetSourcesQuality() override { note("Q", "resetSourcesQuality"); }
  void setRenderFormat(int32_t f) override { note("Q", "setRenderFormat", f); }
  bool isVideoEngineRunning() override { return note("D", "isVideoEngineRunning"), true; }
  std::shared_ptr<gn::ViE::Frame> lockRenderFrame(uint32_t s) override {
    note("D", "lockRenderFrame", s);
    return std::make_shared<gn::ViE::Frame>();
  }
  void releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>&) override { note("D", "releaseRenderFrame"); }
  // The feature's acquireRenderFrame is expected to arrive here and not at lockRenderFrame above.
  // The slot argument is left out of the entry, so only the source type is checked.
  std::shared_ptr<gn::ViE::Frame> lentRenderFrame(const tb::VideoEngineSlot&, uint32_t s) override {
    note("D", "lentRenderFrame", s);
    return std::make_shared<gn::ViE::Frame>();
  }
  void releaseLentRenderFrame(const tb::VideoEngineSlot&, const std::shared_ptr<gn::ViE::Frame>&) override {
    note("D", "releaseLentRenderFrame");
  }
  void suspendFeed(bool on) override { note("Q", "suspendFeed", on); }
  // An empty prefix still leaves its comma, so a call that sets just the folder is recorded as
  // "configureVideoDump(/tmp/v,)".
  void configureVideoDump(const tb::VideoDumpConfig& c) override { note("D", "configureVideoDump", c.folder, c.prefix); }
  void setVideoDumpMetadata(const std::string& m) override { note("D", "setVideoDumpMetadata", m); }
  void startVideoDump() override { note("D", "startVideoDump"); }
  void stopVideoDump() override { note("D", "stopVideoDump"); }
  void applyVideoSettings() override { note("Q", "applyVideoSettings"); }
  void rewindSecondaryStreams(bool forward, uint32_t steps) override {
    note("Q", "rewindSecondaryStreams", forward, steps);
  }
  int32_t getPresentersStackHead(uint32_t& head) override {
    note("W", "getPresentersStackHead");
    // Both ways of answering carry a value of their own: 21 through the reference and 3 as the
    // result. The table reads them together as "3/21", so a swapped or lost value would show.
    head = 21;
    return 3;
  }
  std::vector<uint32_t> getPresenters(int32_t first, int32_t count) override {
    note("W", "getPresenters", first, count);
    return {5, 6};
  }

  // A reference to the test's own list, which lets the test clear and read the entries without
  // getting hold of the proxy that the session created.
  std::vector<std::string>& calls;
};

// A renderer that is known only by the stream index given to the inherited constructor; it drops
// the frames it gets. The tests use it for its identity and its lifetime.
class IndexRenderer : public tb::VideoRenderer {
 public:
  using tb::VideoRenderer::VideoRenderer;
  void onFrame(const std::shared_ptr<gn::ViE::Frame>&) override {}
};

// One slot: how to run it (its result as text), its info line, its answer
// without a session, without a meeting client and with a live one, and
// what the stand-in proxy records.
struct Slot {
  // Goes into the failure trace and into the marker line logged before each run, so two rows
  // should not share a name.
  const char* name;
  std::function<std::string(MeetingVideoFeature&)> run;
  // The complete info line, including the blank that follows the last argument. Empty means that
  // the call must log no line with the video prefix. The same text is expected in all three runs,
  // so the line may not depend on a session being there.
  std::string line;
  // The answer when the session object is gone. It can differ from the answer of a session that
  // merely has no client: start gives false here and true there, while isVideoAvailable gives true
  // here and false there.
  std::string neutral;
  std::string bare;
  std::string live;
  // Recorded calls in order, joined by one blank. Empty means that the call must not reach the
  // video engine proxy at all, and an unexpected entry fails the row just as a missing one does.
  std::string routed;
};

std::string b(bool v) { return v ? "true" : "false"; }
template <class T>
std::string n(T v) {
  return std::to_string(v);
}
// Stands for calls that return nothing. The rows use it behind a comma operator, and the dash
// keeps such a call distinct from one that answered an empty string, as getCaptureDevice does
// without a client.
std::string none() { return "-"; }

// The rows run in order against one live session, so some read what an earlier row left behind:
// getConferenceMode expects the 4 streams and layout 1 set by setConferenceMode, and
// externalDevCapability the 320x240 set just before it. Reordering or removing a row can therefore
// break a later one.
std::vector<Slot> slots() {
  const std::string t = "[SDK][API][Video] ";
  using F = MeetingVideoFeature;
  // Static, because the lambdas that use it capture nothing and run after this function has
  // returned. The locals below that are not static are captured by value where a lambda needs
  // them.
  static const gn::ViE::Device camera("cam-1", "Camera");
  // Adding and removing must name the same renderer object, so both rows share this one.
  static const auto renderer = std::make_shared<IndexRenderer>(3);
  const gn::ViE::DevCapability small(320, 240, 15, gn::ViE::PixelFormat::I420);
  tb::types::ConferenceMode mode;
  // Both values differ from the neutral mode, which has 1 stream and layout 0. The live answer
  // thus shows that the mode was really stored and not just answered by default.
  mode.recvStreams = 4;
  mode.layout = 1;
  const std::string neutralMode = "recvStreams = 1, discardPrimaryStream = 0, layout = 0, force = 0";
  // In the rows whose call ends with an apply flag, true adds a second entry: startVideoCapturing
  // with true is followed by "Q applyVideoSettings()", and the overload called with false is not.
  // setRenderFormat and suspendFeed take no such flag and are expected to apply as well.
  return {
      {"start", [](F& f) { return b(f.start(1, false)); }, t + "start 1 0 ", "false", "true", "true", ""},
      {"stop", [](F& f) { return b(f.stop()); }, t + "stop ", "false", "true", "true", ""},
      {"enableAutoReceive", [](F& f) { return f.enableAutoReceive(true), none(); }, t + "enableAutoReceive 1 ", "-",
       "-", "-", ""},
      // Waits behind the queued switch above.
      {"isAutoVideoReceiveEnabled", [](F& f) { return b(f.isAutoVideoReceiveEnabled()); }, "", "false", "false",
       "true", ""},
      {"setConferenceMode", [mode](F& f) { return f.setConferenceMode(mode), none(); },
       t + "setConferenceMode recvStreams = 4, discardPrimaryStream = 0, layout = 1, force = 0 ", "-", "-", "-", ""},
      {"getConferenceMode", [](F& f) { return f.getConferenceMode().print(); }, "", neutralMode, neutralMode,
       "recvStreams = 4, discardPrimaryStream = 0, layout = 1, force = 0", ""},
      {"setViewLayoutFormat", [](F& f) { return f.setViewLayoutFormat({1, 2}, {3, 4}), none(); },
       t + "setViewLayoutFormat 1,2 3,4 ", "-", "-", "-", ""},
      {"setViewLayoutFlags", [](F& f) { return f.setViewLayoutFlags(4), none(); }, t + "setViewLayoutFlags 4 ", "-",
       "-", "-", ""},
      {"getPresentersStackHead",
       [](F& f) {
         // Preset to a value that no answer uses. Without a client the row expects "0/9", so the
         // call must leave the caller's variable untouched; live, the proxy's 21 replaces it.
         uintptr_t head = 9;
         int32_t r = f.getPresentersStackHead(&head);
         return n(r) + "/" + n(head);
       },
       "", "0/9", "0/9", "3/21", "W getPresentersStackHead()"},
      {"getPresenters",
       [](F& f) {
         std::string out;
         // Each entry is followed by a blank, so 5 and 6 give "5 6 ", and an empty list gives an
         // empty string.
         for (auto p : f.getPresenters(1, 2)) out += n(p) + " ";
         return out;
       },
       "", "", "", "5 6 ", "W getPresenters(1,2)"},
      {"rewindSecondaryStreams", [](F& f) { return f.rewindSecondaryStreams(-3), none(); },
       t + "rewindSecondaryStreams -3 ", "-", "-", "-", "Q rewindSecondaryStreams(0,3)"},
      {"isVideoCallActive", [](F& f) { return b(f.isVideoCallActive()); }, "", "false", "false", "false", ""},
      {"isVideoEnabled", [](F& f) { return b(f.isVideoEnabled()); }, "", "false", "false", "true", ""},
      {"enableVideo", [](F& f) { return f.enableVideo(), none(); }, t + "enableVideo ", "-", "-", "-", ""},
      {"disableVideo", [](F& f) { return f.disableVideo(true), none(); }, t + "disableVideo 1 ", "-", "-", "-", ""},
      {"isVideoProposed", [](F& f) { return b(f.isVideoProposed()); }, "", "false", "false", "false", ""},
      {"rejectVideo", [](F& f) { return f.rejectVideo(), none(); }, t + "rejectVideo ", "-", "-", "-", ""},
      {"isVideoPresenter", [](F& f) { return b(f.isVideoPresenter()); }, "", "false", "false", "false", ""},
      {"videoPresenter", [](F& f) { return n(f.videoPresenter(0).value); }, "", "0", "0", "0", ""},
      {"getVideoSource", [](F& f) { return n(f.getVideoSource(9)); }, "", "0", "0", "-1", ""},
      {"rescanVideoDevices", [](F& f) { return f.rescanVideoDevices(), none(); }, "", "-", "-", "-", ""},
      {"getVideoDevices", [](F& f) { return n(f.getVideoDevices().size()); }, "", "0", "0", "1",
       "D getCaptureDevices()"},
      {"getCaptureDevice", [](F& f) { return f.getCaptureDevice().uniqueId; }, "", "", "", "cam-1",
       "W getCaptureDevice()"},
      {"startVideoCapturing(size)", [](F& f) { return f.startVideoCapturing(camera, 640, 480, true), none(); },
       t + "startVideoCapturing cam-1 640 480 1 ", "-", "-", "-",
       "Q startVideoCapturing(cam-1,640,480) Q applyVideoSettings()"},
      {"startVideoCapturing(capability)",
       [small](F& f) { return f.startVideoCapturing(camera, small, false), none(); },
       t + "startVideoCapturing cam-1 (w=320, h=240, fps=15, fmt=I420, rot=0) 0 ", "-", "-", "-",
       "Q startVideoCapturing(cam-1,320x240)"},
      {"stopVideoCapturing", [](F& f) { return f.stopVideoCapturing(true), none(); }, t + "stopVideoCapturing 1 ",
       "-", "-", "-", "Q stopVideoCapturing() Q applyVideoSettings()"},
      {"isVideoCapturingRequested", [](F& f) { return b(f.isVideoCapturingRequested()); }, "", "false", "false",
       "true", "D isVideoCapturingRequested()"},
      {"getCaptureCapability", [](F& f) { return formatText(f.getCaptureCapability()); }, "", "0x0", "0x0",
       "320x240", "W getCaptureCapability()"},
      {"getDeviceCapabilities", [](F& f) { return n(f.getDeviceCapabilities(camera).size()); }, "", "0", "0", "2",
       "D getDeviceCapabilities(cam-1)"},
      {"addVideoRenderer", [](F& f) { return f.addVideoRenderer(renderer), none(); }, "", "-", "-", "-",
       "Q addVideoRenderer(3)"},
      {"stopVideoRenderer", [](F& f) { return f.stopVideoRenderer(3), none(); }, t + "stopVideoRenderer 3 ", "-",
       "-", "-", "Q stopVideoRenderer(3)"},
      {"removeVideoRenderer", [](F& f) { return f.removeVideoRenderer(renderer), none(); }, "", "-", "-", "-",
       "Q removeVideoRenderer(3)"},
      {"getVideoStatistics", [](F& f) { return f.getVideoStatistics(), none(); }, "", "-", "-", "-",
       "W getVideoStatistics()"},
      {"forceCaptureOveruse", [](F& f) { return f.forceCaptureOveruse(true), none(); },
       t + "forceCaptureOveruse 1 ", "-", "-", "-", "Q forceCaptureOveruse(1)"},
      {"enableRenderOveruse", [](F& f) { return f.enableRenderOveruse(false), none(); },
       t + "enableRenderOveruse 0 ", "-", "-", "-", "Q enableRenderOveruse(0)"},
      {"getScreenSharingStats", [](F& f) { return n(f.getScreenSharingStats().sentBytes); }, "", "0", "0", "77",
       "W getScreenSharingStats()"},
      {"selectVideoPresenter", [](F& f) { return f.selectVideoPresenter(2, tb::types::SessionId{9}), none(); },
       t + "selectVideoPresenter 2 9 ", "-", "-", "-", "Q selectVideoPresenter(2,9)"},
      {"lockVideoPresenter", [](F& f) { return f.lockVideoPresenter(2), none(); }, t + "lockVideoPresenter 2 ", "-",
       "-", "-", "Q lockVideoPresenter(2,1)"},
      {"unlockVideoPresenter", [](F& f) { return f.unlockVideoPresenter(2), none(); },
       t + "unlockVideoPresenter 2 ", "-", "-", "-", "Q lockVideoPresenter(2,0)"},
      {"enableSelfView", [](F& f) { return f.enableSelfView(false), none(); }, t + "enableSelfView 0 ", "-", "-",
       "-", "Q enableSelfView(0)"},
      {"enableSelfMirroring", [](F& f) { return f.enableSelfMirroring(true), none(); },
       t + "enableSelfMirroring 1 ", "-", "-", "-", "Q enableSelfMirroring(1)"},
      {"selectSourceQuality(table)", [](F& f) { return f.selectSourceQuality({{7, 3}, {2, 1}}), none(); },
       t + "selectSourceQuality 2 ", "-", "-", "-", "Q selectSourceQualities(2:1;7:3)"},
      {"selectSourceQuality(one)", [](F& f) { return f.selectSourceQuality(5, 0), none(); },
       t + "selectSourceQuality 5 0 ", "-", "-", "-", "Q selectSourceQuality(5,0)"},
      {"resetSourcesQuality", [](F& f) { return f.resetSourcesQuality(), none(); }, t + "resetSourcesQuality ", "-",
       "-", "-", "Q resetSourcesQuality()"},
      {"enableExternalCapture", [](F& f) { return f.enableExternalCapture(true), none(); },
       t + "enableExternalCapture 1 ", "-", "-", "-", ""},
      {"setExternalDevCapability", [small](F& f) { return f.setExternalDevCapability(small), none(); }, "", "-",
       "-", "-", ""},
      // Waits behind the queued capability above.
      {"externalDevCapability", [](F& f) { return formatText(f.externalDevCapability()); }, "", "0x0", "0x0",
       "320x240", ""},
      {"setRenderFormat", [](F& f) { return f.setRenderFormat(13), none(); }, t + "setRenderFormat 13 ", "-", "-",
       "-", "Q setRenderFormat(13) Q applyVideoSettings()"},
      {"onExternalCaptureFrame",
       [](F& f) {
         const uint8_t bytes[6] = {};
         return b(f.onExternalCaptureFrame(bytes, 6, 0, 2, 2));
       },
       "", "false", "false", "false", ""},
      {"promoteVideoGroup", [](F& f) { return f.promoteVideoGroup(1, false), none(); },
       t + "promoteVideoGroup 1 0 ", "-", "-", "-", ""},
      {"enableBlackFrames", [](F& f) { return f.enableBlackFrames(false), none(); }, t + "enableBlackFrames 0 ",
       "-", "-", "-", ""},
      {"isVideoAvailable", [](F& f) { return b(f.isVideoAvailable()); }, "", "true", "false", "true", ""},
      {"isVideoEngineRunning", [](F& f) { return b(f.isVideoEngineRunning()); }, "", "false", "false", "true",
       "D isVideoEngineRunning()"},
      {"acquireRenderFrame", [](F& f) { return b(f.acquireRenderFrame(0) != nullptr); }, "", "false", "false",
       "true", "D lentRenderFrame(0)"},
      {"releaseRenderFrame", [](F& f) { return f.releaseRenderFrame(std::make_shared<gn::ViE::Frame>()), none(); },
       "", "-", "-", "-", "D releaseLentRenderFrame()"},
      {"suspendFeed", [](F& f) { return f.suspendFeed(true), none(); }, t + "suspendFeed ", "-", "-", "-",
       "Q suspendFeed(1) Q applyVideoSettings()"},
      {"setCaptureHandler", [](F& f) { return f.setCaptureHandler(nullptr), none(); }, "", "-", "-", "-", ""},
      {"configureVideoDump", [](F& f) { return f.configureVideoDump({"/d", "p"}), none(); },
       t + "configureVideoDump ", "-", "-", "-", "D configureVideoDump(/d,p)"},
      {"setVideoDumpLocation", [](F& f) { return f.setVideoDumpLocation("/tmp/v"), none(); },
       t + "setVideoDumpLocation /tmp/v ", "-", "-", "-", "D configureVideoDump(/tmp/v,)"},
      {"setVideoDumpMetadata", [](F& f) { return f.setVideoDumpMetadata("m"), none(); },
       t + "setVideoDumpMetadata m ", "-", "-", "-", "D setVideoDumpMetadata(m)"},
      {"startVideoDump", [](F& f) { return f.startVideoDump(), none(); }, t + "startVideoDump ", "-", "-", "-",
       "D startVideoDump()"},
      {"stopVideoDump", [](F& f) { return f.stopVideoDump(), none(); }, t + "stopVideoDump ", "-", "-", "-",
       "D stopVideoDump()"},
  };
}

// Picks the feature's own info lines out of the capture, in order. Markers and lines logged by the
// session or the client are skipped, so a row stays valid when those layers log something of their
// own.
std::vector<std::string> videoLines(qrv_test::ScopedCapture& log) {
  std::vector<std::string> out;
  for (auto& m : log->messages())
    if (m.rfind("[SDK][API][Video] ", 0) == 0) out.push_back(m);
  return out;
}

std::string joined(const std::vector<std::string>& calls) {
  std::string out;
  for (const auto& c : calls) out += (out.empty() ? "" : " ") + c;
  return out;
}

class VideoFeatureTest : public qrv_test::SessionFixture {
 protected:
  // A session with a live meeting client (no call yet) and the standard
  // proxy unless the factories say otherwise.
  std::shared_ptr<tb::MeetingClientSession> liveSession(
      tb::MeetingClientSession::Factories factories = tb::MeetingClientSession::Factories::standard()) {
    auto s = makeSession(std::move(factories));
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
    // returns void. After a failure here the caller still gets a session, but one without a
    // working client.
    EXPECT_TRUE(s->initClient());
    return s;
  }
};

// Runs each row of the table against three feature proxies that differ only in what stands behind
// them, and compares the answer and the info line each time. The recorded calls are compared for
// the live one alone, the only one with a recording proxy.
TEST_F(VideoFeatureTest, EverySlotByItsRouteWithItsLineAndNeutralValue) {
  std::vector<std::string> calls;
  auto gone = std::make_shared<tb::MeetingClientSession>();
  tb::meeting::MeetingSessionProxy orphan(nullptr, gone);
  // Lets the session go after the proxy was built on it. The proxy does not keep the session
  // alive, so from here on its calls find none and must answer the neutral value.
  gone.reset();
  // Never initialised with initClient, which is what makes this the session without a meeting
  // client.
  session = makeSession();
  tb::meeting::MeetingSessionProxy bare(nullptr, session);
  auto factories = tb::MeetingClientSession::Factories::standard();
  factories.videoEngine = [&calls](std::shared_ptr<tb::MeetingClient> c) {
    return std::make_shared<RecordingVideo>(std::move(c), calls);
  };
  auto recorded = liveSession(factories);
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
      EXPECT_EQ(slot.run(*orphan.videoFeature()), slot.neutral) << "no session";
      EXPECT_EQ(videoLines(log), expectedLines) << "no session";
    }
    {
      qrv_test::ScopedCapture log;
      LOG_INF("slot %s without client", slot.name);
      EXPECT_EQ(slot.run(*bare.videoFeature()), slot.bare) << "no client";
      EXPECT_EQ(videoLines(log), expectedLines) << "no client";
    }
    {
      // Drops the entries of the previous row and anything recorded between the rows, so that the
      // comparison below covers this call alone.
      calls.clear();
      qrv_test::ScopedCapture log;
      LOG_INF("slot %s over the stand-in", slot.name);
      EXPECT_EQ(slot.run(*live.videoFeature()), slot.live) << "live";
      EXPECT_EQ(videoLines(log), expectedLines) << "live";
      // Compared right after the run without any waiting, so the feature must have handed the call
      // to the proxy by the time it returned.
      EXPECT_EQ(joined(calls), slot.routed) << "live";
    }
  }
  recorded.reset();
}

// Calls that need the client are refused one layer below the feature, so the warning carries the
// session's name for the operation: start on the feature is reported as startVideoCall. Such a
// refusal can still answer true, as start and stop do here.
TEST_F(VideoFeatureTest, WithoutAClientTheSessionWarnsWithItsOwnNames) {
  session = makeSession();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* video = proxy.videoFeature();
  struct Case {
    std::function<void()> call;
    // The whole log of the call, in order. An empty list therefore demands silence, as for
    // isBlackFramesEnabled.
    std::vector<std::string> lines;
  };
  const std::string t = "[SDK][API][Video] ";
  const std::vector<Case> cases = {
      {[&] { EXPECT_TRUE(video->start(1, false)); },
       {t + "start 1 0 ", "startVideoCall: meeting client is not configured"}},
      {[&] { EXPECT_TRUE(video->stop()); }, {t + "stop ", "stopVideoCall: meeting client is not configured"}},
      {[&] { video->enableVideo(); }, {t + "enableVideo ", "enableVideo: meeting client is not configured"}},
      {[&] { EXPECT_EQ(video->getVideoSource(9), 0); }, {"getVideoSource: meeting client is not configured"}},
      {[&] { EXPECT_EQ(video->getConferenceMode().recvStreams, 1u); },
       {"getConferenceMode: meeting client is not configured"}},
      {[&] { EXPECT_FALSE(video->isVideoEnabled()); }, {"isVideoEnabled: meeting client is not configured"}},
      // Black frames answer silently.
      {[&] { video->enableBlackFrames(true); }, {t + "enableBlackFrames 1 "}},
      {[&] { EXPECT_FALSE(session->isBlackFramesEnabled()); }, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    qrv_test::ScopedCapture log;
    cases[i].call();
    // Compares every captured message and not just those with the video prefix, so an extra line
    // from any layer fails the case.
    EXPECT_EQ(log->messages(), cases[i].lines);
  }
}

// Checks values that are computed on the way down. Only kind 1 becomes bPresenter = 1, kinds 0 and
// 2 give 0, and the flag is passed on as bForce. For rewinding, the sign turns into a direction
// and the magnitude into an unsigned count.
TEST_F(VideoFeatureTest, StartAndRewindPassTheirDerivedFlags) {
  std::vector<std::string> calls;
  auto factories = tb::MeetingClientSession::Factories::standard();
  factories.videoEngine = [&calls](std::shared_ptr<tb::MeetingClient> c) {
    return std::make_shared<RecordingVideo>(std::move(c), calls);
  };
  session = liveSession(factories);
  ASSERT_GE(session->startMeetingSession(qrv_test::validParameters()).value, 0);
  connect();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* video = proxy.videoFeature();
  struct Case {
    int32_t kind;
    bool flag;
    const char* line;
  };
  for (const auto& c : std::vector<Case>{{1, false, "startVideo bPresenter = 1 bForce = 0"},
                                         {0, true, "startVideo bPresenter = 0 bForce = 1"},
                                         {2, true, "startVideo bPresenter = 0 bForce = 1"}}) {
    // The second and third case expect the same line, so each needs a capture of its own; with a
    // shared one the third would be satisfied by what the second had logged.
    qrv_test::ScopedCapture log;
    EXPECT_TRUE(video->start(c.kind, c.flag));
    EXPECT_TRUE(waitFor([&] { return log->contains(c.line); })) << c.kind;
  }
  // -3 is split into backward and 3, and 4 into forward and 4. Zero counts as not forward and is
  // still passed on, not swallowed.
  for (int32_t steps : {-3, 4, 0}) video->rewindSecondaryStreams(steps);
  EXPECT_EQ(joined(calls), "Q rewindSecondaryStreams(0,3) Q rewindSecondaryStreams(1,4) "
                           "Q rewindSecondaryStreams(0,0)");
}

TEST_F(VideoFeatureTest, ConferenceModeOutOfBordersIsRefusedAndTheModeKept) {
  session = liveSession();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* video = proxy.videoFeature();
  struct Case {
    uint32_t streams;
    bool taken;
  };
  uint32_t kept = 1;
  // The accepted range is 1 to 25, tried at both borders and one step beyond each. The kept value
  // runs 25, 25, 25, 1, 7: the refused 0 and 26 leave the 25 in place, and a refusal does not stop
  // later valid modes from being taken.
  for (const auto& c : std::vector<Case>{{25, true}, {0, false}, {26, false}, {1, true}, {7, true}}) {
    SCOPED_TRACE(c.streams);
    tb::types::ConferenceMode mode;
    mode.recvStreams = c.streams;
    mode.layout = 1;
    qrv_test::ScopedCapture log;
    video->setConferenceMode(mode);
    if (c.taken) kept = c.streams;
    // Looked up before anything waits for the queue, so a refusal has to be logged by the time
    // setConferenceMode returns. The comparison works both ways: an accepted mode must not log it.
    EXPECT_EQ(log->contains("setConferenceMode: Number of video streams is out of borders"), !c.taken);
    EXPECT_EQ(video->getConferenceMode().recvStreams, kept);
  }
}

TEST_F(VideoFeatureTest, ASourceQualityTableIsStoredInOrderSkippingUnknownQualitiesAndAppliedOnce) {
  session = liveSession();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* video = proxy.videoFeature();
  // Counts exact matches instead of searching for a part of the text, because the checks below
  // need to tell one application of the settings from two.
  auto count = [](qrv_test::ScopedCapture& log, const std::string& line) {
    int n = 0;
    for (auto& m : log->messages()) n += m == line;
    return n;
  };
  // A plain pointer into the client, usable only while the session keeps that client. The settings
  // behind it are read on the worker below, the thread that runs the queued calls.
  gn::VideoEngine* engine = session->client()->getVoIPClient()->getVideoEngine();
  {
    qrv_test::ScopedCapture log;
    // Three entries, of which 9 is no known quality. It is skipped with a message while its
    // neighbours 3 and 1 are stored, and the settings are applied once for the whole table, not
    // once for each entry.
    video->selectSourceQuality({{7, 3}, {4, 9}, {2, 1}});
    video->getCaptureDevice();  // waits for the queue
    EXPECT_EQ(count(log, "Unknown source quality [9]"), 1);
    EXPECT_EQ(count(log, "Updating video settings:"), 1);
  }
  ASSERT_TRUE(onWorker([&] {
    auto presets = engine->settings().sourcesQuality;
    // A failed ASSERT in here only leaves the lambda, not the test. It still keeps the at() calls
    // below from throwing on a missing key.
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets.at(2), gn::ViE::Quality::Q180p);
    EXPECT_EQ(presets.at(7), gn::ViE::Quality::Q720p);
  }));
  {
    // An empty table neither changes nor applies anything; 0 drops a preset.
    qrv_test::ScopedCapture log;
    // The type is spelled out so that the call clearly selects the table overload, with no entries
    // in it.
    video->selectSourceQuality(std::map<uint32_t, int32_t>{});
    video->getCaptureDevice();
    EXPECT_EQ(count(log, "Updating video settings:"), 0);
    video->selectSourceQuality(7, 0);
    video->getCaptureDevice();
    // Same capture as the empty table, where the count was still 0, so this one application comes
    // from dropping the preset of source 7.
    EXPECT_EQ(count(log, "Updating video settings:"), 1);
  }
  ASSERT_TRUE(onWorker([&] { EXPECT_EQ(engine->settings().sourcesQuality.count(7), 0u); }));
}

TEST_F(VideoFeatureTest, CaptureRequestFollowsTheDeviceAndPresenterSelectionLogsThePreviousChoice) {
  session = liveSession();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* video = proxy.videoFeature();
  // A device without an id is no request to capture, so the flag stays false even though a size
  // was given. It is read without waiting for the queue, so it has to follow the call at once.
  video->startVideoCapturing(gn::ViE::Device{}, 640, 480, false);
  EXPECT_FALSE(video->isVideoCapturingRequested());
  video->startVideoCapturing(gn::ViE::Device("cam-1", "Camera"), 640, 480, false);
  EXPECT_TRUE(video->isVideoCapturingRequested());
  qrv_test::ScopedCapture log;
  video->stopVideoCapturing(false);
  EXPECT_FALSE(video->isVideoCapturingRequested());
  video->selectVideoPresenter(2, tb::types::SessionId{9});
  video->unlockVideoPresenter(2);
  video->getCaptureDevice();  // waits for the queue
  // Both the start and the stop above passed false as their last argument, so nothing may have
  // applied the settings, even after the queue has run.
  EXPECT_FALSE(log->contains("Updating video settings:"));
  EXPECT_TRUE(log->contains("MeetingClient::selectPresenter sourceType = 2 selectedPresenter = 0 sessionId = 9"));
  // Unlocking selects session 0 for the source. The previous choice is the 9 from the line above,
  // where it was still 0, so the pair also proves that the two queued calls ran in order.
  EXPECT_TRUE(log->contains("MeetingClient::selectPresenter sourceType = 2 selectedPresenter = 9 sessionId = 0"));
}

TEST_F(VideoFeatureTest, ARemovedRendererLivesUntilItsQueuedRemovalHasRun) {
  session = liveSession();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* video = proxy.videoFeature();
  auto renderer = std::make_shared<IndexRenderer>(2);
  std::weak_ptr<IndexRenderer> watch = renderer;
  video->addVideoRenderer(renderer);
  qrv_test::Gate gate;
  // Occupies the worker so that the removal posted below cannot run yet. Waiting until the gate is
  // entered matters: otherwise the removal could be queued and finished before the check, and the
  // test would prove nothing.
  boost::asio::post(worker.m_ioService, [&] { gate.wait(); });
  gate.waitEntered();
  video->removeVideoRenderer(renderer);
  // Drops the test's own reference. Whatever keeps the renderer alive after this line is held on
  // the other side.
  renderer.reset();
  // The controller and the queued removal still hold it.
  EXPECT_FALSE(watch.expired());
  gate.release();
  EXPECT_TRUE(waitFor([&] { return watch.expired(); }));
}

// Writes down the dump notifications as text in the order they arrive, so a test can compare the
// whole sequence at once and not just whether each one came.
class DumpJournal : public tb::IVideoNotificationsDelegate {
 public:
  void onVideoDumpStarted() override { events.push_back("started"); }
  void onVideoDumpStartFailed(int code) override { events.push_back("startFailed(" + std::to_string(code) + ")"); }
  void onVideoDumpStopped() override { events.push_back("stopped"); }
  std::vector<std::string> events;
};

TEST_F(VideoFeatureTest, AVideoDumpThatCannotOpenReportsItsFailureAndLeavesNoHandlerInstalled) {
  session = liveSession();
  DumpJournal journal;
  auto client = session->client();
  // The client is given a plain pointer to a local object, so it has to be taken out again before
  // the test ends, as done below. Both changes are made on the worker.
  ASSERT_TRUE(onWorker([&] { client->setVideoNotificationsDelegate(&journal); }));
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  auto* video = proxy.videoFeature();
  video->setVideoDumpLocation("/tmp/dumps");
  video->startVideoDump();
  // Read without waiting, so the failure must have been reported by the time startVideoDump
  // returned.
  EXPECT_EQ(journal.events, std::vector<std::string>{"startFailed(0)"});
  video->stopVideoDump();
  // Stopping reports "stopped" even though the dump never started, so a delegate cannot assume
  // that "started" came before it.
  EXPECT_EQ(journal.events, (std::vector<std::string>{"startFailed(0)", "stopped"}));
  ASSERT_TRUE(onWorker([&] {
    EXPECT_EQ(client->getVoIPClient()->getVideoEngine()->settings().captureCallback, nullptr);
    client->setVideoNotificationsDelegate(nullptr);
  }));
  EXPECT_EQ(tb::DumpWriter::instance().folder(), "/tmp/dumps");
  // Setting just a location leaves the prefix empty. Folder and prefix live in the shared writer
  // and are still there after the dump was stopped.
  EXPECT_EQ(tb::DumpWriter::instance().prefix(), "");
}

}  // namespace video_feature_test

namespace video_feature_test {

// A call's video channel that lends one picture per source type and counts
// what is out.
class LendingChannel : public gn::fakes::FakeVideoChannel {
 public:
  std::shared_ptr<gn::ViE::Frame> renderFrame(uint32_t sourceType) override {
    auto frame = std::make_shared<gn::ViE::Frame>();
    frame->width = 640;
    frame->height = 360;
    frame->pixelFormat = gn::ViE::PixelFormat::I420;
    frame->sourceType = sourceType;
    // Counted before the possible wait below, so a frame whose call is being held inside already
    // counts as out.
    ++lent;
    // The exchange lets exactly one call take the hold. A second pass would throw, as a promise
    // can be set and its future fetched only once.
    if (holdNext.exchange(false)) {
      entered.set_value();
      leave.get_future().wait();
    }
    return frame;
  }
  int32_t releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) override {
    // A null frame is accepted but not counted, so the balance reflects only pictures that were
    // really given back.
    if (frame) --lent;
    return 0;
  }
  std::atomic<int> lent{0};
  // The next frame call waits inside, once it has told `entered`, until
  // `leave` is set.
  std::atomic<bool> holdNext{false};
  std::promise<void> entered;
  std::promise<void> leave;
};

class LendingEngine : public gn::ViE::Engine {
 public:
  bool isStarted() const override { return true; }
  std::shared_ptr<gn::MediaEngine> createChannel() override {
    // The engine keeps its own reference to every channel it hands out. Tests can thus reach the
    // channel of a call, and read its count after the session has let it go.
    channels.push_back(std::make_shared<LendingChannel>());
    return channels.back();
  }
  std::vector<std::shared_ptr<LendingChannel>> channels;
};

class RenderFrameTest : public qrv_test::SessionFixture {
 protected:
  void SetUp() override {
    // Has to be in place before the base SetUp, so that an engine created from there on is the
    // lending one. The lambda also stores it in the fixture, which is how a test finds the
    // channels.
    gn::ViE::Engine::setFactory([this](const std::vector<std::string>&) {
      engine = std::make_shared<LendingEngine>();
      return engine;
    });
    SessionFixture::SetUp();
  }
  void TearDown() override {
    // The feature proxy goes first, so nothing of this fixture still refers to the session while
    // the base class takes it down.
    proxy.reset();
    SessionFixture::TearDown();
  }
  // The video feature of a session whose call is connected.
  tb::meeting::MeetingVideoFeature* connectedFeature() {
    session = makeSession();
    EXPECT_TRUE(session->initClient());
    EXPECT_GE(session->startMeetingSession(qrv_test::validParameters()).value, 0);
    connect();
    proxy = std::make_unique<tb::meeting::MeetingSessionProxy>(nullptr, session);
    return proxy->videoFeature();
  }
  // The connected call's video channel; null when none came.
  std::shared_ptr<LendingChannel> callChannel() {
    // The channel appears some time after the call connects, so this polls for it. A timeout gives
    // null, which callers must check before using the result.
    return waitFor([&] { return engine && !engine->channels.empty(); }) ? engine->channels.front() : nullptr;
  }
  std::shared_ptr<LendingEngine> engine;
  std::unique_ptr<tb::meeting::MeetingSessionProxy> proxy;
};

TEST_F(RenderFrameTest, AFrameAcquiredThroughTheFeatureComesFromTheCallsChannelAndGoesBack) {
  auto* video = connectedFeature();
  EXPECT_TRUE(video->isVideoEngineRunning());
  // The connected call has its video channel.
  auto channel = callChannel();
  ASSERT_NE(channel, nullptr);
  auto frame = video->acquireRenderFrame(0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 640);
  EXPECT_EQ(frame->height, 360);
  EXPECT_EQ(frame->pixelFormat, gn::ViE::PixelFormat::I420);
  EXPECT_EQ(channel->lent.load(), 1);
  video->releaseRenderFrame(frame);
  EXPECT_EQ(channel->lent.load(), 0);
}

TEST_F(RenderFrameTest, AfterTheSessionEndsTheFeatureAnswersNoFrameAndAFrameStillOutStaysUsable) {
  auto* video = connectedFeature();
  auto channel = callChannel();
  ASSERT_NE(channel, nullptr);
  auto frame = video->acquireRenderFrame(0);
  ASSERT_NE(frame, nullptr);
  session.reset();
  // The frame is the caller's; giving it back reaches nobody.
  EXPECT_EQ(frame->width, 640);
  video->releaseRenderFrame(frame);
  // Still 1: the release did not reach the channel because the session behind the feature is gone.
  // The picture itself is shared, so it can be read all the same.
  EXPECT_EQ(channel->lent.load(), 1);
  EXPECT_EQ(video->acquireRenderFrame(0), nullptr);
  // Every frame request that reaches the channel raises the count. An unchanged 1 therefore shows
  // that the call above was turned away earlier, not answered by the channel.
  EXPECT_EQ(channel->lent.load(), 1);
}

TEST_F(RenderFrameTest, FramesDrawnOnAnotherThreadWhileTheSessionEndsStopWithAtMostOneLeftOut) {
  auto* video = connectedFeature();
  auto channel = callChannel();
  ASSERT_NE(channel, nullptr);
  std::atomic<int> drawn{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  // Refers to locals of the test, so it must be joined before the test returns. For that reason no
  // ASSERT stands between here and the join: leaving early would destroy a running thread, which
  // ends the whole process.
  std::thread renderer([&] {
    // Draws until the feature has no more frames to give.
    while (!stop) {
      auto frame = video->acquireRenderFrame(0);
      if (!frame) {
        // No frame means two different things. Before the first one was drawn the video may simply
        // not be ready, so the loop tries again; afterwards it means that the session has ended.
        if (drawn > 0) break;
        continue;
      }
      EXPECT_EQ(frame->height, 360);
      ++drawn;
      video->releaseRenderFrame(frame);
    }
    finished = true;
  });
  bool drew = waitFor([&] { return drawn.load() > 0; });
  if (drew) session.reset();
  bool ended = waitFor([&] { return finished.load(); });
  // Ends the loop also when no frame was ever drawn, the case in which the thread would otherwise
  // keep retrying and the join would never return.
  stop = true;
  renderer.join();
  ASSERT_TRUE(drew);
  EXPECT_TRUE(ended);
  // Only a frame taken just before the end can have missed its way back.
  EXPECT_LE(channel->lent.load(), 1);
  // The lower border catches a frame that was given back twice.
  EXPECT_GE(channel->lent.load(), 0);
}

// The client lets its VoIP client go on its own while a frame call is
// inside (the session and its proxy, still in the slot, stay): frame calls
// skip the client's lock, so it closes the slot and waits for the call to
// leave before the VoIP client goes; afterwards frames find none.
TEST_F(RenderFrameTest, TheClientLetsItsVoIPClientGoOnlyOnceTheFrameCallInsideHasLeft) {
  auto* video = connectedFeature();
  auto channel = callChannel();
  ASSERT_NE(channel, nullptr);
  auto slot = session->videoEngineSlot();
  // Tells whether the slot lets a visit in: true from the visit itself, false as the neutral value
  // while the slot is closed or has no proxy.
  auto open = [&] { return slot->withProxy(false, [](tb::VideoEngineProxy&) { return true; }); };
  ASSERT_TRUE(open());
  // Set before the thread starts, so that its frame call is the one that gets held inside the
  // channel.
  channel->holdNext = true;
  std::shared_ptr<gn::ViE::Frame> held;
  // The result is written by this thread and read by the test only after the join, so it needs no
  // lock of its own.
  std::thread renderer([&] { held = video->acquireRenderFrame(0); });
  channel->entered.get_future().wait();
  auto client = session->client();
  // The cleanup blocks the worker until the held call has left, so it is started from a thread of
  // its own. If the test thread waited for it here, it could never reach the line that lets the
  // call go.
  std::thread owner([&] { EXPECT_TRUE(onWorker([client] { client->cleanupSessionState(); })); });
  EXPECT_TRUE(waitFor([&] { return !open(); }));
  // The slot is already closed but the held call is still inside, so the VoIP client has to be
  // there yet. This is the order the test is about.
  EXPECT_NE(client->getVoIPClient(), nullptr);
  // Answered at once with no frame. If new calls waited for the slot instead, the test would hang
  // here, since the held call is let go only on the next line.
  EXPECT_EQ(video->acquireRenderFrame(0), nullptr);
  channel->leave.set_value();
  renderer.join();
  owner.join();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->height, 360);
  EXPECT_EQ(client->getVoIPClient(), nullptr);
  // The slot is open again with its proxy, so the missing frame below is due to the VoIP client
  // being gone and not to a closed slot.
  EXPECT_TRUE(open());
  EXPECT_EQ(video->acquireRenderFrame(0), nullptr);
  // Given back with the VoIP client gone, it reaches nobody.
  video->releaseRenderFrame(held);
  EXPECT_EQ(channel->lent.load(), 1);
}

}  // namespace video_feature_test
