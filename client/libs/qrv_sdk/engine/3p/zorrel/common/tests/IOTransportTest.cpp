/*
 * Stacks pass-through transports between a fake stream and a recording protocol, then checks how
 * data, options, errors and closes travel through the layers. The layers append prefixed lines to
 * one shared event list, so the order between layers can be compared as a plain list of strings.
 * The read buffer tests use a single transport and push bytes straight into its buffer, with
 * requests opened by the test itself. Connecting comes first in both setups, and closing the
 * bottom stream at the end is what lets the layers go.
 */
#include "common/IOTransport.h"

#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "qrv_test/StreamFakes.h"
#include "common/IOError.h"
#include "common/ReadBuffer.h"
#include "common/Exception.h"

using qrv_test::Events;
using qrv_test::FakeStream;
using qrv_test::PassTransport;
using qrv_test::RecordingProtocol;

namespace io_transport_test {

using Strings = std::vector<std::string>;

// connection -> lower transport -> upper transport -> top protocol
struct Stack {
  // Built from the top down, since each constructor takes the layer above it. The raw pointers are
  // borrowed: the layers are destroyed along with the bottom stream, so they must not be used
  // after `bottom` is closed and reset.
  explicit Stack(ASIO::EventLoop& loop) : events(qrv_test::makeEvents()) {
    top = new RecordingProtocol(events, "top:");
    upper = new PassTransport(loop, top, events, "upper:");
    lower = new PassTransport(loop, upper, events, "lower:");
    bottom = std::make_shared<FakeStream>(loop, lower, "Bottom");
  }
  // A connected stack keeps itself alive until its bottom closes.
  ~Stack() {
    // The null check serves the test that resets `bottom` itself. Closing again after a test has
    // closed the stream adds no events.
    if (bottom) bottom->close();
  }
  Events events;
  RecordingProtocol* top;
  PassTransport* upper;
  PassTransport* lower;
  std::shared_ptr<FakeStream> bottom;
};

class IOTransportTest : public ::testing::Test {
 protected:
  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN};
  ASIO::EventLoop loop;
};

TEST_F(IOTransportTest, DataGoesUpAndSendsGoDownThroughTheStack) {
  Stack s(loop);
  s.bottom->connect();
  EXPECT_EQ(*s.events, Strings{"top:connected"});
  EXPECT_EQ(s.top->getStream(), s.upper);
  // The base stream is the one at the very bottom, not the next layer down: the lower transport is
  // skipped.
  EXPECT_EQ(s.upper->getBaseStream(), s.bottom.get());
  EXPECT_EQ(s.bottom->getTopStream(), s.upper) << "the stream the top protocol is attached to";
  ASSERT_TRUE(s.bottom->deliver("ping"));
  EXPECT_EQ(s.top->received, "ping");
  s.upper->sendData("pong", 4);
  // Nothing is written until completeWrites(), so the four bytes stay queued at the bottom, and
  // the upper transport reports that same queue as one pending send.
  EXPECT_EQ(s.bottom->getSendQueueSize(), 4u);
  EXPECT_EQ(s.upper->getSendQueueCount(), 1u);
  s.upper->setNoDelay(true);
  EXPECT_EQ(s.upper->getIOTimeOutSec(), 7u);
  EXPECT_EQ(s.bottom->options, Strings{"nodelay:1"});
  EXPECT_EQ(s.upper->getRemoteAddress(), "remote");
}

TEST_F(IOTransportTest, ClosingTheBottomTellsEachLayerOnceBottomToTop) {
  Stack s(loop);
  s.bottom->connect();
  s.bottom->close();
  EXPECT_EQ(*s.events, (Strings{"top:connected", "lower:disconnected", "upper:disconnected",
                                "top:disconnected"}));
  // Repeated closes, from the bottom or from a transport, must add nothing to the four events
  // already there.
  s.bottom->close();
  s.upper->close();
  EXPECT_EQ(s.events->size(), 4u);
  // Destroying the bottom releases the transports, which release the top.
  s.bottom.reset();
  // Skips the first four events, so just the lines logged by destruction are compared.
  EXPECT_EQ(Strings(s.events->begin() + 4, s.events->end()),
            (Strings{"lower:destroyed", "upper:destroyed", "top:destroyed"}));
}

