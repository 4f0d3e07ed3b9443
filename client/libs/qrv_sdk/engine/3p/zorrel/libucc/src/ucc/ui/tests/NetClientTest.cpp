// The network client between a real worker and a chat loop: identity,
// connection states as each side sees them, the resolvers per channel and
// persona, the server clock, unique ids and the close rendezvous.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AcessTokenManager.h"

namespace net_client_test {

using namespace ucc_ui_test;
using Lines = std::vector<std::string>;

// The fixtures are constructed in declaration order, so b's client takes the id right after a's.
// The comparison by exactly one holds as long as nothing else creates a network client between the
// two.
TEST(NetClient, IdsAreConsecutiveAndUuidsRandomVersion4) {
  TwoLoops a, b;
  EXPECT_EQ(b.net()->id(), a.net()->id() + 1);
  // The third group has to begin with 4, the version digit, and the fourth with 8, 9, a or b,
  // whose top bits 10 mark the RFC 4122 variant. Upper-case digits don't match.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a.net()->uuid(), v4)) << a.net()->uuid();
  EXPECT_NE(a.net()->uuid(), b.net()->uuid());
  // Made with the client: favourites asked for at login, the main resolver.
  EXPECT_EQ(a.client->netLog.count("requestUserData 1"), 1u);
  a.onWorker([&] { EXPECT_EQ(a.net()->resolvers().size(), 1u); });
}

TEST(NetClient, ConnectionIsAnonymousOnlyWithoutLoginAndPassword) {
  struct Case {
    const char* login;
    const char* password;
    bool anonymous;
  };
  // Either credential alone makes the session a named one; just the pair of empty strings counts
  // as anonymous.
  const Case cases[] = {{"", "", true}, {"1001", "", false}, {"", "secret", false}, {"1001", "secret", false}};
  TwoLoops loops;
  for (const Case& c : cases) {
    loops.loop.call([&] {
      loops.client->connection.login = c.login;
      loops.client->connection.password = c.password;
      loops.client->connect();
    });
    // Checked without settle(), so the flag has to be in place by the time connect() returns on
    // the chat loop.
    EXPECT_EQ(loops.net()->anonymous(), c.anonymous) << c.login << "/" << c.password;
  }
  loops.settle();
  // The log adds up over all four connects, and two of the cases carry the login 1001, with and
  // without a password.
  EXPECT_EQ(loops.client->netLog.count("connect 1001"), 2u);
}

TEST(NetClient, TokensReachTheTokenManagerBeforeTheConnect) {
  TwoLoops loops;
  loops.loop.call([&] {
    loops.client->connection.login = "1001";
    loops.client->connection.accessToken = "at";
    loops.client->connection.refreshToken = "rt";
    loops.client->connection.tokenText1 = "https://auth.example";
    loops.client->connect();
  });
  // No settle() comes first: the tokens have to be handed over inside connect() or by worker tasks
  // queued ahead of this one.
  loops.onWorker([&] { EXPECT_TRUE(loops.net()->tokenManager()->initialised()); });
}

TEST(NetClient, StatesReachTheUISideEstablishedThroughTheLoginTask) {
  TwoLoops loops;
  // The id differs from the login text on purpose: 77 in the logs below can come only from the
  // protocol client, not from parsing "1001".
  loops.client->protocol->uid = 77;
  loops.loop.call([&] {
    loops.client->connection.login = "1001";
    loops.client->connection.password = "pw";
    loops.client->connect();
  });
  // The order matters. The own id is taken over while state 4 is handled, which is why "my uid 77"
  // stands between state 3 and state 4 in the UI log.
  for (uint32_t state : {1u, 3u, 4u, 5u})
    loops.listener([&](UCC::Client::Listener& l) { l.uccStateChanged(state); });
  loops.settle();
  EXPECT_TRUE(loops.net()->loggedIn());
  EXPECT_TRUE(loops.net()->connected());
  EXPECT_EQ(loops.net()->myUID(), 77u);
  // The connect's activity ends with the established connection; the UI
  // side hears of it from the main resolver's login task, which runs after.
  ASSERT_TRUE(eventually([&] { return loops.client->uiLog.count("state 5") == 1; }));
  EXPECT_EQ(loops.client->uiLog.lines(), (Lines{"io busy", "state 1", "state 3", "my uid 77", "state 4", "io idle",
                                                "state 5"}));

  loops.listener([&](UCC::Client::Listener& l) { l.uccStateChanged(0); });
  loops.settle();
  EXPECT_FALSE(loops.net()->loggedIn());
  EXPECT_FALSE(loops.net()->connected());
  EXPECT_EQ(loops.client->uiLog.lines(),
            (Lines{"io busy", "state 1", "state 3", "my uid 77", "state 4", "io idle", "state 5",
                   "state 0"}))
      << "a disconnect after an established connection moves no activity";
  // The whole sequence is compared, so the order counts too: the persona is set up and the roster
  // sync prepared before "connected", and the unlock follows it.
  EXPECT_EQ(loops.client->netLog.lines(),
            (Lines{"requestUserData 1", "connect 1001", "initPersona 77 0", "prepareRosterSync 77", "getUser 77 by 77",
                   "connected 77 0", "unlock 77", "disconnected 77"}))
      << "the session's readiness makes the main persona ready, which unlocks its resolver";
  // One established connection and one disconnect add up to one resync and one reset; a higher
  // count would mean that a state change was acted on twice.
  EXPECT_EQ(loops.net()->favorites().resyncCount(), 1u);
  EXPECT_EQ(loops.net()->favorites().resetCount(), 1u);

  // A reconnect that fails before it is established ends its activity once.
  loops.client->uiLog.clear();
  // State 5 isn't reached this time, so the drop to 0 itself has to end the activity begun by
  // connect(). The idle line therefore comes before "state 0", whereas above it came with the
  // established connection.
  loops.loop.call([&] { loops.client->connect(); });
  for (uint32_t state : {1u, 0u})
    loops.listener([&](UCC::Client::Listener& l) { l.uccStateChanged(state); });
  loops.settle();
  EXPECT_EQ(loops.client->uiLog.lines(), (Lines{"io busy", "state 1", "io idle", "state 0"}));
}

TEST(NetClient, NoRosterSyncOptionSkipsThePreparation) {
  TwoLoops loops(UCC::UI::NetClient::kNoRosterSync);
  loops.client->protocol->uid = 5;
  // connect() isn't called here; the reported state 4 alone takes the client through its login
  // steps.
  loops.listener([&](UCC::Client::Listener& l) { l.uccStateChanged(4); });
  loops.settle();
  EXPECT_TRUE(loops.net()->loggedIn());
  // The loggedIn() check above gives this zero its meaning: the login did run and left out the
  // preparation.
  EXPECT_EQ(loops.client->netLog.count("prepareRosterSync 5"), 0u);
}

TEST(NetClient, AChangedUIDEndsTheConnection) {
  TwoLoops loops;
  // A client root that knew its user id from an earlier session.
  loops.loop.call([&] {
    // Both the root and the network client are told 5, so the 6 from the protocol client conflicts
    // with an id already held rather than being adopted as the first one.
    loops.client->setOwnUID(5);
    loops.net()->setMyUID(5);
  });
  // Lines caused by the setup are dropped, since the UI log is compared as a whole below.
  loops.client->uiLog.clear();
  loops.client->protocol->uid = 6;
  qrv_test::ScopedCapture log;
  loops.listener([&](UCC::Client::Listener& l) { l.uccStateChanged(4); });
  loops.settle();
  EXPECT_TRUE(log->contains("My UID changed from 5 to 6"));
  EXPECT_FALSE(loops.net()->loggedIn());
  EXPECT_EQ(loops.client->netLog.count("close"), 1u);
  // The error is told before the state. State 4 is still passed on to the UI side even though the
  // client doesn't count as logged in.
  EXPECT_EQ(loops.client->uiLog.lines(),
            (Lines{"error 65541 UID verification: UID changed for client object", "state 4"}));
}

TEST(NetClient, AnonymousSessionMakesTheMainPersonaReady) {
  // A guest has no user id of its own.
  TwoLoops loops;
  // Login and password stay empty, which makes this session anonymous; the persona then runs under
  // id 0, as "unlock 0" shows.
  loops.loop.call([&] { loops.client->connect(); });
  for (uint32_t state : {1u, 3u, 4u, 5u})
    loops.listener([&](UCC::Client::Listener& l) { l.uccStateChanged(state); });
  loops.settle();
  EXPECT_EQ(loops.client->uiLog.count("my uid 0"), 0u) << "an anonymous session adopts no user id";
  // The main resolver's login task reports the established state.
  EXPECT_TRUE(eventually([&] { return loops.client->netLog.count("unlock 0") == 1; }));
  loops.loop.call([&] { EXPECT_TRUE(loops.client->mainPersona()->ready()); });
  EXPECT_EQ(loops.client->uiLog.count("state 5"), 1u);
}

TEST(NetClient, PersonaReadyBeforeTheConnectionIsRefused) {
  TwoLoops loops;
  qrv_test::ScopedCapture log;
  // No state has been reported yet, so the call finds connected() false, logs the refusal and
  // leaves the resolver locked.
  loops.onWorker([&] { loops.net()->io_onPersonaReady(0); });
  EXPECT_TRUE(log->contains("UCC::UI NetClient::io_onPersonaReady() client is not connected"));
  EXPECT_EQ(loops.client->netLog.count("unlock 0"), 0u);
}

TEST(NetClient, ResolversByChannelPersonaAndSubChannel) {
  TwoLoops loops;
  loops.loop.call([&] { loops.net()->setMyUID(10); });
  qrv_test::ScopedCapture log;
  loops.onWorker([&] {
    UCC::UI::NetClient* net = loops.net();
    UCC::UI::Resolver* main = net->resolvers()[0].second;
    EXPECT_EQ(net->resolverForChannel(0), main);
    // No resolver has channel 7, so the lookup falls back to the main one and logs that; the
    // entries are counted after the worker task.
    EXPECT_EQ(net->resolverForChannel(7), main);
    EXPECT_EQ(net->resolverForPersona(10), main);

    UCC::UI::Resolver* persona = net->resolverForPersona(99);
    // A failing ASSERT leaves only this lambda, so the log checks after onWorker() would still
    // run.
    ASSERT_NE(persona, main);
    EXPECT_EQ(net->resolvers().back().first, UCC::UI::NetClient::kNoChannel);
    // Persona 99 already has a resolver without a channel. It is given channel 3 and the list
    // stays at two entries, while persona 55 below has none and gets a new third entry made with
    // channel 4.
    EXPECT_EQ(net->resolverForSubChannel(99, 3), persona) << "changed in place";
    EXPECT_EQ(net->resolvers().size(), 2u);
    EXPECT_EQ(net->resolverForChannel(3), persona);

    UCC::UI::Resolver* fresh = net->resolverForSubChannel(55, 4);
    EXPECT_EQ(net->resolvers().size(), 3u);
    EXPECT_EQ(net->resolverForChannel(4), fresh);
    // A new login forgets the sub channels.
    net->io_onStateChanged(3);
    // The entries stay in the list and lose only their channel, so a lookup by persona can still
    // find them.
    EXPECT_EQ(net->resolvers()[1].first, UCC::UI::NetClient::kNoChannel);
    EXPECT_EQ(net->resolvers()[2].first, UCC::UI::NetClient::kNoChannel);
  });
  size_t fallbacks = 0;
  for (const auto& e : log->entries())
    if (e.message == "UCC::UI resolver for channel 7 not found") {
      ++fallbacks;
      EXPECT_EQ(e.level, Log::PNC);
    }
  EXPECT_EQ(fallbacks, 1u);
  EXPECT_TRUE(log->contains("UCC::UI resolver for persona 99 not found, create it"));
  EXPECT_TRUE(log->contains("UCC::UI create resolver for persona 55 with channel 4"));
  // 4294967295 is 2^32 - 1, logged for a persona set up before it has a sub channel; "connected 99
  // 3" follows once the channel is given.
  EXPECT_EQ(loops.client->netLog.count("initPersona 99 4294967295"), 1u);
  EXPECT_EQ(loops.client->netLog.count("connected 99 3"), 1u);
  EXPECT_EQ(loops.client->netLog.count("connected 55 4"), 1u);
}

TEST(NetClient, ResolveAndDropRequestsRunOnTheWorker) {
  TwoLoops loops;
  const UCC::UserChatID chat = UCC::UserChatID::privateChat(10, 11);
  loops.loop.call([&] {
    loops.net()->setMyUID(10);
    loops.net()->resolveChat(chat, true);
    // The persona comes first and the wanted user second: (10, 12) is logged as "getUser 12 by
    // 10".
    loops.net()->resolveUser(10, 12);
    loops.net()->dropChat(chat);
  });
  loops.settle();
  const std::string id = chat.logText();
  EXPECT_EQ(loops.client->netLog.count("getChat " + id + " on demand"), 1u);
  EXPECT_EQ(loops.client->netLog.count("getUser 12 by 10"), 1u);
  EXPECT_EQ(loops.client->netLog.count("requestDropChat " + id), 1u);
}

TEST(NetClient, ServerTimeFallsBackToTheCalendarUntilReported) {
  TwoLoops loops;
  qrv_test::ScopedCapture log;
  // The local reading is bracketed by two calendar readings, so a second that ticks over in
  // between can't fail the test.
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  const uint32_t local = loops.net()->serverTime();
  EXPECT_GE(local, before);
  EXPECT_LE(local, static_cast<uint32_t>(std::time(nullptr)));
  EXPECT_TRUE(log->contains("UCC::UI:: return local time as server time"));

  // The seconds sit in the upper 32 bits, here 1000; the 7 in the lower half doesn't show in
  // serverTime(). The upper bounds below leave room for time passing since the report.
  loops.listener([&](UCC::Client::Listener& l) { l.uccServerTime((1000ull << 32) | 7); });
  loops.settle();
  EXPECT_GE(loops.net()->serverTime(), 1000u);
  EXPECT_LE(loops.net()->serverTime(), 1002u);
  loops.loop.call([&] {
    EXPECT_GE(loops.client->serverTime(), 1000u);
    EXPECT_LE(loops.client->serverTime(), 1001u);
  });
}

TEST(NetClient, RequestsInFlightCountOnTheUISide) {
  TwoLoops loops;
  // The two requests overlap, so the number in flight goes 1, 2, 1, 0. Only leaving zero and
  // returning to it reach the UI side, which gives one busy and one idle line.
  loops.listener([&](UCC::Client::Listener& l) {
    l.uccRequestStarted(1);
    l.uccRequestStarted(2);
    l.uccRequestFinished(1);
    l.uccRequestFinished(2);
  });
  loops.settle();
  loops.settle();
  EXPECT_EQ(loops.client->uiLog.lines(), (Lines{"io busy", "io idle"}));
}

TEST(NetClient, UniqueIdsHaveFixedWidthsAroundTheRandomPart) {
  TwoLoops loops;
  loops.client->protocol->contactNumber = 0xABC;
  loops.loop.call([&] { loops.net()->setMyUID(0x1234); });
  // The contact number fills 8 digits and the user id 16, both zero-padded. With the leading 4 and
  // trailing 8 digits that makes 36, and the middle part of 4 to 8 digits brings the length to 40
  // to 44.
  const std::regex form("[0-9a-f]{4}00000abc[0-9a-f]{4,8}0000000000001234[0-9a-f]{8}");
  bool sawLong = false;
  for (int i = 0; i < 2000; ++i) {
    std::string id = "x";
    loops.net()->newUniqueId(id);
    ASSERT_EQ(id[0], 'x') << "appends";
    id.erase(0, 1);
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    ASSERT_GE(id.size(), 40u);
    ASSERT_LE(id.size(), 44u);
    // One id above 40 digits is enough to show that the middle part isn't cut to four.
    sawLong |= id.size() > 40;
  }
  EXPECT_TRUE(sawLong);
}

TEST(NetClient, CloseMeetsTheWorkerAndNothingFollows) {
  TwoLoops loops;
  qrv_test::ScopedCapture log;
  // The root forgets its network client at close; the test keeps it.
  RefObj::Ptr held(loops.net());
  auto net = [&] { return held.as<UCC::UI::NetClient>(); };
  // The checks below follow without settle(): close() may return only after the worker's part of
  // the closing is done.
  loops.loop.call([&] { loops.client->close(); });
  // The root's disconnect closes the protocol client, then the network
  // client's own close does.
  EXPECT_EQ(loops.client->netLog.count("close"), 2u);
  EXPECT_EQ(loops.client->netLog.count("detach 0"), 1u);
  std::string dump;
  net()->dump(dump);
  EXPECT_NE(dump.find("alive: NO, connected: NO"), std::string::npos) << dump;
  EXPECT_TRUE(net()->resolvers().empty());

  // Whatever the protocol side still reports finds the client closed.
  loops.client->uiLog.clear();
  loops.onWorker([&] {
    net()->io_onStateChanged(1);
    net()->io_onServerTime(1, 2, 3);
    net()->io_beginIO();
  });
  // Gives anything the late calls might have posted time to arrive; otherwise the empty log would
  // prove nothing.
  loops.settle();
  EXPECT_TRUE(loops.client->uiLog.lines().empty());

  loops.loop.call([&] { net()->uiClose(); });
  bool ignored = false;
  for (const auto& m : log->messages())
    ignored |= m.find("::uiClose() already closed, ignore") != std::string::npos;
  EXPECT_TRUE(ignored);
}

TEST(NetClient, CloseFromTheWorkerItselfDoesNotWait) {
  TwoLoops loops;
  std::promise<void> done;
  // uiClose() runs on the thread it would otherwise wait for, so waiting there would never end.
  // The time limit on the future turns such a hang into a failure.
  loops.worker.post([&] {
    loops.net()->uiClose();
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(loops.net()->isClientAlive(0));
  // One close rather than two: the root's own close(), which also disconnects, isn't involved
  // here.
  EXPECT_EQ(loops.client->netLog.count("close"), 1u);
}

}  // namespace net_client_test
