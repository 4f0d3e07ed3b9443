// Fakes for the attendee model's tests: an SDK session holding real SDK
// attendee objects (which record the operations asked of them), the
// conference's controllers with settable answers, a conference that hands
// out the manager under test, and a notification controller that keeps
// what it was given.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/App.h"
#include "async/tests/FakeClockFixture.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/ConferenceServices.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"
#include "notifications/NotificationController.h"
#include "platform/privacy/PrivacyManager.h"

namespace attendee_test {

using tb::types::CallRole;
using tb::types::SessionId;

// A live SDK attendee whose requests are recorded instead of sent.
class SdkAttendee : public tb::MeetingAttendee {
 public:
  explicit SdkAttendee(uint32_t id) : MeetingAttendee(SessionId{id}) {}

  uint64_t getUserId() const override { return userId; }
  int32_t getPlayerKind() const override { return playerKind; }

  // Each request appends one string to calls in the order it was made, so a test can check both
  // what was asked and in which order. The attendee's own state does not change: after mute() it
  // is up to the test to set whatever a real mute would bring about.
  void drop() override { calls.push_back("drop"); }
  void mute() override { calls.push_back("mute"); }
  void unmute() override { calls.push_back("unmute"); }
  void muteWithPrompt(bool prompt) override { calls.push_back(prompt ? "muteWithPrompt(1)" : "muteWithPrompt(0)"); }
  void unmuteWithPrompt(bool prompt) override {
    calls.push_back(prompt ? "unmuteWithPrompt(1)" : "unmuteWithPrompt(0)");
  }
  void hold() override { calls.push_back("hold"); }
  void unhold() override { calls.push_back("unhold"); }
  void enterSubconference(int32_t room) override { calls.push_back("enter " + std::to_string(room)); }
  void leaveSubconference() override { calls.push_back("leave"); }
  // The role is written as its enum number, so expected strings in tests depend on the numeric
  // values of CallRole.
  void requestRole(tb::types::CallRole role) override {
    calls.push_back("role " + std::to_string(static_cast<int>(role)));
  }
  void lobbyAdmit() override { calls.push_back("admit"); }
  void lobbyReject() override { calls.push_back("reject"); }

  uint64_t userId = 0;
  int32_t playerKind = 0;
  std::vector<std::string> calls;
};

// An in-memory session whose attendees and answers are set by the test and whose commands are
// logged as text in calls. The active flag gates the attendee lookup, the query, the attributes,
// and the Q&A and lock flags; the sharing, presenter, speaker and group answers ignore it.
class FakeSdkSession : public Meeting::Attendee::SdkSession {
 public:
  bool isActive() override { return active; }
  std::shared_ptr<tb::MeetingAttendeePublic> attendee(SessionId id) override {
    if (!active) return nullptr;
    auto it = attendees.find(id.value);
    return it == attendees.end() ? nullptr : it->second;
  }
  // The map visits attendees in ascending id order, as the interface promises. A visitor that
  // returns false ends the walk, yet the result is still true because the query ran; false is kept
  // for an inactive session. A visitor must not erase the entry it is being shown, since the loop
  // still needs it to advance.
  bool queryAttendees(const Visitor& visitor) override {
    if (!active) return false;
    for (auto& entry : attendees)
      if (!visitor(*entry.second)) break;
    return true;
  }
  // Tells two cases apart: an inactive session gives an empty optional, while an active one gives
  // 0 for an attribute the test never set.
  std::optional<int32_t> conferenceAttribute(int32_t id) override {
    if (!active) return std::nullopt;
    auto it = attributes.find(id);
    return it == attributes.end() ? 0 : it->second;
  }
  // One flag answers for every group number.
  bool groupStateFlag(int32_t) override { return groupFlag; }
  std::shared_ptr<tb::meeting::ActiveSpeakerManager> activeSpeakerManager() override { return speakers; }
  bool hasScreenSharingFeature() override { return sharingFeature; }
  SessionId presenterId() override { return presenter; }
  SessionId roomPresenter(int32_t room) override {
    auto it = roomPresenters.find(room);
    return it == roomPresenters.end() ? SessionId{} : it->second;
  }
  void stopPresenter() override { calls.push_back("stopPresenter"); }
  void stopPresenterPromotion() override { calls.push_back("stopPresenterPromotion"); }
  bool isQAMode() override { return active && qa; }
  bool isLocked() override { return active && locked; }
  void dropDialout(uint32_t id) override { calls.push_back("dropDialout " + std::to_string(id)); }
  void createRooms(int32_t count) override { calls.push_back("createRooms " + std::to_string(count)); }
  void closeAllRooms() override { calls.push_back("closeAllRooms"); }
  // The set is ordered, so the text does not depend on insertion order: rooms 3 and 1 are logged
  // as "updateRooms 1 3".
  void updateRooms(const std::set<uint32_t>& rooms) override {
    std::string text = "updateRooms";
    for (uint32_t r : rooms) text += " " + std::to_string(r);
    calls.push_back(text);
  }
  // Room 2 with 60 seconds is logged as "setRoomTimeout 2 60", with " close" appended when the
  // flag is set.
  void setRoomTimeout(int32_t room, uint32_t seconds, bool close) override {
    calls.push_back("setRoomTimeout " + std::to_string(room) + " " + std::to_string(seconds) + (close ? " close" : ""));
  }
  void deleteTimer(uint64_t id) override { calls.push_back("deleteTimer " + std::to_string(id)); }

