// Calls of team chats run as meetings: the meeting controller's two chat
// entries, and the chat call's life on the fake session, with the chat's
// side written down by a recording stand-in for the chat model.
#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "meeting/MeetingController.h"
#include "meeting/TaskEnterConference.h"
#include "meeting/chatcall/ChatCall.h"
#include "screen/ScreenController.h"
#include "teamchat/TeamChatController.h"
#include "ucc/ConfInvite.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "webapi/webdata/Subscription.h"
#include "qrv_test/UiLoop.h"

namespace chat_call_test {

using Lines = std::vector<std::string>;

// The chat model's side as the chat call uses it, written down per call.
class RecordingChats : public Meeting::ChatCallChats {
 public:
  std::string title(UCC::UI::AChat&) override { return titleText; }
  bool hasCall(UCC::UI::AChat& chat) override { return chat.currentCall() != nullptr; }
  bool startCall(UCC::UI::AChat&) override {
    calls.push_back("startCall");
    return startAccepted;
  }
  void setCallState(UCC::UI::AChat&, uint32_t state) override {
    calls.push_back("setCallState " + std::to_string(state));
  }
  void setCallAttribute(UCC::UI::AChat&, const std::string& text) override {
    calls.push_back("setCallAttribute '" + text + "'");
  }
  void stopCall(UCC::UI::AChat&, uint32_t reason) override { calls.push_back("stopCall " + std::to_string(reason)); }

  Lines calls;
  std::string titleText = "Bea";
  bool startAccepted = true;
};

// A chat of the chat model outside any client, with or without a call.
RefObj::Ptr makeChat(bool withCall, bool ownCall = true) {
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x0000000000000007ull, 0x0000000000000009ull, 7), 0);
  RefObj::Ptr chat = RefObj::Ptr::adopt(new UCC::UI::AChat(info));
  info->release();
  if (withCall) {
    RefObj::Ptr invite = RefObj::Ptr::adopt(new UCC::ConfInvite());
    invite.as<UCC::ConfInvite>()->own = ownCall;
    invite.as<UCC::ConfInvite>()->texts[2] = R"({"access_code":"777","pin":"4321","token":"90817"})";
    RefObj::Ptr call = RefObj::Ptr::adopt(new UCC::UI::TCCCallInfo(invite.as<UCC::ConfInvite>()));
    chat.as<UCC::UI::AChat>()->assignCall(call.as<UCC::UI::TCCCallInfo>());
  }
  return chat;
}

class ChatCallTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    Meeting::setChatCallChats(chats);
    teamChat()->callsAllowedSeam = true;
    auto room = std::make_shared<web::Subscription>();
    room->access_code = "777";
    web->subscriptions["meeting:777"] = room;
  }
  void TearDown() override {
    Meeting::setChatCallChats(nullptr);
    MeetingFixture::TearDown();
  }
  static std::shared_ptr<Controllers::TeamChatController> teamChat() {
    return Application::App::getTeamChatController();
  }
  std::shared_ptr<Meeting::ChatCall> current() const {
    return std::dynamic_pointer_cast<Meeting::ChatCall>(meeting->currentMeeting());
  }
  static UCC::UI::AChat* chatOf(const RefObj::Ptr& p) { return p.as<UCC::UI::AChat>(); }
  // The chat call of the chat, started (outgoing) or entered (incoming),
  // until the session has been joined.
  std::shared_ptr<Meeting::ChatCall> enteredCall(const RefObj::Ptr& chat, bool outgoing, bool directAudio = true,
                                                 bool withVideo = false) {
    if (outgoing) {
      EXPECT_TRUE(meeting->startChatCall(chatOf(chat), directAudio, withVideo));
    }
    EXPECT_TRUE(meeting->enterChatCall(chatOf(chat), directAudio, withVideo));
    auto call = current();
    runFor(130);
    joined();
    runFor(400);
    EXPECT_EQ(call ? call->state() : -1, 2);
    chats->calls.clear();
    return call;
  }
  // A log line holding the text, among the lines after the first skipped.
  bool logged(const std::string& text, size_t skipped = 0) {
    const Lines lines = log->messages();
    for (size_t i = skipped; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return true;
    return false;
  }

  std::shared_ptr<RecordingChats> chats = std::make_shared<RecordingChats>();
};

