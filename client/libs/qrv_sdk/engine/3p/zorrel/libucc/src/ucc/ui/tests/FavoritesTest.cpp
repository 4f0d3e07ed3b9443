// The favourites manager on the network worker: saves made when connected
// and idle, the merge of the server's lists with changes not yet saved,
// the chats it marks, and what follows a refused or failed save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChatHarness.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/FavoritesMgr.h"
#include "ucc/ui/UIClock.h"

namespace favorites_test {

using namespace ucc_ui_test;

// Runs the favourites manager of a connected network client against a recording protocol client.
// Changes are made on the worker, the server's lists and the answers to saves are played through
// the protocol listener, and the outcome is read from the recorded saveUserData lines and the
// favourite flag of the chats. With no save in flight a change goes out at once; otherwise it
// stays pending until answer() or push() lets the manager go on. The version of the last list or
// successful answer is the one the next save carries.
const UserChatID kA{0x1000000000000001ull, 0xA, kMe};
const UserChatID kB{0x1000000000000001ull, 0xB, kMe};
const UserChatID kC{0x1000000000000001ull, 0xC, kMe};

// Builds the list format of the user data: 16 bytes an id, high part first and then low, both
// little-endian. kA becomes 01 00 00 00 00 00 00 10 followed by 0A and seven zero bytes. The
// account part of the id is not written.
std::vector<uint8_t> wire(const std::vector<UserChatID>& ids) {
  std::vector<uint8_t> out;
  for (const UserChatID& id : ids)
    for (uint64_t part : {id.high, id.low})
      for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(part >> (8 * i)));
  return out;
}

class Favourites : public ::testing::Test {
 protected:
  FavoritesMgr& fav() { return h.loops.net()->favorites(); }
  void change(const UserChatID& id, bool add) {
    h.net([&] { fav().change({id.high, id.low}, add); });
  }
  // Plays a list under key 1, the key the saves carry too. The pointer handed over is into a local
  // vector, so the bytes are good only until this method returns.
  void push(uint64_t version, const std::vector<UserChatID>& ids) {
    const std::vector<uint8_t> bytes = wire(ids);
    h.call([&](Client::Listener& l) { l.uccUserData(1, version, bytes.data(), static_cast<uint32_t>(bytes.size())); });
  }
  // The answer to the last save.
  void answer(uint32_t state, uint64_t version = 0, uint32_t code = 0) {
    UCC::ProgressStatus s;
    s.state = state;
    // The key of the saved data; it has to be 1 for the favourites to take the answer as theirs.
    s.value = 1;
    s.version = version;
    s.code = code;
    s.text = state == 3 ? "" : "refused";
    // The manager matches an answer to its save by this cookie, so answer() has to follow the save
    // it is meant for.
    const uint32_t cookie = h.loops.client->protocol->lastCookie.load();
    h.call([&](Client::Listener& l) { l.uccUserDataProgress(cookie, s); });
  }
  // Returns the saves since the fixture was made, not since the last look, so an expected list has
  // to repeat the earlier saves.
  Lines saves() {
    Lines out;
    for (const auto& l : h.loops.client->netLog.lines())
      if (l.rfind("saveUserData", 0) == 0)
        out.push_back(l);
    return out;
  }
  // Also false for a chat the resolver does not know, so a true result shows that the change
  // created the chat as well as marked it.
  bool marked(const UserChatID& id) {
    bool on = false;
    h.loops.onWorker([&] {
      AChatInfo* info = h.r().findChat(id);
      on = info && (info->appFlags & AChatInfo::kFavorite);
    });
    return on;
  }
  void reconnect() {
    for (uint32_t state : {0u, 1u, 3u, 4u, 5u})
      h.call([&](Client::Listener& l) { l.uccStateChanged(state); });
  }

  Harness h;
};

