// A chat client listener that writes every call as one line of text, for
// tests and the stream fuzz target to compare and wait for.
//
// Threads: calls come on the client's thread; lines() may be read from any.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ucc/Client.h"
#include "ucc/ConfInvite.h"
#include "ucc/ContactStatus.h"
#include "ucc/Error.h"
#include "ucc/Messages.h"
#include "ucc/ProgressStatus.h"
#include "ucc/RosterContactInfo.h"

namespace qrv_test {

// Shared with the test, which reads it after the client let go of the
// listener.
struct CallLog {
  // Guards lines. Hold it when touching lines directly, since an add() on the client's thread may
  // move the vector's storage at that moment.
  std::mutex lock;
  std::vector<std::string> lines;

  void add(std::string line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(std::move(line));
  }
  // Returns a copy made under the lock, so the caller can search or compare it at leisure while
  // further calls are being recorded.
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> guard(lock);
    return lines;
  }
};

// Each callback turns its arguments into text at once and keeps no pointer or reference to them,
// so records may be released as soon as the call returns. The first word of a line names the event
// and the numbers follow in a fixed order; changing a format breaks whatever compares these lines.
class RecordingListener : public UCC::Client::Listener {
 public:
  explicit RecordingListener(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

  void uccRequestStarted(uint32_t id) override { add("started %u", id); }
  void uccRequestFinished(uint32_t id) override { add("finished %u", id); }
  void uccServerTime(uint64_t t) override { add("time %" PRIu64, t); }
  void uccStateChanged(uint32_t state) override { add("state %u", state); }
  // Texts stand in brackets so that an empty one is still visible, as [], and one with spaces
  // can't run into the next field.
  void uccError(UCC::Error* e) override {
    add("error kind %u code 0x%X category %u [%s] [%s]", e->kind, e->code, e->category, e->description.c_str(),
        e->message.c_str());
  }
  void uccStorageInfo(const UCC::StorageInfo& s) override {
    add("storage [%s] [%s] %u [%s] %u", s.url.c_str(), s.container.c_str(), s.number, s.third.c_str(), s.lifetimeSec);
  }
  // The bytes themselves are left out; just their length is recorded.
  void uccUserData(uint32_t type, uint64_t version, const uint8_t*, uint32_t length) override {
    add("userdata %u %" PRIu64 " %u", type, version, length);
  }
  // This call has no channel, so 0 takes its place. The line starts with "userdata" like the one
  // above, but has the word "cookie" where the other has the version.
  void uccUserDataProgress(uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("userdata", 0, cookie, s);
  }
  void uccOnPersonalInvite(const UCC::PersonalInviteInfo& i) override {
    add("invite %" PRIu64 " [%s]", i.firstId, i.inviteText.c_str());
  }
  void uccOnSelfInfo(uint64_t value, bool flag) override { add("self %" PRIu64 " %d", value, flag); }
  // Records the size of the token instead of its text, which keeps the line short and the token
  // out of the output.
  void uccOnSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token) override {
    add("subchannel %u %" PRIu64 " token of %zu", channel, uid, token.size());
  }
  void uccOnSessionReady(uint32_t channel, uint64_t owner) override { add("session %u %" PRIu64, channel, owner); }
  // The chat id arrives as two plain words here and is written as high:low in hex, not through
  // logText() as in the other chat events.
  void uccOnCloseChat(uint32_t channel, uint64_t owner, uint64_t high, uint64_t low) override {
    add("closechat %u %" PRIu64 " %" PRIX64 ":%" PRIX64, channel, owner, high, low);
  }
  // The pointer is passed by reference, as in the other callbacks that deliver a record. This
  // listener leaves it unchanged and so takes no ownership.
  void uccUserInfo(uint32_t channel, UCC::RosterContactInfo*& c, uint32_t extra) override {
    add("user %u %" PRIu64 " group %" PRIu64 " [%s] %u", channel, c->uid, c->groupId, c->displayName.c_str(), extra);
  }
  void uccRosterGroupDrop(uint32_t channel, UCC::RosterContactInfo*& c) override {
    add("drop %u %" PRIu64, channel, c->uid);
  }
  void uccContactStatus(uint32_t channel, uint64_t uid, uint32_t location, UCC::ContactStatus*& s) override {
    add("status %u %" PRIu64 " %u kind %u [%s]", channel, uid, location, s->kind, s->text.c_str());
  }
  void uccContactOffline(uint32_t channel, uint64_t uid, uint32_t location) override {
    add("offline %u %" PRIu64 " %u", channel, uid, location);
  }
  // The cursor is not read or advanced, so the entries behind it don't show in the log.
  void uccRosterUserInfo(uint32_t channel, uint64_t uid, Cursor&) override {
    add("rosteruser %u %" PRIu64, channel, uid);
  }
  void uccContactInfo(uint32_t channel, const UCP::PKT::ContactCmd&) override { add("contactinfo %u", channel); }
  void uccSubscriptionUpdate(uint64_t id, uint64_t version) override {
    add("subscription %" PRIu64 " %" PRIu64, id, version);
  }
  void loadChatProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("loadchat", ch, cookie, s);
  }
  void uccStartRoomProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("startroom", ch, cookie, s);
  }
  void uccRoomJoinProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("roomjoin", ch, cookie, s);
  }
  // Shares the word "roomkick" with the event uccRoomKick(). After the channel, this line goes on
  // with "cookie" and the event's line with the chat.
  void uccRoomKickProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("roomkick", ch, cookie, s);
  }
  void uccRoomLeaveProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("roomleave", ch, cookie, s);
  }
  void uccRoomSubjectProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("roomsubject", ch, cookie, s);
  }
  // logText() returns a temporary, whose characters live until the end of the full expression.
  // That is long enough because add() formats them before it returns.
  void uccRoomUpdated(uint32_t ch, const UCC::RoomInfo& r) override {
    add("roomupdated %u %s [%s] [%s] %" PRIu64 " %" PRIu64, ch, r.chat.logText().c_str(), r.subject.c_str(),
        r.secondText.c_str(), r.value, r.version.value);
  }
  void uccRoomJoined(uint32_t ch, const UCC::RoomEvent& e) override { room("roomjoined", ch, e); }
  void uccRoomKick(uint32_t ch, const UCC::RoomEvent& e) override { room("roomkick", ch, e); }
  void uccChatGuestJoined(uint32_t ch, const UCC::GuestEvent& e) override { guest("guestjoined", ch, e); }
  void uccChatGuestLeave(uint32_t ch, const UCC::GuestEvent& e) override { guest("guestleave", ch, e); }
  void uccChatMessageProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("message", ch, cookie, s);
  }
  void uccConfInvProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("confinv", ch, cookie, s);
  }
  void uccMessageUserDataProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) override {
    progress("messageuserdata", ch, cookie, s);
  }
  void uccNotification(uint32_t ch, UCC::ChatNotification*& n) override {
    add("notification %u %s %" PRIu64 " [%s]", ch, n->chat.logText().c_str(), n->sender, n->text.c_str());
  }
  // The two flags are printed with %d, which fits because a bool becomes an int when passed
  // through variable arguments.
  void uccChatMessage(uint32_t ch, UCC::ChatMessage*& m) override {
    add("chatmessage %u %s %" PRIu64 " [%s] %" PRIu64 " cookie %u sync %d loaded %d", ch, m->chat.logText().c_str(),
        m->sender, m->text.c_str(), m->stamp.value, m->cookie, m->sync, m->loaded);
  }
  void uccMessageUserData(uint32_t ch, UCC::MessageUserData*& d) override {
    add("messagedata %u %s %" PRIu64 " [%s]", ch, d->chat.logText().c_str(), d->stamp.value, d->data.c_str());
  }
  void uccMRS(uint32_t ch, const UCC::MRSRecord& r) override {
    add("mrs %u %s %" PRIu64 " %" PRIu64, ch, r.chat.logText().c_str(), r.member, r.info.first.value);
  }
  void uccMDS(uint32_t ch, const UCC::MDSInfo& i) override {
    add("mds %u %s %" PRIu64 " [%s] [%s]", ch, i.chat.logText().c_str(), i.first.value, i.text69.c_str(),
        i.text70.c_str());
  }
  void uccChatConfig(uint32_t ch, const UCC::UserChatID& chat, uint32_t bits) override {
    add("chatconfig %u %s %u", ch, chat.logText().c_str(), bits);
  }
  void uccChatInfo(uint32_t ch, const UCC::UserChatID& chat, uint32_t kind) override {
    add("chatinfo %u %s %u", ch, chat.logText().c_str(), kind);
  }
  void uccConfInvite(uint32_t ch, UCC::ConfInvite*& i) override {
    add("confinvite %u %s", ch, i->chat.logText().c_str());
  }
  void uccOnPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse& r) override {
    add("lookup [%s] %" PRIu64, r.number.c_str(), r.uid);
  }
  // Writes two lines, the kind first. The lock is taken for each line separately, so a snapshot
  // may catch the first without the second; code that waits for this event should wait for the
  // "history" line with the cookie.
  void uccHistoryProgress(uint32_t ch, uint32_t cookie, uint32_t kind, const UCC::ProgressStatus& s) override {
    add("history kind %u", kind);
    progress("history", ch, cookie, s);
  }
  // Two lines again, with the same order. Note that kind is the last argument here, but comes
  // before the status in uccHistoryProgress().
  void uccRecentChatsProgress(uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s, uint32_t kind) override {
    add("recent kind %u", kind);
    progress("recent", ch, cookie, s);
  }
  void uccRecentCalls(uint32_t ch, const UCP::PKT::CallMessage&) override { add("recentcalls %u", ch); }
  void uccPhoneCall(uint32_t ch, const UCP::PKT::PhoneCall&) override { add("phonecall %u", ch); }

 private:
  // The arguments go on to snprintf's variable arguments, so strings must be passed as c_str() and
  // each type must match its format, with PRIu64 for 64-bit values. The format isn't a literal at
  // the snprintf call, so don't count on the compiler to notice a mismatch.
  template <class... A>
  void add(const char* format, A... args) {
    // A line holds at most 511 characters; snprintf cuts the rest and still terminates it. A long
    // message text can thus push the fields after it, such as stamp and cookie, out of the line.
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    m_log->add(line);
  }
  // The common form of all progress lines. With state 3, cookie 5 and the rest zero, "loadchat" on
  // channel 1 begins "loadchat 1 cookie 5 state 3 code 0x0 [] kind 0 id". The code is in hex, so
  // the server's error 0x800005 can be recognised by its top bit.
  void progress(const char* what, uint32_t ch, uint32_t cookie, const UCC::ProgressStatus& s) {
    add("%s %u cookie %u state %u code 0x%X [%s] kind %u id %s v %" PRIu64 " n %" PRIu64 " n2 %" PRIu64 " c %u", what,
        ch, cookie, s.state, s.code, s.text.c_str(), s.kind, s.objectId.logText().c_str(), s.version, s.value,
        s.value2, s.count);
  }
  // Joins and kicks share this form; member is the one concerned and actor follows "by".
  void room(const char* what, uint32_t ch, const UCC::RoomEvent& e) {
    add("%s %u %s %" PRIu64 " member %" PRIu64 " by %" PRIu64 " history %d marker %u", what, ch,
        e.chat.logText().c_str(), e.version.value, e.member, e.actor, e.history, e.historyMarker);
  }
  void guest(const char* what, uint32_t ch, const UCC::GuestEvent& e) {
    add("%s %u %s %" PRIu64 " [%s]", what, ch, e.chat.logText().c_str(), e.guest.guestId, e.guest.firstText.c_str());
  }

  // Shared with the test, so the lines outlive this listener whichever of the two lets go first.
  std::shared_ptr<CallLog> m_log;
};

}  // namespace qrv_test
