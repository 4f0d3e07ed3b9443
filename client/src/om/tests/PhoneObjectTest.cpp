// The phone's script objects over the application's softphone controller,
// reached as a page reaches them: through their passports. Library calls
// are made as the phone service reports them; no sound plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../screen/tests/FakeUIHost.h"
#include "LibraryCalls.h"
#include "qrv_test/LogCapture.h"
#include "MeetingFixture.h"
#include "application/App.h"
#include "async/Async.h"
#include "audio/AudioPlayer.h"
#include "meeting/MeetingController.h"
#include "meeting/softphonecall/SoftPhoneCall.h"
#include "om/phone/Phone.h"
#include "phone/Calls.h"
#include "phone/PhoneClient.h"
#include "phone/PhoneController.h"
#include "phone/PhoneServices.h"
#include "phone/PhoneState.h"
#include "phone/meeting/CallControllers.h"
#include "om/phone/PhoneCalls.h"
#include "ui/engine/Binding.h"
#include "ui/engine/Utf.h"

namespace phone_object_test {

using uie::Value;

// The tests read and call the phone's script objects by name while playing the phone library's
// part themselves, by handing state changes, new calls and finished calls straight to the
// softphone controller. The first fixture swaps process-wide pieces (sound player factory, clock,
// phone services, the poster of interface tasks) for quiet, immediate ones, creates the
// application's controllers and wraps them in the phone object; TearDown takes this apart in
// reverse. The second fixture runs a real meeting controller instead, because mute, hold and
// recording live in the softphone call that it owns.
struct SilentPlayer : Audio::AudioPlayerCommands {
  void play() override {}
  void pause() override {}
  void stop() override {}
  bool isPlaying() override { return false; }
  float getPosition() override { return 0; }
  void setPosition(float) override {}
  void setDevice(const std::string&) override {}
};

// startCall answers just false for a bad number; this host keeps the reason that is sent to the
// page, so that the tests can check it as well.
class ErrorsHost : public qrv_test::FakeUIHost {
 public:
  void notifyOutgoingCallError(const std::string& error) override { errors.push_back(error); }
  std::vector<std::string> errors;
};

// The time the calls see, in microseconds. It lives at file level so that the clock lambda can
// read it without a capture. Tests do not reset it for one another: the duration test gives it a
// fixed value before it starts its call.
int64_t g_nowUs = 0;

class PhoneObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory that was installed before is kept, so that TearDown can put it back.
    previousFactory_ = Player::AudioPlayerWin::setFactory(
        [](Audio::AudioPlayerEvents*, const std::string&) -> std::unique_ptr<Audio::AudioPlayerCommands> {
          return std::make_unique<SilentPlayer>();
        });
    // Runs interface tasks on the spot instead of queueing them, so the effect of a library report
    // can be checked on the very next line.
    Phone::PhoneClient::uiPoster() = [](std::function<void()> task) {
      task();
      return true;
    };
    Phone::Call::setClock([] { return g_nowUs; });
    Application::App& app = Application::App::instance();
    // The controllers must exist before the phone controller is taken from the application below.
    Application::App::createControllers(app);
    Phone::PhoneServices& s = Phone::PhoneServices::instance();
    // Saved before being overwritten. Assigning a fresh PhoneServices then drops hooks left over
    // from elsewhere, and the three set below describe an application in front with no meeting
    // running.
    saved_ = s;
    s = Phone::PhoneServices{};
    s.meetingStateHook = [] { return 0; };
    s.isInMeeting = [] { return false; };
    s.applicationInFront = [] { return true; };
    phone = app.controllers.phone;
    phone->start(host);
    object.reset(new OM::Phone);
  }

  // The script object goes first, then the controller is stopped and both references to it are
  // released, and the global task list is drained. The services, the clock and the player factory
  // are put back last, so the shutdown itself still runs against the test's own.
  void TearDown() override {
    object.reset(nullptr);
    phone->stop();
    Application::App::instance().destroyControllers();
    Application::App::instance().controllers.phone.reset();
    phone.reset();
    async::task_list::global().drain();
    Phone::PhoneServices::instance() = saved_;
    Phone::Call::setClock(nullptr);
    Player::AudioPlayerWin::setFactory(previousFactory_);
  }

  // This form reaches any script object, such as a call read from a property; the shorter form
  // below goes to the phone object itself.
  Value call(uie::som_asset_t* on, const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(on, name, args);
  }
  Value call(const char* name, std::vector<Value> args = {}) { return call(object.get(), name, std::move(args)); }
  Value get(uie::som_asset_t* on, const char* name) { return uie::getProperty(on, name); }
  Value get(const char* name) { return get(object.get(), name); }
  // Keeps the order of the map, so a comparison with it also notices keys that have changed
  // places.
  static std::vector<std::string> keys(const Value& map) {
    std::vector<std::string> out;
    for (const auto& entry : map.entries()) out.push_back(uie::utf16ToUtf8(entry.first));
    return out;
  }
  // Looks for a fragment in the messages captured so far, so a match says that the line was
  // written at some point in this test, not when.
  bool logged(const std::string& text) const {
    for (const auto& m : log.sink->messages())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  // Reports the phone as registered and connected, the way the library would.
  void ready() { phone->onStateChanged(SPC::AClient::Registered, SPC::AClient::Connected); }

  // Before the controller: its calls go with it in TearDown.
  phone_test::LibraryCalls calls;
  std::shared_ptr<ErrorsHost> host = std::make_shared<ErrorsHost>();
  std::shared_ptr<Phone::PhoneController> phone;
  uie::AssetHolder<OM::Phone> object;
  qrv_test::ScopedCapture log;

 private:
  Player::AudioPlayerWin::Factory previousFactory_;
  Phone::PhoneServices saved_;
};

