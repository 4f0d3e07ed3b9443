// The team-chat controller's UI events with the chat screen's values: what
// each notification and outside signal posts and emits, in order, and what
// an arriving message posts and notifies under the user's rules.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "registry/AppRegistry.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "AttendeeFixture.h"
#include "application/ProcessValues.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "notifications/NotificationController.h"
#include "om/chatvalues/MessageValues.h"
#include "om/tests/ChatModelHelpers.h"
#include "preferences/PreferencesController.h"
#include "remotefile/RemoteFileManager.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "teamchat/tests/FakeTeamChatNeighbours.h"
#include "ucc/ContactStatus.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ui/UIEvents.h"

namespace team_chat_events_test {

using Lines = std::vector<std::string>;

// Notifications handed to the desktop, as the queue would take them.
class RecordingNotifications : public Notifications::INotificationController {
 public:
  void post(const Notifications::Notification& n) override { shown.push_back(n); }
  // Drains the source on the spot until it returns nothing, so its notifications land in the same
  // list as posted ones, in order. The source itself is not kept, and what it gains later is not
  // seen.
  void addSource(const std::shared_ptr<Notifications::Source>& source) override {
    while (auto n = source->next()) shown.push_back(*n);
  }
  std::vector<Notifications::Notification> shown;
};

// Joins the recording desktop with a real remote-file manager, so file signals take their true
// route to the controller. The attendee manager stays null until a test runs a conference and sets
// one.
class Neighbours : public team_chat_test::FakeNeighbours {
 public:
  Notifications::INotificationController* notifications() override { return &desktop; }
  RemoteFile::IRemoteFileContainer* remoteFiles() override { return files.get(); }
  std::shared_ptr<Meeting::Attendee::AttendeeManager> conferenceAttendees() override { return attendees; }
  RecordingNotifications desktop;
  std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees;
  std::shared_ptr<RemoteFile::RemoteFileManager> files = std::make_shared<RemoteFile::RemoteFileManager>();
};

// Runs a real controller and client without a server and records what comes out. Tests call the
// controller's notification methods directly or change the neighbours, then compare the two logs.
// Each test starts with one user, one chat and empty logs.
class TeamChatEventsTest : public ::testing::Test {
 protected:
  // The worker thread is shared by the tests of the suite, so it is started once here and not in
  // SetUp.
  static void SetUpTestSuite() { chat_model_helpers::startTeamWorker(); }
  void SetUp() override {
    window = std::make_unique<Application::MessageWindow>();
    Application::App::instance().controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    OM::installChatValues();
    neighbours->files->setUseStorageClient(false);
    // Each event goes into both logs: with its value into lines, by name into names. The signals
    // connected below write to names alone, so names shows how events and signals interleave, and
    // lines shows what the pages would read. An event without a value is written with the word
    // "undefined".
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& value) {
      lines.push_back(name + " " + (value.isUndefined() ? std::string("undefined") : uie::toJson(value)));
      names.push_back(name);
    });
    controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(neighbours));
    controller->init();
    controller->createClient();
    client = controller->teamClient();
    // The own user is set up before the chats are added, because the helpers build chat ids with
    // kMe and tell own messages from others by it.
    client->setOwnUID(kMe);
    client->mainPersona()->usersList()->createMe();
    // The connections are scoped: clearing the vector disconnects the handlers, which capture this
    // fixture.
    connections.emplace_back(controller->chatAdded.connect(
        [this](Team::TeamChat*, uint32_t place, bool started) {
          names.push_back("chatAdded " + std::to_string(place) + (started ? " started" : ""));
        }));
    connections.emplace_back(controller->chatPlaced.connect(
        [this](Team::TeamChat*, uint32_t place) { names.push_back("chatPlaced " + std::to_string(place)); }));
    connections.emplace_back(
        controller->chatMembersChanged.connect([this](Team::TeamChat*) { names.push_back("chatMembersChanged"); }));
    connections.emplace_back(controller->messageReceived.connect([this](Team::TeamChat*, UCC::UI::AMessage*, bool h) {
      names.push_back(h ? "messageReceived history" : "messageReceived");
    }));
    connections.emplace_back(controller->messageChanged.connect(
        [this](Team::TeamChat*, UCC::UI::AMessage*) { names.push_back("messageChanged"); }));
    connections.emplace_back(controller->chatUnreadChanged.connect([this](Team::TeamChat*, uint32_t count) {
      names.push_back("chatUnreadChanged " + std::to_string(count));
    }));
    connections.emplace_back(controller->chatActiveChanged.connect(
        [this](Team::TeamChat*) { names.push_back("chatActiveChanged"); }));
    addUser(101, "Ann Lee");
    chat = addChat(5, 2, "Team");
    // Runs the jobs that the setup left on the UI loop, so that they are logged now and wiped by
    // the next line instead of turning up in a test.
    pump();
    clear();
  }
  // The order matters. Signals are disconnected first so the release logs none, the client is
  // released while its controller still exists, and the sink is removed before the last pump so
  // late events find no fixture to write to. The dispatcher goes last, after the window.
  void TearDown() override {
    connections.clear();
    controller->releaseClient();
    controller.reset();
    Controllers::setUIEventSink(nullptr);
    pump();
    Application::App::instance().controllers.preferences.reset();
    window.reset();
    ThreadDispatcher::destroy();
  }
  void pump() {
    // Queuing the quit first makes the loop return after its pending work; without it the call
    // would wait for further messages.
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  }
  void clear() {
    lines.clear();
    names.clear();
  }
  // The cast is unchecked: it relies on the client's main list being a TeamChatList.
  Team::TeamChatList& list() { return *static_cast<Team::TeamChatList*>(client->mainChatList()); }
  Team::TeamChat* addChat(uint64_t low, uint32_t type, const std::string& title,
                          uint64_t high = 0x1000000000000001ull) {
    // The id is made of high, low and the own user, so callers must pass a new low value to get a
    // new chat; the same one would name a chat already listed. The creating reference is given up
    // once the list has applied the info, and the returned chat is borrowed from the list.
    auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(high, low, kMe), type);
    info->profile.title = title;
    info->la = 10;
    auto* added = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
    info->release();
    return added;
  }
  // A chat of the conference chats list, of the conference with that number.
  Team::TeamChat* addConferenceChat(uint32_t conferenceNumber) {
    // The conference number sits in the low bits of the id's high half: 0x4242 gives
    // 0x3000000000004242. The controller matches the running meeting to its chat by that number,
    // so tests later put the same number in guestInfo.firstLow.
    auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x3000000000000000ull | conferenceNumber, 9, kMe), 4);
    auto* added = static_cast<Team::TeamChat*>(client->confChatsList()->applyChatInfo(info));
    info->release();
    return added;
  }
  void addUser(uint64_t id, const char* name, uint32_t status = 0) {
    chat_model_helpers::addUser(client, id, name, status);
  }
  Team::TeamChatMessage* addMessage(Team::TeamChat* in, uint32_t seconds, uint64_t author, const std::string& text,
                                    uint32_t kind = 3) {
    return chat_model_helpers::addMessage(in, seconds, author, text, kind, kMe);
  }
  // The events' names and the signals, in the order they came.
  Lines take() {
    // Empties both logs, so a test that also wants the values must read lines before calling this.
    Lines out = names;
    clear();
    return out;
  }

  static constexpr uint64_t kMe = 77;
  std::unique_ptr<Application::MessageWindow> window;
  std::shared_ptr<Neighbours> neighbours = std::make_shared<Neighbours>();
  std::shared_ptr<Controllers::TeamChatController> controller;
  // Client and chat are borrowed pointers. After releaseClient a test must go through the
  // controller only.
  Team::TeamClient* client = nullptr;
  Team::TeamChat* chat = nullptr;
  Lines lines;
  Lines names;
  std::vector<boost::signals2::scoped_connection> connections;
};

