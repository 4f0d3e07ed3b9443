// The group information request: its packet, and how its answers reach the
// persona's users list (card and owner, or the failure) on the chat loop.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ChatHarness.h"
#include "qrv_test/LogCapture.h"
#include "libucc/src/ucc/tests/SilentListener.h"
#include "ucc/ClientImpl.h"
#include "ucc/ui/UCCGroupInfoRequest.h"
#include "ucp/pkt/SessionPackets.h"

namespace group_info_request_test {

using namespace ucc_ui_test;

// Plays answers into group information requests without a connection and reads what reaches the
// persona's users list. request() makes a request on a channel for a group; answer() stamps the
// channel on a prepared packet, turns an error into the error class, and hands it to the request
// on the worker. The channel decides which persona is told. A request carries one reference of the
// test's, given up by answer() or, where no answer is played, by the test itself. The protocol
// client behind the requests is made and dropped on the worker.
class GroupInfo : public ::testing::Test {
 protected:
  GroupInfo() {
    h.loops.onWorker([&] {
      impl = RefObj::Ptr::adopt(new UCC::ClientImpl(h.loops.worker, new qrv_test::SilentListener(), "TEST"));
    });
  }
  ~GroupInfo() override {
    h.loops.onWorker([&] { impl.reset(); });
  }
  UCCGroupInfoRequest* request(uint32_t channel, uint64_t group) {
    return new UCCGroupInfoRequest(*h.loops.net(), *const_cast<UCC::ClientImpl*>(impl.as<UCC::ClientImpl>()), channel,
                                   group);
  }
  // Plays an answer to a request on the worker, then lets the loops run;
  // an error answer is the error packet class the transport would make.
  void answer(UCCGroupInfoRequest* r, Entries& packet, uint32_t channel) {
    packet.setChannel(static_cast<uint8_t>(channel));
    std::unique_ptr<UCP::PKT::Error> error;
    if (packet.type() == UCP::PKT::TypeError) {
      // The error is built from the packet's header, which also gives its size. The body after the
      // 16 header bytes is copied separately, and the size check before it keeps that copy within
      // the new packet.
      error = std::make_unique<UCP::PKT::Error>(packet.data());
      ASSERT_EQ(error->size(), packet.size());
      std::memcpy(error->mutableData() + 16, packet.data() + 16, packet.size() - 16);
    }
    h.net([&] {
      if (error)
        r->reply(*error);
      else
        r->reply(packet);
      // Gives up the test's reference right after the reply, so the pointer must not be used once
      // answer() has returned.
      r->release();
    });
  }

  Harness h;
  RefObj::Ptr impl;
};

TEST_F(GroupInfo, ThePacketAsksForTheGroupOnThePersonasChannel) {
  UCCGroupInfoRequest* r = request(3, 0x1122334455667788ull);
  const auto* p = r->packet();
  // The 48 bytes are a header of 16 and a body of 32, which are compared separately below.
  EXPECT_EQ(p->type(), 36u);
  EXPECT_EQ(p->size(), 48u);
  EXPECT_EQ(p->channel(), 3u) << "channel 3 in the flags' top byte";
  // The flags are little-endian, so channel 3 in the top byte shows up as the last of the four
  // bytes.
  EXPECT_EQ(hexOf(p->data() + 4, 4), "00000003");
  EXPECT_EQ(hexOf(p->data() + 16, 32),
            "0500" "0100" "00000000" "8877665544332211" "00000000000000000000000000000000");
  h.loops.onWorker([&] { r->release(); });
}

TEST_F(GroupInfo, AnswersReachTheUsersListOfTheirChannelsPersona) {
  qrv_test::ScopedCapture log;
  // Channel 2 gets a user id of its own, so its answer must name 900 where channel 0 gives 77.
  h.loops.client->protocol->setChannelUid(2, 900);
  struct Case {
    const char* name;
    uint32_t channel;
    void (*write)(Entries&);
    const char* expected;
  };
  const Case cases[] = {
      {"card and owner", 0,
       [](Entries& e) {
         // Entry 0x53 carries the owner, and the group 0x5D holds the card with the name under key
         // 8. The cases leave out the card or put a foreign entry first, and the owner must be
         // read all the same.
         e.putU64(0x53, 600);
         e.putGroupStart(0x5D);
         e.putString(8, "Team");
         e.putGroupEnd();
       },
       "hook group 77 9 owner 600 [Team]"},
      {"only the owner", 0, [](Entries& e) { e.putU64(0x53, 600); }, "hook group 77 9 owner 600 []"},
      {"an unknown entry between", 0,
       [](Entries& e) {
         e.putU32(0x99, 1);
         e.putU64(0x53, 601);
       },
       "hook group 77 9 owner 601 []"},
      {"on channel 2", 2, [](Entries& e) { e.putU64(0x53, 602); }, "hook group 900 9 owner 602 []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.clear();
    Entries e;
    c.write(e);
    answer(request(c.channel, 9), e, c.channel);
    EXPECT_EQ(h.seen(), (Lines{c.expected}));
  }
  bool skipped = false;
  // The entry was written with key 0x99; the logged word has the type 3 of a 32-bit value in its
  // top byte.
  for (const std::string& m : log->messages())
    skipped |= m.find("UCC::UI skip entry 0x03000099 in group info") != std::string::npos;
  EXPECT_TRUE(skipped) << "the whole key word, type byte included";
}

TEST_F(GroupInfo, AnErrorMarksTheGroupFailed) {
  qrv_test::ScopedCapture log;
  Entries e(UCP::PKT::TypeError);
  // Key 1 holds the code and key 2 the text. They go to the log, while the users list learns just
  // that group 9 failed.
  e.putU32(1, 4);
  e.putString(2, "No such group");
  answer(request(0, 9), e, 0);
  EXPECT_EQ(h.seen(), (Lines{"hook group failed 77 9"}));
  bool logged = false;
  for (const std::string& m : log->messages())
    logged |= m.find("UCC::UI get group info 9 failed: 0x00000004, No such group") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(GroupInfo, AnswersAfterTheCloseAreDropped) {
  // Both requests are made before the close, so it is their answers that come too late, one good
  // and one an error.
  UCCGroupInfoRequest* ok = request(0, 9);
  UCCGroupInfoRequest* failed = request(0, 10);
  h.loops.loop.call([&] { h.loops.net()->uiClose(); });
  // Drops what the close itself may have recorded, so that a line seen later can come from the
  // answers alone.
  h.clear();
  Entries e;
  e.putU64(0x53, 600);
  answer(ok, e, 0);
  Entries error(UCP::PKT::TypeError);
  error.putU32(1, 4);
  answer(failed, error, 0);
  EXPECT_EQ(h.seen(), Lines{});
}

}  // namespace group_info_request_test
