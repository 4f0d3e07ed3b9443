// The softphone client's calls and its connection life against the local
// phone service: placing, answering, declining and grouping calls, calls of
// the account's other devices, a resumed and a replaced session, REFER and
// BYE. The far end is scripted through the service's admin routes.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <memory>

#include "CallTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "PhoneServiceFixture.h"
#include "ServiceTestSupport.h"
#include "common/Processor.h"
#include "localservice/LocalService.h"
#include "spc/SPCallImpl.h"

namespace {

using spc_test::EventClient;
using spc_test::waitFor;
using SPC::ACall;
using State = SPC::AClient::State;

// Drives a real client against the service and checks both ends: the client's recorded events, and
// the commands the service says it received. Events need the UI loop to be pumped, so waiting
// without pump or turn would not see them.
class PhoneCalls : public spc_test::PhoneServiceTest {
 protected:
  void SetUp() override {
    PhoneServiceTest::SetUp();
    startService();
  }
  void TearDown() override {
    // The client refers to the fixture's processor and must be gone before the base class takes
    // its part down.
    client.reset();
    PhoneServiceTest::TearDown();
  }

  // The id a call route answers.
  uint64_t adminCall(const std::string& body) {
    // Ids travel as JSON strings and are converted here. An answer without one fails the test and
    // gives 0, which the client doesn't accept as a call id.
    rapidjson::Document doc;
    doc.Parse(admin("call", body).c_str());
    EXPECT_TRUE(doc.IsObject() && doc.HasMember("id")) << body;
    return doc.IsObject() && doc.HasMember("id") ? std::stoull(doc["id"].GetString()) : 0;
  }
  // The commands the newest session received with the given tag, as
  // "name=value" lists of their attributes.
  std::vector<std::map<std::string, std::string>> commands(const std::string& tag) {
    std::vector<std::map<std::string, std::string>> out;
    auto doc = state();
    // A missing or empty session list gives an empty result, so callers can poll this before the
    // service has anything to show.
    if (!doc.IsObject() || doc["sessions"].Empty()) return out;
    for (const auto& c : doc["sessions"][doc["sessions"].Size() - 1]["commands"].GetArray()) {
      if (tag != c["tag"].GetString()) continue;
      std::map<std::string, std::string> attrs;
      for (const auto& a : c["attributes"].GetObject()) attrs[a.name.GetString()] = a.value.GetString();
      out.push_back(attrs);
    }
    return out;
  }
  SPC::AClient::ConnectSettings settings() { return demoSettings(service->phoneUrl(), "+1 (555) 123-4567"); }
  // Returns once the first READY has arrived, so tests that use it count further sessions from a
  // readies size of 1.
  EventClient& ready() {
    client = std::make_unique<EventClient>(processor);
    client->quickReconnects = true;
    client->connect(settings(), true);
    EXPECT_TRUE(client->pumpUntil([&] { return client->readies.size() == 1; }));
    return *client;
  }
  ACall* call(const std::string& to) {
    SPC::CallRequest r;
    r.to = to;
    r.destinationKind = SPC::kDestinationCConf;
    r.destinationValue = "77";
    return client->startCall(r);
  }
  bool pump(const std::function<bool()>& condition) { return client->pumpUntil(condition); }