// Every field reaches its key unchanged, in the pages' order; the last call
// only when there is one, the verification always.
TEST_F(PhoneObjectTest, TheStateMapCarriesEveryFieldInItsOrder) {
  Phone::PhoneState s;
  s.phoneEnabled = true;
  s.level = 3;
  s.number = "+1 212-555-0143";
  s.peerNumber = "15550100";
  s.peerName = "Far";
  s.rate = "0.01";
  s.canStartCall = true;
  s.outgoingCall = true;
  // Filled by position: initiated, disabled, timeout.
  s.verification = {true, false, 17};
  s.postCallDialogEnabled = true;
  const std::vector<std::string> order = {
      "phoneEnabled", "ready", "connecting", "lost", "level", "number", "peerNumber", "peerName", "rate", "canStartCall",
      "audioEnabled", "smsEnabled", "contactsEnabled", "freePlusEnabled", "progress", "incomingCall", "currentCall",
      "outgoingCall", "postCallDialogEnabled"};

  Value m = OM::Phone::stateMap(s);
  std::vector<std::string> expected = order;
  expected.push_back("verification");
  EXPECT_EQ(keys(m), expected);
  EXPECT_EQ(m.getOr("level"), Value(3));
  EXPECT_EQ(m.getOr("number"), Value("+1 212-555-0143"));
  EXPECT_EQ(m.getOr("outgoingCall"), Value(true));
  // A field that was not set still gets its key, with its default value.
  EXPECT_EQ(m.getOr("ready"), Value(false));
  const Value v = m.getOr("verification");
  EXPECT_EQ(keys(v), (std::vector<std::string>{"initiated", "disabled", "timeout"}));
  EXPECT_EQ(v.getOr("initiated"), Value(true));
  EXPECT_EQ(v.getOr("timeout"), Value(17));

  s.lastCall = Phone::PhoneState::LastCall{"Ann", "+1 415-555-0111", "01:02", "14155550111", true, ""};
  m = OM::Phone::stateMap(s);
  // The last call goes in just before the final key, so "verification" stays at the end and the
  // map grows from 20 keys to 21.
  expected.insert(expected.end() - 1, "lastCall");
  EXPECT_EQ(keys(m), expected);
  const Value last = m.getOr("lastCall");
  EXPECT_EQ(keys(last),
            (std::vector<std::string>{"primaryName", "secondaryName", "duration", "number", "blocked", "reason"}));
  EXPECT_EQ(last.getOr("duration"), Value("01:02"));
  EXPECT_EQ(last.getOr("blocked"), Value(true));
  EXPECT_EQ(last.getOr("reason"), Value(""));
  // A call the phone service lost says so.
  s.lastCall->reason = "lost";
  EXPECT_EQ(OM::Phone::stateMap(s).getOr("lastCall").getOr("reason"), Value("lost"));
}

