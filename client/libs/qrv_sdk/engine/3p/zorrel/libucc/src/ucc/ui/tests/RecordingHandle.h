// Chat handles that record every packet a chat would send through them,
// one line each; the requests take their cookies from one shared counter,
// so a test answers the last one with g_cookie.load().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "TwoLoops.h"
#include "ucc/Chats.h"
#include "ucc/ConfInvite.h"
#include "ucc/Messages.h"

namespace ucc_ui_test {

// Replaces the sending methods of a chat handle with ones that write a line to a Record, so tests
// can compare what a chat would send, in order. Methods that return a cookie write their line,
// then raise the shared counter and return the new value: the first cookie is 9001, and the
// counter equals the last one given out. The counter is one object for the whole program and is
// not reset here, so tests should read it and not expect fixed numbers.
inline std::atomic<uint32_t> g_cookie{9000};

template <class Base>
class RecordingHandle : public Base {
 public:
  // Only a reference to the Record is kept, so it must outlive the handle.
  explicit RecordingHandle(Record& r) : Base(nullptr), m_r(r) {}
  uint32_t sendMessage(const UCC::ChatMessage& m) override {
    // The brackets make an empty text visible. Optional parts follow in a fixed order and only
    // when set: text "hi" with value 7 gives "message [hi] to 7".
    std::string line = "message [" + m.text + "]";
    if (!m.stamp.isNone())
      line += " edits " + m.stamp.text();
    if (!m.texts[UCC::ChatMessage::Text64].empty())
      line += " app " + m.texts[UCC::ChatMessage::Text64];
    if (m.value != 0)
      line += " to " + std::to_string(m.value);
    if (!m.texts[UCC::ChatMessage::TextPairFirst].empty())
      line += " to guest " + m.texts[UCC::ChatMessage::TextPairFirst];
    m_r.add(line);
    return ++g_cookie;
  }
  uint32_t sendTransaction(const UCC::MessageTransaction& t) override {
    // Meta and pending are written even when empty, unlike target and final, so every transaction
    // line has both words.
    std::string line = "transaction [" + t.first.text + "] meta " + t.first.texts[UCC::ChatMessage::Text16] +
                       " pending " + t.second.texts[UCC::ChatMessage::Text16];
    if (!t.target.isNone())
      line += " target " + t.target.text();
    if (t.flag)
      line += " final";
    m_r.add(line);
    return ++g_cookie;
  }
  // Takes no cookie, so the counter still names the last request that did.
  void sendMRS(UCC::MessageTS mark) override { m_r.add("mrs " + mark.text()); }
  uint32_t sendConfInvite(const UCC::ConfInvite& invite) override {
    m_r.add("invite [" + invite.texts[0] + "] id " + std::to_string(invite.callId));
    return ++g_cookie;
  }
  void withdrawConfInvite(uint64_t callId, const std::string& text) override {
    m_r.add("withdraw " + std::to_string(callId) + " " + text);
  }
  uint32_t sendMessageUserData(uint64_t stamp, const std::string& data) override {
    // Wrapping the raw stamp prints it in the same form as the other lines.
    m_r.add("mud " + UCC::MessageTS(stamp).text() + " " + data);
    return ++g_cookie;
  }
  void subscribeConference(uint64_t id, bool on) override {
    m_r.add("subscribe " + std::to_string(id) + (on ? " on" : " off"));
  }
  void sendNotification(const std::string& text, bool flag, uint64_t to) override {
    m_r.add("notify " + text + (flag ? " flag" : "") + " to " + std::to_string(to));
  }
  void setSessionAttr(const std::string& text) override { m_r.add("attr [" + text + "]"); }
  void sendConfig(bool muted) override { m_r.add(muted ? "config muted" : "config unmuted"); }

 protected:
  Record& m_r;
};

class RecordingGroup : public RecordingHandle<UCC::GroupChat> {
 public:
  using RecordingHandle::RecordingHandle;
  uint32_t join(uint64_t m) override {
    m_r.add("join " + std::to_string(m));
    return ++g_cookie;
  }
  uint32_t kick(uint64_t m) override {
    m_r.add("kick " + std::to_string(m));
    return ++g_cookie;
  }
  uint32_t leave() override {
    m_r.add("leave");
    return ++g_cookie;
  }
  // The second argument is left out of the line, so a test cannot see it.
  uint32_t setSubject(const std::string& subject, const std::string*) override {
    m_r.add("subject " + subject);
    return ++g_cookie;
  }
};

using RecordingPrivate = RecordingHandle<UCC::PrivateChat>;

}  // namespace ucc_ui_test
