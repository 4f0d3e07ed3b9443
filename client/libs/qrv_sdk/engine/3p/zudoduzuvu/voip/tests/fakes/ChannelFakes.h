// A session that records the call's reports and a VoIP channel that records
// what it would send, with a retry timer the test fires.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaFakes.h"
#include "VoIPFakes.h"
#include "voip/src/CallStartParams.h"
#include "voip/src/MediaParams.h"
#include "voip/src/VoIPChannel.h"
#include "voip/src/VoIPSession.h"

namespace gn::fakes {

// A voice engine whose channels are media engines, over a codec table.
class TableVoiceEngine : public FakeVoiceEngine {
 public:
  std::shared_ptr<VoE::Channel> createChannel() override {
    // A stopped engine yields no channel, so callers can be tested against a null result.
    if (stopped) return nullptr;
    auto channel = std::make_shared<FakeVoiceChannel>();
    made.push_back(channel);
    return channel;
  }
  // Holds a reference to each channel handed out, in order of creation, so a test can still
  // inspect one after the code under test has released it.
  std::vector<std::shared_ptr<FakeVoiceChannel>> made;
};

// Turns each callback into one line of text, a name followed by its values, so tests compare whole
// strings. The wording is therefore part of the tests: a change here breaks their expectations.
class RecordingSession : public VoIPSession {
 public:
  void notifyCallStarted(int32_t s) override { add("callStarted " + std::to_string(s)); }
  void notifyCallHungUp(int32_t s) override { add("callHungUp " + std::to_string(s)); }
  void notifyCallHeld(int32_t s, bool held) override {
    // to_string() prints the flag as a number: holding session 3 gives "callHeld 3 1".
    add("callHeld " + std::to_string(s) + " " + std::to_string(held));
  }
  void notifyDTMFSent(int32_t s) override { add("dtmfSent " + std::to_string(s)); }
  void notifyMessageSent(int32_t s) override { add("messageSent " + std::to_string(s)); }
  void notifyChatSent(int32_t s) override { add("chatSent " + std::to_string(s)); }
  void notifyCallInfo(const Attributes& a) override { add("callInfo " + a.toLogText()); }
  void notifyChatMessage(const Attributes& a) override { add("chatMessage " + a.toLogText()); }
  void notifyMediaEndpoints(const Attributes& a) override { add("mediaEndpoints " + a.toLogText()); }
  void notifyMediaState(const Attributes& a) override { add("mediaState " + a.toLogText()); }
  void notifyRTMessage(const Attributes& a) override { add("rtMessage " + a.toLogText()); }
  void notifyConnectionChanged(bool lost) override { add(lost ? "connection lost" : "connection restored"); }

  // Reports may come from the SIP engine's thread.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> out;
    // The swap hands over the reports and empties the list in one step under the lock, so a report
    // added meanwhile is neither lost nor returned twice.
    out.swap(reports);
    return out;
  }
  std::vector<std::string> peek() {
    std::lock_guard<std::mutex> guard(m_lock);
    return reports;
  }
  std::vector<std::string> reports;  // under m_lock

 private:
  void add(std::string s) {
    std::lock_guard<std::mutex> guard(m_lock);
    reports.push_back(std::move(s));
  }
  std::mutex m_lock;
};

// Unlike the session above it has no lock, so calls and checks must not overlap between threads.
class RecordingVoIPChannel : public VoIPChannel {
 public:
  using VoIPChannel::VoIPChannel;
  void sendOffer(const std::shared_ptr<MediaParams>& p) override {
    // The SDP text is built at the moment of sending, so later changes to the parameters do not
    // alter the record.
    offers.push_back(p->buildSDP());
    sent.push_back("offer");
  }
  void sendAnswer(const std::shared_ptr<MediaParams>& p) override {
    answers.push_back(p->buildSDP());
    sent.push_back("answer");
  }
  void sendMessage(const std::string& text) override { sent.push_back("msg " + text); }
  void sendChat(const ChatMessage& m) override { sent.push_back("chat " + m.text); }
  void close() override {
    ++closes;
    if (onClose) onClose();
  }

  // Runs the armed retry timer's work.
  bool fireRetry() {
    if (!retry) return false;
    // The work is moved out and the slot cleared before it runs, since it may arm the timer again;
    // clearing afterwards would erase that new entry.
    auto fn = std::move(retry);
    retry = nullptr;
    fn();
    return true;
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(sent);
    return out;
  }

  std::vector<std::string> sent;
  std::vector<std::string> offers;
  std::vector<std::string> answers;
  std::chrono::milliseconds retryDelay{0};
  std::function<void()> retry;
  std::function<void()> onClose;
  int closes = 0;

 protected:
  // Nothing waits here: the delay is only noted for the test to check. A second call replaces work
  // that has not been fired.
  void startRetryTimer(std::chrono::milliseconds delay, std::function<void()> fn) override {
    retryDelay = delay;
    retry = std::move(fn);
  }
};

}  // namespace gn::fakes
