// A call placed or received in a team chat, carried as a meeting: a
// conference entered with the chat-call start task (hosted, with ringing and
// busy tones) that keeps the chat told of the call's state and follows the
// chat's call events, which the team-chat controller forwards to it.
//
// It leaves the meeting without asking (reason 8, flags 0x1) when the
// session's call-drop timer finds the caller alone or the chat says the call
// finished or moved to another device; at its end it tells the chat the
// call's new state and, when nobody answered, shows the unavailable-contact
// screen with the other side's name.
//
// Thread: UI thread only. Made by the meeting controller with make_shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/RefObj.h"
#include "meeting/Conference.h"
#include "meeting/chatcall/IChatCall.h"
#include "phone/Calls.h"

namespace Meeting {

// A counted reference to a chat of the chat model as the meeting's
// requests hold it; null gives an empty pointer.
std::shared_ptr<UCC::UI::AChat> sharedChat(UCC::UI::AChat* chat);

// What the chat call and the controller's chat-call entries do with a chat.
// The default works on the chat model's chat; tests put their own in place.
class ChatCallChats {
 public:
  virtual ~ChatCallChats() = default;
  // The chat's title; a team chat without one gives the name it shows.
  virtual std::string title(UCC::UI::AChat& chat);
  // The chat's id as its high and low halves.
  virtual std::pair<uint64_t, uint64_t> id(UCC::UI::AChat& chat);
  virtual bool hasCall(UCC::UI::AChat& chat);
  // Starts a call with a fresh call id; false when the chat refuses.
  virtual bool startCall(UCC::UI::AChat& chat);
  virtual void setCallState(UCC::UI::AChat& chat, uint32_t state);
  virtual void setCallAttribute(UCC::UI::AChat& chat, const std::string& text);
  // reason 1: the call moved to another device, 2: nobody answered.
  virtual void stopCall(UCC::UI::AChat& chat, uint32_t reason);
};
// An empty pointer restores the default.
void setChatCallChats(std::shared_ptr<ChatCallChats> chats);
ChatCallChats& chatCallChats();

class ChatCall : public Conference, public IChatCall {
 public:
  // endReason values.
  enum EndReason : int32_t { kNoEndReason = 0, kMovedToAnotherDevice = 1, kNotAnswered = 2 };
  // The chat's call states this call sets.
  static constexpr uint32_t kCallJoined = 2;
  static constexpr uint32_t kCallLeft = 3;
  // The phone sound played while the call is set up.
  static constexpr int kConnectionSound = Phone::kConnectionSound;

  ChatCall(IMeetingControl* owner, std::shared_ptr<UCC::UI::AChat> chat, bool directAudio, bool withVideo);
  ~ChatCall() override;

  int type() const override { return chatCall; }
  // Entered: its session is being started or runs.
  void start(const OptionalJoinOptions& options) override;
  bool entered() const { return entered_; }

  // IChatCall
  UCC::UI::AChat* chat() const override;
  void onCallFailed(UCC::UI::ACallInfo* call, int32_t code, const std::string& text) override;
  void onCallBusy(UCC::UI::ACallInfo*, UCC::UI::AChat*) override {}
  void onCallStarted(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) override;
  void onCallRestart(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) override { onCallStarted(call, chat); }
  void onCallUpdated(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) override;
  void onCallFinished(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) override;
  void onCallTransferred(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) override;

  // The conference's steps with the chat's share.
  void init(const std::shared_ptr<TaskEnterConference>& task) override;
  void onStartFailed(const std::shared_ptr<TaskEnterConference>& task) override;
  void teardown(int32_t reason) override;

  // The session's call-drop timer: true when the call ends normally, false
  // when the caller was left alone (nobody answered).
  void onCallDropTimerExpired(bool normal) override;

  int32_t endReason() const { return endReason_; }
  bool directAudio() const { return directAudio_; }
  bool withVideo() const { return withVideo_; }

 private:
  void leave();
  void clearChatCall();

  RefObj::Ptr chat_;  // UCC::UI::AChat, may be null
  int32_t endReason_ = kNoEndReason;
  const bool directAudio_;
  const bool withVideo_;
  bool entered_ = false;
};

}  // namespace Meeting
