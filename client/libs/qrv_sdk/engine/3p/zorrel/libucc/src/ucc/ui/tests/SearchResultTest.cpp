// A search result pages around the found message through the recording
// protocol client: each direction's cursor, refused and empty requests,
// short pages, duplicates and failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ASearchResult.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/RequestTracker.h"

namespace search_result_test {

using namespace ucc_ui_test;
using UCC::UI::AMessage;
using UCC::UI::ASearchResult;
using Lines = std::vector<std::string>;

// Drives a search result through two directions of paging with no server behind it. The fixture
// builds the result around one found message stamped 100; its load calls reach the recording
// protocol client, which notes each history request and hands out a cookie. A test reads that
// cookie and plays the answer with page(), which feeds the request trackers on the chat loop. What
// the result then reports lands in events, while its cursors are read on the loop. A cookie has to
// be taken before the next history request replaces it.
const UCC::UserChatID kSearched{0x1000000000000001ull, 0x22, 77};

class RecordingResult : public ASearchResult {
 public:
  RecordingResult(UCC::UI::NetClient* client, AMessage* found, Record& r) : ASearchResult(client, kSearched, found), m_r(r) {}
  void onMessageAdded(AMessage* m) override { m_r.add("added " + std::to_string(m->ts.value)); }
  void onLoaded(bool backward, uint32_t count) override {
    m_r.add(std::string(backward ? "older" : "newer") + " loaded " + std::to_string(count));
  }
  void onSearchFailed(bool backward, uint32_t code, const std::string& text) override {
    m_r.add(std::string(backward ? "older" : "newer") + " failed " + std::to_string(code) + " " + text);
  }

 private:
  Record& m_r;
};

class SearchResult : public ::testing::Test {
 protected:
  // The login comes first, because the result is built on the network client it sets up. The
  // request log is emptied last, so a test sees the requests of its own calls and none from the
  // login.
  void SetUp() override {
    loops.logIn(77);
    loops.loop.call([&] {
      RefObj::Ptr found = RefObj::Ptr::adopt(new AMessage());
      found.as<AMessage>()->ts.value = 100;
      result = RefObj::Ptr::adopt(new RecordingResult(loops.net(), found.as<AMessage>(), events));
    });
    loops.client->netLog.clear();
  }
  // The result was made on the chat loop and is let go there too. Left to the fixture's
  // destructor, the reference would be dropped on the test's thread.
  void TearDown() override {
    loops.loop.call([&] { result.reset(); });
  }
  RecordingResult& r() { return *result.as<RecordingResult>(); }
  Lines requests() {
    Lines out;
    for (const auto& l : loops.client->netLog.lines())
      if (l.rfind("requestHistory ", 0) == 0)
        out.push_back(l);
    return out;
  }
  // The counter is shared with the sync, recent-chats and flush-time requests, so this is the
  // right cookie only when read straight after the load call.
  uint32_t cookie() { return loops.client->protocol->lastHistoryCookie.load(); }
  // A page's messages, then its end.
  void page(uint32_t cookie, const std::vector<uint64_t>& stamps, uint32_t state = UCC::ProgressStatus::Done,
            uint64_t edge = 0) {
    // Messages go out before the status, since the status ends the request and clears the
    // direction's pending cookie. Both carry the same cookie, which is how they find their
    // direction.
    loops.loop.call([&] {
      auto& trackers = loops.net()->requestTrackers();
      for (uint64_t ts : stamps) {
        UCC::UI::MessageInfo info;
        info.chat = kSearched;
        info.ts.value = ts;
        trackers.dispatchMessage(cookie, info);
      }
      UCC::ProgressStatus s;
      s.state = state;
      // On success this value becomes the direction's cursor; it is passed apart from the stamps
      // and not worked out from them.
      s.value = edge;
      // 0x800004 is the 8388612 that the failure test expects in its event line.
      s.code = state == UCC::ProgressStatus::Done ? 0 : 0x800004;
      s.text = state == UCC::ProgressStatus::Done ? "" : "No such chat";
      trackers.process(cookie, s);
    });
  }

  TwoLoops loops;
  Record events;
  RefObj::Ptr result;
};

TEST_F(SearchResult, CursorsPageIndependentlyAndAShortPageEndsTheDirection) {
  qrv_test::ScopedCapture capture;
  loops.loop.call([&] {
    r().loadOlder(3);
    r().loadOlder(3);  // in flight: refused
  });
  const uint32_t older = cookie();
  loops.loop.call([&] { r().loadNewer(2); });
  const uint32_t newer = cookie();
  EXPECT_EQ(requests(), (Lines{"requestHistory 0 G:1000000000000001:22@77 from 0.100 count 3 older",
                               "requestHistory 0 G:1000000000000001:22@77 from 0.100 count 2 newer"}));
  EXPECT_TRUE(capture->contains("UCC::ASearchResult::loadMore(1) ignored, have pending request"));

  // The newer page is answered first although it was asked for second, so the match has to come
  // from the cookie and not from the order of requests.
  page(newer, {110, 120}, UCC::ProgressStatus::Done, 120);
  page(older, {90, 100}, UCC::ProgressStatus::Done, 90);  // 100 is the found message
  // The duplicate 100 gives no "added" line but still counts in "older loaded 2".
  EXPECT_EQ(events.lines(), (Lines{"added 110", "added 120", "newer loaded 2", "added 90", "older loaded 2"}));
  loops.loop.call([&] {
    EXPECT_TRUE(r().newer().hasMore);
    EXPECT_FALSE(r().older().hasMore);  // 2 of 3
    EXPECT_EQ(r().older().edge.value, 90u);
    EXPECT_EQ(r().newer().edge.value, 120u);
    // 90, 100, 110 and 120: the found message is held from the start, and its second arrival adds
    // nothing.
    EXPECT_EQ(r().messages().size(), 4u);
    EXPECT_EQ(r().older().pending, 0u);
  });
  EXPECT_TRUE(capture->contains("UCC::UI::ASearchResult duplicated message 0.100 found"));
}

TEST_F(SearchResult, AFailedPageKeepsItsCursorAndAZeroPageAsksNothing) {
  loops.loop.call([&] { r().loadNewer(5); });
  page(cookie(), {}, UCC::ProgressStatus::Failed);
  EXPECT_EQ(events.lines(), Lines{"newer failed 8388612 No such chat"});
  loops.loop.call([&] {
    EXPECT_EQ(r().newer().pending, 0u);
    EXPECT_TRUE(r().newer().hasMore);
    // The cursor is still at the found message, so loading again asks for the same page.
    EXPECT_EQ(r().newer().edge.value, 100u);
  });

  qrv_test::ScopedCapture capture;
  loops.client->netLog.clear();
  loops.loop.call([&] {
    r().loadOlder(0);
    r().resend();  // nothing waits
  });
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(capture->contains("UCC::UI::ASearchResult zero reuquest for 1"));

  // A waiting page is asked for again by resend.
  loops.loop.call([&] {
    r().loadNewer(4);
    r().resend();
  });
  // The log was emptied after the failed page, so these two are the request for 4 and its repeat.
  EXPECT_EQ(requests().size(), 2u);
}

}  // namespace search_result_test