TEST_F(Favourites, AnAddWhileDisconnectedIsSavedOnceConnected) {
  qrv_test::ScopedCapture log;
  h.call([](Client::Listener& l) { l.uccStateChanged(0); });
  change(kA, true);
  EXPECT_TRUE(marked(kA)) << "the chat is marked at once";
  EXPECT_EQ(saves(), Lines{});
  bool notConnected = false;
  for (const std::string& m : log->messages())
    notConnected |= m.find("UCC::UI::FavoritesMgr::flush client not connected") != std::string::npos;
  EXPECT_TRUE(notConnected);
  // No further change is made here: reaching state 5 has to be enough to bring out the pending
  // add.
  for (uint32_t state : {1u, 3u, 4u, 5u})
    h.call([&](Client::Listener& l) { l.uccStateChanged(state); });
  EXPECT_EQ(saves(), (Lines{"saveUserData 1 v0 bytes 16 1000000000000001:A"}));
}

TEST_F(Favourites, TwoAddsDuringASaveGoOutTogetherAfterItsAnswer) {
  change(kA, true);
  change(kB, true);
  change(kC, true);
  // B and C are held back because the save of A has no answer yet; two saves in flight would carry
  // the same version.
  EXPECT_EQ(saves(), (Lines{"saveUserData 1 v0 bytes 16 1000000000000001:A"}));
  // The answer's version 1 goes into the next save, which sends the whole list and not the
  // difference: 3 ids of 16 bytes are 48.
  answer(3, 1);
  EXPECT_EQ(saves(), (Lines{"saveUserData 1 v0 bytes 16 1000000000000001:A",
                            "saveUserData 1 v1 bytes 48 1000000000000001:A 1000000000000001:B 1000000000000001:C"}));
  answer(3, 2);
  EXPECT_EQ(saves().size(), 2u) << "nothing is pending any more";
  h.loops.onWorker([&] {
    EXPECT_EQ(fav().version(), 2u);
    EXPECT_TRUE(fav().pendingAdds().empty());
    EXPECT_EQ(fav().favorites().size(), 3u);
  });
}

TEST_F(Favourites, TheServersListsMergeWithChangesNotYetSaved) {
  push(3, {kA, kB});
  EXPECT_TRUE(marked(kA));
  EXPECT_TRUE(marked(kB));
  // A save of the delete of B is on its way; C is added meanwhile.
  change(kB, false);
  // The save of B's delete is unanswered, so this add cannot go out and is still pending when the
  // next list comes.
  change(kC, true);
  EXPECT_FALSE(marked(kB));
  // Another client's list: it still holds B (deleted here, not yet saved)
  // and no longer A (which nobody here deleted); C is pending here.
  push(4, {kB});
  EXPECT_FALSE(marked(kA)) << "the server dropped A: unmarked";
  EXPECT_FALSE(marked(kB)) << "deleted here: stays out and unmarked";
  EXPECT_TRUE(marked(kC)) << "added here: kept";
  h.loops.onWorker([&] {
    // The server's {B} less the pending delete of B, plus the pending add of C, gives {C}. The
    // version is taken from the list even though changes are still pending.
    EXPECT_EQ(fav().favorites(), (FavoritesMgr::Keys{{kC.high, kC.low}}));
    EXPECT_EQ(fav().version(), 4u);
  });
  // A list without B (deleted here, still pending) leaves B unmarked.
  push(5, {});
  EXPECT_FALSE(marked(kB));
  EXPECT_TRUE(marked(kC));
}

TEST_F(Favourites, AnEmptyListIsSavedWithByteCountZero) {
  push(1, {kA});
  change(kA, false);
  // Removing the last favourite still has to be saved, or the server would keep A. The version is
  // the 1 of the pushed list.
  EXPECT_EQ(saves(), (Lines{"saveUserData 1 v1 bytes 0"}));
}