// Calls each notification method in turn on the same chat and compares the whole sequence, so an
// extra, missing or reordered event fails. The second half checks the values sent to the pages.
TEST_F(TeamChatEventsTest, EachNotificationPostsItsEventsThenEmitsItsSignals) {
  const std::string id = Team::chatIdToString(chat->id());
  // A member built without a user covers the case where the server names a member whose user is
  // not known; adopt takes over the creating reference, so the object is freed with this pointer.
  RefObj::Ptr nobody = RefObj::Ptr::adopt(new UCC::UI::AMember(nullptr));
  // This message stays unread through the table, which is why the "history loaded" row expects a
  // count of 1.
  Team::TeamChatMessage* message = addMessage(chat, 1000, 101, "hello");
  clear();

  struct Row {
    const char* label;
    std::function<void()> act;
    Lines expected;
  };
  // The second argument of onChatPlaced is the earlier place. With -1 the chat is new and gets
  // chat-add, chatAdded and chatPlaced; with 3 it has merely moved and gets chatPlaced alone. Both
  // report the chat's present place, 0, not the number passed in. The "removed" row announces a
  // removal without taking the chat out of the list, so later rows can go on using it.
  const std::vector<Row> rows = {
      {"placed anew", [&] { controller->onChatPlaced(chat, -1); }, {"chat-add", "chatAdded 0", "chatPlaced 0"}},
      {"moved", [&] { controller->onChatPlaced(chat, 3); }, {"chatPlaced 0"}},
      {"added", [&] { controller->onChatAdded(chat); }, {"chat-add", "chatAdded 0 started"}},
      {"member without user",
       [&] { controller->onMemberAdded(chat, nobody.as<UCC::UI::AMember>()); },
       {"chat-member-added", "chat-participants-change", "chat-change", "chatMembersChanged"}},
      {"guest gone", [&] { controller->onGuestRemoved(chat, nullptr); },
       {"chat-participants-change", "chat-change", "chatMembersChanged"}},
      {"title", [&] { controller->onTitleChanged(chat); }, {"chat-title-change", "chat-change"}},
      {"favourite", [&] { controller->onFavoriteChanged(chat); }, {"chat-change", "chats-change"}},
      {"draft", [&] { controller->onDraftChanged(chat); }, {"chat-draft-change", "chat-change"}},
      {"call ended", [&] { controller->onCallEnded(chat, nullptr); }, {"chat-change"}},
      {"typing", [&] { controller->onTyping(chat, nullptr); }, {"chat-change"}},
      {"removed", [&] { controller->onChatRemoved(chat); }, {"chat-remove"}},
      {"active", [&] { controller->onActiveChanged(chat); }, {"chatActiveChanged"}},
      {"search result", [&] { controller->onSearchResult(chat, message, 1); }, {"messageReceived history"}},
      {"search history", [&] { controller->onSearchResults(chat, 0, 0, 0, 1); }, {"chat-search-history-change"}},
      {"sent", [&] { controller->onMessageSent(chat, message, 0, 0); },
       {"chat-message-change", "chat-message-recent-change"}},
      {"changed", [&] { controller->onMessageChanged(chat, message); },
       {"chat-message-change", "chat-message-recent-change", "messageChanged"}},
      {"history loaded", [&] { controller->onHistoryLoaded(chat, 3, true, false); },
       {"chat-messages-change", "unread-messages-count-change", "chatUnreadChanged 1"}},
      {"history of no chat", [&] { controller->onHistoryLoaded(nullptr, 3, true, false); }, {}},
      {"history failure of no chat", [&] { controller->onHistoryFailed(nullptr, 5, "x"); }, {}},
      {"history received", [&] { controller->onMessageReceived(chat, message, true); }, {"messageReceived history"}},
      {"favourites", [&] { controller->onFavoritesChanged(); }, {"chats-users-favorites-change"}},
      {"user", [&] { controller->onUserChanged(client->mainPersona()->usersList()->findUser(101, 2)); },
       {"chat-user-change"}},
      {"no user", [&] { controller->onUserChanged(nullptr); }, {}},
      {"more chats", [&] { controller->onMoreChatsAvailable(12); }, {"more-chats-available"}},
      {"chats changed", [&] { controller->onChatsChanged(); }, {"chats-change"}},
      {"load failed", [&] { controller->onChatsLoadFailed(7, "busy"); }, {"chats-load-failed"}},
      {"unread recount", [&] { controller->onUnreadCountChanged(99); }, {"unread-chats-count-change"}},
  };
  for (const Row& row : rows) {
    clear();
    row.act();
    EXPECT_EQ(take(), row.expected) << row.label;
  }

  // The values the pages read.
  auto valueOf = [&](std::function<void()> act) {
    // Returns the first event of the action, or an empty string when nothing was posted. For a
    // loaded history that is chat-messages-change; the unread count posted after it is left out.
    clear();
    act();
    return lines.empty() ? std::string() : lines.front();
  };
  // Without a user the id is an empty string and self is false; the event is still posted.
  EXPECT_EQ(valueOf([&] { controller->onMemberAdded(chat, nobody.as<UCC::UI::AMember>()); }),
            "chat-member-added {\"chatId\":\"" + id + "\",\"userId\":\"\",\"self\":false}");
  // The timestamp travels as text padded to 20 digits, the width of the largest unsigned 64-bit
  // number, so a zero becomes twenty zeros.
  EXPECT_EQ(valueOf([&] { controller->onSearchResults(chat, 0, 0, 0, 1); }),
            "chat-search-history-change {\"id\":\"" + id +
                "\",\"index\":0,\"timestamp\":\"00000000000000000000\",\"count\":0,\"content\":\"message\"}");
  EXPECT_EQ(valueOf([&] { controller->onSearchChanged(chat, 4, 9); }),
            "chat-search-change {\"id\":\"" + id + "\",\"count\":4,\"content\":\"any\"}");
  EXPECT_EQ(valueOf([&] { controller->onFavoritesChanged(); }), "chats-users-favorites-change undefined");
  EXPECT_EQ(valueOf([&] { controller->onUserChanged(client->mainPersona()->usersList()->findUser(101, 2)); }),
            "chat-user-change \"101\"");
  EXPECT_EQ(valueOf([&] { controller->onHistoryLoaded(chat, 3, true, false); }),
            "chat-messages-change {\"id\":\"" + id + "\",\"count\":3,\"top\":true,\"initial\":false}");
  EXPECT_EQ(valueOf([&] { controller->onChatRemoved(chat); }), "chat-remove {\"chatId\":\"" + id + "\"}");
  EXPECT_EQ(valueOf([&] { controller->onChatsLoadFailed(7, "busy"); }),
            "chats-load-failed {\"code\":7,\"message\":\"busy\"}");
  // The value holds the whole chat, so only its fixed start and end are compared: position 0 in
  // front and the started flag last.
  const std::string added = valueOf([&] { controller->onChatAdded(chat); });
  EXPECT_EQ(added.rfind("chat-add {\"chat\":{\"position\":0,", 0), 0u) << added;
  EXPECT_NE(added.find(",\"started\":true}"), std::string::npos) << added;
  // A chat the server placed in the list (a colleague's, with its id) is
  // listed, not shown: the conversation on screen stays the user's choice.
  const std::string placed = valueOf([&] { controller->onChatPlaced(chat, -1); });
  EXPECT_EQ(placed.rfind("chat-add {\"chat\":{", 0), 0u) << placed;
  EXPECT_NE(placed.find(",\"started\":false}"), std::string::npos) << placed;
  const std::string changed = valueOf([&] { controller->onMessageChanged(chat, message); });
  EXPECT_EQ(changed.rfind("chat-message-change {\"chatId\":\"" + id + "\",\"id\":", 0), 0u) << changed;
  EXPECT_NE(changed.find("\"loaded\":true"), std::string::npos);
}

