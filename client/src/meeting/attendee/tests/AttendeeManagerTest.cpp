// The attendee manager against a fake SDK session on the fake task-list
// clock: the throttled list signal, visibility, the broadcaster, the caches,
// the role toast, the slot bindings and the lobby through the application's
// own notification adaptors.
#include "meeting/attendee/AttendeeManager.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "qrv_test/LogCapture.h"
#include "meeting/attendee/QAQueue.h"
#include "meeting/attendee/WaitingList.h"
#include "meetingclient/src/ActiveSpeakerManagerImpl.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "tests/AttendeeFixture.h"

namespace attendee_test {
namespace {

using Meeting::Attendee::ChangedReason;

// Most tests call the manager's notification methods directly and check the result at once; the
// lobby test goes through the application's adaptor instead. Throttling and avatar watching depend
// on the fake clock, so those results appear only after runFor(). Call record() after
// makeManager(), because it connects to that manager's signals.
class AttendeeManagerTest : public AttendeeTest {
 protected:
  // Records the per-attendee and visibility signals in order.
  void record() {
    // Every signal becomes one line of text in a shared vector, so a comparison also checks the
    // order between different signals.
    connections_.emplace_back(manager->attendeeJoined.connect(
        [this](SessionId id) { events.push_back("joined " + std::to_string(id.value)); }));
    connections_.emplace_back(manager->attendeeLeft.connect(
        [this](SessionId id) { events.push_back("left " + std::to_string(id.value)); }));
    connections_.emplace_back(manager->broadcasterChanged.connect([this](SessionId id, int32_t type, bool on) {
      events.push_back("broadcaster " + std::to_string(id.value) + " " + std::to_string(type) + (on ? " on" : " off"));
    }));
    // The reason is written as its number: "changed 2 1" is attendee 2 with reason 1, the one
    // reported when an avatar has loaded.
    connections_.emplace_back(manager->attendeeChanged.connect([this](SessionId id, ChangedReason reason) {
      events.push_back("changed " + std::to_string(id.value) + " " + std::to_string(static_cast<int>(reason)));
    }));
  }

  std::vector<std::string> events;