  // An id that is already present gets a new attendee object in its place; holders of the old one
  // keep it alive but the session no longer finds it. This function posts no join notification
  // itself, so a test that needs one has to send it.
  std::shared_ptr<SdkAttendee> add(uint32_t id) {
    auto a = std::make_shared<SdkAttendee>(id);
    a->setConnectionKind(0);
    attendees[id] = a;
    return a;
  }

  bool active = true;
  std::map<uint32_t, std::shared_ptr<SdkAttendee>> attendees;
  std::map<int32_t, int32_t> attributes;
  bool groupFlag = false;
  std::shared_ptr<tb::meeting::ActiveSpeakerManager> speakers;
  bool sharingFeature = true;
  SessionId presenter;
  std::map<int32_t, SessionId> roomPresenters;
  std::vector<std::string> calls;
  bool qa = false;
  bool locked = false;
};

// Every controller present; the answers are plain fields.
class FakeServices : public Meeting::Attendee::ConferenceServices {
 public:
  std::string muteMode() override { return mode; }
  bool isHost() override { return conferenceHost; }
  int32_t subConferenceRoom() override { return localRoom; }
  bool hasScreenSharingSubscription() override { return shareFeature; }
  bool hasVideoSubscription() override { return videoFeature; }
  std::string chatSetting() override { return chat; }
  int32_t chatPolicy() override { return policy; }
  bool hasScreenSharingController() override { return controllers; }
  int32_t sharingState() override { return state; }
  bool isSharingAllowed() override { return true; }
  bool hasDirector() override { return true; }
  uint64_t directorPeer() override { return peer; }
  bool hasMeetingController() override { return controllers; }
  bool hasVideoController() override { return controllers; }
  int32_t videoMode() override { return video; }
  // Refuses the local attendee whatever roomsAllowed says; the field decides only for others.
  bool canMoveToRoom(bool self) override { return roomsAllowed && !self; }
  // A user listed in avatars gets exactly the stored pointer, even a null one. Users not listed go
  // to the base class implementation.
  std::shared_ptr<Meeting::Attendee::Avatar> avatar(uint64_t userId) override {
    auto it = avatars.find(userId);
    return it == avatars.end() ? ConferenceServices::avatar(userId) : it->second;
  }
  // A plain pointer that this class does not own, so the test must keep the container alive for as
  // long as it is set here.
  RemoteFile::IRemoteFileContainer* remoteFiles() override { return files; }

  // One switch for the screen-sharing, meeting and video controller answers together;
  // hasDirector() stays true regardless.
  bool controllers = true;
  std::string mode = "off";
  bool conferenceHost = false;
  int32_t localRoom = -1;
  bool shareFeature = true;
  bool videoFeature = true;
  std::string chat = "on";
  int32_t policy = 0;
  int32_t state = 0;
  uint64_t peer = 0;
  int32_t video = 1;
  bool roomsAllowed = true;
  std::map<uint64_t, std::shared_ptr<Meeting::Attendee::Avatar>> avatars;
  // The pictures of the users the avatars map leaves out; none without.
  RemoteFile::IRemoteFileContainer* files = nullptr;
};

// The conference's facts are plain fields; its lobby and rooms controllers
// are whatever the test installs.
class FakeConference : public Meeting::IConference {
 public:
  std::shared_ptr<Meeting::InMeetingInvite> inMeetingInvite() override { return nullptr; }
  std::shared_ptr<Meeting::Attendee::AttendeeManager> attendeeManager() const override { return manager; }
  bool creationFlag() const override { return host; }
  std::string muteMode() override { return mode; }
  int32_t roomId() const override { return room; }
  std::shared_ptr<Meeting::Attendee::ConferenceLobbyController> conferenceLobbyController() override { return lobby; }
  std::shared_ptr<Meeting::Attendee::RoomsController> roomsController() override { return rooms; }
  bool isModerator() const override { return moderator; }
  std::shared_ptr<web::Subscription> subscription() const override { return sub; }
  // Only logs the pair, as "name=value". No getter of this fake changes as a result, so a test
  // that expects an effect sets the matching field itself.
  void setConferenceAttribute(const std::string& name, const std::string& value) override {
    attributeSets.push_back(name + "=" + value);
  }

