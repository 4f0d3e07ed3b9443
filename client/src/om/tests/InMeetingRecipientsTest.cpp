// The private recipients of a running meeting's chat as a page reaches them
// through the chat object: the list the host's policy allows, the selection
// by attendee or user id, and what the policy and attachment names answer.
// The meeting runs on the real meeting controller over a fake conference,
// its attendee registry over a fake SDK session; the chat is the meeting's
// conference chat with three members and two guests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AttendeeFixture.h"
#include "application/App.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "om/chat/Chat.h"
#include "om/tests/ChatModelHelpers.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "teamchat/tests/FakeTeamChatNeighbours.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMember.h"
#include "ui/engine/Binding.h"

namespace in_meeting_recipients_test {

using Lines = std::vector<std::string>;
using tb::types::CallRole;
using tb::types::SessionId;
using uie::Value;

// A conference whose chat policy and chat status are fields.
class PolicyConference : public attendee_test::FakeConference {
 public:
  tb::meeting::Attribute conferenceAttribute(int32_t id) override {
    if (id == 1) return tb::meeting::Attribute(1, policy);
    if (id == 3842) return tb::meeting::Attribute(3842, chatStatus);
    return {};
  }
  int32_t policy = 0;
  int32_t chatStatus = 0;
};

class InMeetingRecipientsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { chat_model_helpers::startTeamWorker(); }
  void SetUp() override {
    bed.open(neighbours, kMe, [this](const std::string& name, const Value&) { events.push_back(name); });
    controller = bed.controller;
    client = bed.client;
    chat_model_helpers::addUser(client, 101, "Ann Lee");
    chat_model_helpers::addUser(client, 102, "Bob Roe");
    chat_model_helpers::addUser(client, 103, "Cy Dee");

    // The attendees: the own one (1), Ann (2) in the main room, Bob (3)
    // hosting, Cy (4) in breakout room 2, the guest Gus (5) in the main
    // room; the chat's second guest (9) is not in the meeting.
    Meeting::Attendee::setSdkSession(sdk);
    Meeting::Attendee::setConferenceServices(services);
    sdk->attributes[3841] = 1;
    sdk->add(1)->userId = kMe;
    sdk->add(2)->userId = 101;
    auto bob = sdk->add(3);
    bob->userId = 102;
    bob->setRole(CallRole::Moderator);
    auto cy = sdk->add(4);
    cy->userId = 103;
    cy->setSubconferenceRoom(2);
    sdk->add(5)->setName("Gus");
    manager = std::make_shared<Meeting::Attendee::AttendeeManager>(SessionId{1}, std::vector<SessionId>{});
    manager->start(false);
    conference->manager = manager;
    conference->setState(2);
    auto& controllers = Application::App::instance().controllers;
    savedMeeting = controllers.meeting;
    controllers.meeting = std::make_shared<Meeting::MeetingController>();
    controllers.meeting->setCurrentMeeting(conference);

    auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x3000000000000000ull | kConference, 9, kMe), 4);
    for (uint64_t uid : {kMe, uint64_t{101}, uint64_t{102}, uint64_t{103}}) info->members[uid];
    for (auto [id, name] : {std::pair<uint64_t, const char*>{5, "Gus"}, {9, "Gone"}}) {
      RefObj::Ptr guest = RefObj::Ptr::adopt(new UCC::UI::AGuestInfo(info->id, id));
      guest.as<UCC::UI::AGuestInfo>()->guestNumber = std::to_string(id);
      guest.as<UCC::UI::AGuestInfo>()->guestName = name;
      info->guests[id] = guest;
    }
    chat = static_cast<Team::TeamChat*>(client->confChatsList()->applyChatInfo(info));
    info->release();
    ASSERT_NE(chat, nullptr);
    // The chat becomes the running meeting's chat.
    chat->flags |= UCC::UI::AChat::kActive;
    neighbours->inConference = true;
    neighbours->conference = true;
    neighbours->conferenceRunning(true);
    neighbours->guestInfo.firstLow = kConference;
    neighbours->meetingChanged();
    ASSERT_EQ(controller->activeCallChat(), chat);
    object.reset(new OM::Chat(chat, controller));
    chat_model_helpers::pump();
    events.clear();
  }
  void TearDown() override {
    object.reset(nullptr);
    manager->stop();
    conference->manager.reset();
    manager.reset();
    Application::App::instance().controllers.meeting = savedMeeting;
    Meeting::Attendee::setSdkSession(nullptr);
    Meeting::Attendee::setConferenceServices(nullptr);
    controller.reset();
    bed.close();
  }

  Value call(const char* name, const std::vector<Value>& args = {}) {
    return uie::callMethod(object.get(), name, args);
  }
  Value get(const char* name) { return uie::getProperty(object.get(), name); }
  // "id" of each entry, the everyone entry's empty one as "-".
  static std::string ids(const Value& list) {
    std::string out;
    for (size_t i = 0; i < list.length(); ++i) {
      const std::string id = chat_model_helpers::keyOf(list.at(i), "id");
      out += (out.empty() ? "" : " ") + (id == "\"\"" ? std::string("-") : id.substr(1, id.size() - 2));
    }
    return out;
  }
  Lines chatChanges() {
    Lines out;
    for (const std::string& e : events)
      if (e == "chat-change") out.push_back(e);
    events.clear();
    return out;
  }

  static constexpr uint64_t kMe = 77;
  static constexpr uint32_t kConference = 0x4343;
  std::shared_ptr<team_chat_test::FakeNeighbours> neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
  chat_model_helpers::ControllerBed bed;
  std::shared_ptr<Controllers::TeamChatController> controller;
  Team::TeamClient* client = nullptr;
  Team::TeamChat* chat = nullptr;
  std::shared_ptr<attendee_test::FakeSdkSession> sdk = std::make_shared<attendee_test::FakeSdkSession>();
  std::shared_ptr<attendee_test::FakeServices> services = std::make_shared<attendee_test::FakeServices>();
  std::shared_ptr<PolicyConference> conference = std::make_shared<PolicyConference>();
  std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
  std::shared_ptr<Meeting::MeetingController> savedMeeting;
  uie::AssetHolder<OM::Chat> object;
  Lines events;
};