TEST_F(TeamChatEventsTest, RemoteFileSignalsReachTheMessageThatHoldsTheFile) {
  // The file is described in the message's meta text. Writing the record and setting it on the
  // message is not enough: collectAttachments must then run, so that the manager can lead "sid-1"
  // back to this message when a signal names only the file.
  UCC::UI::AttachmentMessage meta;
  UCC::UI::AttachmentMessage::File file;
  file.name = "notes.txt";
  file.sid = "sid-1";
  file.size = 10;
  file.status = UCC::UI::AttachmentMessage::kReady;
  meta.files.push_back(file);
  std::string text;
  meta.write(text);
  Team::TeamChatMessage* message = addMessage(chat, 1000, 101, "");
  message->setMeta(text);
  neighbours->files->collectAttachments(chat, message);
  clear();

  neighbours->files->attachmentProgress("sid-1", 0.5);
  // Compared without take(), because lines[0] is still needed for the value checks below.
  ASSERT_EQ(names, (Lines{"chat-message-attachment-progress"}));
  // The whole message, never the fraction.
  EXPECT_NE(lines[0].find("\"attachments\":[{\"name\":\"notes.txt\""), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("0.5"), std::string::npos);
  clear();
  neighbours->files->attachmentChanged("sid-1");
  EXPECT_EQ(take(), (Lines{"chat-message-change"}));
  // No message holds this file, so there is nothing to report: neither signal may post an event.
  neighbours->files->attachmentProgress("sid-unknown", 0.5);
  neighbours->files->attachmentChanged("sid-unknown");
  EXPECT_EQ(take(), Lines{});
  // An avatar belongs to a user and not to a message, so it ends in the user's own change event.
  neighbours->files->avatarChanged(101);
  EXPECT_EQ(lines, (Lines{"chat-user-change \"101\""}));
}