// An answered call waits for no pass of the task list: its start goes on as
// each answer comes and the call is in its meeting as soon as the session
// has joined, the way an outgoing one is once its own call has started.
TEST_F(ChatCallTest, ACallIsInItsMeetingAsSoonAsItsSessionJoinsWithoutAPass) {
  auto dispatch = [] { qrv_test::drainLoop(nullptr, 1000); };
  for (const bool outgoing : {false, true}) {
    SCOPED_TRACE(outgoing ? "outgoing" : "answered");
    // Past the time a reply read by the call before stands for a new one.
    runFor(Meeting::TaskCheckUpdates::kFreshConfigMs + 100);
    RefObj::Ptr chat = makeChat(true, outgoing);
    session->calls.clear();
    const size_t before = log->messages().size();
    if (outgoing) {
      ASSERT_TRUE(meeting->startChatCall(chatOf(chat), true, false));
    }
    const uint32_t passes = list().generation();
    ASSERT_TRUE(meeting->enterChatCall(chatOf(chat), true, false));
    auto call = current();
    ASSERT_TRUE(call);
    dispatch();
    ASSERT_EQ(session->count("startCall"), 1);
    EXPECT_EQ(call->state(), 1);
    joined();
    dispatch();
    EXPECT_EQ(call->state(), 2);
    EXPECT_TRUE(logged("startAudioCall, with lobby: no", before));
    EXPECT_EQ(list().generation(), passes);
    hungUp();
    runFor(1200);
    ASSERT_EQ(meeting->currentMeeting(), nullptr);
  }
}

TEST_F(ChatCallTest, TheEntriesRefuseWithoutAChatWhileAMeetingRunsOrWhenTheChatSaysNo) {
  struct Case {
    const char* name;
    bool chat;
    bool call;            // the chat has a call
    bool meetingRuns;
    bool callsAllowed;
    bool chatAccepts;
    bool start;           // startChatCall, else enterChatCall
    const char* logLine;  // expected, or ""
    bool asksChat;        // startCall reached the chat
  } cases[] = {
      {"start without chat", false, true, false, true, true, true, "", false},
      {"enter without chat", false, true, false, true, true, false, "", false},
      {"start during a meeting", true, true, true, true, true, true,
       "[meeting] Cannot start a chat call - another meeting is in progress", false},
      {"enter during a meeting", true, true, true, true, true, false,
       "[meeting] Cannot enter a chat call - another meeting is in progress", false},
      {"start without chat calls", true, true, false, false, true, true, "", false},
      {"start refused by the chat", true, true, false, true, false, true, "", true},
      {"enter on a chat without call", true, false, false, true, true, false,
       "[meeting] Cannot enter a chat call - no meeting is in the chat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chats->calls.clear();
    chats->startAccepted = c.chatAccepts;
    teamChat()->callsAllowedSeam = c.callsAllowed;
    auto running = std::make_shared<Meeting::Conference>(meeting.get(), false,
                                                         Meeting::SessionRequest(std::in_place_index<1>));
    meeting->setCurrentMeeting(c.meetingRuns ? running : nullptr);
    RefObj::Ptr chat = makeChat(c.call);
    const bool ok = c.start ? meeting->startChatCall(c.chat ? chatOf(chat) : nullptr, true, true)
                            : meeting->enterChatCall(c.chat ? chatOf(chat) : nullptr, true, true);
    EXPECT_FALSE(ok);
    EXPECT_EQ(meeting->pendingMeeting(), nullptr);
    EXPECT_FALSE(meeting->currentMeetingData().chatCall);
    EXPECT_EQ(chats->calls, c.asksChat ? Lines{"startCall"} : Lines{});
    if (*c.logLine) {
      EXPECT_TRUE(logged(c.logLine));
    }
    meeting->setCurrentMeeting(nullptr);
  }
}

TEST_F(ChatCallTest, AnOutgoingCallWaitsUntilEnteredAndKeepsItsOwnFlags) {
  RefObj::Ptr chat = makeChat(true);
  ASSERT_TRUE(meeting->startChatCall(chatOf(chat), false, true));
  auto call = current();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->type(), Meeting::IMeeting::chatCall);
  EXPECT_EQ(call->state(), 1);
  EXPECT_TRUE(call->isModerator());
  EXPECT_EQ(meeting->chatCall().get(), static_cast<Meeting::IChatCall*>(call.get()));
  EXPECT_EQ(call->chat(), chatOf(chat));
  const Meeting::MeetingState& data = meeting->currentMeetingData();
  EXPECT_TRUE(data.joining && data.chatCall && data.outgoingCall);
  EXPECT_FALSE(data.incomingCall);
  EXPECT_EQ(chats->calls, Lines{"startCall"});
  runFor(200);
  EXPECT_TRUE(session->calls.empty()) << "not started before it is entered";

  ASSERT_TRUE(meeting->enterChatCall(chatOf(chat), true, false));
  EXPECT_EQ(current(), call);
  EXPECT_FALSE(call->directAudio());
  EXPECT_TRUE(call->withVideo());
  EXPECT_TRUE(data.outgoingCall);
  EXPECT_FALSE(data.incomingCall);
  runFor(130);
  joined();
  runFor(400);
  EXPECT_EQ(call->state(), 2);
  EXPECT_EQ(meeting->activeMeeting(), call);
  // The session of the chat's call: its PIN as the meeting, its token as
  // host PIN.
  EXPECT_EQ(session->parameters.meetingId, "4321");
  EXPECT_EQ(session->parameters.hostPin, "90817");
  EXPECT_TRUE(logged("startAudioCall, with lobby: yes"));
}

