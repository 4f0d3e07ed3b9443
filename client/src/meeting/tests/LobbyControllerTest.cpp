// The participant's lobby through a join on a fake SDK session and web API:
// the pages, the waiting room and admission, the audio choice carried out,
// the PINs and dial-in numbers, and the dial-out pages.
#include <gtest/gtest.h>

#include <optional>

#include "MeetingFixture.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/audio/AudioController.h"
#include "meeting/audio/VoIPControl.h"
#include "meeting/dialout/DialoutController.h"
#include "preferences/Preferences.h"

namespace qrv_test {
namespace {

using Meeting::LobbyController;

class RecordingVoIP : public Meeting::VoIPControl {
 public:
  bool start() override {
    ++starts;
    return true;
  }
  bool stop() override { return true; }
  bool isVoIPCallActive() override { return false; }
  void setSoftMuteMode(uint32_t) override {}
  int starts = 0;
};

class LobbyControllerTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    Meeting::setVoIPControlLookup([this] { return voip; });
    lobby = meeting->lobbyController();
  }
  void TearDown() override {
    Meeting::setVoIPControlLookup(nullptr);
    lobby.reset();
    MeetingFixture::TearDown();
  }

  static std::shared_ptr<web::Subscription> room(const std::string& entryPolicy) {
    auto s = std::make_shared<web::Subscription>();
    s->access_code = "123456789";
    s->audio_attrs.conference_lobby = entryPolicy;
    return s;
  }
  // A join (the lobby is shown with its first page) or a host request.
  // A participant of a meeting with a lobby joins its conference in the
  // lobby, as the bridge puts it there; heldInLobby tells otherwise.
  void request(bool host, const std::string& entryPolicy, std::optional<bool> heldInLobby = std::nullopt) {
    auto self = attendeeSdk->add(42);
    self->setSelf(true);
    self->setInLobby(heldInLobby.value_or(!host && (entryPolicy == "wait" || entryPolicy == "team")));
    auto s = room(entryPolicy);
    web->subscriptions["meeting:room-x"] = s;
    if (host) {
      meeting->hostMeeting(s, std::nullopt);
    } else {
      Utils::JoinForm form;
      form.meetingId = "room-x";
      meeting->requestMeeting(false, Meeting::SessionRequest(std::in_place_index<1>, form), std::nullopt);
    }
    runFor(130);
  }
  // Joined, and the SDK's first video layout has arrived.
  void enterMeeting() {
    joined();
    runFor(400);
    firstLayout();
  }
  void firstLayout() {
    videoSays([](auto* d) { d->onViewLayoutSlotsChanged(gn::ViE::ViewLayout::Sidebar, {}, 1); });
  }
  int lobbyEvents() const { return int(std::count(events.begin(), events.end(), "meeting-lobby-change")); }

  std::shared_ptr<RecordingVoIP> voip = std::make_shared<RecordingVoIP>();
  std::shared_ptr<LobbyController> lobby;
};

TEST_F(LobbyControllerTest, AParticipantWaitsForTheHostThenComputerAudioStarts) {
  request(false, "wait");
  ASSERT_TRUE(lobby->running());
  EXPECT_TRUE(lobby->shown());
  EXPECT_EQ(lobby->state.panelId, LobbyController::chooseAudioOption);
  EXPECT_TRUE(meeting->currentMeetingData().lobbyShown);
  // The page script shows the video options for "voip"; the choice commits.
  lobby->state.audioOption = "voip";
  lobby->setPanel(LobbyController::chooseVideoOptions);
  lobby->enterAudioVoip();
  EXPECT_EQ(lobby->state.panelId, LobbyController::waiting);
  EXPECT_EQ(logged("[LobbyController] waiting"), 1);
  EXPECT_FALSE(Meeting::isConferenceOrChatCallActive(*meeting));

  enterMeeting();
  EXPECT_TRUE(Meeting::isConferenceOrChatCallActive(*meeting));
  EXPECT_TRUE(lobby->state.inMeeting);
  EXPECT_FALSE(lobby->state.viewerReady);  // still waiting for the host
  EXPECT_EQ(lobby->state.panelId, LobbyController::waiting);
  EXPECT_TRUE(lobby->shown());
  EXPECT_EQ(voip->starts, 0);

  const int before = lobbyEvents();
  sessionSays([](auto* d) { d->onLobbyAdmitted(); });
  EXPECT_EQ(logged("[LobbyController] admited, continue with VoIP"), 1);
  EXPECT_EQ(voip->starts, 1);
  EXPECT_TRUE(Meeting::currentAudioController()->state().audioCallInProgress);
  EXPECT_FALSE(lobby->shown());
  EXPECT_FALSE(meeting->currentMeetingData().lobbyShown);
  EXPECT_EQ(lobby->state.panelId, LobbyController::chooseAudioOption);
  EXPECT_FALSE(lobby->state.voipInProgress);
  EXPECT_GT(lobbyEvents(), before);
  // The choice made while waiting is not stored.
  EXPECT_EQ(Application::App::getPreferences()->audio_method.audio_option, "");
}