// One arrival and the state around it. The defaults describe a message that is counted and shown
// with sound: rule "All", a hidden chat, another author, no mute and no meeting. A row then sets
// only what differs, plus the expected sequence, which starts empty.
struct ArrivalRow {
  const char* label;
  std::string rule = "All";
  bool visible = false;
  bool own = false;
  bool muted = false;
  bool doNotDisturb = false;
  bool conferenceChat = false;  // a chat of the running conference
  bool otherConference = false;
  uint32_t kind = 3;
  uint32_t metaKind = 0;
  int32_t meetingState = 0;
  bool silentInMeetings = true;
  uint32_t earlier = 0;  // unread messages before this one
  Lines expected;
  // Whether a desktop notification is expected; sound is compared only when it is.
  bool summary = false;
  bool sound = true;
  // Lets emplace_back build a row from its label alone and keep the defaults for the rest.
  ArrivalRow(const char* label) : label(label) {}
};

// Sends one message per row into a chat of its own and checks three results that can differ: the
// events, the unread count and the desktop notification.
TEST_F(TeamChatEventsTest, ArrivalsPostNotifyAndCountByTheUsersRules) {
  // The quiet sequence lacks the two unread steps. Muted chats, call records and do not disturb
  // are counted but show nothing, while a visible chat, an own message or a rule that does not
  // match is quiet altogether. Under "First", a message with one unread before it is quiet too.
  const Lines counted = {"chat-message-arrival", "unread-messages-count-change", "chatUnreadChanged 1",
                         "chat-message-recent-change", "messageReceived"};
  const Lines quiet = {"chat-message-arrival", "chat-message-recent-change", "messageReceived"};
  std::vector<ArrivalRow> rows;
  // The reference points into the vector and ends with the next emplace_back, so each block
  // finishes its row before another is added.
  auto row = [&rows](const char* label) -> ArrivalRow& { return rows.emplace_back(label); };
  { auto& r = row("all, hidden chat"); r.expected = counted; r.summary = true; }
  { auto& r = row("call message"); r.kind = 4; r.expected = counted; r.summary = true; }
  { auto& r = row("first, first unread"); r.rule = "First"; r.expected = counted; r.summary = true; }
  { auto& r = row("first, second unread"); r.rule = "First"; r.earlier = 1; r.expected = quiet; }
  { auto& r = row("another rule"); r.rule = "None"; r.expected = quiet; }
  { auto& r = row("empty rule"); r.rule = ""; r.expected = quiet; }
  { auto& r = row("visible chat"); r.visible = true; r.expected = quiet; }
  { auto& r = row("join entry"); r.kind = 1; r.expected = quiet; }
  { auto& r = row("own message"); r.own = true; r.expected = quiet; }
  { auto& r = row("muted"); r.muted = true; r.expected = counted; }
  { auto& r = row("call record"); r.metaKind = 1; r.expected = counted; }
  { auto& r = row("do not disturb"); r.doNotDisturb = true; r.expected = counted; }
  { auto& r = row("do not disturb, conference chat"); r.doNotDisturb = true; r.conferenceChat = true;
    // The running conference's own chat gets through do not disturb, unlike the row before it;
    // meeting state 2 still takes away the sound.
    r.meetingState = 2; r.expected = counted; r.summary = true; r.sound = false; }
  { auto& r = row("other conference chat"); r.otherConference = true; r.expected = quiet; }
  { auto& r = row("meeting state 1"); r.meetingState = 1; r.expected = counted; r.summary = true; }
  { auto& r = row("meeting state 2"); r.meetingState = 2; r.expected = counted; r.summary = true; r.sound = false; }
  { auto& r = row("meeting state 2, sound kept"); r.meetingState = 2; r.silentInMeetings = false;
    // State 2 silences a notification only together with the silent setting: with it off the sound
    // stays, as it does in state 1 with the setting on.
    r.expected = counted; r.summary = true; }

  addUser(kMe, "Me Myself");
  constexpr uint32_t kConference = 0x123456;
  // Counts up so that each row gets a fresh chat; unread messages of one row cannot raise the
  // count of the next.
  uint64_t low = 100;
  for (const ArrivalRow& r : rows) {
    neighbours->prefs.presence.settings.chat_notifications = r.rule;
    neighbours->prefs.presence.settings.disable_in_conference_audio_notifications = r.silentInMeetings;
    neighbours->state = r.meetingState;
    // Both kinds of conference row take place during a meeting, and the guest info names the same
    // conference in every row. The difference lies only in the chat's id.
    neighbours->conference = r.conferenceChat || r.otherConference;
    neighbours->guestInfo = {};
    neighbours->guestInfo.firstLow = kConference;
    // The users list keeps its own user's status apart; set it as the
    // server's presence reply would.
    RefObj::Ptr status = RefObj::Ptr::adopt(new UCC::ContactStatus(r.doNotDisturb ? 5 : 1, ""));
    ASSERT_NE(controller->selfUser(), nullptr);
    controller->selfUser()->info().setStatus(status.as<UCC::ContactStatus>());
    Team::TeamChat* in = nullptr;
    if (r.conferenceChat || r.otherConference) {
      // The running conference gives 0x3000000000123456. The other one is a single number higher,
      // 0x3000000000123457, so it does not match the guest info and its arrival is quiet although
      // the chat is active.
      const uint64_t high = 0x3000000000000000ull | (r.conferenceChat ? kConference : kConference + 1);
      in = addChat(low++, 4, r.label, high);
      if (in) in->flags |= UCC::UI::AChat::kActive;
    } else {
      in = addChat(low++, 2, r.label);
    }
    ASSERT_NE(in, nullptr) << r.label;
    // The flags must be set before the arrival, because the controller reads them while it handles
    // the message.
    if (r.visible) in->flags |= UCC::UI::AChat::kVisible;
    if (r.muted) in->info().userFlags |= 0x1;
    // Earlier messages are stamped from 500 on, before the arrival's 1000, so they are older than
    // it and stay unread.
    for (uint32_t i = 0; i < r.earlier; ++i) addMessage(in, 500 + i, 101, "before");
    Team::TeamChatMessage* message = addMessage(in, 1000, r.own ? kMe : 101, "see you at 5", r.kind);
    if (r.metaKind) message->metaKind = r.metaKind;
    // Adding users, chats and messages posts events as well. They are run and wiped here, so the
    // logs hold nothing but the call below.
    pump();
    clear();
    neighbours->desktop.shown.clear();

    // The last argument marks history. With false the message is a live arrival, the case the
    // notification rules apply to.
    controller->onMessageReceived(in, message, false);
    Lines got = take();
    Lines expected = r.expected;
    // The count includes the earlier messages: with one before it, a counted row would expect
    // "chatUnreadChanged 2". A quiet row has no such line and stays as written.
    if (r.earlier) {
      for (auto& line : expected)
        if (line == "chatUnreadChanged 1") line = "chatUnreadChanged " + std::to_string(r.earlier + 1);
    }
    EXPECT_EQ(got, expected) << r.label;
    // This has to stop the test on a mismatch, because the next block reads the first
    // notification.
    ASSERT_EQ(neighbours->desktop.shown.size(), r.summary ? 1u : 0u) << r.label;
    if (r.summary) {
      const Notifications::Notification& n = neighbours->desktop.shown[0];
      EXPECT_EQ(n.kind, Notifications::kindChat) << r.label;
      EXPECT_EQ(n.title, "Ann Lee") << r.label;
      EXPECT_EQ(n.text, "see you at 5") << r.label;
      EXPECT_EQ(n.sound, r.sound) << r.label;
      // The notification carries the key of the chat that received the message; a click has
      // nothing else to find the chat by.
      EXPECT_EQ(n.chatId, Team::chatKeyOf(in->id())) << r.label;
    }
  }
}