// The post-call flag through the script: off drops the last call, an
// argument that is not a number is false, off again changes nothing.
TEST_F(PhoneObjectTest, ThePostCallFlagOffDropsTheLastCall) {
  // Starts from the controller's present state, so that setting it back changes just the two
  // fields written here.
  Phone::PhoneState s = phone->getState();
  s.postCallDialogEnabled = true;
  s.lastCall = Phone::PhoneState::LastCall{"Ann", "", "00:07", "14155550111", false, ""};
  phone->setState(s);
  ASSERT_EQ(call("getState").getOr("lastCall").getOr("duration"), Value("00:07"));

  // The first pass turns the flag off by way of text that reads as false and drops the last call;
  // the second repeats "off" when nothing is left to drop and must give the same state.
  for (const Value& off : {Value("not a number"), Value(false)}) {
    SCOPED_TRACE(off.toUtf8());
    EXPECT_TRUE(call("setPostCallPopupState", {off}).isUndefined());
    const Value state = call("getState");
    EXPECT_EQ(state.getOr("postCallDialogEnabled"), Value(false));
    // The 19 plain keys and "verification": the key of the last call is gone altogether, not left
    // in place with an undefined value.
    EXPECT_EQ(keys(state).size(), 20u);
    EXPECT_TRUE(state.getOr("lastCall").isUndefined());
    EXPECT_TRUE(state.getOr("verification").isMap());
  }
  call("setPostCallPopupState", {Value(true)});
  EXPECT_EQ(call("getState").getOr("postCallDialogEnabled"), Value(true));
}

// startCall answers the controller's result: an invalid number is false and
// reported to the page; without calls both call properties are undefined.
TEST_F(PhoneObjectTest, CallsAreStartedAndDroppedThroughTheController) {
  ready();
  EXPECT_TRUE(get("incomingCall").isUndefined());
  EXPECT_TRUE(get("currentCall").isUndefined());
  // With no call to drop the answer is false, not an error.
  EXPECT_EQ(call("dropCall"), Value(false));

  EXPECT_EQ(call("startCall", {Value("123")}), Value(false));
  EXPECT_EQ(host->errors, std::vector<std::string>{"invalid_number"});
  // Punctuation is taken out before dialling: "+1 (415) 555-0111" is pending as "+14155550111".
  call("startCall", {Value("+1 (415) 555-0111")});
  const auto& pending = phone->phoneClient()->pendingCalls();
  // Must be fatal, because back() on an empty vector is undefined behaviour.
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.back()->remote(), "+14155550111");
  EXPECT_EQ(call("getState").getOr("outgoingCall"), Value(true));
  // The library's report of the end is what clears the outgoing flag; the page has done nothing
  // here.
  phone->onCallFinished(pending.back(), "busy");
  EXPECT_EQ(call("getState").getOr("outgoingCall"), Value(false));
}

// The dial pad shows what is typed as a number; a dial-string tail stays.
TEST_F(PhoneObjectTest, TheDialPadTextIsFormattedAsTyped) {
  // Ten digits are grouped without a country code, and with "+1" the code is kept in front. In
  // "+12125551234,,7" the part from the first comma is left as typed, and "12a4", which is no
  // number, comes back untouched.
  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {{"", ""}, {"2125551234", "(212) 555-1234"}, {"+12125551234,,7", "+1 (212) 555-1234,,7"}, {"12a4", "12a4"}};
  for (const Case& c : cases) EXPECT_EQ(call("formatNumber", {Value(c.typed)}), Value(c.shown)) << c.typed;
}

