// The adaptor of the session notifications.
#pragma once

#include "application/OneToManyGUIAdaptor.h"
#include "meetingclient/Notifications.h"

namespace Application {

// Overrides every operation but 7 and 18.
// Thread: the SDK calls the operations on any of its threads; each one copies
// its arguments and posts them to the UI thread.
template <class G>
class SessionNotificationsAdaptorBase : public DelegateAdaptorBase<tb::SessionNotificationsNullDelegate, G> {
 public:
  using D = tb::SessionNotificationsNullDelegate;

  // Capturing a1 by value from a const reference copies the object it refers to, so the closure
  // stays valid after the SDK's call returns; a reference capture would dangle. The explicit
  // this-> is needed because the base class depends on G, and an unqualified post would not be
  // looked up there. The delegate is not known here: post supplies it as D* when the closure runs.
  void onSpcRecordingStarted(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onSpcRecordingStarted(a1); }); }
  // The number and the text travel in one closure, so the handler gets them as a pair. The
  // captured string owns its characters; a pointer or view into a2 could outlive them.
  void onSpcRecordingStartFailed(unsigned a1, const std::string& a2) override { this->post([a1, a2](D* d) { d->onSpcRecordingStartFailed(a1, a2); }); }
  void onSpcRecordingStopped(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onSpcRecordingStopped(a1); }); }
  void onSpcRecordingStopFailed(unsigned a1, const std::string& a2) override { this->post([a1, a2](D* d) { d->onSpcRecordingStopFailed(a1, a2); }); }
  void onSpcRecordingQuotaWarning(const std::string& a1) override { this->post([a1](D* d) { d->onSpcRecordingQuotaWarning(a1); }); }
  // The whole structure is copied, so the handler sees the parameters as they were when the SDK
  // reported them. As a1 is a reference to const, the captured member is const too: even a move of
  // the closure has to copy the structure again.
  void onSessionParametersReceived(const tb::MeetingSessionParameters& a1) override { this->post([a1](D* d) { d->onSessionParametersReceived(a1); }); }
  void onCallStarted() override { this->post([](D* d) { d->onCallStarted(); }); }
  void onSessionStarting() override { this->post([](D* d) { d->onSessionStarting(); }); }
  // The number is signed here and in onAppDataFailed, but unsigned in the recording, lock and
  // dial-out failures. Parameter types must match the delegate's declaration or override stops
  // compiling, so they can't be unified in this class alone.
  void onCallStartFailed(int a1) override { this->post([a1](D* d) { d->onCallStartFailed(a1); }); }
  void onCallConnected() override { this->post([](D* d) { d->onCallConnected(); }); }
  // With nothing captured, the handler learns just that something happened, and any state it then
  // reads is that of the time it runs. If the state goes from A to B to C before the UI thread
  // gets to two queued notifications, both handlers read C.
  void onCallStateNotified() override { this->post([](D* d) { d->onCallStateNotified(); }); }
  void onSessionStarted() override { this->post([](D* d) { d->onSessionStarted(); }); }
  void onConferenceUpdated() override { this->post([](D* d) { d->onConferenceUpdated(); }); }
  void onSessionJoined() override { this->post([](D* d) { d->onSessionJoined(); }); }
  void onCallHungUp(const tb::types::CallId& a1) override { this->post([a1](D* d) { d->onCallHungUp(a1); }); }
  void onCallTerminated(const tb::types::CallId& a1, const std::string& a2) override { this->post([a1, a2](D* d) { d->onCallTerminated(a1, a2); }); }
  void onRecordingStartRequested() override { this->post([](D* d) { d->onRecordingStartRequested(); }); }
  void onRecordingStarting() override { this->post([](D* d) { d->onRecordingStarting(); }); }
  void onRecordingStarted(unsigned a1) override { this->post([a1](D* d) { d->onRecordingStarted(a1); }); }
  void onRecordingStartFailed(unsigned a1, const std::string& a2) override { this->post([a1, a2](D* d) { d->onRecordingStartFailed(a1, a2); }); }
  void onRecordingStopRequested() override { this->post([](D* d) { d->onRecordingStopRequested(); }); }
  void onRecordingStopped(unsigned a1) override { this->post([a1](D* d) { d->onRecordingStopped(a1); }); }
  void onRecordingWarning(const std::string& a1) override { this->post([a1](D* d) { d->onRecordingWarning(a1); }); }
  void onRecordingFailure(const std::string& a1) override { this->post([a1](D* d) { d->onRecordingFailure(a1); }); }
  void onRecordingStopFailed(unsigned a1, const std::string& a2) override { this->post([a1, a2](D* d) { d->onRecordingStopFailed(a1, a2); }); }
  void onLockRequested() override { this->post([](D* d) { d->onLockRequested(); }); }
  void onConferenceLocked() override { this->post([](D* d) { d->onConferenceLocked(); }); }
  void onLockFailed(unsigned a1, const std::string& a2) override { this->post([a1, a2](D* d) { d->onLockFailed(a1, a2); }); }
  void onUnlockRequested() override { this->post([](D* d) { d->onUnlockRequested(); }); }
  void onConferenceUnlocked() override { this->post([](D* d) { d->onConferenceUnlocked(); }); }
  void onUnlockFailed(unsigned a1, const std::string& a2) override { this->post([a1, a2](D* d) { d->onUnlockFailed(a1, a2); }); }
  void onStopConferenceFailed(unsigned a1) override { this->post([a1](D* d) { d->onStopConferenceFailed(a1); }); }
  void onSessionClosed() override { this->post([](D* d) { d->onSessionClosed(); }); }
  void onConferencePinChanged(const std::string& a1) override { this->post([a1](D* d) { d->onConferencePinChanged(a1); }); }
  void onQAModeChanged(bool a1) override { this->post([a1](D* d) { d->onQAModeChanged(a1); }); }
  // Both values go into a single post, so the handler can't observe a new role paired with an old
  // policy.
  void onGroupStateChanged(tb::types::CallRole a1, tb::types::MutePolicy a2) override { this->post([a1, a2](D* d) { d->onGroupStateChanged(a1, a2); }); }
  void onConferenceAttributeChanged(const tb::meeting::Attribute& a1) override { this->post([a1](D* d) { d->onConferenceAttributeChanged(a1); }); }
  void onConferenceAttributeSetFailed(unsigned a1) override { this->post([a1](D* d) { d->onConferenceAttributeSetFailed(a1); }); }
  void onSetModeratorFailed(unsigned a1) override { this->post([a1](D* d) { d->onSetModeratorFailed(a1); }); }
  void onOwnRoleChanged(tb::types::CallRole a1) override { this->post([a1](D* d) { d->onOwnRoleChanged(a1); }); }
  void onAttendeeListEntry(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onAttendeeListEntry(a1); }); }
  // The entries and this end mark are separate posts. A handler that takes the list as complete
  // here relies on post running closures in the order they were queued, so that order must hold if
  // posting is changed.
  void onAttendeeListComplete() override { this->post([](D* d) { d->onAttendeeListComplete(); }); }
  void onSubconferenceEntered(int a1) override { this->post([a1](D* d) { d->onSubconferenceEntered(a1); }); }
  void onSubconferenceLeft() override { this->post([](D* d) { d->onSubconferenceLeft(); }); }
  void onDialoutCreated(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onDialoutCreated(a1); }); }
  void onDialoutFailed(unsigned a1) override { this->post([a1](D* d) { d->onDialoutFailed(a1); }); }
  void onDialoutStateChanged(const tb::types::SessionId& a1, tb::types::DialoutState a2) override { this->post([a1, a2](D* d) { d->onDialoutStateChanged(a1, a2); }); }
  void onDialoutDropFailed(unsigned a1) override { this->post([a1](D* d) { d->onDialoutDropFailed(a1); }); }
  void onCallDropTimerExpired(bool a1) override { this->post([a1](D* d) { d->onCallDropTimerExpired(a1); }); }
  void onPasswordRequired() override { this->post([](D* d) { d->onPasswordRequired(); }); }
  void onSubconferenceRoomsChanged(const std::vector<int>& a1) override { this->post([a1](D* d) { d->onSubconferenceRoomsChanged(a1); }); }
  // This copy is deep: a list of three strings costs a new vector and three new strings besides
  // a3. The 64-bit a1 has the same type in onTimerExecuted and onTimerDeleted, so a value can be
  // compared across the three without narrowing.
  void onTimerSet(uint64_t a1, unsigned a2, const std::string& a3, const std::vector<std::string>& a4) override { this->post([a1, a2, a3, a4](D* d) { d->onTimerSet(a1, a2, a3, a4); }); }
  void onTimerExecuted(uint64_t a1) override { this->post([a1](D* d) { d->onTimerExecuted(a1); }); }
  void onTimerDeleted(uint64_t a1) override { this->post([a1](D* d) { d->onTimerDeleted(a1); }); }
  void onLobbyModeChanged(tb::types::LobbyMode a1) override { this->post([a1](D* d) { d->onLobbyModeChanged(a1); }); }
  void onLobbyAdmitted() override { this->post([](D* d) { d->onLobbyAdmitted(); }); }
  void onLobbyRejected() override { this->post([](D* d) { d->onLobbyRejected(); }); }
  // A std::string copy goes by length, so data with embedded zero bytes arrives whole. Passing
  // a1.c_str() instead would cut it at the first of them.
  void onAppDataReceived(const std::string& a1) override { this->post([a1](D* d) { d->onAppDataReceived(a1); }); }
  void onAppDataFailed(int a1) override { this->post([a1](D* d) { d->onAppDataFailed(a1); }); }
  // Both arguments are int, so the compiler would accept them swapped; keep the order the same in
  // the capture, the call and the delegate.
  void onTimeLimit(int a1, int a2) override { this->post([a1, a2](D* d) { d->onTimeLimit(a1, a2); }); }
  // Nothing here merges repeated notifications: two quick flips give two posts, each with the
  // value it was called with.
  void onCallConnectionChanged(bool a1) override { this->post([a1](D* d) { d->onCallConnectionChanged(a1); }); }
};

}  // namespace Application