TEST_F(TeamChatEventsTest, UnreadChatsCountAddsTheActiveConferenceCallChat) {
  // The argument does not decide the value: the controller posts its own unread count. The call
  // further down passes 0 as well and posts 2.
  controller->onUnreadCountChanged(0);
  EXPECT_EQ(lines, (Lines{"unread-chats-count-change {\"count\":0}"}));
  clear();
  addMessage(chat, 1000, 101, "unread");
  list().place(chat, false);  // as the client does for an arriving message
  EXPECT_EQ(controller->unreadChatsCount(), 1u);

  // The running conference's chat counts once it is the active call chat
  // and has unread messages; other conference chats never count.
  constexpr uint32_t kConference = 0x4242;
  Team::TeamChat* conference = addConferenceChat(kConference);
  ASSERT_NE(conference, nullptr);
  // Being active is not enough. Until the meeting names its number, the conference chat's unread
  // message is left out and the count stays at 1.
  conference->flags |= UCC::UI::AChat::kActive;
  addMessage(conference, 1000, 101, "in the meeting");
  EXPECT_EQ(controller->unreadChatsCount(), 1u);
  neighbours->guestInfo.firstLow = kConference;
  // The controller finds the call chat anew when told that the meeting changed. The number 0x4242
  // now matches the chat, and the count becomes 1 from the main list plus 1 for the call chat.
  neighbours->meetingChanged();
  ASSERT_EQ(controller->activeCallChat(), conference);
  EXPECT_EQ(controller->unreadChatsCount(), 2u);
  clear();
  controller->onUnreadCountChanged(0);
  EXPECT_EQ(lines, (Lines{"unread-chats-count-change {\"count\":2}"}));

  // With the client gone no list is left to count, yet the event is still posted, now with 0, so
  // the pages do not keep the old number.
  controller->releaseClient();
  clear();
  controller->onUnreadCountChanged(0);
  EXPECT_EQ(lines, (Lines{"unread-chats-count-change {\"count\":0}"}));
}