TEST_F(ChatCallTest, AnIncomingCallIsEnteredAtOnceAndStartsTheAudioAsAsked) {
  for (bool directAudio : {false, true}) {
    SCOPED_TRACE(directAudio);
    const size_t before = log->messages().size();
    RefObj::Ptr chat = makeChat(true, false);
    auto call = enteredCall(chat, false, directAudio);
    ASSERT_NE(call, nullptr);
    const Meeting::MeetingState& data = meeting->currentMeetingData();
    EXPECT_TRUE(data.incomingCall);
    EXPECT_FALSE(data.outgoingCall);
    EXPECT_TRUE(logged(directAudio ? "startAudioCall, with lobby: no" : "startAudioCall, with lobby: yes", before));
    hungUp();
    runFor(1200);
    EXPECT_EQ(meeting->currentMeeting(), nullptr);
  }
}

// How the call ends decides what the chat is told and whether the caller
// sees that nobody answered.
TEST_F(ChatCallTest, EachEndTellsTheChatItsNewState) {
  enum End { kAlone, kOver, kMoved, kFinished, kEndedAtTheService };
  struct Case {
    const char* name;
    End end;
    const char* title;
    Lines chatCalls;          // at the teardown
    const char* unavailable;  // the name shown, or nullptr
  } cases[] = {
      {"caller left alone", kAlone, "Bea", {"stopCall 2"}, "Bea"},
      {"caller left alone, untitled chat", kAlone, "", {"stopCall 2"}, "User"},
      // A topic is a peer's text: cleaned; a title made of names keeps the
      // isolate each name stands in.
      {"a topic with controls and an override", kAlone, "Plan\x1b[31m\r\nB\xe2\x80\xaeok", {"stopCall 2"},
       "Plan Bok"},
      {"a title of names", kAlone, "\xe2\x81\xa8" "Ann\xe2\x81\xa9, \xe2\x81\xa8" "Cy\xe2\x81\xa9", {"stopCall 2"},
       "\xe2\x81\xa8" "Ann\xe2\x81\xa9, \xe2\x81\xa8" "Cy\xe2\x81\xa9"},
      {"call over", kOver, "Bea", {"setCallState 3", "setCallAttribute ''"}, nullptr},
      {"moved to another device", kMoved, "Bea", {"stopCall 1"}, nullptr},
      {"finished in the chat", kFinished, "Bea", {"setCallState 3", "setCallAttribute ''"}, nullptr},
      // The service ended the call: the chat has none left to set a state of.
      {"ended at the chat service", kEndedAtTheService, "Bea", {"setCallAttribute ''"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chats->titleText = c.title;
    screen->setContactUnavailable(std::nullopt);
    RefObj::Ptr chat = makeChat(true);
    auto call = enteredCall(chat, true);
    ASSERT_NE(call, nullptr);
    UCC::UI::AChat* callChat = call->chat();
    switch (c.end) {
      case kAlone:
      case kOver: {
        const bool normal = c.end == kOver;
        sessionSays([normal](auto* d) { d->onCallDropTimerExpired(normal); });
        break;
      }
      case kMoved:
        call->onCallTransferred(callChat->currentCall(), callChat);
        break;
      case kFinished:
        call->onCallFinished(callChat->currentCall(), callChat);
        break;
      case kEndedAtTheService: {
        RefObj::Ptr ended(callChat->currentCall());
        callChat->assignCall(nullptr);
        call->onCallFinished(ended.as<UCC::UI::ACallInfo>(), callChat);
        break;
      }
    }
    // Left without a question: reason 8 with flag 0x1.
    ASSERT_TRUE(meeting->stopRequest().has_value());
    EXPECT_EQ(meeting->stopRequest()->reason, 8);
    EXPECT_TRUE(meeting->stopRequest()->flags & 0x1);
    EXPECT_FALSE(screen->state().modalBox.has_value());
    EXPECT_TRUE(chats->calls.empty()) << "nothing told before the end";
    runFor(100);
    hungUp();
    runFor(1200);
    EXPECT_EQ(chats->calls, c.chatCalls);
    EXPECT_EQ(call->endReason(), 0);
    const auto& contact = screen->state().contactUnavailable;
    if (c.unavailable) {
      ASSERT_TRUE(contact.has_value());
      EXPECT_EQ(contact->contactName, c.unavailable);
      EXPECT_EQ(contact->contactId[0], 0x07);
      EXPECT_EQ(contact->contactId[8], 0x09);
      EXPECT_EQ(screen->state().screen, Screen::kContactUnavailable);
    } else {
      EXPECT_FALSE(contact.has_value());
    }
    EXPECT_EQ(meeting->currentMeeting(), nullptr);
  }
}

TEST_F(ChatCallTest, ChatEventsWhileTheCallRuns) {
  RefObj::Ptr chat = makeChat(true);
  auto call = enteredCall(chat, true);
  ASSERT_NE(call, nullptr);
  // Busy changes nothing; a failed call resets the chat's call.
  call->onCallBusy(chatOf(chat)->currentCall(), chatOf(chat));
  EXPECT_TRUE(chats->calls.empty());
  call->onCallFailed(chatOf(chat)->currentCall(), 5, "gone");
  EXPECT_EQ(chats->calls, (Lines{"setCallState 3", "setCallAttribute ''"}));
  // A later chat replaces the call's chat; a transfer without the own mark
  // is not this call's.
  RefObj::Ptr other = makeChat(true, false);
  call->onCallUpdated(chatOf(other)->currentCall(), chatOf(other));
  EXPECT_EQ(call->chat(), chatOf(other));
  call->onCallTransferred(chatOf(other)->currentCall(), chatOf(other));
  EXPECT_FALSE(meeting->stopRequest().has_value());
  EXPECT_EQ(call->endReason(), 0);
}

TEST_F(ChatCallTest, AnOutgoingCallThatFailsBeforeItIsEnteredFreesThePendingPlace) {
  RefObj::Ptr chat = makeChat(true);
  ASSERT_TRUE(meeting->startChatCall(chatOf(chat), true, false));
  auto call = current();
  ASSERT_NE(call, nullptr);
  call->onCallFailed(chatOf(chat)->currentCall(), 0x800008, "blocked");
  EXPECT_EQ(meeting->pendingMeeting(), nullptr);
  const Meeting::MeetingState& data = meeting->currentMeetingData();
  EXPECT_FALSE(data.joining || data.chatCall || data.outgoingCall);
  // The next call starts as if the first had never been.
  ASSERT_TRUE(meeting->startChatCall(chatOf(chat), true, false));
  EXPECT_NE(current(), call);
}

TEST_F(ChatCallTest, TheCallsInviteAgainDoesNotEnterItTwice) {
  RefObj::Ptr chat = makeChat(true);
  ASSERT_TRUE(meeting->startChatCall(chatOf(chat), true, false));
  auto call = current();
  ASSERT_NE(call, nullptr);
  // The server's invite names the own call: the call is entered once, also
  // when the invite comes again while the session starts.
  call->onCallStarted(chatOf(chat)->currentCall(), nullptr);
  EXPECT_TRUE(call->entered());
  call->onCallStarted(chatOf(chat)->currentCall(), nullptr);
  EXPECT_FALSE(meeting->enterChatCall(chatOf(chat), true, false));
  EXPECT_TRUE(logged("[meeting] Cannot enter a chat call - another meeting is starting"));
  runFor(130);
  joined();
  runFor(400);
  EXPECT_EQ(call->state(), 2);
  EXPECT_EQ(std::count(web->calls.begin(), web->calls.end(), "getSubscription meeting:777"), 1);
}

TEST_F(ChatCallTest, ACallWhoseChatLostItsCallBeforeEntryLeavesAtOnce) {
  RefObj::Ptr chat = makeChat(true);
  ASSERT_TRUE(meeting->startChatCall(chatOf(chat), true, false));
  ASSERT_TRUE(meeting->enterChatCall(chatOf(chat), true, false));
  chatOf(chat)->assignCall(nullptr);
  runFor(130);
  joined();
  runFor(400);
  ASSERT_TRUE(meeting->stopRequest().has_value());
  EXPECT_EQ(meeting->stopRequest()->reason, 8);
  EXPECT_EQ(chats->calls, (Lines{"startCall", "setCallState 2"}));
}

TEST_F(ChatCallTest, AFailedStartLeavesTheChatWithoutCall) {
  web->subscriptions.erase("meeting:777");
  RefObj::Ptr chat = makeChat(true, false);
  ASSERT_TRUE(meeting->enterChatCall(chatOf(chat), true, false));
  runFor(1000);
  EXPECT_EQ(meeting->currentMeeting(), nullptr);
  EXPECT_EQ(chats->calls, (Lines{"setCallState 3", "setCallAttribute ''"}));
}

}  // namespace chat_call_test
