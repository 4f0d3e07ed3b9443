// A meeting client on a running VoIP service with fake engines and a
// recording SIP-engine sink; every delegate records into one journal, and
// the test drives the client on the service loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VoIPFakes.h"
#include "common/EventLoop.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "qrv_test/Eventually.h"

namespace qrv_test {

// One list for all recorders, so a test can check the order of calls across different delegates.
// Nothing here empties it; tests clear events themselves.
struct Journal {
  std::vector<std::string> events;
  void add(const std::string& e) { events.push_back(e); }
};

// Writes each callback as its name with the arguments in brackets and texts in single quotes, so
// an empty reason stays visible as onCallTerminated(0,''). Tests compare these strings exactly, so
// a change of format breaks them.
class SessionRecorder : public tb::ISessionNotificationsDelegate {
 public:
  explicit SessionRecorder(Journal& j) : j(j) {}
  void onCallStarted() override { j.add("onCallStarted"); }
  void onSessionStarting() override { j.add("onSessionStarting"); }
  void onCallStartFailed(int code) override { j.add("onCallStartFailed(" + std::to_string(code) + ")"); }
  void onCallConnected() override { j.add("onCallConnected"); }
  void onCallStateNotified() override { j.add("onCallStateNotified"); }
  void onSessionStarted() override { j.add("onSessionStarted"); }
  void onConferenceUpdated() override { j.add("onConferenceUpdated"); }
  void onCallHungUp(const tb::types::CallId& id) override { j.add("onCallHungUp(" + std::to_string(id.value) + ")"); }
  void onCallTerminated(const tb::types::CallId& id, const std::string& reason) override {
    j.add("onCallTerminated(" + std::to_string(id.value) + ",'" + reason + "')");
  }
  void onSessionClosed() override { j.add("onSessionClosed"); }
  void onCallDropTimerExpired(bool reason) override {
    j.add("onCallDropTimerExpired(" + std::to_string(reason ? 1 : 0) + ")");
  }
  // The answers to the session's real-time commands.
  void onTimerExecuted(uint64_t id) override { j.add("onTimerExecuted(" + std::to_string(id) + ")"); }
  void onLockRequested() override { j.add("onLockRequested"); }
  void onUnlockRequested() override { j.add("onUnlockRequested"); }
  void onLockFailed(unsigned c, const std::string& t) override { failed("onLockFailed", c, t); }
  void onUnlockFailed(unsigned c, const std::string& t) override { failed("onUnlockFailed", c, t); }
  void onRecordingStartRequested() override { j.add("onRecordingStartRequested"); }
  void onRecordingStopRequested() override { j.add("onRecordingStopRequested"); }
  void onRecordingStartFailed(unsigned c, const std::string& t) override { failed("onRecordingStartFailed", c, t); }
  void onRecordingStopFailed(unsigned c, const std::string& t) override { failed("onRecordingStopFailed", c, t); }
  void onSetModeratorFailed(unsigned c) override { failed("onSetModeratorFailed", c); }
  void onStopConferenceFailed(unsigned c) override { failed("onStopConferenceFailed", c); }
  void onDialoutCreated(const tb::types::SessionId& id) override {
    j.add("onDialoutCreated(" + std::to_string(id.value) + ")");
  }
  void onDialoutFailed(unsigned c) override { failed("onDialoutFailed", c); }
  void onDialoutDropFailed(unsigned c) override { failed("onDialoutDropFailed", c); }
  void onConferenceAttributeSetFailed(unsigned c) override { failed("onConferenceAttributeSetFailed", c); }
  void onConferenceAttributeChanged(const tb::meeting::Attribute& a) override {
    j.add("onConferenceAttributeChanged(" + std::to_string(a.getId()) + "," + a.getValueString() + ")");
  }
  // The cast sends a signed code through the unsigned helper, so a negative one would be written
  // as a large number: -1 becomes 4294967295 with a 32-bit unsigned.
  void onAppDataFailed(int c) override { failed("onAppDataFailed", static_cast<unsigned>(c)); }
  void failed(const char* name, unsigned code, const std::string& text) {
    j.add(std::string(name) + "(" + std::to_string(code) + ",'" + text + "')");
  }
  void failed(const char* name, unsigned code) { j.add(std::string(name) + "(" + std::to_string(code) + ")"); }
  // Only a reference, so the journal has to outlive the recorder.
  Journal& j;
};

class VoIPRecorder : public tb::IVoIPNotificationsDelegate {
 public:
  explicit VoIPRecorder(Journal& j) : j(j) {}
  void onAudioStarted() override { j.add("onAudioStarted"); }
  void onAudioStopped() override { j.add("onAudioStopped"); }
  void onMuted() override { j.add("onMuted"); }
  void onUnmuted() override { j.add("onUnmuted"); }
  void onMuteFailed(int c) override { j.add("onMuteFailed(" + std::to_string(c) + ")"); }
  void onHeld() override { j.add("onHeld"); }
  void onUnheld() override { j.add("onUnheld"); }
  void onHoldFailed(int c) override { j.add("onHoldFailed(" + std::to_string(c) + ")"); }
  void onDTMFSent() override { j.add("onDTMFSent"); }
  void onDTMFFailed(int c) override { j.add("onDTMFFailed(" + std::to_string(c) + ")"); }
  void onBundleSaved(const std::string& t) override { j.add("onBundleSaved(" + t + ")"); }
  void onBundleRestored(const std::string& t) override { j.add("onBundleRestored(" + t + ")"); }
  void onBundleSaveFailed(int c) override { j.add("onBundleSaveFailed(" + std::to_string(c) + ")"); }
  void onBundleRestoreFailed(int c) override { j.add("onBundleRestoreFailed(" + std::to_string(c) + ")"); }
  Journal& j;
};

// Two separate pairs: the media calls follow the transport's video media state, the activated ones
// follow the video bit in the own attendee's flags.
class VideoRecorder : public tb::IVideoNotificationsDelegate {
 public:
  explicit VideoRecorder(Journal& j) : j(j) {}
  void onVideoMediaStarted() override { j.add("onVideoMediaStarted"); }
  void onVideoMediaStopped() override { j.add("onVideoMediaStopped"); }
  void onVideoActivated() override { j.add("onVideoActivated"); }
  void onVideoDeactivated() override { j.add("onVideoDeactivated"); }
  Journal& j;
};

class ScreenRecorder : public tb::IScreenSharingNotificationsDelegate {
 public:
  explicit ScreenRecorder(Journal& j) : j(j) {}
  void onMediaBroadcastState(bool a, bool b) override {
    // std::to_string has no bool version; the value is promoted to int and written as 1 or 0.
    j.add("onMediaBroadcastState(" + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  Journal& j;
};

// The twelve delegates; skip names one to leave out (0 to 11, in the order
// the start checks them).
struct Delegates {
  // Declared first so that it is built before the recorders that refer to it and destroyed after
  // them. A copy of this struct would go on writing to the original's journal.
  Journal journal;
  SessionRecorder session{journal};
  ScreenRecorder screen{journal};
  VoIPRecorder voip{journal};
  // The eight null delegates are given no journal. They satisfy the start's check, but calls made
  // to them leave no trace in events.
  tb::AttendeeNotificationsNullDelegate attendee;
  tb::BundledAttendeeNotificationsNullDelegate bundled;
  tb::ChatNotificationsNullDelegate chat;
  tb::RawRTMessageNotificationsNullDelegate raw;
  tb::ActiveSpeakerNotificationsNullDelegate speaker;
  tb::BroadcasterRecordingNotificationsNullDelegate recording;
  tb::BroadcasterPresentationNotificationsNullDelegate presentation;
  tb::SPCRecordingNotificationsNullDelegate spc;
  VideoRecorder video{journal};

  // Each pick() takes the next number, so the order of the setter calls is the numbering of skip.
  // With skip = 2, session and screen take 0 and 1 and the VoIP delegate becomes null. The default
  // -1 matches no number and installs all twelve. The client gets plain pointers, so this object
  // must live as long as they are in use.
  void install(tb::MeetingClient& c, int skip = -1) {
    int i = 0;
    auto pick = [&](auto* d) { return i++ == skip ? nullptr : d; };
    c.setSessionNotificationsDelegate(pick(&session));
    c.setScreenSharingNotificationsDelegate(pick(&screen));
    c.setVoIPNotificationsDelegate(pick(&voip));
    c.setAttendeeNotificationsDelegate(pick(&attendee));
    c.setBundledAttendeeNotificationsDelegate(pick(&bundled));
    c.setChatNotificationsDelegate(pick(&chat));
    c.setRawRTMessageNotificationsDelegate(pick(&raw));
    c.setSpeakerNotificationsDelegate(pick(&speaker));
    c.setRecordingBroadcasterNotificationsDelegate(pick(&recording));
    c.setPresentationBroadcasterNotificationsDelegate(pick(&presentation));
    c.setSPCRecordingNotificationsDelegate(pick(&spc));
    c.setVideoNotificationsDelegate(pick(&video));
  }
};

// A set that passes areValidForStart(). It is returned by value, so a test can change its copy
// freely. Tests compare these values in the start notice, so altering one here means altering the
// expected text there.
inline tb::MeetingSessionParameters validParameters() {
  tb::MeetingSessionParameters p;
  p.phoneNumber = "5550100";
  p.meetingId = "777";
  p.wsURL = "wss://sbc.test";
  p.email = "ann@example.test";
  p.callingName = "Ann";
  p.wsToken = "TOKEN-1";
  p.userPhoneNumber = "5550199";
  p.sessionId = 11;
  p.sessionKey = 12;
  p.tag = "t";
  return p;
}

// SetUp and TearDown can also be called in the middle of a test to get a new service and client.
// The data members belong to the whole test and keep their contents over such a restart.
class MeetingFixture : public ::testing::Test {
 protected:
  // The service is started on the loop before the client is made, and the client is created in a
  // loop handler like the calls that follow.
  void SetUp() override {
    gn::VoIPService::instance().start(loop, nullptr);
    onLoop([&] {
      client = std::make_shared<tb::MeetingClient>(loop.m_ioService);
      client->createControllers();
    });
  }

  // The order matters. Cleanup comes first, on the loop, because client and controllers hold each
  // other until then. Pumping lets queued handlers finish before the reference is dropped and
  // again before the service stops. Destroying the instance makes the next SetUp begin anew, with
  // call ids counting from 0 again.
  void TearDown() override {
    if (client) onLoop([&] { client->cleanupSessionState(); });
    pump();
    client.reset();
    pump();
    gn::VoIPService::instance().stop();
    gn::VoIPService::destroyInstance();
  }

  // Runs f on the service loop and returns once it has run.
  void onLoop(const std::function<void()>& f) {
    bool done = false;
    boost::asio::post(loop.m_ioService, [&] {
      f();
      done = true;
    });
    // ASSERT_TRUE leaves only this function, so after a timeout the calling test carries on with a
    // failure recorded.
    ASSERT_TRUE(runUntil([&] { return done; }));
  }

  // Runs what is ready on the loop.
  void pump() {
    // An io service that has run out of work counts as stopped, and polling it does nothing until
    // it is restarted. The loop repeats because handlers can queue further ones.
    loop.m_ioService.restart();
    while (loop.poll(false)) {
    }
  }

  bool runUntil(const std::function<bool()>& condition) {
    return qrv_test::runHandlersUntil(loop, condition, std::chrono::seconds(10), std::chrono::milliseconds(50));
  }

  // Needs a live VoIP client: after a cleanup without retained calls the pointer is null and this
  // must not be used.
  gn::VoIPClient& voip() { return *client->getVoIPClient(); }

  // An attendee of the model with its media flags and breakout room.
  void attend(uint32_t id, uint32_t media, int32_t room = -1) {
    onLoop([&] {
      tb::MeetingAttendee a(tb::types::SessionId{id});
      a.setMediaFlags(media);
      a.setSubconferenceRoom(room);
      client->getAttendeesManager()->addAttendee(a);
    });
  }
  void setMedia(uint32_t id, uint32_t media) {
    // The attendee must have been added before, as the result of the lookup is used directly.
    onLoop([&] { client->getAttendeesManager()->getAttendee(tb::types::SessionId{id})->setMediaFlags(media); });
  }

  // Reports a call state as the SIP engine would; 4 connects the call and 7 ends it. The ownId
  // sent along becomes the client's own session id, which is why tests use attendee 7 as the own
  // one. A call must have been started first.
  void callState(int32_t state, uint32_t ownId = 7) {
    gn::NoticeAttributes a;
    a.setValue("call_state", state);
    a.setValue("session_id", ownId);
    voip().session()->notifyCallInfo(a);
    pump();
  }

  // Type 1 is audio and 4 is video; state 4 makes the media active and 7 ends it. The remaining
  // attributes are the same in all tests.
  void mediaState(int32_t type, int32_t state) {
    gn::NoticeAttributes a;
    a.setValue("media_type", type);
    a.setValue("media_mode", 0);
    a.setValue("media_state", state);
    a.setValue("audio_codec", 0);
    a.set("endpoint_address", "127.0.0.1");
    a.setValue("endpoint_port", 9);
    voip().session()->notifyMediaState(a);
    pump();
  }

  // The command lines handed to the VoIP client so far.
  std::vector<std::string> sentLines() {
    std::vector<std::string> out;
    for (auto& n : sip.notices())
      if (n.kind() == gn::Notice::Message) out.push_back(n.get("msg"));
    return out;
  }

  // Delivers an incoming real-time message through the session and lets the client handle it
  // before returning.
  void rt(const std::string& text) {
    gn::NoticeAttributes a;
    a.set("message", text);
    voip().session()->notifyRTMessage(a);
    pump();
  }

  // Starts a call with the delegates installed and brings it to state 4.
  int32_t startAndConnect(tb::MeetingSessionParameters p = validParameters()) {
    // -2 is neither a call id nor the -1 of a refused start, so it would show that the handler
    // never ran.
    int32_t id = -2;
    onLoop([&] {
      delegates.install(*client);
      id = client->startMeetingSession(p);
    });
    // Sent whatever the start returned, so use this helper for starts that are meant to succeed.
    callState(4);
    return id;
  }

  // Members are destroyed from the bottom up: the client goes before the delegates it points to,
  // and the loop outlives both.
  gn::fakes::EngineFactories engines;
  gn::fakes::NoticeRecorder sip;
  ASIO::EventLoop loop;
  Delegates delegates;
  std::shared_ptr<tb::MeetingClient> client;
};

}  // namespace qrv_test