// Follows attendee changes from the manager through the controller to the pages. An event needs a
// running conference and a known call chat, so the test checks the time before the chat is known,
// the time both hold, and the time after the conference ends.
TEST_F(TeamChatEventsTest, RunningConferenceAttendeeChangesReachTheCallChat) {
  // The conference's attendee manager over an SDK session with a member
  // (attendee 2, user 101) and a guest (attendee 3, no user).
  auto sdk = std::make_shared<attendee_test::FakeSdkSession>();
  auto services = std::make_shared<attendee_test::FakeServices>();
  Meeting::Attendee::setSdkSession(sdk);
  Meeting::Attendee::setConferenceServices(services);
  sdk->add(1);
  sdk->add(2)->userId = 101;
  sdk->add(3);
  auto manager = std::make_shared<Meeting::Attendee::AttendeeManager>(tb::types::SessionId{1},
                                                                      std::vector<tb::types::SessionId>{});
  manager->start(false);
  // Both attendees must be known to the manager first, or the changes below would be about nobody.
  ASSERT_TRUE(manager->getAttendee(tb::types::SessionId{2}));
  ASSERT_TRUE(manager->getAttendee(tb::types::SessionId{3}));
  // Set before the conference is reported as running, so that the controller finds the manager
  // when it starts to listen.
  neighbours->attendees = manager;
  neighbours->inConference = true;
  neighbours->conference = true;

  constexpr uint32_t kConference = 0x4343;
  Team::TeamChat* conference = addConferenceChat(kConference);
  ASSERT_NE(conference, nullptr);
  conference->flags |= UCC::UI::AChat::kActive;
  neighbours->conferenceRunning(true);

  // Picks the attendee events out of whatever else was posted and empties the logs, so each call
  // covers the time since the last one.
  auto changes = [this] {
    Lines out;
    for (const std::string& line : lines)
      if (line.rfind("chat-attendee-change ", 0) == 0) out.push_back(line);
    clear();
    return out;
  };
  auto event = [&](const std::string& attendee) {
    return "chat-attendee-change {\"chatId\":\"" + Team::chatIdToString(conference->id()) + "\",\"id\":\"" +
           attendee + "\"}";
  };
  const tb::types::SessionId member{2};
  const tb::types::SessionId guest{3};
  struct Row {
    const char* label;
    std::function<void()> change;
    bool posts;
  };
  // Role, name and calling number are posted to the pages; media flags, room and reaction are not,
  // so the chat is not told about those frequent changes.
  const std::vector<Row> rows = {
      {"role", [&] { manager->onAttendeeRoleChanged(member, tb::types::CallRole::Moderator); }, true},
      {"name", [&] { manager->onAttendeeNameChanged(member, "Ann", true); }, true},
      {"calling number", [&] { manager->onAttendeeCallingNumberChanged(member, "+15550100"); }, true},
      {"media flags", [&] { manager->onAttendeeMediaChanged(member, 24); }, false},
      {"room", [&] { manager->onAttendeeSubconferenceEntered(member, 2); }, false},
      {"reaction", [&] { manager->onAttendeeReaction(member, static_cast<tb::types::ReactionType>(4)); }, false},
  };

  // Before the meeting names its chat there is no call chat to tell.
  clear();
  rows[0].change();
  EXPECT_EQ(changes(), Lines{});

  neighbours->guestInfo.firstLow = kConference;
  neighbours->meetingChanged();
  ASSERT_EQ(controller->activeCallChat(), conference);
  clear();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    row.change();
    // A member with an account is reported by user id, here 101, and not by attendee number 2.
    EXPECT_EQ(changes(), row.posts ? Lines{event(Team::uidToString(101))} : Lines{});
  }
  // A guest is known by its attendee number.
  manager->onAttendeeNameChanged(guest, "Guest", true);
  EXPECT_EQ(changes(), Lines{event("3")});

  // Once the conference ends the controller no longer listens.
  neighbours->conferenceRunning(false);
  clear();
  // Repeats a change that was posted a moment ago, so an empty result can come only from the end
  // of the conference.
  rows[0].change();
  EXPECT_EQ(changes(), Lines{});

  // The session and the services are set for the whole process, so they are put back to null once
  // the manager has stopped; otherwise the next test would find this one's fakes.
  manager->stop();
  neighbours->attendees.reset();
  Meeting::Attendee::setSdkSession(nullptr);
  Meeting::Attendee::setConferenceServices(nullptr);
}