  std::unique_ptr<EventClient> client;
};

// Doesn't use ready(), because the call must be placed while the connection is still being made.
// It has to be held back and then sent exactly once.
TEST_F(PhoneCalls, OutgoingCallWaitsForReadyThenRunsToTheServicesReason) {
  client = std::make_unique<EventClient>(processor);
  client->connect(settings(), true);
  ACall* placed = call("15550199");
  // The client releases a finished call, and placed is still used after that.
  RefObj::Ptr hold(placed);
  ASSERT_TRUE(pump([&] { return placed->status() == 3; }));
  EXPECT_TRUE(placed->has(ACall::Confirmed));
  EXPECT_EQ(client->activeCalls(), std::list<ACall*>{placed});
  const auto starts = commands("start-call");
  ASSERT_EQ(starts.size(), 1u) << "sent once, after READY";
  // The settings spell the number "+1 (555) 123-4567"; the command carries digits only.
  EXPECT_EQ(starts[0].at("phone"), "15551234567");
  EXPECT_EQ(starts[0].at("to"), "15550199");
  EXPECT_EQ(starts[0].at("intent"), "call");
  EXPECT_EQ(starts[0].at("destination"), "cconf:77");
  adminCall(R"({"action": "answer", "id": ")" + std::to_string(placed->id()) + R"("})");
  ASSERT_TRUE(pump([&] { return placed->status() == 4; }));
  adminCall(R"({"action": "finish", "reason": "completed", "id": ")" + std::to_string(placed->id()) + R"("})");
  ASSERT_TRUE(pump([&] { return client->finishedCall(placed, "completed"); }));
  EXPECT_TRUE(client->activeCalls().empty());
  EXPECT_TRUE(client->newCalls.empty());

  // The callee's own ending reaches the client as the service says it.
  ACall* busy = call("15550186");
  RefObj::Ptr holdBusy(busy);
  ASSERT_TRUE(pump([&] { return client->finishedCall(busy, "busy"); }));
}

// Checks the oldest-first rule against the service's own list, whose order is that in which the
// start commands arrived.
TEST_F(PhoneCalls, TwoPendingCallsToOneNumberAreConfirmedOldestFirst) {
  ready();
  ACall* first = call("15550199");
  ACall* second = call("15550199");
  ASSERT_TRUE(pump([&] { return first->has(ACall::Confirmed) && second->has(ACall::Confirmed); }));
  auto doc = state();
  ASSERT_EQ(doc["calls"].Size(), 2u);
  EXPECT_EQ(first->id(), std::stoull(doc["calls"][0]["id"].GetString()));
  EXPECT_EQ(second->id(), std::stoull(doc["calls"][1]["id"].GetString()));
}

TEST_F(PhoneCalls, UnmatchedNewIsDroppedAndIgnoredUntilFinished) {
  ready();
  // Left open after the status attribute so that the sends below can complete it with different
  // values. The backslashes are part of the text, since the record is placed inside a JSON string.
  const std::string record = R"(<call id=\"77\" dir=\"out\" local=\"1\" remote=\"15550999\" status=\")";
  admin("send", R"({"kind": "raw", "commands": [")" + record + R"(new\" />"]})");
  // An unmatched new call isn't just ignored: the client tells the service to drop it. The service
  // is asked repeatedly, and the turn inside lets the client handle the record between two
  // questions.
  ASSERT_TRUE(waitFor([&] {
    client->turn();
    return !commands("drop-call").empty();
  }));
  EXPECT_EQ(commands("drop-call")[0].at("id"), "77");
  EXPECT_EQ(commands("drop-call")[0].at("phone"), "15551234567");
  // Call 78 is a marker sent after the two records of 77. Once it has appeared, those have been
  // handled too, so the empty finished list below means something.
  admin("send", R"({"kind": "raw", "commands": [")" + record + R"(ringing\" />", ")" + record +
                    R"(finished\" />", "<call id=\"78\" dir=\"in\" status=\"ringing\" remote=\"5\" />"]})");
  ASSERT_TRUE(pump([&] { return !client->newCalls.empty(); }));
  EXPECT_EQ(client->newCalls, std::vector<uint64_t>{78}) << "77 never became a call";
  EXPECT_TRUE(client->finished.empty());
}

TEST_F(PhoneCalls, CallsOfAnotherDeviceAreNewAndStay) {
  ready();
  // The call is made by the service for another device, so it must show up as a new call that this
  // client is not attached to.
  const uint64_t id = adminCall(R"({"action": "other_device", "to": "15550143"})");
  ASSERT_TRUE(pump([&] { return client->newCalls.size() == 1; }));
  ACall* other = client->findCall(id);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->status(), 2);
  EXPECT_FALSE(other->impl()->attached);
  // Another READY of the same connection keeps it; a lookup answered after
  // it shows the READY was handled.
  admin("send", R"({"kind": "raw", "commands": ["<ready phone=\"15551234567\" />"]})");
  client->lookupNumber({"", "5", "", false, false});
  ASSERT_TRUE(pump([&] { return client->lookups == 1; }));
  EXPECT_EQ(client->findCall(id), other);
  EXPECT_TRUE(client->finished.empty());
}

