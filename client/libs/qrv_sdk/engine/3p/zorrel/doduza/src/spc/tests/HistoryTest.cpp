// The history's merge of what the service sends: order, duplicates, loads
// that lose items, marks and deletions. No network: the history has no
// network client, so its requests go nowhere.
#include <gtest/gtest.h>

#include <functional>

#include "HistoryTestSupport.h"
#include "qrv_test/LogCapture.h"

namespace {

using spc_test::EventHistory;
using spc_test::historyRecord;
using spc_test::recordingRecord;
using spc_test::voiceMailRecord;
using Events = std::vector<std::string>;

TEST(History, ItemsAreListedNewestFirstAndEqualTimesInArrivalOrder) {
  EventHistory h(nullptr);
  h.onHistoryItem(historyRecord(1, 100));
  h.onHistoryItem(historyRecord(2, 100));
  h.onHistoryItem(historyRecord(3, 200));
  h.onHistoryItem(historyRecord(4, 50));
  h.onHistoryItem(historyRecord(5, 150));
  EXPECT_EQ(h.ids(), (std::vector<uint64_t>{3, 5, 1, 2, 4}));
  EXPECT_EQ(h.take(), (Events{"add 1 @0", "add 2 @1", "add 3 @0", "add 4 @3", "add 5 @1"}));
}

TEST(History, AResentItemChangesOnlyItsNewFlagAndARaisedOneMoves) {
  EventHistory h(nullptr);
  h.onHistoryItem(historyRecord(1, 300));
  h.onHistoryItem(historyRecord(2, 200, true));
  h.onHistoryItem(historyRecord(3, 100));
  h.take();
  // Same time, other flag: one change, no add. The same again: nothing.
  h.onHistoryItem(historyRecord(2, 200, false));
  h.onHistoryItem(historyRecord(2, 200, false));
  // An older time for a listed id: met on the way, so it stays where it is.
  auto older = historyRecord(1, 10);
  older.remoteName = "ignored";
  h.onHistoryItem(older);
  EXPECT_EQ(h.take(), (Events{"change 2 @1"}));
  EXPECT_EQ(h.items().front()->record().remoteName, "");
  // A raised mtime: the old entry goes, the new one comes at the top.
  h.onHistoryItem(historyRecord(3, 400));
  EXPECT_EQ(h.take(), (Events{"remove 3 @2", "add 3 @0"}));
  EXPECT_EQ(h.ids(), (std::vector<uint64_t>{3, 1, 2}));
  // Raised to just above its own old place: it is the first older entry itself.
  h.onHistoryItem(historyRecord(2, 250));
  EXPECT_EQ(h.take(), (Events{"remove 2 @2", "add 2 @2"}));
  EXPECT_EQ(h.ids(), (std::vector<uint64_t>{3, 1, 2}));
  h.onVoiceMail(voiceMailRecord("a", 10));
  h.onVoiceMail(voiceMailRecord("a", 20));
  EXPECT_EQ(h.voiceMails().size(), 1u);
  EXPECT_EQ(h.take(), (Events{"vm add a @0", "vm remove a @0", "vm add a @0"}));
}

TEST(History, ALoadNewestFirstAppendsAndAResentCallReportsItsPlace) {
  EventHistory h(nullptr);
  Events expected;
  for (uint64_t i = 0; i < 300; ++i) {
    h.onHistoryItem(historyRecord(1000 - i, 1000 - i));
    expected.push_back("add " + std::to_string(1000 - i) + " @" + std::to_string(i));
  }
  EXPECT_EQ(h.take(), expected);
  // The oldest raised to the top, then found there: a changed flag at 0.
  h.onHistoryItem(historyRecord(701, 2000));
  h.onHistoryItem(historyRecord(701, 2000, true));
  // A call deep in the list: its change names its place (after 701 and
  // 1000..851).
  h.onHistoryItem(historyRecord(850, 850, true));
  // An older time for a listed call leaves it where it is.
  h.onHistoryItem(historyRecord(900, 1));
  EXPECT_EQ(h.take(), (Events{"remove 701 @299", "add 701 @0", "change 701 @0", "change 850 @151"}));
  EXPECT_EQ(h.items().size(), 300u);
  EXPECT_EQ(h.ids().front(), 701u);
  EXPECT_EQ(h.ids().back(), 702u);
}

// However a call leaves the list, a later record of it is a new item (and
// never reaches the one that was deleted).
TEST(History, ACallThatLeftTheListIsAddedAgainWhenItReturns) {
  struct Case {
    const char* label;
    std::function<void(EventHistory&)> takeOut;
    Events expected;
  };
  const Case cases[] = {
      {"deleted", [](EventHistory& h) { h.deleteCall(2); }, {"add 2 @1"}},
      {"cleared", [](EventHistory& h) { h.clearCalls(200); }, {"add 2 @1"}},
      {"lost at a list end",
       [](EventHistory& h) {
         h.loadCalls(50);
         h.onHistoryItem(historyRecord(3, 300));
         h.onHistoryItem(historyRecord(1, 100));
         h.historyListEnd(2, 100);
       },
       {"add 2 @1 complete"}},
      {"moved by a raised time",
       [](EventHistory& h) {
         h.onHistoryItem(historyRecord(2, 400));
         h.deleteCall(2);
       },
       {"add 2 @1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EventHistory h(nullptr);
    for (uint64_t id = 1; id <= 3; ++id) h.onHistoryItem(historyRecord(id, 100 * id));
    c.takeOut(h);
    h.take();
    h.onHistoryItem(historyRecord(2, 200, true));
    EXPECT_EQ(h.take(), c.expected);
    h.onHistoryItem(historyRecord(2, 200, false));
    EXPECT_EQ(h.take().size(), 1u) << "the returned call is found again";
  }
}

TEST(History, ALoadRemovesWhatTheServiceNoLongerSends) {
  qrv_test::ScopedCapture log;
  EventHistory h(nullptr);
  h.loadCallsOnConnect = h.loadVoiceMailsOnConnect = h.loadRecordingsOnConnect = false;
  for (uint64_t id = 1; id <= 4; ++id) h.onHistoryItem(historyRecord(id, 100 * id));
  EXPECT_EQ(h.take().front(), "add 1 @0") << "before the first list end, complete is false";
  h.loadCalls(50);
  EXPECT_EQ(h.requestedLimit(), 50u);
  h.onHistoryItem(historyRecord(4, 400));
  h.onHistoryItem(historyRecord(3, 300));
  h.onHistoryItem(historyRecord(1, 100));
  h.historyListEnd(3, 100);
  EXPECT_EQ(h.take(), (Events{"remove 2 @2", "end 3"}));
  EXPECT_TRUE(log->contains("Remove History Item 2 as lost"));
  EXPECT_EQ(h.cursor(), 100u);
  EXPECT_EQ(h.requestedLimit(), 0u);
  h.onHistoryItem(historyRecord(9, 900));
  EXPECT_EQ(h.take(), (Events{"add 9 @0 complete"}));
}

TEST(History, MarksDeletesAndClears) {
  EventHistory h(nullptr);
  for (uint64_t id = 1; id <= 4; ++id) h.onHistoryItem(historyRecord(id, 100 * id, id % 2 == 0));
  h.take();
  h.markCallOld(2);   // new: cleared
  h.markCallOld(2);   // already old
  h.markCallOld(77);  // unknown
  h.deleteCall(3);
  h.deleteCall(3);
  EXPECT_EQ(h.take(), (Events{"change 2 @2", "remove 3 @1"}));
  // Everything up to the newest mtime goes, each at the top in turn.
  h.clearCalls(400);
  EXPECT_EQ(h.take(), (Events{"remove 4 @0", "remove 2 @0", "remove 1 @0"}));
  EXPECT_TRUE(h.items().empty());
  // A clear below some items keeps the newer ones.
  for (uint64_t id = 1; id <= 3; ++id) h.onHistoryItem(historyRecord(id, 100 * id));
  h.take();
  h.clearCalls(200);
  EXPECT_EQ(h.take(), (Events{"remove 2 @1", "remove 1 @1"}));
}

TEST(History, VoiceMailsMergeTheirFlagAndTranscriptAndRecordingsNothing) {
  qrv_test::ScopedCapture log;
  EventHistory h(nullptr);
  h.onVoiceMail(voiceMailRecord("a", 100));
  h.onVoiceMail(voiceMailRecord("b", 200));
  auto transcribed = voiceMailRecord("a", 100);
  transcribed.transcriptURL = "http://media/a.txt";
  h.onVoiceMail(transcribed);
  h.onVoiceMail(transcribed);
  h.markVoiceMailOld("b");
  h.markVoiceMailOld("b");
  EXPECT_EQ(h.take(), (Events{"vm add a @0", "vm add b @0", "vm change a @1", "vm change b @0"}));
  EXPECT_TRUE(log->contains("SPC voice mail [b] is not new"));

  h.onRecording(recordingRecord("r1", 100));
  auto other = recordingRecord("r1", 100);
  other.remote = "15550199";
  other.duration = 99;
  h.onRecording(other);
  EXPECT_EQ(h.take(), (Events{"rec add r1 @0"}));
  EXPECT_EQ(h.recordings().front()->record().duration, 0u);
  EXPECT_EQ(h.recordings().front()->getMediaURL(), "http://media/r1.mp3");

  // A load that brings back only one of each: the other is lost at its end.
  h.loadVoiceMails(50);
  h.loadRecordings(50);
  h.onVoiceMail(voiceMailRecord("b", 200, false));
  h.voiceMailListEnd(1, 0);
  h.recordingListEnd(0, 0);
  h.onVoiceMail(voiceMailRecord("c", 300));
  EXPECT_EQ(h.take(), (Events{"vm remove a @1", "rec remove r1 @0", "vm add c @0 complete"}));
  EXPECT_TRUE(log->contains("Remove Voice Mail [a] as lost"));
  EXPECT_TRUE(log->contains("Remove Recording [r1] as lost"));
  h.deleteVoiceMail("c");
  h.deleteVoiceMail("c");
  h.deleteRecording("none");
  EXPECT_EQ(h.take(), (Events{"vm remove c @0"}));
}

TEST(History, RequestsWithNothingToAskSendNothingAndSayWhy) {
  qrv_test::ScopedCapture log;
  EventHistory h(nullptr);
  h.deleteAllCalls();
  h.markOldAllCalls();
  h.markVMAll();
  EXPECT_TRUE(log->contains("SPC::AHistory::deleteAllCalls - call history is empty"));
  EXPECT_TRUE(log->contains("SPC::AHistory::markOldAllCalls() new calls not found, ignore call"));
  EXPECT_TRUE(log->contains("SPC::AHistory::markVMAll() new VM not found, ignore call"));
  EXPECT_TRUE(h.take().empty());
}

}  // namespace