TEST_F(IOTransportTest, ClosingTheTopClosesFromTheBottom) {
  Stack s(loop);
  s.bottom->connect();
  // The close enters at the upper transport, yet the bottom has to end up closed and the top is
  // told last, as if the bottom had been closed directly.
  s.upper->close();
  EXPECT_EQ(s.bottom->getState(), ASIO::IOStream::StateClosed);
  EXPECT_EQ(s.events->back(), "top:disconnected");
}

TEST_F(IOTransportTest, AnErrorReachesTheTopProtocolOnceWithItsOwnStream) {
  Stack s(loop);
  s.bottom->connect();
  // A protocol error raised at the top is handled at the bottom.
  s.top->protocolErrorf("bad record");
  // The error is reported before any layer hears of the disconnect, and once, although it has
  // passed through the whole stack.
  EXPECT_EQ(*s.events, (Strings{"top:connected", "top:error:READ:bad record", "lower:disconnected",
                                "upper:disconnected", "top:disconnected"}));
  char b[64];
  // The log names the stream the top protocol is attached to by its address, so the expected text
  // can only be built at run time.
  std::snprintf(b, sizeof b, "PassTransport[%p]", static_cast<void*>(s.upper));
  EXPECT_TRUE(log->contains(std::string(b) + " error on READ - bad record"));
}

TEST_F(IOTransportTest, FlushAndCloseOnATransportWaitsForTheQueueBelow) {
  Stack s(loop);
  s.bottom->connect();
  s.upper->sendData("last", 4);
  s.upper->flushAndClose();
  // The upper transport alone is flushing here; the bottom stays connected because "last" is still
  // queued. Completing that write is what sets off the close.
  EXPECT_EQ(s.upper->getState(), ASIO::IOStream::StateFlushing);
  EXPECT_EQ(s.bottom->getState(), ASIO::IOStream::StateConnected);
  s.bottom->completeWrites();
  EXPECT_EQ(s.bottom->written, "last");
  EXPECT_EQ(s.bottom->getState(), ASIO::IOStream::StateClosed);
  EXPECT_EQ(s.events->back(), "top:disconnected");
}

TEST_F(IOTransportTest, WithoutAStreamBelowOptionsLogAndAddressesAreLost) {
  auto events = qrv_test::makeEvents();
  auto* t = new PassTransport(loop, nullptr, events, "");
  // Takes a shared reference before release() drops the transport's own one, so the object lives
  // until the end of the test.
  std::shared_ptr<ASIO::IOStream> hold = t->shared_from_this();
  t->setIOTimeOut(10, 4);
  t->setNoDelay(true);
  t->setSysSNDBuf(100);
  t->setSysRCVBuf(200);
  EXPECT_EQ(t->getIOTimeOutSec(), 0u);
  EXPECT_EQ(t->getSysSNDBuf(), 0);
  EXPECT_EQ(t->getSysRCVBuf(), 0);
  // With no stream below there is no queue to ask, and the answer is "not empty" rather than
  // "empty".
  EXPECT_FALSE(t->isSendQueueEmpty());
  EXPECT_EQ(t->getLocalAddress(), "LOST_IO_TRANSPORT");
  EXPECT_EQ(t->getRemoteAddress(), "LOST_IO_TRANSPORT");
  for (const char* line :
       {"PassTransport::setIOTimeOut(10, 4) - stream not defined for this transport",
        "PassTransport::setNoDelay() - stream not defined for this transport",
        "PassTransport::setSysSNDBuf(100) - stream not defined for this transport",
        "PassTransport::setSysRCVBuf(200) - stream not defined for this transport",
        "PassTransport::getIOTimeOutSec() - stream not defined for this transport",
        "PassTransport::getSysSNDBuf() - stream not defined for this transport",
        "PassTransport::getSysRCVBuf() - stream not defined for this transport"})
    EXPECT_TRUE(log->contains(line)) << line;
  // This transport has no protocol above it either, so data handed to it throws instead of being
  // dropped silently.
  EXPECT_THROW(t->returnData(reinterpret_cast<const uint8_t*>("x"), 1), Exception);
  t->release(nullptr);  // drops its own reference; `hold` keeps it for now
}

