// The local user's permissions and actions on conference attendees, and the
// director marks, over fake controllers and a fake SDK session.
#include "meeting/attendee/ConferenceAttendee.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "meeting/attendee/DirectorManager.h"
#include "tests/AttendeeFixture.h"

namespace attendee_test {
namespace {

using Meeting::Attendee::AttendeePermissions;
using Meeting::Attendee::ChangedReason;
using Meeting::Attendee::ConferenceAttendee;

// The flags that are set, in field order, then the presenter pair.
std::string describe(const AttendeePermissions& p) {
  // A name is followed by a space, so an expected text without a presenter part ends in one, as in
  // "drop mute ". The presenter part comes last as context/contextRooms; with no room context the
  // slash stays at the end, as in "presenter=cancel/".
  std::ostringstream out;
  const std::pair<bool, const char*> flags[] = {
      {p.chat, "chat"},
      {p.drop, "drop"},
      {p.mute, "mute"},
      {p.hold, "hold"},
      {p.lock, "lock"},
      {p.requestControl, "request_control"},
      {p.allowControl, "allow_control"},
      {p.stopControl, "stop_control"},
      {p.pickQuestion, "pick_question"},
      {p.removeQuestion, "remove_question"},
      {p.setExtraRole, "set_extra_role"},
      {p.setCustomName, "set_custom_name"},
      {p.setSubconference, "set_subconference"},
      {p.lobbyAdmitDeny, "lobby_admit_deny"},
  };
  for (const auto& [on, name] : flags)
    if (on) out << name << ' ';
  if (p.makePresenter) out << "presenter=" << p.makePresenter->context << '/' << p.makePresenter->contextRooms;
  return out.str();
}

// Each case shapes the fake session and services first, has a manager built from them, and then
// works on the manager's own attendee object. Permissions are read from that object, while actions
// are checked in the call lists of the fakes.
class ConferenceAttendeeTest : public AttendeeTest {
 protected:
  // Local attendee 1 and attendee 2; each is shaped before the manager
  // copies it.
  struct Scene {
    // These are references, so a setup changes the very objects the manager is about to be built
    // from.
    SdkAttendee& viewer;
    SdkAttendee& target;
    FakeServices& services;
    FakeSdkSession& sdk;
  };
  using Setup = std::function<void(Scene&)>;