// Opening has two stages: the screen switch and the stored last chat happen within the call, the
// page event waits for the next pass. The checks before and after each pass hold the two apart.
TEST_F(TeamChatEventsTest, OpeningAChatGoesToTheChatsScreenThenTellsThePagesOnTheNextPass) {
  const std::string key = Team::chatIdToString(chat->id());
  // The space after the name keeps a longer event name with the same start from matching. Unlike
  // take(), this leaves the logs as they are, so it can be asked twice.
  auto posted = [this](const std::string& event) {
    Lines out;
    for (const std::string& line : lines)
      if (line.rfind(event + " ", 0) == 0) out.push_back(line);
    return out;
  };
  auto& prefs = neighbours->prefs.presence.settings;
  chat_model_helpers::installPassClock();
  // A pass runs the waiting tasks first and the UI loop after them, so that events those tasks
  // queue are delivered in the same call.
  auto pass = [this] {
    chat_model_helpers::runPass();
    pump();
  };

  // A chat of the persona's list, and a running conference's chat, found in
  // the conference chats by the kind of its key.
  Team::TeamChat* conference = addConferenceChat(0x77);
  ASSERT_NE(conference, nullptr);
  for (Team::TeamChat* in : {chat, conference}) {
    const std::string id = Team::chatIdToString(in->id());
    SCOPED_TRACE(id);
    neighbours->screens.clear();
    clear();
    EXPECT_EQ(controller->openChat(Team::chatIdFromString(id)), in);
    EXPECT_EQ(neighbours->screens, std::vector<int32_t>{4});
    EXPECT_EQ(prefs.last_chat, id);
    // Nothing may be posted yet: the pages hear of the chat only after the screen has changed.
    EXPECT_EQ(posted("chat-open"), Lines{});
    pass();
    const Lines opened = posted("chat-open");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("chat-open {\"chat\":{", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find("\"id\":\"" + id + "\""), std::string::npos) << opened[0];
  }

  // No such chat: the screen still changes, nothing else does.
  prefs.last_chat = key;
  neighbours->screens.clear();
  clear();
  Team::ChatKey unknown = Team::chatIdFromString(key);
  // Flipping the bits of the last byte makes a key that differs from the chat's in that byte
  // alone, which shows that the whole key is compared.
  unknown[15] ^= 0xFF;
  EXPECT_EQ(controller->openChat(unknown), nullptr);
  EXPECT_EQ(controller->openChat(Team::ChatKey{}), nullptr);
  pass();
  EXPECT_EQ(neighbours->screens, (std::vector<int32_t>{4, 4}));
  EXPECT_EQ(posted("chat-open"), Lines{});
  EXPECT_EQ(prefs.last_chat, key);

  // The private chat with a user: made once (the list announces a new
  // chat at once), and announced as started after the screen switch.
  neighbours->screens.clear();
  clear();
  Team::TeamChat* made = controller->openPrivateChat(101);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->isPrivate());
  EXPECT_EQ(neighbours->screens, std::vector<int32_t>{4});
  // Making the chat has already announced it once. The number is kept so that the check after the
  // pass sees just the one further announcement, the one marked as started.
  const size_t before = posted("chat-add").size();
  pass();
  const Lines added = posted("chat-add");
  ASSERT_EQ(added.size(), before + 1);
  EXPECT_NE(added.back().find("\"name\":{\"main\":\"Ann Lee\""), std::string::npos) << added.back();
  EXPECT_NE(added.back().find("\"started\":true"), std::string::npos) << added.back();
  clear();
  // A second opening finds the same chat, so the list announces nothing at once; the pass still
  // tells the pages to show it, with a single chat-add.
  EXPECT_EQ(controller->openPrivateChat(101), made);
  EXPECT_EQ(posted("chat-add"), Lines{});
  pass();
  EXPECT_EQ(posted("chat-add").size(), 1u);

  // Without a client: nothing to open; only the chat's open shows the screen.
  controller->releaseClient();
  pump();
  neighbours->screens.clear();
  clear();
  EXPECT_EQ(controller->openChat(Team::chatIdFromString(key)), nullptr);
  EXPECT_EQ(controller->openPrivateChat(101), nullptr);
  pass();
  // One switch for two calls: openChat changes the screen even without a client, while
  // openPrivateChat returns before doing so.
  EXPECT_EQ(neighbours->screens, std::vector<int32_t>{4});
  EXPECT_EQ(posted("chat-open"), Lines{});
  EXPECT_EQ(posted("chat-add"), Lines{});
  // Leftover tasks are run while the test's clock is still in place, and the clock is removed
  // after that. Both are shared by the process and would carry over into the next test.
  async::task_list::global().drain();
  async::setClock(nullptr);
}

}  // namespace team_chat_events_test