TEST_F(PhoneCalls, IncomingCallsAreAnsweredOrDeclined) {
  ready();
  const uint64_t answered = adminCall(R"({"action": "ring", "from": "15550142"})");
  ASSERT_TRUE(pump([&] { return client->findCall(answered) != nullptr; }));
  ACall* in = client->findCall(answered);
  EXPECT_EQ(in->direction(), 1);
  EXPECT_EQ(in->status(), 3);
  // Answering without text mode or a destination: the command still has an empty destination
  // attribute but no mode attribute at all.
  in->answer(false, "");
  ASSERT_TRUE(pump([&] { return in->status() == 4; }));
  const auto accepts = commands("accept-call");
  ASSERT_EQ(accepts.size(), 1u);
  EXPECT_EQ(accepts[0].at("id"), std::to_string(answered));
  EXPECT_EQ(accepts[0].at("destination"), "");
  EXPECT_EQ(accepts[0].at("phone"), "15551234567");
  EXPECT_EQ(accepts[0].count("mode"), 0u);

  const uint64_t declined = adminCall(R"({"action": "ring"})");
  ASSERT_TRUE(pump([&] { return client->findCall(declined) != nullptr; }));
  // Dropping an incoming call that nobody has answered reaches the service as a refusal, hence
  // "declined" rather than "hangup".
  client->findCall(declined)->drop(false);
  ASSERT_TRUE(pump([&] { return client->hasFinished(declined, "declined"); }));

  // Hanging up the answered call: CONNECT-CALL, confirmed, then ended.
  in->hangup(true);
  ASSERT_TRUE(pump([&] { return client->hasFinished(answered, "hangup"); }));
  EXPECT_EQ(commands("connect-call").size(), 1u);
}

TEST_F(PhoneCalls, MakeMasterOfAConferenceCallAcceptsToGroupThenUpdates) {
  ready();
  ACall* placed = call("15550199");
  ASSERT_TRUE(pump([&] { return placed->status() == 3; }));
  placed->makeMaster();
  // update-call is the last command of the exchange, so waiting for it means that the accept-call
  // before it can be checked as well.
  ASSERT_TRUE(waitFor([&] {
    client->turn();
    return !commands("update-call").empty();
  }));
  auto doc = state();
  std::vector<std::string> tags;
  for (const auto& c : doc["sessions"][0]["commands"].GetArray()) tags.push_back(c["tag"].GetString());
  // The order is the point: the call must have been moved to the group conference before it is
  // made master there.
  EXPECT_EQ(tags, (std::vector<std::string>{"hello", "register", "start-call", "accept-call", "update-call"}));
  EXPECT_EQ(commands("accept-call")[0].at("destination"), "gcconf:77");
  // This accept only changes the destination and carries an empty phone, unlike the one sent when
  // a call is answered.
  EXPECT_EQ(commands("accept-call")[0].at("phone"), "");
  EXPECT_EQ(commands("update-call")[0].at("master"), "1");
  EXPECT_EQ(commands("update-call")[0].at("callId"), std::to_string(placed->id()));
}

// Issues the commands in one go and then looks at the attributes the service received, including
// those that must be absent.
TEST_F(PhoneCalls, CallCommandsCarryTheirValues) {
  ready();
  const uint64_t a = adminCall(R"({"action": "ring"})");
  const uint64_t b = adminCall(R"({"action": "ring"})");
  ASSERT_TRUE(pump([&] { return client->newCalls.size() == 2; }));
  ACall* callA = client->findCall(a);
  callA->answer(true, "");
  callA->answerToMeeting("123", "45");
  callA->impl()->transfer(client->netClient(), "15550100");
  callA->impl()->transferToCall(client->netClient(), b);
  // The second argument asks for the session mode. The detaches come last, so they are the ones to
  // wait for.
  callA->detach(false, true);
  client->findCall(b)->detach(false, false);
  ASSERT_TRUE(waitFor([&] {
    client->turn();
    return commands("detach-call").size() == 2;
  }));
  const auto accepts = commands("accept-call");
  ASSERT_EQ(accepts.size(), 2u);
  EXPECT_EQ(accepts[0].at("mode"), "ttd");
  // The meeting number and PIN are joined into a single destination, 123 and 45 giving
  // meeting:123_45.
  EXPECT_EQ(accepts[1].at("destination"), "meeting:123_45");
  EXPECT_EQ(accepts[1].count("mode"), 0u);
  const auto transfers = commands("transfer-call");
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[0].at("callId"), std::to_string(a));
  EXPECT_EQ(transfers[0].at("toNumber"), "15550100");
  EXPECT_EQ(transfers[1].at("callId"), std::to_string(b)) << "the other call is the one transferred";
  EXPECT_EQ(transfers[1].at("toCall"), std::to_string(a));
  const auto detaches = commands("detach-call");
  EXPECT_EQ(detaches[0].at("mode"), "session");
  EXPECT_EQ(detaches[1].count("mode"), 0u);
  EXPECT_EQ(detaches[1].at("phone"), "15551234567");
}