TEST_F(Favourites, AStaleSaveWaitsForTheNewerListAndIsMadeOnceWithItsVersion) {
  change(kA, true);
  // The code arrives combined with kServerError, so the manager has to recognise the expiry with
  // that bit set.
  answer(4, 0, FavoritesMgr::kVersionExpired | UCC::ProgressStatus::kServerError);
  change(kB, true);
  EXPECT_EQ(saves().size(), 1u) << "nothing goes out before the newer list";
  push(7, {kC});
  // The server's C is merged with the pending A and B before the save, and version 7 replaces the
  // stale 0. The ids go out in key order, although C was the one that came from the server.
  EXPECT_EQ(saves(), (Lines{"saveUserData 1 v0 bytes 16 1000000000000001:A",
                            "saveUserData 1 v7 bytes 48 1000000000000001:A 1000000000000001:B 1000000000000001:C"}));
  answer(3, 8);
  EXPECT_EQ(saves().size(), 2u);
}

TEST_F(Favourites, OtherFailuresRetryAfterADoublingDelayThatASuccessResets) {
  // With the manual clock time moves by advance() alone, so the delays can be checked to the
  // millisecond.
  UIClock::setManual(true);
  h.loops.onWorker([&] { fav().setRetryDelays(1000, 4000); });
  change(kA, true);
  // The delay starts at 1000 and doubles to 2000 and 4000; the next doubling would give 8000 and
  // is held at the maximum of 4000.
  const struct {
    uint32_t waitMs;
  } steps[] = {{1000}, {2000}, {4000}, {4000}};
  size_t expected = 1;
  for (const auto& step : steps) {
    answer(4, 0, 0x800003);
    EXPECT_EQ(saves().size(), expected) << "no save before the delay";
    // Toggling B by its present mark makes this a real change in every round, which could
    // otherwise trigger a save early.
    change(kB, !marked(kB));  // a change meanwhile waits too
    EXPECT_EQ(saves().size(), expected);
    // An empty step lets the queued work run, so that the retry timer is set before the clock
    // moves.
    h.net([&] {});
    // Stopping one millisecond short and then adding the last one pins the delay from both sides.
    UIClock::advance(step.waitMs - 1);
    h.net([&] {});
    EXPECT_EQ(saves().size(), expected);
    UIClock::advance(1);
    ASSERT_TRUE(eventually([&] { return saves().size() == expected + 1; })) << "after " << step.waitMs << " ms";
    ++expected;
  }
  answer(3, 1);
  h.loops.onWorker([&] { EXPECT_EQ(fav().nextRetryDelayMs(), 1000u) << "a success resets the delay"; });
  // The clock's mode is static and outlives this test, so it is put back for the tests that
  // follow.
  UIClock::setManual(false);
}

TEST_F(Favourites, AListWhoseLengthIsNotAMultipleOf16TakesTheWholeIds) {
  qrv_test::ScopedCapture log;
  std::vector<uint8_t> bytes = wire({kA, kB});
  // 32 bytes less 5 leave 27: one whole id of 16 and a tail of 11, the number the log line has to
  // name.
  bytes.resize(bytes.size() - 5);
  h.call([&](Client::Listener& l) { l.uccUserData(1, 2, bytes.data(), static_cast<uint32_t>(bytes.size())); });
  EXPECT_TRUE(marked(kA));
  EXPECT_FALSE(marked(kB));
  bool logged = false;
  for (const std::string& m : log->messages())
    logged |= m.find("skip 11 tail bytes") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(Favourites, AProgressForAnotherRequestIsIgnored) {
  change(kA, true);
  UCC::ProgressStatus s;
  s.state = 3;
  s.value = 1;
  s.version = 9;
  // Cookie 999 is not that of the pending save. Were it accepted, the version would become 9 and
  // no request would be pending.
  h.call([&](Client::Listener& l) { l.uccUserDataProgress(999, s); });
  h.loops.onWorker([&] {
    EXPECT_EQ(fav().version(), 0u);
    EXPECT_NE(fav().pendingRequest(), 0u);
  });
}

}  // namespace favorites_test
