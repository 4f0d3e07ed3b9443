// The application's controllers with a recording UI host and a fake account,
// and the screen controller started over them, as the start-up does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeUIHost.h"
#include "qrv_test/LogCapture.h"
#include "account/AccountController.h"
#include "application/App.h"
#include "async/Async.h"
#include "meeting/IMeeting.h"
#include "meeting/InMeetingInvite.h"
#include "meeting/audio/AudioController.h"
#include "meeting/MeetingController.h"
#include "phone/PhoneController.h"
#include "screen/HomeScreenController.h"
#include "screen/ScreenController.h"
#include "ui/UIEvents.h"

namespace qrv_test {

// Tests steer this account by writing its public fields. The overrides read those fields at the
// moment of the call, and writing one emits no signal, so a test that needs a reaction has to emit
// the signal as well.
class FakeAccount : public Controllers::AccountController {
 public:
  bool isLoggedIn() const override { return signedIn; }
  bool isLoggingIn() const override { return signingIn; }
  int getLoginKind() const override { return loginKind; }
  bool isPresenceEnabled() override { return presence; }
  std::string getWebLink(const std::string& destination) override {
    // The destination is appended as it comes, without escaping. An empty one gives an address
    // that ends in "to=", which is what the tray test expects for item 6.
    return "http://127.0.0.1:8080/nc_login?to=" + destination;
  }
  std::string countryCode() override { return country; }
  std::shared_ptr<web::Subscription> subscription() const override {
    // With `sub` unset the answer comes from the base class and is not forced to null, so a test
    // replaces the subscription just by setting the field.
    return sub ? sub : Controllers::AccountController::subscription();
  }
  // The invitation: each load is counted and answers nothing; tests set the
  // text and emit the signal themselves.
  std::shared_ptr<WebAPI::TaskWSCall_getInvitation> loadInvitation() override {
    ++invitationLoads;
    return nullptr;
  }
  std::shared_ptr<web::ConferenceInvite> getInvitation() const override { return invite; }

  bool signedIn = false;
  bool signingIn = false;
  // The account has team chat unless a test takes it away.
  bool presence = true;
  int loginKind = 0;
  std::string country;
  std::shared_ptr<web::Subscription> sub;
  std::shared_ptr<web::ConferenceInvite> invite;
  int invitationLoads = 0;
};

// The parts are created with the conference and handed out as shared pointers, so a test and the
// code it drives look at the same objects.
class FakeConference : public Meeting::IConference {
 public:
  std::shared_ptr<Meeting::InMeetingInvite> inMeetingInvite() override { return invite; }
  // The record is built from `role` at each call, so a changed role shows the next time somebody
  // asks.
  Meeting::SessionRecord sessionRecord() const override { return {role}; }
  std::shared_ptr<Meeting::ScreenSpacesController> screenSpacesController() override { return spaces; }
  std::shared_ptr<Meeting::AudioController> audioController() override { return audio; }

  std::shared_ptr<Meeting::InMeetingInvite> invite = std::make_shared<Meeting::InMeetingInvite>();
  std::shared_ptr<Meeting::ScreenSpacesController> spaces = std::make_shared<Meeting::ScreenSpacesController>();
  std::shared_ptr<Meeting::AudioController> audio = std::make_shared<Meeting::AudioController>();
  std::string role = "attendee";
};

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::App& app = Application::App::instance();
    Application::App::createControllers(app);
    account = std::make_shared<FakeAccount>();
    // The fake goes in after createControllers has run and before the screen starts, so start()
    // already runs with it in place.
    app.controllers.account = account;
    screen = Application::App::getScreenController();
    meeting = Application::App::getMeetingController();
    phone = Application::App::getPhoneController();
    // The sink keeps the event names and drops their values. It captures the fixture, so TearDown
    // has to clear it.
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { events.push_back(name); });
    Screen::ScreenController::Actions actions;
    actions.openUrl = [this](const std::string& url) { urls.push_back(url); };
    actions.closeApplication = [this] { ++closes; };
    screen->setActions(std::move(actions));
    screen->start(host);
  }

  void TearDown() override {
    // The order matters: the screen stops first, then the queued tasks run out while the
    // controllers still exist, then the sink that points at this fixture goes, and the controllers
    // go last.
    screen->stop();
    async::task_list::global().drain();
    Controllers::setUIEventSink(nullptr);
    Application::App::instance().destroyControllers();
  }

  // The meeting controller reports a change of its state and data.
  void meetingChanges(int state, Meeting::MeetingData data) {
    // The state is set before the data, so whatever runs inside setState still finds the data of
    // the earlier call.
    meeting->setState(state);
    meeting->setMeetingData(data);
  }
  static Meeting::MeetingData inMeeting() {
    Meeting::MeetingData d;
    d.inMeeting = true;
    return d;
  }
  static Meeting::MeetingData switching() {
    Meeting::MeetingData d;
    d.switching = true;
    return d;
  }

  int screenChanges() const {
    int n = 0;
    // The comparison adds 1 or 0: the events {"screen-change", "update-change", "screen-change"}
    // give 2.
    for (const auto& e : events) n += e == "screen-change";
    return n;
  }

  std::shared_ptr<FakeUIHost> host = std::make_shared<FakeUIHost>();
  std::shared_ptr<FakeAccount> account;
  std::shared_ptr<Screen::ScreenController> screen;
  std::shared_ptr<Meeting::MeetingController> meeting;
  // Unlike its neighbours this is a plain pointer: it keeps nothing alive and must not be used
  // after TearDown.
  Phone::PhoneController* phone = nullptr;
  std::vector<std::string> events;
  std::vector<std::string> urls;
  int closes = 0;
  ScopedCapture log;
};

}  // namespace qrv_test