// A resumption is invisible above the connection: the call stays confirmed without being announced
// again, no second READY is reported and the history isn't loaded again. The service counts a
// single session throughout.
TEST_F(PhoneCalls, AResumedSessionKeepsItsCallsAndReloadsNothing) {
  ready();
  // Called before the drop so that it already applies to the reconnection that follows.
  resumeSoon(*client->netClient());
  const uint64_t id = adminCall(R"({"action": "ring"})");
  ASSERT_TRUE(pump([&] { return client->findCall(id) != nullptr; }));
  admin("drop");
  ASSERT_TRUE(pump([&] { return client->state() == State::Reconnecting; }));
  ASSERT_TRUE(pump([&] { return client->state() == State::Registered; }));
  EXPECT_TRUE(client->findCall(id)->has(ACall::Confirmed));
  EXPECT_EQ(client->readies.size(), 1u);
  EXPECT_EQ(client->historyLoads(), 1);
  EXPECT_EQ(state()["sessions"].Size(), 1u);
}

TEST_F(PhoneCalls, AReplacedSessionKeepsReannouncedCallsAndLosesForgottenOnes) {
  ready();
  resumeSoon(*client->netClient());
  const uint64_t kept = adminCall(R"({"action": "ring"})");
  const uint64_t forgotten = adminCall(R"({"action": "ring"})");
  ASSERT_TRUE(pump([&] { return client->newCalls.size() == 2; }));
  ACall* keptCall = client->findCall(kept);
  // The service forgets this call without telling the client, which can therefore notice only when
  // the new session doesn't announce it.
  adminCall(R"({"action": "forget", "id": ")" + std::to_string(forgotten) + R"("})");
  // Must come before the drop, or the reconnection could resume the old session and there would be
  // no replacement to test.
  admin("refuse_resume");
  admin("drop");
  ASSERT_TRUE(pump([&] { return client->readies.size() == 2; }));
  EXPECT_TRUE(client->hasFinished(forgotten, "lost"));
  // The same object must survive, not a new call with the same id, because the application may
  // still hold pointers to it.
  EXPECT_EQ(client->findCall(kept), keptCall);
  EXPECT_TRUE(keptCall->has(ACall::Confirmed));
  EXPECT_EQ(client->historyLoads(), 2);
  EXPECT_EQ(state()["sessions"].Size(), 2u);
}

TEST_F(PhoneCalls, ReferReconnectsThroughStateOneOrIsIgnoredWithCalls) {
  ready();
  // Clears the states of the first connection so that the front entry is the first one caused by
  // the refer.
  client->states.clear();
  // An empty address means reconnecting to the current one. The client goes through Reconnecting
  // and never reports Disconnected on the way.
  admin("send", R"({"kind": "refer", "url": ""})");
  ASSERT_TRUE(pump([&] { return client->readies.size() == 2; })) << "a new session, ready again";
  EXPECT_EQ(client->historyLoads(), 2);
  EXPECT_EQ(client->states.front(), State::Reconnecting);
  EXPECT_EQ(std::count(client->states.begin(), client->states.end(), State::Disconnected), 0);
  EXPECT_EQ(client->state(), State::Registered);

  std::string node2 = service->phoneUrl();
  // Replaces the five characters "/spm/" with the path of a second node on the same service.
  node2.replace(node2.find("/spm/"), 5, "/spm/node2/");
  admin("send", R"({"kind": "refer", "url": ")" + node2 + R"("})");
  ASSERT_TRUE(pump([&] { return client->readies.size() == 3; }));
  auto doc = state();
  EXPECT_STREQ(doc["upgrades"][doc["upgrades"].Size() - 1]["path"].GetString(), "/spm/node2/");
  // The address from the refer replaces the one in the settings, so it isn't used for a single
  // connection only.
  EXPECT_EQ(client->settings().url, node2);

  qrv_test::ScopedCapture log;
  const uint64_t id = adminCall(R"({"action": "ring"})");
  // The call has to be known to the client before the refer is sent; without an active call the
  // refer would be followed.
  ASSERT_TRUE(pump([&] { return client->findCall(id) != nullptr; }));
  admin("send", R"({"kind": "refer", "url": ""})");
  ASSERT_TRUE(pump([&] { return log->contains("SPC:: ignore refer with active calls"); }));
  EXPECT_EQ(client->state(), State::Registered);
  EXPECT_EQ(client->readies.size(), 3u);
}