// The ringing call: a new object on each read, its options and names, the
// accept mode read as an integer (0 for text, which no mode answers), and
// decline once there is nothing left to decline.
TEST_F(PhoneObjectTest, TheIncomingCallDescribesTheRingingCallAndForwardsItsAnswers) {
  ready();
  // The first argument is the call's id, which the accept message further down repeats; the second
  // is its direction, 1 for incoming.
  phone->onNewCall(calls.make(41, 1, 1, "15550100"));
  ASSERT_NE(phone->getIncomingCall(), nullptr);
  const Value a = get("incomingCall");
  const Value b = get("incomingCall");
  ASSERT_TRUE(a.isAsset());
  ASSERT_TRUE(b.isAsset());
  // Two objects for one call. The test reads the options through the first and the names through
  // the second, and both show the fields of the same ringing call.
  EXPECT_NE(a.assetValue(), b.assetValue());
  EXPECT_EQ(uie::assetPassport(a.assetValue())->name, uie::atom("IncomingCall"));

  auto ringing = phone->getIncomingCall();
  struct Case {
    int context;
    Value expected;
  } contexts[] = {{1, Value("meeting")}, {2, Value("call")}, {0, Value()}, {7, Value()}};
  // Contexts 1 and 2 have names and other values read as undefined, but the "context" key stays in
  // the map in either case. The accept type is handed on as the bare number.
  for (const Case& c : contexts) {
    SCOPED_TRACE(c.context);
    ringing->context = c.context;
    ringing->acceptType = 6;
    const Value options = get(a.assetValue(), "options");
    EXPECT_EQ(keys(options), (std::vector<std::string>{"context", "acceptType"}));
    EXPECT_EQ(options.getOr("context"), c.expected);
    EXPECT_EQ(options.getOr("acceptType"), Value(6));
  }
  // Changed after the script objects were made, so finding these names proves that they are read
  // from the call at the time of asking.
  ringing->primaryName = "Far one";
  ringing->secondaryName = "+1 555-0100";
  const Value names = get(b.assetValue(), "names");
  EXPECT_EQ(keys(names), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(names.getOr("first"), Value("Far one"));
  EXPECT_EQ(names.getOr("second"), Value("+1 555-0100"));
  ringing->silent = true;
  EXPECT_EQ(get(a.assetValue(), "isSilent"), Value(true));
  EXPECT_EQ(get(a.assetValue(), "isBlocked"), Value(false));

  // The request does reach the controller, as the log line shows, but no library command follows
  // and no progress is flagged.
  EXPECT_EQ(call(a.assetValue(), "accept", {Value("answer")}), Value(false));
  EXPECT_TRUE(logged("[phone] Accept call: 41"));
  EXPECT_TRUE(calls.commands->empty());
  EXPECT_EQ(call("getState").getOr("progress"), Value(false));

  // Declining sends a single "drop" to the library. The list holds exactly that one entry, which
  // confirms again that the accept before it sent nothing.
  EXPECT_EQ(call(a.assetValue(), "decline"), Value(true));
  EXPECT_EQ(*calls.commands, std::vector<std::string>{"drop"});
  // The call leaves the controller when its end is reported, which the test does by hand here;
  // after that the property reads as undefined.
  phone->onCallFinished(ringing->libraryCall(), "declined");
  EXPECT_TRUE(get("incomingCall").isUndefined());
  // The object outlives its call and still describes it.
  EXPECT_EQ(get(a.assetValue(), "names").getOr("first"), Value("Far one"));
  // The object still holds its call, but accept and decline go by what the controller has ringing
  // now, so both are refused and logged.
  EXPECT_EQ(call(a.assetValue(), "decline"), Value(false));
  EXPECT_EQ(call(a.assetValue(), "accept", {Value(1)}), Value(false));
  EXPECT_TRUE(logged("[phone] No incoming call - won't decline"));
  EXPECT_TRUE(logged("[phone] No incoming call - won't accept"));
}

// The running call: duration in two or three fields, the direction, and the
// controller-bound members doing nothing while no softphone call runs.
TEST_F(PhoneObjectTest, TheCurrentCallReadsItsCallAfresh) {
  // The two flags are not opposites of each other: for directions other than 1 and 2, such as 0
  // and 3, both are false.
  struct Case {
    int32_t direction;
    bool incoming, outgoing;
  } directions[] = {{1, true, false}, {2, false, true}, {0, false, false}, {3, false, false}};
  uint64_t id = 50;
  for (const Case& c : directions) {
    SCOPED_TRACE(c.direction);
    // Makes the call current directly, without dialling or ringing, under a fresh id for each row
    // (51 to 54).
    phone->setCurrentCall(std::make_shared<Phone::Call>(calls.make(++id, c.direction, 1, "15550100"), nullptr));
    const Value current = get("currentCall");
    ASSERT_TRUE(current.isAsset());
    EXPECT_EQ(get(current.assetValue(), "isIncoming"), Value(c.incoming));
    EXPECT_EQ(get(current.assetValue(), "isOutgoing"), Value(c.outgoing));
  }

  // The call left by the last row of the loop, the one with direction 3.
  auto running = phone->getCurrentCall();
  const Value first = get("currentCall");
  const Value second = get("currentCall");
  EXPECT_NE(first.assetValue(), second.assetValue());
  EXPECT_EQ(get(first.assetValue(), "isStarted"), Value(false));
  EXPECT_EQ(get(first.assetValue(), "isConnected"), Value(false));
  EXPECT_EQ(get(first.assetValue(), "duration"), Value("00:00"));
  // Connected is the call's own word, read again on each ask.
  running->connected = true;
  EXPECT_EQ(get(first.assetValue(), "isConnected"), Value(true));
  // Set before markStarted, which takes its starting time from this clock.
  g_nowUs = 1000000000;
  running->markStarted();
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds, hence "01:02:05". The factor must be 64-bit:
  // 3725000000 does not fit a 32-bit int.
  g_nowUs += 3725 * int64_t(1000000);
  EXPECT_EQ(get(first.assetValue(), "isStarted"), Value(true));
  EXPECT_EQ(get(first.assetValue(), "duration"), Value("01:02:05"));
  EXPECT_EQ(get(second.assetValue(), "duration"), get(first.assetValue(), "duration"));
  // Takes one hour off again: 3725 - 3600 = 125 seconds, shown as "02:05", because the hours field
  // appears only when there are hours.
  g_nowUs -= 3600 * int64_t(1000000);
  EXPECT_EQ(get(first.assetValue(), "duration"), Value("02:05"));

  // These states belong to the softphone call of a meeting, not to the phone call held here, and
  // none is running. The toggles and the tones below are therefore without effect, and no command
  // reaches the library.
  for (const char* state : {"muteState", "holdState", "recordingState"})
    EXPECT_TRUE(get(first.assetValue(), state).isUndefined()) << state;
  for (const char* toggle : {"toggleMute", "toggleHold", "toggleRecording"})
    EXPECT_TRUE(call(first.assetValue(), toggle).isUndefined()) << toggle;
  EXPECT_TRUE(call(first.assetValue(), "sendDTMFCommand", {Value("123#")}).isUndefined());
  EXPECT_TRUE(calls.commands->empty());
  phone->setCurrentCall(nullptr);
}

// The running call's toggles and states reach the softphone call the
// meeting controller runs, whichever call object the script holds.
class CurrentCallInMeetingTest : public qrv_test::MeetingFixture {
 protected:
  Value get(const char* name) { return uie::getProperty(object.get(), name); }
  Value call(const char* name, std::vector<Value> args = {}) { return uie::callMethod(object.get(), name, args); }
  static std::vector<std::string> keys(const Value& map) {
    std::vector<std::string> out;
    for (const auto& entry : map.entries()) out.push_back(uie::utf16ToUtf8(entry.first));
    return out;
  }
  // Counts lines as written. Repeats that the logger folds into one line are not included, so this
  // suits messages expected once.
  int loggedCount(const std::string& text) {
    int n = 0;
    for (const auto& m : log->messages()) n += m.find(text) != std::string::npos;
    return n;
  }
  // How often a message was logged, its repeats folded into the logger's
  // count included. The controllers' worker threads log too: a line of
  // theirs between two repeats leaves both written out.
  int timesLogged(const std::string& text) {
    static const std::string kRepeated = "The previous message repeated ";
    int n = 0;
    bool previous = false;
    // Remembers whether the last ordinary line matched. A "repeated" line then adds its own count
    // if it did, and leaves the memory as it is. Two equal messages give 2 either way: as two
    // written lines (1 + 1), or as one line followed by a repeat count of 1.
    for (const auto& m : log->messages()) {
      if (m.rfind(kRepeated, 0) == 0) {
        if (previous) n += std::atoi(m.c_str() + kRepeated.size());
        continue;
      }
      previous = m.find(text) != std::string::npos;
      n += previous;
    }
    return n;
  }
  phone_test::LibraryCalls calls;
  uie::AssetHolder<OM::CurrentCall> object;
};

TEST_F(CurrentCallInMeetingTest, TogglesAndStatesFollowTheRunningSoftphoneCall) {
  // The running call is outgoing (direction 2), while the one held by the script object is
  // incoming (direction 1). That is how "isIncoming" at the end can tell which of the two is
  // answering.
  auto phoneCall = std::make_shared<Phone::OutgoingCall>(calls.make(61, 2, 1, "15550100"), nullptr);
  // A call object held from before: only its own call's facts come from it.
  object.reset(new OM::CurrentCall(std::make_shared<Phone::Call>(calls.make(60, 1, 1, "15550199"), nullptr)));
  // Holding a call is not enough: until the meeting controller runs a softphone call there is no
  // mute state to report.
  EXPECT_TRUE(get("muteState").isUndefined());
  ASSERT_TRUE(meeting->startSoftPhoneCall(phoneCall));
  joined();
  runFor(200);
  auto spc = meeting->softPhoneCall();
  // Fatal, because the sub-controllers are reached through this pointer from here on.
  ASSERT_NE(spc, nullptr);

  const Value mute = get("muteState");
  EXPECT_EQ(keys(mute), (std::vector<std::string>{"muted", "progress", "enabled", "audioEnabled", "hasAudio"}));
  EXPECT_EQ(mute.getOr("progress"), Value(false));
  // The first toggle puts the change in progress, and the second arrives while that is pending.
  // The flag itself stays as it was, so muted is still false below and both log lines read
  // muted=0.
  call("toggleMute");
  call("toggleMute");
  // The second only logs.
  EXPECT_EQ(get("muteState").getOr("progress"), Value(true));
  EXPECT_TRUE(spc->muteController()->progress);
  EXPECT_FALSE(spc->muteController()->muted);

  EXPECT_EQ(keys(get("holdState")), (std::vector<std::string>{"hold", "progress"}));
  call("toggleHold");
  EXPECT_EQ(timesLogged("[phone][mute] toggleMute. muted=0"), 2);
  EXPECT_EQ(loggedCount("[phone][audio] toggleHold. hold=0"), 1);
  // Compared with the controller's own field and not with a fixed value: the map has to mirror it,
  // whatever it is at this moment.
  EXPECT_EQ(get("holdState").getOr("progress"), Value(spc->holdController()->progress));

  // Recording needs the softphone controller's current call.
  Phone::PhoneController* phone = Application::App::getPhoneController();
  ASSERT_NE(phone, nullptr);
  phone->setCurrentCall(phoneCall);
  // Set straight on the controller, to show that the map picks it up.
  spc->recordingController()->enabled = true;
  const Value recording = get("recordingState");
  EXPECT_EQ(keys(recording), (std::vector<std::string>{"on", "progress", "enabled"}));
  EXPECT_EQ(recording.getOr("enabled"), Value(true));
  call("toggleRecording");
  EXPECT_EQ(loggedCount("[phone][recording] toggleRecording. on=0"), 1);
  EXPECT_EQ(get("recordingState").getOr("progress"), Value(spc->recordingController()->progress));
  // The held call still answers for itself.
  EXPECT_EQ(get("isIncoming"), Value(true));

  // The current call is cleared, the softphone call stopped, and the session then reports the call
  // as terminated. After that the same script object, still holding its own call, has no hold
  // state to give.
  phone->setCurrentCall(nullptr);
  spc->stop(Meeting::StopRequest{3, 0, "x"});
  hungUp();
  sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, "gone"); });
  EXPECT_TRUE(get("holdState").isUndefined());
}

}  // namespace phone_object_test