TEST_F(InMeetingRecipientsTest, TheListHoldsTheAttendeesThePolicyAllows) {
  struct Case {
    const char* name;
    bool host;
    int32_t policy;
    bool shown;     // "conference_show_attendees" is 1
    int32_t sharer; // the attendee sharing its screen, 0 none
    const char* list;
  };
  const Case cases[] = {
      {"the host writes to everyone else whatever the policy", true, 0, false, 0, "- 101 102 103 5"},
      {"to the attendees of the own room, not to the host", false, 0x400, true, 0, "- 101 5"},
      {"to the host only", false, 0x800, true, 0, "- 102"},
      {"both", false, 0xC00, true, 0, "- 101 102 5"},
      {"no private messages", false, 0x200, true, 0, "-"},
      {"attendees hidden: only the room's presenter", false, 0x400, false, 2, "- 101"},
      {"attendees hidden, nobody presents", false, 0x400, false, 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conference->host = c.host;
    conference->policy = c.policy;
    manager->onConferenceAttributeChanged(tb::meeting::Attribute(3841, c.shown ? 1 : 0));
    for (auto& [id, a] : sdk->attendees) a->setMediaFlags(static_cast<int32_t>(id) == c.sharer ? 8u : 1u);
    EXPECT_EQ(ids(call("loadAttendees", {Value(true)})), c.list);
    EXPECT_EQ(ids(get("attendees")), c.list) << "the list is kept";
  }
  conference->host = true;
  const Value list = call("loadAttendees", {Value(false)});
  EXPECT_EQ(ids(list), "101 102 103 5");
  EXPECT_EQ(chat_model_helpers::keyOf(list.at(3), "guest"), "true");
  EXPECT_EQ(chat_model_helpers::keyOf(list.at(3), "name"), "\"Gus\"");
  EXPECT_EQ(chat_model_helpers::keyOf(list.at(3), "session_id"), "\"5\"");
}

TEST_F(InMeetingRecipientsTest, TheEveryoneEntryIsNamedForTheOwnRoom) {
  auto rooms = [&] {
    return chat_model_helpers::keyOf(call("loadAttendees", {Value(true)}).at(0), "name");
  };
  EXPECT_EQ(rooms(), "\"Everyone\"");
  ASSERT_TRUE(manager->selfAttendee);
  manager->selfAttendee->room = 2;
  EXPECT_EQ(rooms(), "\"This room\"");
  EXPECT_EQ(chat_model_helpers::keyOf(get("selectedAttendee"), "name"), "\"This room\"");
}

TEST_F(InMeetingRecipientsTest, SelectingByAttendeeOrUserIdKeepsTheRecipientWhileThePolicyAllowsIt) {
  conference->policy = 0xC00;
  // A member by user id, a guest by attendee id; each selection tells the
  // pages and is what the next message goes to.
  EXPECT_TRUE(call("selectAttendeeByUID", {Value("00000000000000000101")}).boolValue());
  EXPECT_EQ(chatChanges(), Lines{"chat-change"});
  EXPECT_EQ(object->selectedRecipient().member(), chat->findMember(101));
  EXPECT_EQ(chat_model_helpers::keyOf(get("selectedAttendee"), "id"), "\"101\"");
  EXPECT_TRUE(call("selectAttendee", {Value("5")}).boolValue());
  EXPECT_EQ(object->selectedRecipient().guest(), chat->findGuest("5"));
  EXPECT_EQ(chat_model_helpers::keyOf(get("selectedAttendee"), "id"), "\"5\"");

  // What selects nobody clears the selection: an empty text, user 0, an
  // unknown attendee, a text that is no number, a user who is no member.
  struct Clear {
    const char* method;
    const char* text;
  };
  for (const Clear& c : {Clear{"selectAttendee", ""}, Clear{"selectAttendeeByUID", "0"}, Clear{"selectAttendee", "42"},
                         Clear{"selectAttendee", "5x"}, Clear{"selectAttendeeByUID", "555"}}) {
    SCOPED_TRACE(std::string(c.method) + " " + c.text);
    ASSERT_TRUE(call("selectAttendee", {Value("5")}).boolValue());
    EXPECT_FALSE(call(c.method, {Value(c.text)}).boolValue());
    EXPECT_EQ(object->selectedRecipient().guest(), nullptr);
    EXPECT_EQ(object->selectedRecipient().member(), nullptr);
  }

  // The host, selected while allowed, is dropped once the policy forbids
  // writing to the host.
  ASSERT_TRUE(call("selectAttendeeByUID", {Value("102")}).boolValue());
  conference->policy = 0x400;
  EXPECT_EQ(chat_model_helpers::keyOf(get("selectedAttendee"), "id"), "\"\"");
  EXPECT_EQ(object->selectedRecipient().member(), nullptr);

  // Outside the meeting nothing is selected and the selection stays.
  ASSERT_TRUE(call("selectAttendeeByUID", {Value("101")}).boolValue());
  conference->setState(1);
  events.clear();
  EXPECT_FALSE(call("selectAttendee", {Value("")}).boolValue());
  EXPECT_EQ(object->selectedRecipient().member(), chat->findMember(101));
  EXPECT_EQ(chatChanges(), Lines{});
}

TEST_F(InMeetingRecipientsTest, ThePolicyAndAttachmentsAreTheHostsOnlyInTheMeetingsChat) {
  conference->policy = 0x400;
  conference->chatStatus = 1;
  EXPECT_EQ(uie::toJson(get("policy")), R"({"ParticipantPublicMessageToAll":false,)"
                                         R"("ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":false})");
  EXPECT_TRUE(get("attachmentsEnabled").boolValue());
  conference->chatStatus = 0;
  EXPECT_FALSE(get("attachmentsEnabled").boolValue());
  conference->host = true;
  EXPECT_EQ(uie::toJson(get("policy")), R"({"ParticipantPublicMessageToAll":true,)"
                                         R"("ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":true})");
  conference->host = false;

  // Another chat keeps no limits while the meeting runs.
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 5, kMe), 1);
  info->members[kMe];
  info->members[101];
  auto* other = static_cast<Team::TeamChat*>(static_cast<Team::TeamChatList*>(client->mainChatList())->applyChatInfo(info));
  info->release();
  ASSERT_NE(other, nullptr);
  uie::AssetHolder<OM::Chat> privateChat(new OM::Chat(other, controller));
  EXPECT_EQ(uie::toJson(uie::getProperty(privateChat.get(), "policy")),
            R"({"ParticipantPublicMessageToAll":true,"ParticipantPrivateMessageToAll":true,)"
            R"("ParticipantPrivateMessageToHost":true})");
  EXPECT_TRUE(uie::getProperty(privateChat.get(), "attachmentsEnabled").boolValue());
  privateChat.reset(nullptr);
}

}  // namespace in_meeting_recipients_test