// What the conference says once joined wins over the meeting's settings:
// a lobby that is off lets the participant in even where the settings asked
// for one (the choice made before the join waits on the guess, then goes
// on), and a lobby that is on holds the participant although the settings
// said nothing of it.
struct WaitCase {
  const char* policy;
  bool held;
  bool chooseBeforeJoin;
  bool waitsBeforeJoin;
  bool waitsOnceIn;
};

class LobbyWaitTest : public LobbyControllerTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(LobbyWaitTest, OnceJoinedTheConferencesLobbyDecidesWhetherToWait) {
  const WaitCase& r = GetParam();
  request(false, r.policy, r.held);
  ASSERT_TRUE(lobby->running());
  lobby->state.audioOption = "voip";
  if (r.chooseBeforeJoin) {
    lobby->enterAudioVoip();
    EXPECT_EQ(lobby->state.panelId == LobbyController::waiting, r.waitsBeforeJoin);
  }
  enterMeeting();
  if (!r.chooseBeforeJoin) {
    EXPECT_TRUE(lobby->shown());
    lobby->enterAudioVoip();
  }
  EXPECT_EQ(lobby->state.panelId == LobbyController::waiting, r.waitsOnceIn);
  EXPECT_EQ(lobby->shown(), r.waitsOnceIn);
  EXPECT_EQ(lobby->state.viewerReady, !r.waitsOnceIn);
  EXPECT_EQ(voip->starts, r.waitsOnceIn ? 0 : 1);
  if (r.waitsOnceIn) {
    sessionSays([](auto* d) { d->onLobbyAdmitted(); });
    EXPECT_FALSE(lobby->shown());
    EXPECT_EQ(voip->starts, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Lobby, LobbyWaitTest,
                         ::testing::Values(WaitCase{"wait", false, true, true, false},
                                           WaitCase{"wait", false, false, false, false},
                                           WaitCase{"team", false, true, true, false},
                                           WaitCase{"", true, true, false, true},
                                           WaitCase{"", true, false, false, true},
                                           WaitCase{"wait", true, false, false, true}));

TEST_F(LobbyControllerTest, AHostNeverWaits) {
  request(true, "wait");
  ASSERT_TRUE(lobby->running());
  EXPECT_TRUE(lobby->shown());
  lobby->enterAudioVoip();  // not entered yet: the choice waits
  EXPECT_NE(lobby->state.panelId, LobbyController::waiting);
  EXPECT_TRUE(lobby->state.voipInProgress);
  joined();
  runFor(400);
  // In the meeting, the lobby still waits for the first video layout.
  EXPECT_EQ(voip->starts, 0);
  EXPECT_TRUE(lobby->shown());
  firstLayout();
  EXPECT_EQ(logged("[LobbyController] continue with VoIP"), 1);
  EXPECT_EQ(logged("[LobbyController] waiting"), 0);
  EXPECT_EQ(voip->starts, 1);
  EXPECT_FALSE(lobby->shown());
  EXPECT_EQ(Application::App::getPreferences()->audio_method.audio_option, "voip");
}

// A committed choice that neither the meeting nor its first video layout
// follows within the bound stalls: the lobby says so, takes the choice
// back (the card's buttons work again), and the choice made again joins
// once the meeting is entered, without waiting for the video layout.
struct StallCase {
  const char* label;
  bool host;
  bool voip;
  bool enteredBeforeTheBound;
};

class LobbyStallTest : public LobbyControllerTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(LobbyStallTest, AStalledChoiceSaysSoAndTheChoiceMadeAgainJoins) {
  const StallCase& r = GetParam();
  SCOPED_TRACE(r.label);
  request(r.host, "");
  ASSERT_TRUE(lobby->running());
  const auto choose = [&] { r.voip ? lobby->enterAudioVoip() : lobby->continueWithoutAudio(); };
  choose();
  if (r.enteredBeforeTheBound) {
    joined();
    runFor(400);
  }
  runFor(LobbyController::kStepStallMs - 500);
  EXPECT_EQ(lobby->state.joinStalled, "");
  EXPECT_TRUE(r.voip ? lobby->state.voipInProgress : lobby->state.noAudioInProgress);
  const int before = lobbyEvents();
  runFor(1000);
  EXPECT_EQ(lobby->state.joinStalled, r.voip ? "voip" : "none");
  EXPECT_FALSE(lobby->state.voipInProgress || lobby->state.noAudioInProgress);
  EXPECT_GT(lobbyEvents(), before);
  EXPECT_EQ(logged("[LobbyController] join step stalled"), 1);
  EXPECT_TRUE(lobby->shown());
  EXPECT_EQ(voip->starts, 0);
  // Said once: the bound is not armed again while nothing is chosen.
  runFor(LobbyController::kStepStallMs + 1000);
  EXPECT_EQ(logged("[LobbyController] join step stalled"), 1);

  choose();
  EXPECT_EQ(lobby->state.joinStalled, "");
  EXPECT_EQ(logged("[LobbyController] trying the join step again"), 1);
  if (!r.enteredBeforeTheBound) {
    // The meeting comes at last; the choice made again does not wait for
    // its video layout.
    EXPECT_TRUE(lobby->shown());
    joined();
    runFor(400);
  }
  EXPECT_FALSE(lobby->shown());
  EXPECT_EQ(logged("[LobbyController] going on without the first video layout"), 1);
  EXPECT_EQ(logged(r.voip ? "[LobbyController] continue with VoIP" : "[LobbyController] decide later"), 1);
  EXPECT_EQ(voip->starts, r.voip ? 1 : 0);
  runFor(LobbyController::kStepStallMs + 1000);
  EXPECT_EQ(logged("[LobbyController] join step stalled"), 1);
}

INSTANTIATE_TEST_SUITE_P(Lobby, LobbyStallTest,
                         ::testing::Values(StallCase{"host, no video layout", true, true, true},
                                           StallCase{"host, not entered", true, true, false},
                                           StallCase{"no audio, no video layout", false, false, true},
                                           StallCase{"participant, not entered", false, true, false}));

// Waiting for the host has no bound; once let in, the step after it has.
TEST_F(LobbyControllerTest, WaitingForTheHostIsNoStallButTheStepAfterTheAdmissionIs) {
  request(false, "wait");
  lobby->enterAudioVoip();
  enterMeeting();
  runFor(3 * LobbyController::kStepStallMs);
  EXPECT_EQ(lobby->state.panelId, LobbyController::waiting);
  EXPECT_EQ(lobby->state.joinStalled, "");
  EXPECT_TRUE(lobby->state.voipInProgress);
  EXPECT_EQ(logged("[LobbyController] join step stalled"), 0);
  // The conference held a layout meanwhile: let in, the lobby goes on.
  sessionSays([](auto* d) { d->onLobbyAdmitted(); });
  EXPECT_FALSE(lobby->shown());
  EXPECT_EQ(voip->starts, 1);
  runFor(LobbyController::kStepStallMs + 1000);
  EXPECT_EQ(logged("[LobbyController] join step stalled"), 0);
}

// Admitted before the meeting is entered, with no audio chosen: the lobby
// says so and finishes once the meeting is entered.
TEST_F(LobbyControllerTest, AdmissionBeforeEntryFinishesOnEntry) {
  request(false, "wait");
  lobby->continueWithoutAudio();
  EXPECT_EQ(lobby->state.panelId, LobbyController::waiting);
  const int before = lobbyEvents();
  sessionSays([](auto* d) { d->onLobbyAdmitted(); });
  EXPECT_EQ(lobbyEvents(), before + 1);
  EXPECT_TRUE(lobby->shown());
  enterMeeting();
  EXPECT_EQ(logged("[LobbyController] admited, decide later"), 1);
  EXPECT_FALSE(lobby->shown());
  EXPECT_EQ(voip->starts, 0);
}

TEST_F(LobbyControllerTest, ARejectionLeavesTheMeeting) {
  request(false, "wait");
  enterMeeting();
  sessionSays([](auto* d) { d->onLobbyRejected(); });
  ASSERT_TRUE(meeting->currentMeetingData().pendingStop);
  EXPECT_EQ(*meeting->currentMeetingData().pendingStop, (Meeting::StopRequest{8, 0x1, ""}));
}

TEST_F(LobbyControllerTest, AccessCodeAndPins) {
  const struct {
    const char* code;
    const char* pin;
    const char* accessCode;
    const char* sessionPin;
    const char* syncPin;
  } rows[] = {
      {"123456789", "", "123-456-789*", "****#", "#****#"},
      {"1234567", "42", "123-456-7*", "42#", "#42#"},
      {"123456", "7", "123456*", "7#", "#7#"},
      {"", "", "*", "****#", "#****#"},
  };
  for (const auto& r : rows) {
    auto s = room("");
    s->access_code = r.code;
    lobby->start(s, false, r.pin);
    EXPECT_EQ(lobby->state.accessCode, r.accessCode) << r.code;
    EXPECT_EQ(lobby->state.sessionPin, r.sessionPin) << r.code;
    EXPECT_EQ(lobby->state.syncPin, r.syncPin) << r.code;
    lobby->start(room(""), false, "999");  // running: nothing changes
    EXPECT_EQ(lobby->state.sessionPin, r.sessionPin) << r.code;
    lobby->stop();
  }
  // The PIN notice while running.
  lobby->start(room(""), false, "");
  sessionSays([](auto* d) { d->onConferencePinChanged("5150"); });
  EXPECT_EQ(lobby->state.sessionPin, "5150#");
  EXPECT_EQ(lobby->state.syncPin, "#5150#");
  lobby->stop();
  sessionSays([](auto* d) { d->onConferencePinChanged("1"); });  // not running: ignored
  EXPECT_EQ(lobby->state.sessionPin, "5150#");
}

// Numbers grouped by country, the subscription's own country first; a
// Unidial number hides the access-code and PIN steps.
TEST_F(LobbyControllerTest, DialInNumbers) {
  auto s = room("");
  s->caller_country_code = "GB";
  auto number = [](const char* id, const char* country, const char* name) {
    web::DialInNumber n;
    n.id = id;
    n.country_code = country;
    n.country_name = name;
    n.dial_in_number = std::string("+") + id;
    n.in_country_format = std::string("0") + id;
    n.international_format = std::string("+00 ") + id;
    return n;
  };
  s->toll_numbers = {number("5", "US", "United States"), number("6", "GB", "United Kingdom")};
  s->unidials = {number("7", "GB", "United Kingdom")};
  lobby->start(s, false, "");
  // No default number: the countries by name, the Unidial number before
  // the toll number, and the first entry selected.
  const Phone::DialInNumberList& info = lobby->state.phoneNumbersInfo;
  EXPECT_TRUE(info.hasUnidial());
  ASSERT_EQ(info.groups().size(), 2u);
  EXPECT_EQ(info.groups()[0].countryCode, "gb");
  ASSERT_EQ(info.groups()[0].entries.size(), 2u);
  EXPECT_EQ(info.groups()[0].entries[0].kind, Phone::DialInNumberEntry::unidial);
  EXPECT_EQ(info.groups()[0].entries[1].displayText, "06");
  EXPECT_EQ(info.groups()[1].entries[0].displayText, "+00 5");
  EXPECT_EQ(lobby->state.dialNumberId, 7);
  EXPECT_FALSE(lobby->state.accessCodeShown);
  EXPECT_FALSE(lobby->state.sessionPinShown);
  for (const auto& [id, shown, changed] : {std::tuple{6, true, true}, {6, true, false}, {7, false, true}, {99, false, false}}) {
    lobby->state.dialNumberId = id;
    EXPECT_EQ(lobby->updateDialInCodes(), changed) << id;
    EXPECT_EQ(lobby->state.accessCodeShown, shown) << id;
    EXPECT_EQ(lobby->state.sessionPinShown, shown) << id;
  }
}

TEST_F(LobbyControllerTest, DialOutPages) {
  request(false, "");
  auto dialout = meeting->dialoutController();
  ASSERT_TRUE(dialout);
  lobby->setPanel(LobbyController::dialIn);
  // Hidden, or an invitation's call: nothing.
  lobby->setShown(false);
  dialout->callStatusChanged(false, Meeting::DialoutCallStatus::started);
  lobby->setShown(true);
  dialout->callStatusChanged(true, Meeting::DialoutCallStatus::started);
  EXPECT_EQ(lobby->state.panelId, LobbyController::dialIn);

  dialout->callStatusChanged(false, Meeting::DialoutCallStatus::started);  // no request known
  EXPECT_EQ(logged("[lobby] No call from number"), 1);
  EXPECT_EQ(lobby->state.panelId, LobbyController::dialOut);
  EXPECT_FALSE(lobby->state.phoneCallFrom);
  dialout->pendingRequest = Meeting::DialoutController::Request{"+15550199"};
  dialout->callStatusChanged(false, Meeting::DialoutCallStatus::started);
  EXPECT_EQ(lobby->state.phoneCallFrom, std::optional<std::string>("+15550199"));
  dialout->callStatusChanged(false, Meeting::DialoutCallStatus::complete);
  EXPECT_FALSE(lobby->state.phoneCallFrom);
  EXPECT_EQ(lobby->state.panelId, LobbyController::dialIn);
}

}  // namespace
}  // namespace qrv_test