  // Builds a fresh pair for each call. The setup runs before makeManager, because later changes to
  // the session objects would not be in the manager's copies. The previous manager is stopped
  // before the member is replaced, and the result is the new manager's attendee 2.
  std::shared_ptr<ConferenceAttendee> target(const Setup& setup) {
    sdk->attendees.clear();
    auto viewer = sdk->add(1);
    auto other = sdk->add(2);
    Scene scene{*viewer, *other, *services, *sdk};
    if (setup) setup(scene);
    if (manager) manager->stop();
    makeManager();
    return manager->getAttendee(SessionId{2});
  }
};

TEST_F(ConferenceAttendeeTest, PermissionRulesInOrder) {
  const auto host = [](Scene& s) { s.viewer.setRole(CallRole::Moderator); };
  const auto participant = [](Scene& s) { s.viewer.setRole(CallRole::Speaker); };
  struct Row {
    const char* label;
    Setup setup;
    // Kept apart from the setup because the flag lives on the manager's attendee, which does not
    // exist until target returns.
    bool proposed;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"host on a participant", host, false,
       "drop mute hold request_control set_extra_role set_subconference presenter=switch_presenter/"},
      {"host's lobby row", [&](Scene& s) { host(s); s.target.setInLobby(true); }, false, "lobby_admit_deny "},
      {"participant on a waiting attendee", [&](Scene& s) { participant(s); s.target.setInLobby(true); }, false,
       "set_subconference "},
      {"phone attendee seen by a host", [&](Scene& s) { host(s); s.target.setConnectionKind(2); }, false,
       "drop mute hold set_extra_role set_custom_name set_subconference "},
      {"bundled phone attendee seen by a host",
       [&](Scene& s) {
         host(s);
         s.target.setConnectionKind(2);
         // The audio key is the only difference from the row above, and it takes set_custom_name
         // away.
         s.target.setAudioKey({3});
       },
       false, "drop mute hold set_extra_role set_subconference "},
      {"proposed presenter", host, true,
       "drop mute hold set_extra_role set_subconference presenter=cancel/"},
      {"current presenter in the same room", [&](Scene& s) { host(s); s.target.setMediaFlags(8); }, false,
       "drop mute hold request_control set_extra_role set_subconference presenter=stop_presenter/"},
      {"current presenter in another room",
       [&](Scene& s) {
         host(s);
         s.target.setMediaFlags(8);
         // Being in another room removes mute, request_control and the presenter choice, so a host
         // cannot stop this presenter from outside.
         s.target.setSubconferenceRoom(3);
       },
       false, "drop hold set_extra_role set_subconference "},
      {"in a room without presenter",
       [&](Scene& s) {
         host(s);
         s.target.setSubconferenceRoom(3);
       },
       false, "drop hold set_extra_role set_subconference presenter=switch_presenter/assign_presenter"},
      {"in a room with a presenter",
       [&](Scene& s) {
         host(s);
         s.target.setSubconferenceRoom(3);
         // Room 3 now has a presenter, so the room context turns from assign_presenter into
         // switch_presenter. Id 9 belongs to neither attendee of the scene; the room entry is
         // enough.
         s.sdk.roomPresenters[3] = SessionId{9};
       },
       false, "drop hold set_extra_role set_subconference presenter=switch_presenter/switch_presenter"},
      {"participant cannot present", participant, false, "set_subconference "},
      {"participant in the presenting state",
       [&](Scene& s) {
         participant(s);
         // This state gives a plain participant request_control and the presenter choice, both
         // missing from the row above.
         s.services.state = 2;
       },
       false, "request_control set_subconference presenter=switch_presenter/"},
      {"Q&A request waiting",
       [&](Scene& s) {
         host(s);
         s.services.mode = "qa";
         s.target.setQARequest(true);
       },
       false,
       "drop mute hold request_control pick_question remove_question set_extra_role set_subconference "
       "presenter=switch_presenter/"},
      {"Q&A request talking",
       [&](Scene& s) {
         host(s);
         s.services.mode = "qa";
         s.target.setQARequest(true);
         // Once the attendee is talking there is nothing left to pick, so pick_question goes while
         // remove_question stays.
         s.target.setQATalk(true);
       },
       false,
       "drop mute hold request_control remove_question set_extra_role set_subconference "
       "presenter=switch_presenter/"},
      {"lock with a video presenter in the room",
       [&](Scene& s) {
         host(s);
         s.target.setMediaFlags(16);
         // Lock needs the video mode as well as the media flag: the same flag with mode 2 offers
         // it, and with mode 4 in a later row it does not.
         s.services.video = 2;
       },
       false,
       "drop mute hold lock request_control set_extra_role set_subconference presenter=switch_presenter/"},
      {"no lock for a strictly muted attendee in a lecture",
       [&](Scene& s) {
         participant(s);
         s.target.setMediaFlags(16);
         s.services.mode = "lecture";
       },
       false, "set_subconference "},
      {"no lock outside video modes 1 to 3",
       [&](Scene& s) {
         host(s);
         s.target.setMediaFlags(16);
         s.services.video = 4;
       },
       false,
       "drop mute hold request_control set_extra_role set_subconference presenter=switch_presenter/"},
      {"co-host may set roles",
       [&](Scene& s) {
         s.viewer.setRole(CallRole::Moderator);
         s.viewer.setTags({tb::types::CallTags::CoHost});
       },
       false,
       "drop mute hold request_control set_extra_role set_subconference presenter=switch_presenter/"},
      {"panelist may not set roles",
       [&](Scene& s) {
         s.viewer.setRole(CallRole::Moderator);
         // The role is the same as in the co-host row. The tag alone decides, and the panelist
         // loses set_extra_role.
         s.viewer.setTags({tb::types::CallTags::Panelist});
       },
       false, "drop mute hold request_control set_subconference presenter=switch_presenter/"},
      {"nobody sets a host's role",
       [&](Scene& s) {
         host(s);
         s.target.setRole(CallRole::Moderator);
       },
       false, "drop mute hold request_control set_subconference presenter=switch_presenter/"},
      {"chat with a host by policy bit 11",
       [&](Scene& s) {
         participant(s);
         s.target.setRole(CallRole::Moderator);
         // Bit 11 (2048) opens chat when the target is a host, and bit 10 (1024) when it is a
         // participant. The next row sets bit 11 with a participant as target and gets no chat.
         s.services.policy = 1 << 11;
       },
       false, "chat set_subconference "},
      {"no chat with a participant by bit 11",
       [&](Scene& s) {
         participant(s);
         s.services.policy = 1 << 11;
       },
       false, "set_subconference "},
      {"chat with a participant by bit 10",
       [&](Scene& s) {
         participant(s);
         s.services.policy = 1 << 10;
       },
       false, "chat set_subconference "},
      {"chat policy only in the local room",
       [&](Scene& s) {
         participant(s);
         s.services.policy = 1 << 10;
         // The policy bit is the same as in the row above, but the local user is now in room 2 and
         // the target is not, so chat goes.
         s.services.localRoom = 2;
       },
       false, "set_subconference "},
      {"host conference chats freely",
       [&](Scene& s) {
         participant(s);
         s.services.conferenceHost = true;
       },
       false, "chat set_subconference "},
      {"chat switched off",
       [&](Scene& s) {
         participant(s);
         s.services.conferenceHost = true;
         // Switching chat off wins even over the conference host, who in the row above chats
         // without a policy bit.
         s.services.chat = "off";
       },
       false, "set_subconference "},
      {"allow control of a sharing attendee",
       [&](Scene& s) {
         host(s);
         s.target.setMediaFlags(2);
         s.services.state = 1;
       },
       false,
       "drop mute hold request_control allow_control set_extra_role set_subconference "
       "presenter=switch_presenter/"},
      {"no control for an attendee on hold",
       [&](Scene& s) {
         host(s);
         s.target.setMediaFlags(2);
         // Hold takes away both allow_control and mute, while request_control stays.
         s.target.setHeldBySelf(true);
         s.services.state = 1;
       },
       false, "drop hold request_control set_extra_role set_subconference presenter=switch_presenter/"},
      {"stop control of the director peer",
       [&](Scene& s) {
         host(s);
         s.target.setMediaFlags(2);
         s.services.state = 1;
         // The peer is the target's own id, so stop_control takes the place of allow_control.
         s.services.peer = 2;
       },
       false,
       "drop mute hold request_control stop_control set_extra_role set_subconference "
       "presenter=switch_presenter/"},
      {"player of kind 1 offers no control or role",
       [&](Scene& s) {
         host(s);
         s.target.playerKind = 1;
       },
       false, "drop mute "},
      {"no controllers, no rights", [&](Scene& s) {
         host(s);
         // The viewer is still a host here. Without controllers even that role yields no flag.
         s.services.controllers = false;
       },
       false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    *services = FakeServices();
    // The room presenters live in the session and not in the services, so renewing the services
    // does not remove them. Without this, a later row in room 3 would still find presenter 9
    // there.
    sdk->roomPresenters.clear();
    auto t = target(row.setup);
    ASSERT_TRUE(t);
    t->proposed = row.proposed;
    // The viewer is passed in, so the result depends on both attendees: the manager's local one
    // and the target.
    EXPECT_EQ(describe(t->permissions(manager->selfAttendee)), row.expected);
  }
}

TEST_F(ConferenceAttendeeTest, OwnRowFollowsTheStrictMuteRule) {
  struct Row {
    const char* label;
    CallRole role;
    bool strict;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"host", CallRole::Moderator, false, "mute presenter=switch_presenter/"},
      {"participant", CallRole::Speaker, false, "mute "},
      {"participant strictly muted", CallRole::Speaker, true, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The returned attendee 2 is not needed; the call is made for the manager it builds, whose
    // local attendee is tested.
    target([&](Scene& s) {
      s.viewer.setRole(row.role);
      if (row.strict) s.viewer.setMutePolicy(tb::types::MutePolicy::Strict);
    });
    auto self = manager->selfAttendee;
    ASSERT_TRUE(self);
    // The same object is both target and viewer, which is what makes it the own row. A strict mute
    // policy takes mute from a participant, leaving no flag at all.
    EXPECT_EQ(describe(self->permissions(self)), row.expected);
  }
}

TEST_F(ConferenceAttendeeTest, ToggleMuteByRoleHoldAndMicrophone) {
  struct Row {
    const char* label;
    bool localHost;
    bool ownRow;
    bool muted;
    // Hold is looked at before mute. A host's toggle on a held attendee sends unhold and no mute
    // call, and a participant's toggle on a held row, even the own one, sends nothing.
    bool onHold;
    // The refusal matters only for the own row, because muting somebody else does not use the
    // local microphone.
    bool microphoneDenied;
    std::vector<std::string> calls;
  };
  const std::vector<Row> rows = {
      {"host mutes a participant", true, false, false, false, false, {"mute"}},
      {"host unmutes a participant", true, false, true, false, false, {"unmute"}},
      {"host on an attendee on hold only unholds", true, false, false, true, false, {"unhold"}},
      {"host on the own row", true, true, false, false, false, {"muteWithPrompt(0)"}},
      {"participant on the own row", false, true, true, false, false, {"unmuteWithPrompt(0)"}},
      {"participant on an attendee on hold", false, false, false, true, false, {}},
      {"participant on the own row on hold", false, true, false, true, false, {}},
      {"own row with the microphone denied", true, true, false, false, true, {}},
      {"another row ignores the microphone", true, false, false, false, true, {"mute"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    PrivacyManager::TestHooks hooks;
    hooks.denyMicrophone = row.microphoneDenied;
    int boxes = 0;
    // Counts the access boxes instead of showing them, so the test can tell a silent refusal from
    // one the user is told about.
    hooks.showBox = [&](const PrivacyManager::AccessBox&) { ++boxes; };
    PrivacyManager::setTestHooks(hooks);
    auto t = target([&](Scene& s) {
      s.viewer.setRole(row.localHost ? CallRole::Moderator : CallRole::Speaker);
      // The state goes on the attendee that will be toggled, and it has to be there before target
      // builds the manager.
      SdkAttendee& acted = row.ownRow ? s.viewer : s.target;
      acted.setMuted(row.muted);
      acted.setHeldByModerator(row.onHold);
    });
    auto acted = row.ownRow ? manager->selfAttendee : t;
    acted->toggleMute();
    // The calls are read from the live session attendee, not from the manager's copy, which proves
    // that the action got through.
    EXPECT_EQ(sdk->attendees[row.ownRow ? 1 : 2]->calls, row.calls);
    // One box is expected only when the microphone is denied and the own row is toggled. A denied
    // microphone with another row gives 0, and there the mute call still goes out.
    EXPECT_EQ(boxes, row.microphoneDenied && row.ownRow ? 1 : 0);
  }
}

TEST_F(ConferenceAttendeeTest, ActionsReachTheLiveAttendeeOrOnlyLog) {
  auto t = target([](Scene& s) {
    s.target.setSubconferenceRoom(4);
    // A hold set by the group counts as a hold for toggleHold, which therefore sends unhold
    // further down.
    s.target.setHeldByGroup(true);
  });
  // This refers into the session's attendee 2, so it is checked before that entry is erased.
  auto& calls = sdk->attendees[2]->calls;
  // Moving to the room the attendee is already in means leaving it. Zero and negative numbers also
  // mean leave, and only a different positive room such as 5 is entered.
  t->moveToRoom(4);
  t->moveToRoom(0);
  t->moveToRoom(-3);
  t->moveToRoom(5);
  t->toggleHold();
  t->setExtraRole(129);
  t->drop();
  EXPECT_EQ(calls, (std::vector<std::string>{"leave", "leave", "leave", "enter 5", "unhold", "role 129", "drop"}));

  sdk->attendees.erase(2);  // left the conference
  qrv_test::ScopedCapture log;
  // The manager's attendee is still held here although the session entry is gone. The action looks
  // the live attendee up on each call, finds none and logs instead.
  t->toggleMute();
  EXPECT_TRUE(log->contains("Missing SDK attendee: 2"));
}

TEST_F(ConferenceAttendeeTest, TitlesAndPresenterActions) {
  auto t = target([](Scene& s) { s.target.setPrimaryIdentifier("Ann Lee"); });
  EXPECT_EQ(t->title(), "Ann Lee");
  // Kind 2 replaces the name in both title and primaryIdentifier, although the session still gave
  // "Ann Lee".
  t->playerKind = 2;
  EXPECT_EQ(t->title(), "Broadcaster");
  EXPECT_EQ(t->primaryIdentifier(), "Broadcaster");

  // The presenter of a running share is stopped through the feature.
  t->playerKind = 0;
  // The fields are set on the manager's attendee directly, since it was already built and session
  // changes would come too late.
  t->mediaFlags = 8;
  services->state = 3;
  t->makePresenter();
  t->mediaFlags = 0;
  // With the presenter flag cleared and the proposal set, the same makePresenter call withdraws
  // the promotion instead of stopping a share.
  t->proposed = true;
  t->makePresenter();
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"stopPresenter", "stopPresenterPromotion"}));
}

class DirectorManagerTest : public AttendeeTest {
 protected:
  // The base SetUp comes first because it provides the session the attendees are added to. All
  // three exist before the manager is made, and the signal is connected last, so changes starts
  // with nothing from the building.
  void SetUp() override {
    AttendeeTest::SetUp();
    sdk->add(1);
    sdk->add(2);
    sdk->add(3);
    makeManager();
    connection_ = manager->attendeeChanged.connect([this](SessionId id, ChangedReason reason) {
      // Other reasons are dropped, so the recorded list holds director marks alone and can be
      // compared exactly.
      if (reason == ChangedReason::Director) changes.push_back(id.value);
    });
  }
  // Delivers one director status as the screen sharing adaptor would. The lambda may capture by
  // reference because the delivery has finished when this returns; the tests read the marks right
  // after it.
  void status(uint32_t director, unsigned value) {
    Application::App::instance().adaptors.screenSharing.deliver(
        [&](tb::ScreenSharingNotificationsNullDelegate* d) {
          d->onDirectorPromoteStatus(SessionId{9}, SessionId{director}, value);
        });
  }
  bool marked(uint32_t id) {
    // An unknown id gives a null attendee and counts as not marked.
    auto a = manager->findBySessionId(SessionId{id});
    return a && a->director;
  }

