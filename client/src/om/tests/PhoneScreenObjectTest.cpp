// The phone screen's lists as the pages reach them: the panel switch, the
// new-item counters and the events that follow each change, the panels the
// account may see, clearing a list, and the lines' script objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "StoresTestSupport.h"
#include "common/Processor.h"
#include "om/phone/Phone.h"
#include "om/phone/PhoneScreen.h"
#include "phone/PhoneClient.h"
#include "phone/PhoneController.h"
#include "phone/PhoneScreenController.h"
#include "phone/PhoneServices.h"
#include "phone/resources/Resources.h"
#include "screen/ScreenController.h"
#include "ui/PhoneUINotifications.h"
#include "ui/engine/Binding.h"
#include "ui/engine/Utf.h"

namespace phone_screen_object_test {

using uie::Value;
using Lines = std::vector<std::string>;

// The tests feed calls and voicemails into the phone's stores as the library would, then check
// what the phone screen controller makes of them: counters, notifications and the values the
// script objects return. The recorder here turns each notification into a line of text, so that
// order and number can be compared. The fixture adds a real phone client whose library requests
// end up in the log, which is where the tests look for them, and a question hook that stores the
// answer callback for the test to call. Which panel is open decides whether a new item counts and
// whether the list is redrawn.
struct Events : Phone::IUIResourcesNotifications {
  void notifyResourcesChanged() override { lines.push_back("resources"); }
  void notifyResourceItemChanged(const std::string& key) override { lines.push_back("item " + key); }
  void notifyCountersChanged() override { lines.push_back("counters"); }
  // Hands over the lines and leaves the list empty, so an expectation covers just what happened
  // since the previous take.
  Lines take() { return std::exchange(lines, {}); }
  Lines lines;
};

class PhoneScreenObjectTest : public qrv_test::ScreenFixture {
 protected:
  void SetUp() override {
    // The base comes first: it supplies the phone and screen controllers used further down.
    ScreenFixture::SetUp();
    worker.start();
    // The worker must be running before the client is built on it.
    worker.waitStarted();
    saved = Phone::PhoneServices::instance();
    // Keeps the question and its callback without answering, so a test can look at the state in
    // between and choose the answer itself. The hook refers to the fixture, which is why TearDown
    // restores the saved services.
    Phone::PhoneServices::instance().confirm = [this](const std::string& question,
                                                      std::function<void(const std::string&)> answer) {
      questions.push_back(question);
      answers.push_back(std::move(answer));
    };
    resources = phone->getResources();
    // A client with a library history, so that the stores' requests reach
    // the library (which logs them, having nothing to send).
    client = std::make_shared<Phone::PhoneClient>(worker);
    // The components have to exist before the resources are given the client, as the stores'
    // requests go through them.
    client->createComponents();
    resources->setPhoneClient(client);
    controller = screen->phoneScreen();
    // The controller gets the address of a fixture member, so the recorder stays in place for the
    // whole test.
    controller->init(&events);
    root.reset(new OM::Phone);
    object = get(root.get(), "screen");
    ASSERT_TRUE(object.assetValue());
  }
  void TearDown() override {
    // The script objects are let go first, then the resources are detached from the client before
    // the fixture drops it, and the base is torn down last.
    object = Value();
    root.reset(nullptr);
    resources->setPhoneClient(nullptr);
    client.reset();
    Phone::PhoneServices::instance() = saved;
    ScreenFixture::TearDown();
  }