// ReadBuffer, driven through a transport with a fake stream below.
class ReadBufferTest : public IOTransportTest {
 protected:
  // readOnConnect is cleared before connect(), so no read request is open when a test starts. Set
  // later, it could not stop a request made on connecting.
  void SetUp() override {
    events = qrv_test::makeEvents();
    top = new RecordingProtocol(events, "", 100);
    top->readOnConnect = false;
    transport = new PassTransport(loop, top, events, "t:");
    bottom = std::make_shared<FakeStream>(loop, transport);
    bottom->connect();
  }
  void TearDown() override { bottom->close(); }
  // Feeds the transport's read buffer directly instead of going through the fake stream's
  // deliver(), so bytes can arrive with or without an open request.
  void arrive(const std::string& bytes) {
    transport->reader().onNewData(reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<uint32_t>(bytes.size()));
  }
  Events events;
  RecordingProtocol* top = nullptr;
  PassTransport* transport = nullptr;
  std::shared_ptr<FakeStream> bottom;
  uint8_t buffer[100];
};

TEST_F(ReadBufferTest, PendingBytesAnswerALaterRequestFromTheLoopInOrder) {
  arrive("one,");
  arrive("two,");
  arrive("three");
  // Three arrivals of 4, 4 and 5 bytes add up to 13 and are later handed over as one block.
  EXPECT_EQ(transport->reader().pendingSize(), 13u);
  transport->requestData(buffer, sizeof buffer);
  EXPECT_EQ(top->received, "") << "never answered from inside requestData";
  // The answer is queued on the loop; without running it the protocol would see nothing.
  qrv_test::drain(loop);
  EXPECT_EQ(top->received, "one,two,three");
  EXPECT_EQ(transport->reader().pendingSize(), 0u);
}

// In full mode 30 bytes do not satisfy a request for 100, so the callback stays silent; the next
// 70 complete it and cause a single delivery.
TEST_F(ReadBufferTest, FullReadModeDeliversOnlyCompleteRequests) {
  transport->setReadMode(ASIO::IOStream::ReadFull);
  int deliveries = 0;
  top->onData = [&](uint8_t*&, uint32_t& size) {
    ++deliveries;
    EXPECT_EQ(size, 100u);
    return false;
  };
  transport->requestData(buffer, 100);
  arrive(std::string(30, 'a'));
  EXPECT_EQ(deliveries, 0);
  arrive(std::string(70, 'b'));
  EXPECT_EQ(deliveries, 1);
  EXPECT_EQ(top->received, std::string(30, 'a') + std::string(70, 'b'));
}

TEST_F(ReadBufferTest, ARequestOpenedInsideTheCallbackGetsTheRestOfTheArrival) {
  transport->setReadMode(ASIO::IOStream::ReadFull);
  uint8_t small[4];
  top->onData = [&](uint8_t*&, uint32_t&) {
    // Opens the next request from inside the delivery of the previous one. The 14 bytes then fill
    // three requests of 4 within the same onNewData() call, and "dd" is left over.
    if (top->received.size() < 12) transport->requestData(small, 4);
    return false;
  };
  transport->requestData(small, 4);
  arrive("aaaabbbbccccdd");
  EXPECT_EQ(top->received, "aaaabbbbcccc");
  EXPECT_EQ(transport->reader().pendingSize(), 2u) << "what no request took stays pending";
  EXPECT_TRUE(log->contains("ReadBuffer::onNewData() - processed 12 from 14 bytes"));
}

TEST_F(ReadBufferTest, BytesWithoutARequestAreLoggedAndKept) {
  arrive("zz");
  EXPECT_TRUE(log->contains("ReadBuffer - no requested data !!!"));
  EXPECT_EQ(transport->reader().pendingSize(), 2u);
}

}  // namespace io_transport_test