 private:
  // Scoped connections disconnect by themselves. Declared after events, they are destroyed before
  // the vector that their slots write to.
  std::vector<boost::signals2::scoped_connection> connections_;
};

TEST_F(AttendeeManagerTest, BurstOfJoinsGivesOneListSignalAfterTheWindowAndStopCancelsIt) {
  struct Row {
    const char* label;
    bool stopInsideWindow;
    size_t signals;
  };
  for (const Row row : {Row{"runs", false, 1}, Row{"stopped at 500 ms", true, 0}}) {
    SCOPED_TRACE(row.label);
    sdk->add(1);
    makeManager();
    // Holds the clock's reading at each signal, so the test can check both how many came and when.
    std::vector<async::TickMs> at;
    boost::signals2::scoped_connection c = manager->attendeesChanged.connect([&] { at.push_back(elapsed()); });
    const async::TickMs first = elapsed();
    // Ids 2 to 21 join 5 ms apart, which keeps the whole burst well inside the 950 ms window.
    for (uint32_t id = 2; id < 22; ++id) {  // 20 joins within 100 ms
      sdk->add(id);
      manager->onAttendeeJoined(SessionId{id});
      advance(5);
    }
    if (row.stopInsideWindow) {
      // The joins took 100 ms, so 400 more puts the stop at 500 ms, before the list signal is due.
      runFor(400);
      manager->stop();
    }
    runFor(3000);
    ASSERT_EQ(at.size(), row.signals);
    if (row.signals) {
      // Tasks run when the list makes a pass and not at the exact tick, so the signal may come
      // from 950 to 1080 ms after the first join.
      EXPECT_GE(at[0], first + 950);
      EXPECT_LE(at[0], first + 950 + 130);  // the next pass of the task list
    }
    // Stopped: a later notice arms nothing.
    manager->stop();
    manager->onAttendeeJoined(SessionId{2});
    runFor(2000);
    EXPECT_EQ(at.size(), row.signals);
    EXPECT_EQ(list().size(), 0u);  // the throttle task has left the list
    sdk->attendees.clear();
  }
}

TEST_F(AttendeeManagerTest, HiddenConnectionsAreNeverReportedAndBroadcastersLeaveFirst) {
  sdk->add(1);
  auto hidden = sdk->add(5);
  // Connection kind 1 by itself makes an attendee hidden.
  hidden->setConnectionKind(1);
  auto broadcaster = sdk->add(6);
  broadcaster->setConnectionKind(1);
  // A player kind makes this one the broadcaster. It is reported although it has the same
  // connection kind as the hidden attendee.
  broadcaster->playerKind = 2;
  makeManager();
  record();

  manager->onAttendeeJoined(SessionId{5});
  EXPECT_EQ(manager->hidden().count(SessionId{5}), 1u);
  // A hidden attendee's departure takes it out of the hidden set without a signal; otherwise the
  // id would stay there for good.
  manager->onAttendeeLeft(SessionId{5});
  EXPECT_TRUE(manager->hidden().empty());

  manager->onAttendeeJoined(SessionId{6});
  EXPECT_EQ(manager->broadcaster(), SessionId{6});
  manager->onAttendeeLeft(SessionId{6});
  EXPECT_EQ(manager->broadcaster(), SessionId{});
  // Nothing is recorded for attendee 5. For 6, the broadcaster signal comes before the join and
  // again before the leave, so a listener knows the role by the time it handles either.
  EXPECT_EQ(events, (std::vector<std::string>{"broadcaster 6 2 on", "joined 6", "broadcaster 6 2 off", "left 6"}));
}

TEST_F(AttendeeManagerTest, InitialAttendeesAreFilteredAndFedToTheSpeakerManager) {
  // The session's election, over the fake session's attendees.
  class Delegate : public tb::ActiveSpeakerManagerImpl::Delegate {
   public:
    // Holds only a reference, so the fake session must outlive the speaker manager that owns this
    // delegate.
    explicit Delegate(FakeSdkSession& session) : session_(session) {}
    SessionId getSelfId() override { return SessionId{1}; }
    int32_t getSelfRole() override { return 2; }
    bool isShowAttendees() override { return true; }
    bool setAttendeeSpeakerState(SessionId, int32_t) override { return true; }
    // Handles come straight from the fake session, so the speaking level set on an attendee there
    // is the one the speaker manager sees.
    tb::meeting::ActiveSpeakerManager::AttendeeHandle getAttendee(SessionId id) override {
      return session_.attendee(id);
    }

   private:
    FakeSdkSession& session_;
  };
  auto speakers = std::make_shared<tb::ActiveSpeakerManagerImpl>(std::make_shared<Delegate>(*sdk));
  // Must be set before makeManager(), since the manager clears and fills the speaker manager while
  // it is being built.
  sdk->speakers = speakers;
  sdk->add(1);
  speakers->onAttendeeJoined(SessionId{1});  // left from before: cleared
  sdk->add(2)->setSpeaking(5);
  sdk->add(3)->setConnectionKind(1);  // hidden
  sdk->add(4)->playerKind = 3;
  // The session doesn't know id 9, so it is passed over and appears in none of the results below.
  makeManager({SessionId{2}, SessionId{3}, SessionId{4}, SessionId{9}});

  EXPECT_EQ(manager->hidden(), (std::set<SessionId>{SessionId{3}}));
  EXPECT_EQ(manager->broadcaster(), SessionId{4});
  std::vector<uint32_t> tracked;
  for (const auto& a : speakers->getAttendees()) tracked.push_back(a.getSessionId().value);
  // Attendee 1 was cleared and isn't in the initial list, and 3 is hidden. The broadcaster 4 is
  // tracked like any other attendee.
  EXPECT_EQ(tracked, (std::vector<uint32_t>{2, 4}));

  // Level buckets of the tracked attendees asked for: speaking at level 5,
  // and quiet.
  EXPECT_EQ(Meeting::Attendee::speakerLevels({SessionId{2}, SessionId{4}, SessionId{3}}),
            (std::vector<std::pair<SessionId, int32_t>>{{SessionId{2}, 2}, {SessionId{4}, -1}}));
}

TEST_F(AttendeeManagerTest, CachesFollowSessionAndUserIds) {
  sdk->add(1);
  sdk->add(2)->userId = 77;
  // Two sessions of the same user: each has its own object under its session id, but the user id
  // can lead to only one of them.
  sdk->add(3)->userId = 77;
  sdk->add(4);  // no user id
  sdk->add(5)->userId = 88;
  sdk->add(6)->alive = false;
  makeManager();

  auto first = manager->getAttendee(SessionId{2});
  auto second = manager->getAttendee(SessionId{3});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(manager->findByUserId(77), first);  // the first one resolved wins
  EXPECT_EQ(manager->findBySessionId(SessionId{3}), second);
  EXPECT_EQ(manager->getAttendeeByUserId(77), first);

  ASSERT_TRUE(manager->getAttendee(SessionId{4}));
  // A user id of 0 means none and is never used as a key; otherwise all attendees without an
  // account would share one entry.
  EXPECT_EQ(manager->findByUserId(0), nullptr);

  // Not cached yet: found by a query and cached under both keys.
  auto byUser = manager->getAttendeeByUserId(88);
  ASSERT_TRUE(byUser);
  // The same object comes back, so looking up by user first and by session later doesn't make a
  // second copy.
  EXPECT_EQ(manager->getAttendee(SessionId{5}), byUser);

  qrv_test::ScopedCapture log;
  // The session still has attendee 6, but it is no longer alive. The lookup logs it and returns
  // null, and nothing is cached.
  EXPECT_EQ(manager->getAttendee(SessionId{6}), nullptr);
  EXPECT_TRUE(log->contains("Missing or dead SDK attendee: 6"));
  EXPECT_EQ(manager->findBySessionId(SessionId{6}), nullptr);

  // A left attendee stays cached; without a session nothing new is made.
  manager->onAttendeeLeft(SessionId{2});
  // Leaving doesn't evict the entry, so code that handles a late event can still find the
  // attendee's last known data.
  EXPECT_EQ(manager->findBySessionId(SessionId{2}), first);
  sdk->active = false;
  EXPECT_EQ(manager->getAttendee(SessionId{7}), nullptr);
  EXPECT_EQ(manager->getAttendeeByUserId(99), nullptr);
}

TEST_F(AttendeeManagerTest, RoleToastOnlyForTheLocalAttendee) {
  // The toast depends on the local role first and the tags second. With 6, which is co-host and
  // panelist together, co-host wins; a participant is told "Participant" whatever the tags are.
  struct Row {
    const char* label;
    CallRole localRole;
    uint32_t target;
    uint32_t tags;
    const char* toast;  // null: none
  };
  const std::vector<Row> rows = {
      {"host tagged co-host and panelist", CallRole::Moderator, 1, 6, "You are Co-Host now."},
      {"host tagged panelist", CallRole::Moderator, 1, 4, "You are Panelist now."},
      {"host without tags", CallRole::Moderator, 1, 0, "You are Participant now."},
      {"participant whatever the tags", CallRole::Speaker, 1, 6, "You are Participant now."},
      {"another attendee", CallRole::Moderator, 2, 6, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    sdk->attendees.clear();
    // The role is set before makeManager(), because each row's manager builds its local attendee
    // from the session.
    sdk->add(1)->setRole(row.localRole);
    sdk->add(2);
    // The fixture's notification list is shared by all rows, so an earlier toast would be counted
    // again.
    notifications->posted.clear();
    makeManager();
    // The tags are passed only in the notification and never set on the fake attendee, so the
    // toast has to be worded from this argument.
    manager->onAttendeeTagsChanged(SessionId{row.target}, tb::types::CallTags{row.tags});
    if (!row.toast) {
      EXPECT_TRUE(notifications->posted.empty());
    } else {
      ASSERT_EQ(notifications->posted.size(), 1u);
      EXPECT_EQ(notifications->posted[0].text, row.toast);
      EXPECT_EQ(notifications->posted[0].title, "");
    }
    manager->stop();
  }
}

TEST_F(AttendeeManagerTest, WithoutALocalAttendeeTheUserHasNoRights) {
  // Only attendee 2 exists. The local attendee would be 1, so the manager runs without one.
  sdk->add(2)->setRole(CallRole::Moderator);
  makeManager();
  EXPECT_EQ(manager->selfAttendee, nullptr);
  EXPECT_FALSE(manager->isLocalHost());
  // The id is the local one but there is no local attendee, so the role change has nobody to apply
  // to and posts no toast.
  manager->onAttendeeTagsChanged(SessionId{1}, tb::types::CallTags{6});
  EXPECT_TRUE(notifications->posted.empty());
  auto other = manager->getAttendee(SessionId{2});
  ASSERT_TRUE(other);
  // permissions() must accept a null local attendee and then grant nothing, even though the
  // attendee asked about is a moderator.
  const auto p = other->permissions(manager->selfAttendee);
  EXPECT_FALSE(p.drop || p.mute || p.hold || p.chat || p.lobbyAdmitDeny || p.makePresenter);
}

TEST_F(AttendeeManagerTest, NotificationsUpdateOnlyCachedAttendees) {
  // Kept because the role and name rows change the session's attendee before they notify.
  auto sdk2 = sdk->add(2);
  sdk->add(1);
  sdk->add(3);
  makeManager();
  // Only attendee 2 is resolved and so cached. Attendee 3 is in the session as well, but nobody
  // has asked the manager for it.
  auto a = manager->getAttendee(SessionId{2});
  ASSERT_TRUE(a);
  record();
  using Check = std::function<bool()>;
  struct Row {
    const char* label;
    std::function<void(SessionId)> notify;
    ChangedReason reason;
    Check applied;
  };
  auto& m = *manager;
  // The rows run in order on the same cached attendee, so later ones build on earlier ones: "room
  // left" starts from the room 3 that "room entered" set.
  const std::vector<Row> rows = {
      {"media flags", [&](SessionId id) { m.onAttendeeMediaChanged(id, 24); }, ChangedReason::Flags,
       [&] { return a->mediaFlags == 24; }},
      {"audio key", [&](SessionId id) { m.onAttendeeAudioKeyChanged(id, {7}); }, ChangedReason::AudioKey,
       [&] { return a->audioKey.value == 7; }},
      {"hold by moderator", [&](SessionId id) { m.onAttendeeHoldChanged(id, false, true, false); },
       ChangedReason::Hold, [&] { return a->isOnHold() && a->heldByModerator; }},
      {"mute", [&](SessionId id) {
         sdk2->setMutePolicy(tb::types::MutePolicy::Strict);
         m.onAttendeeMuteChanged(id, tb::types::MutePolicy::Relaxed, tb::types::MutePolicy::Strict,
                                 tb::types::MutePolicy::None, true);
       },
       ChangedReason::Mute,
       [&] { return a->muted && a->selfMutePolicy == tb::types::MutePolicy::Relaxed && a->strictMute; }},
      {"room entered", [&](SessionId id) { m.onAttendeeSubconferenceEntered(id, 3); }, ChangedReason::Room,
       [&] { return a->room == 3; }},
      {"room left", [&](SessionId id) { m.onAttendeeSubconferenceLeft(id, 3); }, ChangedReason::Room,
       [&] { return a->room == -1; }},
      {"reaction", [&](SessionId id) { m.onAttendeeReaction(id, static_cast<tb::types::ReactionType>(4)); },
       ChangedReason::Reaction, [&] { return static_cast<int>(a->reaction) == 4; }},
      {"bundle", [&](SessionId id) { m.onBundleMembershipChanged(true, id, "bundle text"); },
       ChangedReason::BundleInfo, [&] { return a->bundled && a->identityText == "bundle text"; }},
      {"Q&A request", [&](SessionId id) { m.onAttendeeQARequestChanged(id, true); }, ChangedReason::QARequest,
       [&] { return a->qaRequest; }},
      {"Q&A talk", [&](SessionId id) { m.onAttendeeQATalkChanged(id, true); }, ChangedReason::QATalk,
       [&] { return a->qaTalk; }},
      {"role, with the SDK's effective role", [&](SessionId id) {
         // The role and tag are set on the session before the notification, which carries only
         // Moderator. The expected CoHost as effective role can therefore come only from the
         // session.
         sdk2->setRole(CallRole::Moderator);
         sdk2->setTags({tb::types::CallTags::CoHost});
         m.onAttendeeRoleChanged(id, CallRole::Moderator);
       },
       ChangedReason::Role, [&] { return a->role == CallRole::Moderator && a->effectiveRole == CallRole::CoHost; }},
      {"name, copied from the SDK", [&](SessionId id) {
         // The notification says "ignored" while the session says "Ann Lee"; the check passes only
         // if the name is read from the session.
         sdk2->setPrimaryIdentifier("Ann Lee");
         m.onAttendeeNameChanged(id, "ignored", true);
       },
       ChangedReason::Name, [&] { return a->getPrimaryIdentifier() == "Ann Lee"; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    events.clear();
    // The same notification goes first to the attendee that isn't cached, so an event for it would
    // show up before the real one is sent.
    row.notify(SessionId{3});  // not cached: nothing changes, nothing is reported
    EXPECT_TRUE(events.empty());
    row.notify(SessionId{2});
    // Exactly one event per notification: listeners aren't told twice about the same change.
    EXPECT_EQ(events, (std::vector<std::string>{"changed 2 " + std::to_string(static_cast<int>(row.reason))}));
    EXPECT_TRUE(row.applied());
  }
  // After all the rows attendee 3 is still not cached, so notifications never create an entry.
  EXPECT_EQ(manager->findBySessionId(SessionId{3}), nullptr);
}

TEST_F(AttendeeManagerTest, LobbyAdmitAndRejectThroughTheAdaptorsEmptyTheWaitingSet) {
  Application::MessageWindow window;
  // Calls made on the adaptor itself reach the manager through the message loop. The quit is
  // posted after them, so the loop handles what is queued and then returns.
  auto drain = [] {
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  };
  sdk->add(1);
  // Already in the lobby when the manager is made, so the waiting set has to start with this
  // attendee without any join notification.
  sdk->add(2)->setInLobby(true);
  makeManager({}, true);
  auto waiting = manager->waitingListPtr();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->waiting, (std::set<SessionId>{SessionId{2}}));
  // Cached before the admission so that the test can see the flag cleared on the existing object
  // and not only the id leave the set.
  auto cached = manager->getAttendee(SessionId{2});
  ASSERT_TRUE(cached && cached->inLobby);

  auto& adaptor = Application::App::instance().adaptors.bundledAttendee;
  adaptor.onAttendeeLobbyAdmitted(SessionId{2});  // slot 22
  drain();
  EXPECT_TRUE(waiting->waiting.empty());
  EXPECT_FALSE(cached->inLobby);

  sdk->add(3)->setInLobby(true);
  // A join is enough to add an attendee to the waiting set if the session has it in the lobby.
  adaptor.onAttendeeJoined(SessionId{3});
  drain();
  EXPECT_EQ(waiting->waiting, (std::set<SessionId>{SessionId{3}}));
  adaptor.onAttendeeLobbyRejected(SessionId{3});  // slot 23
  drain();
  EXPECT_TRUE(waiting->waiting.empty());

  // Stopped: the adaptors no longer reach the manager.
  manager->stop();
  EXPECT_FALSE(adaptor.isSubscribed(manager.get()));
}

TEST_F(AttendeeManagerTest, CountsAreTakenInTheLocalRoom) {
  // Attendees 1, 3 and 4 are in room 2 and attendee 2 is in none, so the local participant counts
  // three.
  sdk->add(1)->setSubconferenceRoom(2);
  sdk->add(2)->setMediaFlags(16);
  auto inRoom = sdk->add(3);
  inRoom->setSubconferenceRoom(2);
  // The flagged count looks for the 16 in the media flags. The extra 1 checks that other bits
  // don't get in the way.
  inRoom->setMediaFlags(16 | 1);
  sdk->add(4)->setSubconferenceRoom(2);
  makeManager();
  EXPECT_EQ(manager->attendeesCount(), 3u);  // the local user's room only
  // Attendees 2 and 3 both have the flag, but only 3 is in the local room.
  EXPECT_EQ(manager->flaggedAttendeesCount(), 1u);

  // A host counts every room.
  sdk->attendees[1]->setRole(CallRole::Moderator);
  // The manager works from its own copy of the local attendee, so changing the role in the session
  // alone wouldn't reach it.
  manager->selfAttendee->role = CallRole::Moderator;
  manager->onAttendeeJoined(SessionId{4});  // arms the throttle: counts are dirty
  // All four are counted now, and attendee 2's flag counts too, which raises the flagged count
  // from 1 to 2.
  EXPECT_EQ(manager->attendeesCount(), 4u);
  EXPECT_EQ(manager->flaggedAttendeesCount(), 2u);

  sdk->active = false;  // without a session the counts keep their values
  // The departure makes the counts dirty again, but with no session to ask, the last known 4 stays
  // and doesn't drop to 0.
  manager->onAttendeeLeft(SessionId{4});
  EXPECT_EQ(manager->attendeesCount(), 4u);
}

TEST_F(AttendeeManagerTest, ShowAttendeesAttributeAndQAQueue) {
  sdk->add(1);
  sdk->add(2)->setQARequest(true);
  // Set before makeManager(), so the manager has to pick up the current value without a
  // notification.
  sdk->attributes[0xF01] = 0;
  makeManager();
  EXPECT_FALSE(manager->attendeesShown());
  std::vector<bool> shown;
  boost::signals2::scoped_connection c = manager->showAttendeesChanged.connect([&](bool on) { shown.push_back(on); });
  // Another attribute's change must not be taken for the one that controls whether attendees are
  // shown.
  manager->onConferenceAttributeChanged(tb::meeting::Attribute(1, 0, "x"));
  EXPECT_TRUE(shown.empty());
  manager->onConferenceAttributeChanged(tb::meeting::Attribute(0xF01, 1, "1"));
  EXPECT_EQ(shown, (std::vector<bool>{true}));

  auto queue = manager->qaQueue();
  // The queue fills itself from the session when it is first asked for, which is how attendee 2's
  // earlier request gets in.
  EXPECT_EQ(queue->queue, (std::vector<SessionId>{SessionId{2}}));
  sdk->add(3)->setQARequest(true);
  // Later calls return the same queue and don't read the session again, so attendee 3 is missing
  // although its request flag is set; only a notification would add it.
  EXPECT_EQ(manager->qaQueue(), queue);
  EXPECT_EQ(queue->queue.size(), 1u);
}

TEST_F(AttendeeManagerTest, AvatarWatchReportsOnlyALoadedAvatar) {
  auto a = sdk->add(2);
  a->userId = 50;
  a->setMediaFlags(1);
  sdk->add(3)->userId = 60;
  sdk->add(1);
  auto loading = std::make_shared<Meeting::Attendee::Avatar>(Meeting::Attendee::Avatar{1, 50, 0, {}});
  auto failing = std::make_shared<Meeting::Attendee::Avatar>(Meeting::Attendee::Avatar{2, 60, 0, {}});
  // The service hands out these same objects, so the test can finish or fail a load just by
  // changing the state.
  services->avatars[50] = loading;
  services->avatars[60] = failing;
  makeManager();
  record();
  auto two = manager->getAttendee(SessionId{2});
  auto three = manager->getAttendee(SessionId{3});

  // Meanwhile the default avatar of the category (2: audio, not a phone).
  EXPECT_EQ(two->avatar()->userId, 0u);
  EXPECT_EQ(two->avatar()->category, 2);
  // Called for its side effect: asking for an avatar that isn't loaded yet starts the watch.
  three->avatar();
  EXPECT_TRUE(manager->isAvatarPending(SessionId{2}));
  EXPECT_TRUE(manager->isAvatarPending(SessionId{3}));

  // State 0 is loaded and 3 is failed. Both end the watch, but only the first is worth telling
  // listeners about.
  loading->state = 0;
  failing->state = 3;
  // The watch notices the new states only when its task runs, so the clock has to move before
  // anything is checked.
  runFor(500);
  EXPECT_FALSE(manager->isAvatarPending(SessionId{2}));
  EXPECT_FALSE(manager->isAvatarPending(SessionId{3}));
  EXPECT_EQ(events, (std::vector<std::string>{"changed 2 1"}));  // failure reports nothing
  EXPECT_EQ(two->avatar(), loading);

  manager->watchAvatar(SessionId{2}, loading);  // already loaded: nothing to watch
  EXPECT_FALSE(manager->isAvatarPending(SessionId{2}));
}

// The remote-file manager's records as the avatar service reads them.
class PictureFiles : public RemoteFile::IRemoteFileContainer {
 public:
  // An id without a record gives null, as for user 70 below, so callers must expect no record at
  // all as well as one still loading.
  std::shared_ptr<RemoteFile::AvatarFile> avatar(uint64_t id) override {
    auto it = records.find(id);
    return it == records.end() ? nullptr : it->second;
  }
  std::shared_ptr<RemoteFile::Attachment> findAttachment(const std::string&) const override { return nullptr; }
  void clearAttachments() override {}
  std::shared_ptr<RemoteFile::PictureThumbnail> getThumbnail(const std::filesystem::path&) override {
    return nullptr;
  }
  // Public so that a test can change a record while the service is using it; the change is
  // announced separately with avatarChanged().
  std::map<uint64_t, std::shared_ptr<RemoteFile::AvatarFile>> records;
};

TEST_F(AttendeeManagerTest, AttendeesShowTheirPictureOnceTheManagerHasLoadedIt) {
  PictureFiles files;
  // The service gets a plain pointer to a local object, so it is set back to null before the test
  // body ends and files is destroyed.
  services->files = &files;
  using Record = RemoteFile::RemoteFileRecord;
  for (uint64_t id : {50, 60}) {
    files.records[id] = std::make_shared<RemoteFile::AvatarFile>();
    files.records[id]->subscriptionId = id;
    files.records[id]->state = Record::StateLoading;
  }
  sdk->add(2)->userId = 50;
  sdk->add(3)->userId = 60;
  sdk->add(4)->userId = 70;  // the manager has no record
  sdk->add(1);
  makeManager();
  record();
  auto two = manager->getAttendee(SessionId{2});
  auto three = manager->getAttendee(SessionId{3});
  auto four = manager->getAttendee(SessionId{4});
  EXPECT_EQ(two->avatar()->userId, 0u) << "the built-in one while the picture loads";
  three->avatar();
  EXPECT_EQ(four->avatar()->userId, 0u);
  EXPECT_TRUE(manager->isAvatarPending(SessionId{2}));
  // Without a record there is nothing to wait for, so no watch is started, unlike for the two that
  // are loading.
  EXPECT_FALSE(manager->isAvatarPending(SessionId{4}));

  // The path is set before the state turns ready, and the change is announced after both, so a
  // reader that sees ready also finds the path.
  files.records[50]->setLocalPath("/data/avatars/50.png");
  files.records[50]->state = Record::StateReady;
  files.records[60]->state = Record::StateNoAvatar;
  files.avatarChanged(50);
  files.avatarChanged(60);
  runFor(500);
  EXPECT_FALSE(manager->isAvatarPending(SessionId{2}));
  EXPECT_FALSE(manager->isAvatarPending(SessionId{3}));
  // User 60 also reached a final state, but its picture turned out not to exist, so what is shown
  // for attendee 3 stays the same and no event is sent.
  EXPECT_EQ(events, (std::vector<std::string>{"changed 2 1"})) << "no picture reports nothing";
  auto picture = two->avatar();
  EXPECT_EQ(picture->userId, 50u);
  EXPECT_EQ(picture->state, 0);
  EXPECT_EQ(picture->path, "/data/avatars/50.png");
  EXPECT_EQ(three->avatar()->userId, 0u) << "without a picture: the built-in one";
  services->files = nullptr;
}

TEST_F(AttendeeManagerTest, ReactionStatisticsSkipUnknownReactions) {
  sdk->add(1)->setReaction(static_cast<tb::types::ReactionType>(2));
  sdk->add(2)->setReaction(static_cast<tb::types::ReactionType>(2));
  sdk->add(3)->setReaction(static_cast<tb::types::ReactionType>(7));
  sdk->add(4);
  qrv_test::ScopedCapture log;
  // The index is the reaction's number, from 0 to 6: one attendee has none and two have reaction
  // 2. The 7 is out of range, so it is logged and left out, and the counts add up to 3 for four
  // attendees.
  EXPECT_EQ(Meeting::Attendee::reactionStatistics(), (std::vector<uint32_t>{1, 0, 2, 0, 0, 0, 0}));
  EXPECT_TRUE(log->contains("Wrong reaction: 7"));

  sdk->attendees[2]->setInLobby(true);
  sdk->attendees[4]->setRole(CallRole::Moderator);
  EXPECT_EQ(Meeting::Attendee::lobbyAttendeeIds(), (std::vector<SessionId>{SessionId{2}}));
  // Attendee 4 is left out as a host and 2 because it is waiting in the lobby.
  EXPECT_EQ(Meeting::Attendee::nonHostAttendeeIds(), (std::vector<SessionId>{SessionId{1}, SessionId{3}}));
  sdk->active = false;
  EXPECT_TRUE(Meeting::Attendee::lobbyAttendeeIds().empty());
}

}  // namespace
}  // namespace attendee_test

namespace attendee_test {
namespace {

// The SDK holder's session before any meeting client exists.
TEST(DefaultSdkSession, AnswersAsWithoutASession) {
  // Null doesn't leave the holder empty. sdkSession() returns a reference, so a default session
  // has to answer in its place and callers need no null check.
  Meeting::Attendee::setSdkSession(nullptr);
  auto& session = Meeting::Attendee::sdkSession();
  EXPECT_FALSE(session.isActive());
  EXPECT_EQ(session.attendee(SessionId{1}), nullptr);
  // The predicate would accept anybody, so false means that there was nobody to ask.
  EXPECT_FALSE(session.queryAttendees([](const tb::MeetingAttendeeReadonly&) { return true; }));
  // No value at all, which is different from an attribute that is set to 0.
  EXPECT_FALSE(session.conferenceAttribute(0xF01).has_value());
  EXPECT_TRUE(Meeting::Attendee::lobbyAttendeeIds().empty());
}

}  // namespace
}  // namespace attendee_test