  Value call(uie::som_asset_t* on, const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(on, name, args);
  }
  Value call(const char* name, std::vector<Value> args = {}) { return call(object.assetValue(), name, std::move(args)); }
  Value get(uie::som_asset_t* on, const char* name) { return uie::getProperty(on, name); }
  Value get(const Value& on, const char* name) { return get(on.assetValue(), name); }
  // In the order total, history, voicemail. A counter that is absent or not an integer shows as
  // -1, so it cannot pass for an empty one.
  Lines counters() {
    const Value c = call("getCounters");
    return {std::to_string(c.getOr("all").intReading().value_or(-1)),
            std::to_string(c.getOr("history").intReading().value_or(-1)),
            std::to_string(c.getOr("voicemail").intReading().value_or(-1))};
  }
  void switchTo(const char* panel) { call("switchPanel", {Value(panel)}); }
  // A new missed call from its own number, at the top of the history.
  std::shared_ptr<Phone::ResourceItem> newCall(uint64_t id) {
    // The id is used in the number and in the time: id 7 gives "15550107" and 1700000007. The 3
    // and the 1 come back as the line's status and direction, and the last flag marks the call as
    // new.
    const auto record = phone_test::call(id, "1555010" + std::to_string(id), 1700000000 + id, 3, 1, true);
    // Inserted at index 0, which is why the item can be read back from there.
    resources->callHistory()->onHistoryItemAdded(&record, 0, true);
    return resources->callHistory()->itemAt(0);
  }
  SPP::VoiceMail vmRecord(const std::string& id) {
    SPP::VoiceMail vm;
    vm.id = id;
    vm.caller = "15550111";
    vm.callTime = 1700000000;
    vm.url = "http://127.0.0.1:1/phone/media/" + id + ".wav";
    return vm;
  }
  std::shared_ptr<Phone::ResourceItem> newVoicemail(const std::string& id) {
    const SPP::VoiceMail vm = vmRecord(id);
    resources->voiceMails()->onVoiceMailAdded(&vm, 0, true);
    return resources->voiceMails()->itemAt(0);
  }
  // Searches the whole log of the test, so a check that something was not logged has to stand
  // before the step that logs it.
  bool logged(const std::string& text) {
    for (const std::string& m : log->messages())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  ASIO::Processor worker{"PHONE"};
  Phone::PhoneServices saved;
  Lines questions;
  std::vector<std::function<void(const std::string&)>> answers;
  std::shared_ptr<Phone::Resources> resources;
  std::shared_ptr<Phone::PhoneClient> client;
  std::shared_ptr<Phone::PhoneScreenController> controller;
  Events events;
  uie::AssetHolder<OM::Phone> root;
  Value object;
};

TEST_F(PhoneScreenObjectTest, NewItemsCountOnlyWhereTheyAreNotShown) {
  // Entering the phone screen shows the history.
  screen->goToScreen(Screen::kPhone);
  EXPECT_EQ(uie::valueToUtf8String(get(object, "currentResource")), "history");
  // Throws away the notifications of entering the screen, so the next check sees those of the new
  // call alone.
  events.take();

  // A missed call while the history is shown: no count, the list is redrawn.
  auto first = newCall(1);
  // The count and the mark are separate things: the call is not counted because its list is open,
  // yet its line is still marked new.
  EXPECT_EQ(counters(), (Lines{"0", "0", "0"}));
  EXPECT_EQ(events.take(), (Lines{"counters", "resources"}));
  EXPECT_TRUE(first->isNewUI);

  // While the voicemails are shown, calls count and the list is left alone.
  switchTo("voicemail");
  EXPECT_EQ(uie::valueToUtf8String(get(object, "currentResource")), "voicemail");
  // Opening the voicemails also asks the service to mark them, just as opening the history does
  // for calls further down.
  EXPECT_TRUE(logged("SPC::AHistory::markVMAll()"));
  events.take();
  newCall(2);
  // The total is the history count plus the voicemail count. There is no "resources" line this
  // time, because the list on show is not the one that grew.
  EXPECT_EQ(counters(), (Lines{"1", "1", "0"}));
  EXPECT_EQ(events.take(), (Lines{"counters"}));
  auto third = newCall(3);
  auto fourth = newCall(4);
  // Calls 2, 3 and 4. Call 1 came in while the history was open and was not counted.
  EXPECT_EQ(counters(), (Lines{"3", "3", "0"}));

  // Using a line elsewhere takes it out of the count.
  call(uie::Value::asset(new OM::ResourceItem(fourth)).assetValue(), "useResource");
  // Using the line takes its mark away and lowers the count from 3 to 2. The second use below
  // finds no mark, so it neither counts down again nor notifies.
  EXPECT_FALSE(fourth->isNewUI);
  EXPECT_EQ(counters(), (Lines{"2", "2", "0"}));
  events.take();
  call(uie::Value::asset(new OM::ResourceItem(fourth)).assetValue(), "useResource");
  EXPECT_TRUE(events.take().empty()) << "a seen line changes nothing";
  newCall(5);
  EXPECT_EQ(counters(), (Lines{"3", "3", "0"}));
  events.take();

  // Looking at the history empties its count at once, asks the service to
  // mark the calls old, and keeps the lines marked new.
  switchTo("history");
  EXPECT_EQ(counters(), (Lines{"0", "0", "0"}));
  EXPECT_EQ(events.take(), (Lines{"counters", "resources"}));
  EXPECT_TRUE(logged("SPC::AHistory::markOldAllCalls()"));
  EXPECT_TRUE(third->isNewUI);

  // A new voicemail counted and then removed: never below 0.
  auto vm = newVoicemail("vm-9");
  // The history is the open panel now, so the voicemail counts and adds to the total.
  EXPECT_EQ(counters(), (Lines{"1", "0", "1"}));
  const SPP::VoiceMail record = vmRecord("vm-9");
  resources->voiceMails()->onVoiceMailRemoved(&record, 0);
  EXPECT_EQ(counters(), (Lines{"0", "0", "0"}));
  // Reports the same removal a second time by hand; a plain subtraction would take the counts to
  // -1.
  controller->onItemRemoved(vm);
  EXPECT_EQ(counters(), (Lines{"0", "0", "0"}));

  // The recordings ask no store to mark anything old.
  switchTo("recording");
  EXPECT_FALSE(logged("[phone] Must not be here"));

  // Leaving the screen clears every new mark.
  newVoicemail("vm-10");
  // Unlike a change of panel, which kept the marks on the lines, going to another screen removes
  // them from the lines of both lists and leaves no panel chosen.
  screen->goToScreen(Screen::kHome);
  EXPECT_EQ(counters(), (Lines{"0", "0", "0"}));
  for (const auto& item : resources->callHistory()->items()) EXPECT_FALSE(item->isNewUI) << item->resourceId;
  EXPECT_FALSE(resources->voiceMails()->itemAt(0)->isNewUI);
  EXPECT_TRUE(get(object, "currentResource").isUndefined());
}

TEST_F(PhoneScreenObjectTest, PanelsFollowTheAccountsLevelAndNamesMatchExactly) {
  struct Case {
    int level;
    bool freePlus;
    const char* panel;
    bool listVisible, itemsDisabled;
  };
  // Voicemails are hidden at level 1, shown but disabled at level 2, and usable at level 3 or at
  // level 2 with the free-plus flag. Recordings are hidden at level 1 without being disabled, and
  // the history is open even there.
  for (const Case& c : std::vector<Case>{{1, false, "voicemail", false, true},
                                         {2, false, "voicemail", true, true},
                                         {2, true, "voicemail", true, false},
                                         {3, false, "voicemail", true, false},
                                         {1, false, "recording", false, false},
                                         {1, false, "history", true, false}}) {
    SCOPED_TRACE(std::to_string(c.level) + " " + c.panel);
    // Closes the panel first, so a row does not begin on the one left by the row before.
    switchTo("");
    Phone::PhoneState state;
    state.level = c.level;
    state.freePlusEnabled = c.freePlus;
    // The state must be in place before readyChanged(true), since that call is what works the
    // flags out from it.
    phone->setState(state);
    phone->readyChanged(true);
    switchTo(c.panel);
    const Value s = call("getState");
    std::vector<std::string> keys;
    for (const auto& entry : s.entries()) keys.push_back(uie::utf16ToUtf8(entry.first));
    EXPECT_EQ(keys, (Lines{"resourcesListVisible", "voicemailsVisible", "voicemailsDisabled", "recordingsVisible",
                           "itemsDisabled"}));
    EXPECT_EQ(s.getOr("resourcesListVisible").boolValue(), c.listVisible);
    EXPECT_EQ(s.getOr("itemsDisabled").boolValue(), c.itemsDisabled);
    // Depends on the level alone, whichever panel is open.
    EXPECT_EQ(s.getOr("voicemailsVisible").boolValue(), c.level >= 2);
  }
  // A flag of false (the phone went away) leaves the flags as they are.
  phone->setState(Phone::PhoneState{});
  phone->readyChanged(false);
  // Still true from the last row, the history at level 1, although the state has been replaced
  // since.
  EXPECT_TRUE(call("getState").getOr("resourcesListVisible").boolValue());

  for (const char* other : {"History", "histories", "voicemails", "", "recordings "}) {
    // Opens a real panel first, so that the undefined result shows an unknown name closing the
    // panel and not merely failing to open one.
    switchTo("history");
    switchTo(other);
    EXPECT_TRUE(get(object, "currentResource").isUndefined()) << other;
    EXPECT_EQ(controller->panel(), 0) << other;
    EXPECT_EQ(call("totalItems").intReading(), 0);
    EXPECT_TRUE(call("itemAt", {Value(int32_t(0))}).isUndefined());
  }
}

TEST_F(PhoneScreenObjectTest, ClearingAListAsksFirstAndDeletesOnlyOnYes) {
  newCall(1);
  struct Case {
    const char* panel;
    std::string question;
  };
  for (const Case& c : std::vector<Case>{{"history", "Are you sure you want to clear call history?"},
                                         {"voicemail", "Are you sure you want to clear voicemail history?"},
                                         {"recording", "Are you sure you want to clear recording?"}}) {
    switchTo(c.panel);
    call("deleteAll");
    ASSERT_EQ(questions, (Lines{c.question}));
    // Emptied so that the next row can expect exactly one question. The callbacks are not cleared,
    // and back() picks the latest.
    questions.clear();
    answers.back()("no");
    answers.back()("cancel");
  }
  // The shorter text matches any request that begins with deleteAll, so it covers the rows of the
  // table together. It has to come before the "yes" below, which does log one.
  EXPECT_FALSE(logged("SPC::AHistory::deleteAll"));
  switchTo("history");
  call("deleteAll");
  answers.back()("yes");
  EXPECT_TRUE(logged("SPC::AHistory::deleteAllCalls"));
  questions.clear();

  // No panel, or voicemails the plan does not allow: nothing is asked.
  switchTo("");
  call("deleteAll");
  Phone::PhoneState state;
  // Level 2 without the free-plus flag: the voicemails are visible but disabled, and that is
  // enough to refuse the clearing before a question is asked.
  state.level = 2;
  phone->setState(state);
  phone->readyChanged(true);
  switchTo("voicemail");
  call("deleteAll");
  EXPECT_TRUE(questions.empty());
}

TEST_F(PhoneScreenObjectTest, LinesReadTheirItemAfresh) {
  EXPECT_TRUE(get(object, "lastHistoryItem").isUndefined());
  switchTo("history");
  auto line = newCall(7);
  const Value last = get(object, "lastHistoryItem");
  ASSERT_TRUE(last.assetValue());
  EXPECT_EQ(uie::assetPassport(last.assetValue())->name, uie::atom("ResourceItem"));
  EXPECT_EQ(call("totalItems").intReading(), 1);
  // There is one line, so 1 is the first index past the end; a negative index is refused as well.
  for (int32_t index : {-1, 1, 100}) EXPECT_TRUE(call("itemAt", {Value(index)}).isUndefined()) << index;
  const Value at = call("itemAt", {Value(int32_t(0))});
  // An object obtained from itemAt can be handed back to find its position.
  EXPECT_EQ(call("indexOf", {at}).intReading(), 0);
  EXPECT_EQ(uie::valueToUtf8String(get(at, "resourceId")), "7");
  EXPECT_EQ(uie::valueToUtf8String(get(at, "phoneNumber")), "15550107");
  // The store keeps seconds and the script date counts milliseconds, hence the factor of 1000; the
  // 64-bit type is needed for the product.
  EXPECT_EQ(get(at, "startTime").dateValue(), int64_t(1700000007) * 1000);
  EXPECT_EQ(get(at, "direction").intReading(), 1);
  EXPECT_EQ(get(at, "status").intReading(), 3);
  EXPECT_EQ(get(at, "totalCount").intReading(), 1);
  EXPECT_TRUE(get(at, "isNewUI").boolValue());
  // Changed on the item behind the script object, which has to show it at the next read.
  line->isNewUI = false;
  EXPECT_FALSE(get(at, "isNewUI").boolValue()) << "no copy is kept";
  // A call has no transcript or playback: the two statuses are undefined, while the transcript
  // text is an empty string.
  EXPECT_TRUE(get(at, "transcriptStatus").isUndefined());
  EXPECT_EQ(uie::valueToUtf8String(get(at, "transcriptText")), "");
  EXPECT_TRUE(get(at, "playbackStatus").isUndefined());
  // The argument is in seconds. 59 gives two fields, and from 3600 on the hours field is added.
  EXPECT_EQ(uie::valueToUtf8String(call(at.assetValue(), "formatDuration", {Value(int32_t(59))})), "00:59");
  EXPECT_EQ(uie::valueToUtf8String(call(at.assetValue(), "formatDuration", {Value(int32_t(3600))})), "01:00:00");

  SPP::VoiceMail record = vmRecord("vm-1");
  record.transcriptURL = "http://127.0.0.1:1/t.txt";
  auto vm = std::make_shared<Phone::VoicecMailItem>(record);
  const Value item = Value::asset(new OM::ResourceItem(vm));
  // Status 4 has no name of its own and falls back to "not_available", the same as 0.
  const std::vector<std::pair<int, const char*>> transcripts = {
      {0, "not_available"}, {1, "available"}, {2, "loading"}, {3, "ready"}, {4, "not_available"}};
  for (const auto& [status, text] : transcripts) {
    vm->transcript_.status = status;
    EXPECT_EQ(uie::valueToUtf8String(get(item, "transcriptStatus")), text);
  }
  const std::vector<std::pair<Audio::PlaybackStatus, const char*>> playback = {
      {Audio::Error, "error"}, {Audio::Downloading, "downloading"}, {Audio::Playing, "playing"},
      {Audio::Paused, "paused"}, {Audio::Complete, "complete"}};
  for (const auto& [status, text] : playback) {
    vm->playbackStatus = status;
    EXPECT_EQ(uie::valueToUtf8String(get(item, "playbackStatus")), text);
  }
  vm->playbackStatus = Audio::None;
  // The position is set while nothing is playing, and the item must keep it. A missing reading
  // would become 0 and fail the comparison with 12.5.
  call(item.assetValue(), "setCurrentTime", {Value(12.5)});
  EXPECT_DOUBLE_EQ(get(item, "currentTime").floatReading().value_or(0), 12.5);
}

}  // namespace phone_screen_object_test
