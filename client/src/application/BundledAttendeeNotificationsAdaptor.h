// The adaptor of the bundled-attendee notifications.
#pragma once

#include "application/OneToManyGUIAdaptor.h"
#include "meetingclient/Notifications.h"

namespace Application {

// Overrides every operation but 7.
// Thread: the SDK calls the operations on any of its threads; each one copies
// its arguments and posts them to the UI thread.
template <class G>
class BundledAttendeeNotificationsAdaptorBase : public DelegateAdaptorBase<tb::BundledAttendeeNotificationsNullDelegate, G> {
 public:
  using D = tb::BundledAttendeeNotificationsNullDelegate;

  // Inside the lambda a1 is a copy of the id, not the caller's reference, so the posted call can
  // still read it after this method has returned. The this-> is required: post comes from a base
  // that depends on G, and a template does not look there for a bare name.
  void onAttendeeJoined(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onAttendeeJoined(a1); }); }
  void onAttendeeLeft(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onAttendeeLeft(a1); }); }
  // Both references are captured by value, so the key is copied along with the id. Capturing with
  // & would leave the posted call reading arguments whose lifetime may be over.
  void onAttendeeAudioKeyChanged(const tb::types::SessionId& a1, const tb::types::AudioKey& a2) override { this->post([a1, a2](D* d) { d->onAttendeeAudioKeyChanged(a1, a2); }); }
  // Has the same parameter types as onAttendeeAudioChanged, so forwarding to the wrong one of the
  // two would still compile.
  void onAttendeeMediaChanged(const tb::types::SessionId& a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onAttendeeMediaChanged(a1, a2); }); }
  // The string is copied whole into the lambda; the listener's reference points to that copy and
  // is good only as long as the posted call exists.
  void onAttendeeNameChanged(const tb::types::SessionId& a1, const std::string& a2, bool a3) override { this->post([a1, a2, a3](D* d) { d->onAttendeeNameChanged(a1, a2, a3); }); }
  void onSetCustomNameFailed(const tb::types::SessionId& a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onSetCustomNameFailed(a1, a2); }); }
  void onAttendeeRoleChanged(const tb::types::SessionId& a1, tb::types::CallRole a2) override { this->post([a1, a2](D* d) { d->onAttendeeRoleChanged(a1, a2); }); }
  void onAttendeeTagsChanged(const tb::types::SessionId& a1, const tb::types::CallTags& a2) override { this->post([a1, a2](D* d) { d->onAttendeeTagsChanged(a1, a2); }); }
  void onAttendeeCallingNumberChanged(const tb::types::SessionId& a1, const std::string& a2) override { this->post([a1, a2](D* d) { d->onAttendeeCallingNumberChanged(a1, a2); }); }
  void onDropFailed(const tb::types::SessionId& a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onDropFailed(a1, a2); }); }
  // Three neighbouring arguments share the type MutePolicy, so the compiler would not notice a
  // swap; keep a2, a3, a4 in the same order in the signature and in the forwarded call.
  void onAttendeeMuteChanged(const tb::types::SessionId& a1, tb::types::MutePolicy a2, tb::types::MutePolicy a3, tb::types::MutePolicy a4, bool a5) override { this->post([a1, a2, a3, a4, a5](D* d) { d->onAttendeeMuteChanged(a1, a2, a3, a4, a5); }); }
  void onAttendeeMuteFailed(const tb::types::SessionId& a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onAttendeeMuteFailed(a1, a2); }); }
  // The three flags are all bool, and here too only their order tells them apart.
  void onAttendeeHoldChanged(const tb::types::SessionId& a1, bool a2, bool a3, bool a4) override { this->post([a1, a2, a3, a4](D* d) { d->onAttendeeHoldChanged(a1, a2, a3, a4); }); }
  void onAttendeeHoldFailed(const tb::types::SessionId& a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onAttendeeHoldFailed(a1, a2); }); }
  void onAttendeeQARequestChanged(const tb::types::SessionId& a1, bool a2) override { this->post([a1, a2](D* d) { d->onAttendeeQARequestChanged(a1, a2); }); }
  void onAttendeeQATalkChanged(const tb::types::SessionId& a1, bool a2) override { this->post([a1, a2](D* d) { d->onAttendeeQATalkChanged(a1, a2); }); }
  void onAttendeeAudioChanged(const tb::types::SessionId& a1, unsigned a2) override { this->post([a1, a2](D* d) { d->onAttendeeAudioChanged(a1, a2); }); }
  // a2 is a signed int here, unlike the unsigned second argument of the failure operations, so a
  // negative value reaches the listener unchanged.
  void onAttendeeSubconferenceEntered(const tb::types::SessionId& a1, int a2) override { this->post([a1, a2](D* d) { d->onAttendeeSubconferenceEntered(a1, a2); }); }
  void onAttendeeSubconferenceLeft(const tb::types::SessionId& a1, int a2) override { this->post([a1, a2](D* d) { d->onAttendeeSubconferenceLeft(a1, a2); }); }
  void onAttendeeReaction(const tb::types::SessionId& a1, tb::types::ReactionType a2) override { this->post([a1, a2](D* d) { d->onAttendeeReaction(a1, a2); }); }
  void onAttendeeLobbyAdmitted(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onAttendeeLobbyAdmitted(a1); }); }
  void onAttendeeLobbyRejected(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onAttendeeLobbyRejected(a1); }); }
  // The flag comes first and the session id second, the reverse of the other operations that carry
  // a flag.
  void onBundleMembershipChanged(bool a1, const tb::types::SessionId& a2, const std::string& a3) override { this->post([a1, a2, a3](D* d) { d->onBundleMembershipChanged(a1, a2, a3); }); }
};

}  // namespace Application