  // A second owner of the manager beside the fixture's own member; both have to let go before the
  // manager can be destroyed.
  std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
  bool host = false;
  std::string mode = "off";
  int32_t room = -1;
  std::shared_ptr<Meeting::Attendee::ConferenceLobbyController> lobby;
  std::shared_ptr<Meeting::Attendee::RoomsController> rooms;
  bool moderator = false;
  std::shared_ptr<web::Subscription> sub;
  std::vector<std::string> attributeSets;
};

// Posted notifications are stored as copies and sources as shared pointers, so sources stay alive
// as long as this recorder does.
class RecordingNotifications : public Notifications::NotificationController {
 public:
  void post(const Notifications::Notification& n) override { posted.push_back(n); }
  void addSource(const std::shared_ptr<Notifications::Source>& source) override { sources.push_back(source); }
  std::vector<Notifications::Notification> posted;
  std::vector<std::shared_ptr<Notifications::Source>> sources;
};

// The fakes installed for one test, on the fake task-list clock.
class AttendeeTest : public FakeClockTest {
 protected:
  // The base class goes first. The application's controllers are global, so the current ones are
  // saved before being replaced and TearDown() can put them back for the next test.
  void SetUp() override {
    FakeClockTest::SetUp();
    Meeting::Attendee::setSdkSession(sdk);
    Meeting::Attendee::setConferenceServices(services);
    auto& controllers = Application::App::instance().controllers;
    savedMeeting_ = controllers.meeting;
    savedNotification_ = controllers.notification;
    controllers.meeting = std::make_shared<Meeting::MeetingController>();
    // Code that looks up the current meeting through the application's controllers reaches the
    // fake conference from here on.
    controllers.meeting->setCurrentMeeting(conference);
    controllers.notification = notifications;
  }

  void TearDown() override {
    // The manager is stopped while the fake session, services and controllers are still installed,
    // so whatever it does on stopping meets the fakes. A test that never called makeManager() has
    // none to stop.
    if (manager) manager->stop();
    // The conference releases the lobby, the rooms and its manager before the fixture drops its
    // own reference. Unless a test holds another one, the manager is gone before the base class
    // tears down and the real controllers return.
    conference->lobby.reset();
    conference->rooms.reset();
    conference->manager.reset();
    manager.reset();
    FakeClockTest::TearDown();
    auto& controllers = Application::App::instance().controllers;
    controllers.meeting = savedMeeting_;
    controllers.notification = savedNotification_;
    // Null puts the default session back, so the fake does not stay installed after the test.
    Meeting::Attendee::setSdkSession(nullptr);
    Meeting::Attendee::setConferenceServices(nullptr);
    PrivacyManager::resetTestHooks();
  }

  // The manager of a conference that the local attendee (id 1) joined with
  // the given attendees present; started.
  std::shared_ptr<Meeting::Attendee::AttendeeManager> makeManager(std::vector<SessionId> present = {},
                                                                  bool withLobby = false) {
    manager = std::make_shared<Meeting::Attendee::AttendeeManager>(SessionId{1}, present);
    // Set before start(), so code that asks the conference for its manager during the start
    // already finds it.
    conference->manager = manager;
    manager->start(withLobby);
    return manager;
  }

  // Created with the fixture object, which GoogleTest makes anew for each test. The fakes
  // therefore exist before SetUp() runs, and no field values or logged calls carry over between
  // tests.
  std::shared_ptr<FakeSdkSession> sdk = std::make_shared<FakeSdkSession>();
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::shared_ptr<FakeConference> conference = std::make_shared<FakeConference>();
  std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
  std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;

 private:
  std::shared_ptr<Meeting::MeetingController> savedMeeting_;
  std::shared_ptr<Notifications::NotificationController> savedNotification_;
};

}  // namespace attendee_test
