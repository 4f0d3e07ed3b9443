// Attendee and bundled-attendee delegates that write into a journal, each
// entry prefixed "A:" or "B:", and, for the attendee delegate, a probe run
// at every call so a test can see the model as the delegate saw it.
#pragma once

#include <functional>
#include <string>

#include "MeetingFixture.h"

namespace qrv_test {

// Base is one of the two delegate interfaces, so the same overrides serve the plain and the
// bundled view. Each override turns its arguments into one line of text and hands it to add().
// Since all are marked override, a Base that lacks one of these virtuals does not compile.
template <class Base>
class AttendeeJournal : public Base {
 public:
  // The journal is held by reference and must outlive the recorder. Two recorders on one journal
  // interleave their lines in call order, which lets a test check who was told first.
  AttendeeJournal(Journal& j, std::string prefix) : j(j), p(std::move(prefix)) {}
  using SessionId = tb::types::SessionId;
  static std::string n(const SessionId& s) { return std::to_string(s.value); }
  static std::string b(bool v) { return v ? "1" : "0"; }
  // An enum is written as its number, so a change of id 20 to Moderator reads role(20,1) and the
  // expected lines depend on the numeric values of the enums.
  template <class E>
  static std::string e(E v) {
    return std::to_string(static_cast<int64_t>(v));
  }
  // The line is written before the probe runs, so a probe that reads the journal finds the current
  // call as its last entry. The probe runs inside the delegate call, before the caller goes on.
  void add(const std::string& text) {
    j.add(p + text);
    if (probe) probe();
  }
  void onAttendeeJoined(const SessionId& s) override { add("joined(" + n(s) + ")"); }
  void onAttendeeLeft(const SessionId& s) override { add("left(" + n(s) + ")"); }
  void onAttendeeAudioKeyChanged(const SessionId& s, const tb::types::AudioKey& k) override {
    add("associated(" + n(s) + "," + std::to_string(k.value) + ")");
  }
  void onAttendeeMediaChanged(const SessionId& s, unsigned f) override {
    add("media(" + n(s) + "," + std::to_string(f) + ")");
  }
  void onAttendeeNameChanged(const SessionId& s, const std::string& name, bool custom) override {
    add("name(" + n(s) + "," + name + "," + b(custom) + ")");
  }
  void onSetCustomNameFailed(const SessionId& s, unsigned c) override {
    add("customNameFailed(" + n(s) + "," + std::to_string(c) + ")");
  }
  void onSetCallingNumberFailed(const SessionId& s, unsigned c) override {
    add("numberFailed(" + n(s) + "," + std::to_string(c) + ")");
  }
  void onAttendeeRoleChanged(const SessionId& s, tb::types::CallRole r) override {
    add("role(" + n(s) + "," + e(r) + ")");
  }
  void onAttendeeTagsChanged(const SessionId& s, const tb::types::CallTags& t) override {
    add("tags(" + n(s) + "," + std::to_string(t.bits) + ")");
  }
  void onAttendeeCallingNumberChanged(const SessionId& s, const std::string& number) override {
    add("number(" + n(s) + "," + number + ")");
  }
  void onDropFailed(const SessionId& s, unsigned c) override {
    add("dropFailed(" + n(s) + "," + std::to_string(c) + ")");
  }
  // The three policies stand side by side without a separator, which is unambiguous only while
  // each is a single digit: Strict, None, None and muted for id 21 give mute(21,100,1).
  void onAttendeeMuteChanged(const SessionId& s, tb::types::MutePolicy a, tb::types::MutePolicy m,
                             tb::types::MutePolicy q, bool muted) override {
    add("mute(" + n(s) + "," + e(a) + e(m) + e(q) + "," + b(muted) + ")");
  }
  void onAttendeeMuteFailed(const SessionId& s, unsigned c) override {
    add("muteFailed(" + n(s) + "," + std::to_string(c) + ")");
  }
  // The flags are packed like the mute policies: hold(21,101) has the first and third set and the
  // second clear.
  void onAttendeeHoldChanged(const SessionId& s, bool a, bool m, bool g) override {
    add("hold(" + n(s) + "," + b(a) + b(m) + b(g) + ")");
  }
  void onAttendeeHoldFailed(const SessionId& s, unsigned c) override {
    add("holdFailed(" + n(s) + "," + std::to_string(c) + ")");
  }
  void onAttendeeQARequestChanged(const SessionId& s, bool v) override { add("qaRequest(" + n(s) + "," + b(v) + ")"); }
  void onAttendeeQATalkChanged(const SessionId& s, bool v) override { add("qaTalk(" + n(s) + "," + b(v) + ")"); }
  void onAttendeeAudioChanged(const SessionId& s, unsigned level) override {
    add("audio(" + n(s) + "," + std::to_string(level) + ")");
  }
  void onAttendeeSubconferenceEntered(const SessionId& s, int r) override {
    add("roomEntered(" + n(s) + "," + std::to_string(r) + ")");
  }
  void onAttendeeSubconferenceLeft(const SessionId& s, int r) override {
    add("roomLeft(" + n(s) + "," + std::to_string(r) + ")");
  }
  void onAttendeeReaction(const SessionId& s, tb::types::ReactionType r) override {
    add("reaction(" + n(s) + "," + e(r) + ")");
  }
  void onAttendeeLobbyAdmitted(const SessionId& s) override { add("admitted(" + n(s) + ")"); }
  void onAttendeeLobbyRejected(const SessionId& s) override { add("rejected(" + n(s) + ")"); }

  Journal& j;
  std::string p;
  // Empty unless a test sets it, and then add() only journals.
  std::function<void()> probe;
};

using AttendeeRecorder = AttendeeJournal<tb::IAttendeeNotificationsDelegate>;
class BundledRecorder : public AttendeeJournal<tb::IBundledAttendeeNotificationsDelegate> {
 public:
  using AttendeeJournal::AttendeeJournal;
  // The flag comes first: adding id 20 with identity x gives membership(1,20,x), removing it gives
  // membership(0,20,x).
  void onBundleMembershipChanged(bool added, const SessionId& s, const std::string& identity) override {
    add("membership(" + b(added) + "," + n(s) + "," + identity + ")");
  }
};

}  // namespace qrv_test