// The prefix "blocked:" decides. Without it the client comes back with a new session after a
// delay; with it the client is disabled and its reconnect timer is off. onBlocked gets the text
// after the prefix, onBye the whole reason.
TEST_F(PhoneCalls, ByeBlockedStaysDownAndAnotherByeReconnects) {
  ready();
  admin("send", R"({"kind": "bye", "reason": "maintenance"})");
  ASSERT_TRUE(pump([&] { return client->readies.size() == 2; })) << "a new session after the delay";
  EXPECT_EQ(client->byes, std::vector<std::string>{"maintenance"});
  EXPECT_TRUE(client->blocked.empty());

  admin("send", R"({"kind": "bye", "reason": "blocked:too many calls"})");
  ASSERT_TRUE(pump([&] { return client->byes.size() == 2; }));
  EXPECT_EQ(client->blocked, std::vector<std::string>{"too many calls"});
  EXPECT_EQ(client->byes.back(), "blocked:too many calls");
  EXPECT_EQ(client->state(), State::Disconnected);
  EXPECT_FALSE(client->enabled());
  EXPECT_FALSE(client->reconnectTimer()->running());
  const size_t sessions = state()["sessions"].Size();
  // Nothing comes back on its own.
  ASSERT_TRUE(waitFor([&] {
    client->turn();
    return !client->reconnectTimer()->running();
  }));
  EXPECT_EQ(state()["sessions"].Size(), sessions);
}

// A frame of the service too large for the client's read buffer would be
// resent on every resumption and fail every one: the client gives its
// session up at once, and a new session carries calls again.
TEST_F(PhoneCalls, AFrameTooLargeToReadEndsItsSessionOnceAndANewOneCarriesCalls) {
  ready();
  qrv_test::ScopedCapture log;
  // The reason alone has 100000 characters against a read buffer of 32768, so the frame can't fit
  // whatever else it contains.
  admin("send", R"({"kind": "bye", "reason": ")" + std::string(100000, 'x') + R"("})");
  ASSERT_TRUE(pump([&] { return client->readies.size() == 2; })) << stateText();
  const auto lines = log->messages();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("max allowed buffer is 32768") != std::string::npos;
  })) << "the refusal is logged";
  // Placing a call shows that the new session really works; this number is answered without an
  // admin step.
  ACall* placed = call("15550100");
  RefObj::Ptr hold(placed);
  ASSERT_TRUE(pump([&] { return placed->status() == 4; })) << stateText();
  EXPECT_TRUE(client->byes.empty()) << "the frame was never read";
  // Counted, not timed: one new session, and the old one never resumed.
  const auto doc = state();
  ASSERT_EQ(doc["upgrades"].Size(), 2u) << stateText();
  // The whole target is compared, so anything added after the path would fail here.
  EXPECT_EQ(std::string(doc["upgrades"][1]["target"].GetString()), "/spm/");
  EXPECT_EQ(doc["sessions"][0]["resumes"].GetInt(), 0);
  // No reason is given this time, and the call ends with the service's default, "hangup".
  adminCall(R"({"action": "finish", "id": ")" + std::to_string(placed->id()) + R"("})");
  ASSERT_TRUE(pump([&] { return client->finishedCall(placed, "hangup"); }));
}

}  // namespace
