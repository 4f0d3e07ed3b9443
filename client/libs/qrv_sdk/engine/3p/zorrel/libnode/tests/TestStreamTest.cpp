/*
 * Drives a stream object without network or server: data packets are built by hand, dispatched
 * into the stream, and read back as short strings from links that record what the stream sends.
 * The stream subclasses supply the data managers that init() asks for, so a test constructs the
 * stream, calls init(), subscribes links and then feeds packets. Expected results are index ranges
 * compared with each link's record. Log text is checked where a packet is lost, ignored or
 * dropped, since the forwarded data alone would not show the reason.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NodeTestSupport.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/SocketlessStream.h"
#include "libdp/Packets.h"
#include "libnode/BaseStream.h"
#include "libnode/EventMgr.h"
#include "libnode/Node.h"
#include "libnode/RDataManager.h"
#include "libnode/TestSDM.h"

namespace test_stream_test {

using DP::Packets::P2PStrmData;

// A peer's link that records what is sent on it as "data N" (the data
// index), "subscribed F" (the first index served) or "type 0xNNNN".
class RecordingLink : public qrv_test::SocketlessStream {
 public:
  explicit RecordingLink(ASIO::EventLoop& loop) : SocketlessStream(loop, "RecordingLink", nullptr) {}
  void requestData(uint8_t*, uint32_t) override {}
  // Takes over the reference that comes with the buffer and releases it once the text is recorded.
  // The fields must be read before that release, because the packet may be gone afterwards.
  void sendBuffer(Utils::IBuffer* buffer) override {
    auto* packet = dynamic_cast<DP::Packets::BasePacket*>(buffer);
    ASSERT_NE(packet, nullptr);
    if (packet->type() == DP::Packets::kP2PStrmData)
      sent.push_back("data " + std::to_string(packet->u32(20)));
    else if (packet->type() == DP::Packets::kP2PStrmSubscribed)
      sent.push_back("subscribed " + std::to_string(packet->u32(16)) + " level " +
                     std::to_string(packet->i32(20)));
    else
      sent.push_back("type " + std::to_string(packet->type()));
    packet->release();
  }
  // Filters out the subscription answers so that a test can compare forwarded data alone, in
  // sending order.
  std::vector<std::string> data() const {
    std::vector<std::string> out;
    for (auto& s : sent)
      if (s.rfind("data ", 0) == 0) out.push_back(s);
    return out;
  }
  std::vector<std::string> sent;
};

// The publishing node of the streams below.
RefObj::Ptr publisher() { return RefObj::Ptr::adopt(new DP::BaseNode(2)); }

// A stream of conference 4, id 9, published by node 2, with the plain data
// manager of its type.
class PlainStream : public DP::BaseStream {
 public:
  // The ids 4 and 9 must match those that indexed() stamps on its packets and the "strm-data 4 9"
  // text counted in the listener test.
  explicit PlainStream(uint32_t type, const char* name = "test") : BaseStream(4, 9, type, name, publisher()) {}
  DP::RDataManager* createRDM(uint32_t) override { return new DP::RDataReceiver(); }
};

// A client's test stream: its data manager queues for a consumer and reports
// to the listener.
class ClientTestStream : public PlainStream {
 public:
  // Fixes the type to 1, the type for which createSDM() builds a CTestSDM. The event manager is
  // held by reference and must outlive the stream.
  ClientTestStream(DP::EventMgr& events) : PlainStream(1), m_events(events) {}
  DP::AbstractSDM* createSDM(uint32_t type) override {
    return type == 1 ? new DP::CTestSDM(*this, m_events) : BaseStream::createSDM(type);
  }
  // The unchecked downcast holds because the type is 1; it needs init() to have run first, as that
  // is when the data manager is created.
  DP::CTestSDM& testSdm() { return static_cast<DP::CTestSDM&>(sdm()); }

 private:
  DP::EventMgr& m_events;
};

// The caller owns the reference of the returned packet and has to release it.
P2PStrmData* indexed(uint32_t index) {
  auto* p = new P2PStrmData(4, "abcd");
  p->setConferenceId(4);
  p->setStreamId(9);
  p->setDataIndex(index);
  return p;
}

// Hands packets 1..n to the stream as its seeder would.
void receive(DP::BaseStream& stream, uint32_t from, uint32_t to) {
  // Both ends are included, so receive(stream, 2, 2) delivers a single packet. The loop's own
  // reference is dropped right after dispatch; a packet that stays in a history or queue lives on
  // through the stream's reference.
  for (uint32_t i = from; i <= to; ++i) {
    P2PStrmData* p = indexed(i);
    stream.dispatch(*p);
    p->release();
  }
}

std::vector<std::string> dataRange(uint32_t from, uint32_t to) {
  std::vector<std::string> out;
  for (uint32_t i = from; i <= to; ++i) out.push_back("data " + std::to_string(i));
  return out;
}

// The loop is a fixture member, so it outlives the links, which are locals of the test bodies and
// were built with a reference to it.
class TestStream : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingLink> link() { return std::make_shared<RecordingLink>(loop); }
  ASIO::EventLoop loop;
};

TEST_F(TestStream, LateSubscribersGetTheKeptPacketsNewerThanTheirIndex) {
  RefObj::Ptr holder = RefObj::Ptr::adopt(new PlainStream(1));
  // The holder owns the stream and this is a borrowed reference, valid while the holder lives. The
  // casts give access to the non-const methods.
  auto& stream = const_cast<DP::BaseStream&>(static_cast<const DP::BaseStream&>(*holder.get()));
  stream.init();
  stream.level = 1;
  auto early = link();
  ASSERT_TRUE(stream.subscribe(early, 0, DP::Packets::kProtocolVersion));
  // 4294967295 is the largest uint32_t, reported in place of a first index while the history is
  // empty.
  EXPECT_EQ(early->sent, std::vector<std::string>{"subscribed 4294967295 level 1"}) << "nothing kept yet";
  receive(stream, 1, 7);
  EXPECT_EQ(early->data(), dataRange(1, 7)) << "forwarded at once";

  struct Case {
    uint32_t fromIdx;
    std::vector<std::string> expected;
  };
  // Five packets are kept, so after 1 to 7 the history is 3 to 7. Index 0 lies before it and gets
  // all five, 5 gets 6 and 7, and 7 is already current and gets nothing.
  const Case cases[] = {{0, dataRange(3, 7)}, {5, dataRange(6, 7)}, {7, {}}};
  std::vector<std::shared_ptr<RecordingLink>> late;
  for (const Case& c : cases) {
    late.push_back(link());
    ASSERT_TRUE(stream.subscribe(late.back(), c.fromIdx, DP::Packets::kProtocolVersion));
    // The answer precedes the replayed packets and names index 3 whatever index was asked for,
    // even when nothing is replayed.
    EXPECT_EQ(late.back()->sent.front(), "subscribed 3 level 1") << "the oldest kept index";
    EXPECT_EQ(late.back()->data(), c.expected) << "from " << c.fromIdx;
  }
  receive(stream, 8, 8);
  for (auto& l : late) EXPECT_EQ(l->data().back(), "data 8") << "then live";
  // The early link plus the three late ones.
  EXPECT_EQ(stream.subscriberCount(), 4u);
  EXPECT_TRUE(stream.hasReadySubscribers());
}

TEST_F(TestStream, DispatchByIndex) {
  qrv_test::ScopedCapture log;
  RefObj::Ptr holder = RefObj::Ptr::adopt(new PlainStream(1));
  auto& stream = const_cast<DP::BaseStream&>(static_cast<const DP::BaseStream&>(*holder.get()));
  stream.init();
  auto sub = link();
  stream.subscribe(sub, 0, DP::Packets::kProtocolVersion);
  receive(stream, 2, 2);
  // The arguments are the last index received and the one that just arrived. A stream starts at 0,
  // so a first packet of 2 already counts as a gap, yet it is still forwarded.
  EXPECT_TRUE(log->contains("AbstractSDM::onDataLost(0, 2)"));
  receive(stream, 5, 5);
  EXPECT_TRUE(log->contains("AbstractSDM::onDataLost(2, 5)"));
  receive(stream, 4, 4);
  EXPECT_TRUE(log->contains("AbstractSDM::onIgnorePacket() - ignore packet (packet IDX: 4, last received IDX: 5)"));
  receive(stream, 0, 0);  // unindexed: dropped by a test stream
  // Neither the late packet 4 nor the unindexed one moves the last index back.
  EXPECT_EQ(stream.lastDataIdx, 5u);
  EXPECT_EQ(sub->data(), (std::vector<std::string>{"data 2", "data 5"}));
}

TEST_F(TestStream, SubscribersComeAndGo) {
  qrv_test::ScopedCapture log;
  // A baseline, so that the checks measure the subscribers of this test and not an absolute count.
  const int32_t before = DP::Subscriber::liveCount();
  {
    RefObj::Ptr holder = RefObj::Ptr::adopt(new PlainStream(1));
    auto& stream = const_cast<DP::BaseStream&>(static_cast<const DP::BaseStream&>(*holder.get()));
    stream.init();
    auto a = link();
    auto b = link();
    ASSERT_TRUE(stream.subscribe(a, 0, 0));
    EXPECT_FALSE(stream.subscribe(a, 0, 0)) << "already subscribed";
    EXPECT_EQ(a->sent.size(), 1u) << "the existing subscriber is untouched";
    ASSERT_TRUE(stream.subscribe(b, 0, 0));
    EXPECT_EQ(DP::Subscriber::liveCount(), before + 2);
    stream.setSubscriberReady(*stream.findSubscriber(a.get()), false);
    receive(stream, 1, 1);
    EXPECT_TRUE(a->data().empty()) << "not ready";
    EXPECT_EQ(b->data(), dataRange(1, 1));
    EXPECT_TRUE(stream.hasReadySubscribers());
    EXPECT_TRUE(stream.unSubscribe(b.get(), true));
    // Link a is still subscribed but was marked not ready, so with b gone nobody can receive.
    EXPECT_FALSE(stream.hasReadySubscribers());
    EXPECT_FALSE(stream.unSubscribe(b.get(), true));
    auto messages = log->messages();
    EXPECT_NE(messages.back().find(") - subscriber not found"), std::string::npos) << messages.back();
  }
  // Link a was never unsubscribed; its subscriber goes when the holder leaves the inner scope.
  EXPECT_EQ(DP::Subscriber::liveCount(), before) << "the stream frees the rest";
}

TEST_F(TestStream, UnknownTypeHasNoDataManager) {
  RefObj::Ptr holder = RefObj::Ptr::adopt(new PlainStream(3, "odd"));
  auto& stream = const_cast<DP::BaseStream&>(static_cast<const DP::BaseStream&>(*holder.get()));
  try {
    // The data manager is created here and not in the constructor, so the exception for an
    // unsupported type surfaces from init().
    stream.init();
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("BaseStream::BaseStream() - can't create SDM for stream type 3"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(TestStream, ClientStreamQueuesForItsConsumerAndDropsTheOldestPastAHundred) {
  qrv_test::ScopedCapture log;
  node_test::RecordingListener listener;
  DP::EventMgr events;
  events.setListener(&listener);
  {
    RefObj::Ptr holder = RefObj::Ptr::adopt(new ClientTestStream(events));
    auto& stream = const_cast<ClientTestStream&>(static_cast<const ClientTestStream&>(*holder.get()));
    stream.init();
    auto sub = link();
    stream.subscribe(sub, 0, 0);
    // One packet more than the queue holds: the arrival of 101 pushes out packet 1, leaving 2 to
    // 101. The five-packet history is separate from this queue.
    receive(stream, 1, 101);
    EXPECT_EQ(listener.count("strm-data 4 9"), 101u);
    EXPECT_EQ(sub->data().size(), 101u) << "forwarding is not affected";
    EXPECT_EQ(stream.testSdm().historyCount(), 5u);
    EXPECT_EQ(stream.testSdm().pendingCount(), 100u);
    const std::string drop =
        "CTestSDM::onStrmData() drop incomming data packet, because not processing data list is too long ...";
    auto messages = log->messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), drop), 1);
    // pop() hands its reference to the caller, hence the release after each one; an empty queue
    // answers null, which ends the draining loop.
    P2PStrmData* first = stream.testSdm().pop();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dataIndex(), 2u) << "the oldest was dropped";
    first->release();
    while (P2PStrmData* p = stream.testSdm().pop()) p->release();
    EXPECT_EQ(stream.testSdm().pop(), nullptr);
  }
  events.detach();
}

}  // namespace test_stream_test