  std::vector<uint32_t> changes;

 private:
  // Declared after changes, so it is destroyed first and the slot cannot write to a list that is
  // already gone.
  boost::signals2::scoped_connection connection_;
};

TEST_F(DirectorManagerTest, MarksFollowStatusesTwoAndFour) {
  status(2, 2);
  EXPECT_TRUE(marked(2));
  status(3, 2);  // a new peer replaces the old one
  EXPECT_FALSE(marked(2));
  EXPECT_TRUE(marked(3));
  status(3, 1);  // other statuses change nothing
  EXPECT_TRUE(marked(3));
  status(3, 4);
  EXPECT_FALSE(marked(3));
  // An entry is one mark set or cleared: 2 is set, then 2 is cleared and 3 is set by the new peer,
  // and 3 is cleared by status 4. Status 1 adds nothing.
  EXPECT_EQ(changes, (std::vector<uint32_t>{2, 2, 3, 3}));

  status(2, 2);
  // Drops the entry from marking 2 again, so what follows holds only what the start of screen
  // sharing causes.
  changes.clear();
  Application::App::instance().adaptors.screenSharing.deliver(
      [](tb::ScreenSharingNotificationsNullDelegate* d) { d->onScreenSharingStarted(); });
  EXPECT_FALSE(marked(2));
  EXPECT_EQ(changes, (std::vector<uint32_t>{2}));
}

TEST_F(DirectorManagerTest, PresenterOrUnknownPeerMarksNobody) {
  status(2, 2);
  // The presenter is set before the status arrives, because the check against it happens while the
  // status is handled. The old mark on 2 is cleared all the same.
  sdk->presenter = SessionId{3};
  status(3, 2);  // naming the presenter clears and marks nobody
  EXPECT_FALSE(marked(2));
  EXPECT_FALSE(marked(3));

  qrv_test::ScopedCapture log;
  status(42, 2);
  EXPECT_TRUE(log->contains("[attendee] Missing director attendee: 42"));
  // An unknown peer is logged, and no attendee is created for it.
  EXPECT_EQ(manager->findBySessionId(SessionId{42}), nullptr);

  status(0, 2);  // the invalid id is ignored
  EXPECT_TRUE(log->contains("[attendee] Missing director attendee: 42"));
}

}  // namespace
}  // namespace attendee_test
