#include "common/IOStream.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include "qrv_test/LogCapture.h"
#include "qrv_test/StreamFakes.h"
#include "common/Buffer.h"
#include "common/IOError.h"

using qrv_test::Events;
using qrv_test::FakeStream;
using qrv_test::RecordingProtocol;

namespace io_stream_test {

using Strings = std::vector<std::string>;

class IOStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events = qrv_test::makeEvents();
    protocol = new RecordingProtocol(events);
    stream = std::make_shared<FakeStream>(loop, protocol);
  }
  std::string addr() const {
    char b[64];
    std::snprintf(b, sizeof b, "FakeStream[%p]", static_cast<void*>(stream.get()));
    return b;
  }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN | Log::EVT | Log::DBG | Log::MA1};
  ASIO::EventLoop loop;
  Events events;
  RecordingProtocol* protocol = nullptr;
  std::shared_ptr<FakeStream> stream;
};

TEST_F(IOStreamTest, ConnectsOnceAndIgnoresASecondConnect) {
  stream->connect();
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateConnected);
  stream->connect();
  EXPECT_EQ(*events, Strings{"connected"});
  EXPECT_TRUE(log->contains(addr() + " Ignore onConnected in state 2"));
}

TEST_F(IOStreamTest, DeliversDataOnlyWhileConnected) {
  stream->connect();
  ASSERT_TRUE(stream->deliver("abc"));
  EXPECT_TRUE(stream->hasRequest()) << "the protocol asked to read again";

  struct Case {
    const char* label;
    std::function<void(FakeStream&)> enter;
    const char* logLine;
  };
  const Case cases[] = {
      {"flushing",
       [](FakeStream& s) {
         s.sendData("x", 1);
         s.flushAndClose();
       },
       " Ignore data on flushing state"},
      {"closing", [](FakeStream& s) { s.postClose(true); }, " Ignore data on state 4"},
  };
  for (const Case& c : cases) {
    SetUp();
    stream->connect();
    c.enter(*stream);
    ASSERT_TRUE(stream->deliver("late")) << c.label;
    EXPECT_FALSE(stream->hasRequest()) << c.label << ": the read is not renewed";
    EXPECT_EQ(protocol->received, "") << c.label;
    EXPECT_TRUE(log->contains(addr() + c.logLine)) << c.label;
  }
}

TEST_F(IOStreamTest, ClosesOnceAndTellsTheProtocolOnce) {
  stream->connect();
  stream->close();
  stream->close();
  EXPECT_EQ(*events, (Strings{"connected", "disconnected"}));
  EXPECT_TRUE(log->contains(addr() + " closed"));
}

TEST_F(IOStreamTest, ErrorsReachTheProtocolThenTheStreamCloses) {
  stream->connect();
  stream->onIOError(ASIO::IOStream::OpWrite, ASIO::Error("broken pipe", 32));
  EXPECT_EQ(*events, (Strings{"connected", "error:WRITE:broken pipe", "disconnected"}));
  EXPECT_TRUE(log->contains(addr() + " error on WRITE - broken pipe"));
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);
}

TEST_F(IOStreamTest, AThrowingErrorHandlerIsLoggedAndTheStreamStillCloses) {
  protocol->throwInOnError = true;
  stream->connect();
  stream->onIOError(ASIO::IOStream::OpRead, ASIO::Error("IO Timeout", 138));
  EXPECT_EQ(events->back(), "disconnected");
  EXPECT_TRUE(log->contains("Exception in IO Error handler: handler failed"));

  SetUp();
  protocol->throwInOnError = true;
  stream->connect();
  protocol->protocolErrorf("bad %s", "frame");
  EXPECT_EQ(*events, (Strings{"connected", "error:READ:bad frame", "disconnected"}));
  EXPECT_TRUE(log->contains("Exception in Protocol error handler: handler failed"));
}

TEST_F(IOStreamTest, ErrorsWithoutProtocolAreLoggedWithTheStreamName) {
  auto bare = std::make_shared<FakeStream>(loop, nullptr, "Bare");
  char b[64];
  std::snprintf(b, sizeof b, "Bare[%p]", static_cast<void*>(bare.get()));
  bare->onIOError(1, ASIO::Error("reset", 104));
  EXPECT_TRUE(log->contains(std::string(b) + " error on READ - reset"));

  auto bare2 = std::make_shared<FakeStream>(loop, nullptr, "Bare");
  bare2->onProtocolError(1, ASIO::Error("bad"));
  EXPECT_TRUE(log->contains("Bare error on READ - bad")) << "a protocol error names the stream only";

  auto bare3 = std::make_shared<FakeStream>(loop, nullptr, "Bare");
  bare3->onIOError(2, ASIO::Error(boost::asio::error::make_error_code(boost::asio::error::operation_aborted)));
  std::snprintf(b, sizeof b, "Bare[%p]", static_cast<void*>(bare3.get()));
  EXPECT_TRUE(log->contains(std::string(b) + " error on WRITE - canceled"));
}

TEST_F(IOStreamTest, AnErrorHandlerIsOfferedTheErrorFirst) {
  struct Handler : Protocols::IProtocol::IErrorHandler {
    bool take = true;
    std::vector<std::string> seen;
    bool onError(ASIO::IOStream*, uint32_t op, const ASIO::Error& e) override {
      seen.push_back(std::to_string(op) + ":" + e.message);
      return take;
    }
  } handler;
  protocol->setErrorHandler(&handler);
  stream->connect();
  stream->onIOError(4, ASIO::Error("Connection timed out", -1));
  EXPECT_EQ(handler.seen, Strings{"4:Connection timed out"});
  EXPECT_FALSE(log->contains(addr() + " error on UNKNOWN - Connection timed out"));
  EXPECT_EQ(events->back(), "disconnected");
}

TEST_F(IOStreamTest, PostCloseRefusesAtOnceAndClosesOnTheLoop) {
  stream->connect();
  stream->postClose(true);
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosing);
  stream->sendData("x", 1);
  EXPECT_TRUE(stream->queued.empty()) << "sends are refused before the posted close runs";
  EXPECT_EQ(events->back(), "connected");
  qrv_test::drain(loop);
  EXPECT_EQ(events->back(), "disconnected");

  // On a closed stream nothing is posted.
  stream->postClose(false);
  loop.m_ioService.restart();
  EXPECT_EQ(loop.m_ioService.poll(), 0u);
  EXPECT_TRUE(log->contains(addr() + "::postClose() ignored, connection state is 5"));
}

TEST_F(IOStreamTest, FlushAndCloseWaitsForTheQueue) {
  stream->connect();
  stream->sendData("a", 1);
  stream->flushAndClose();
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateFlushing);
  stream->completeWrites();
  EXPECT_EQ(stream->written, "a");
  EXPECT_EQ(*events, (Strings{"connected", "disconnected"}))
      << "the last write closes instead of telling the protocol";

  // An empty queue closes at once; the posted form closes on the next turn.
  SetUp();
  stream->connect();
  stream->flushAndClose();
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);
  SetUp();
  stream->connect();
  stream->flushAndPostClose();
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosing);
  qrv_test::drain(loop);
  EXPECT_EQ(stream->getState(), ASIO::IOStream::StateClosed);

  // A write completion while connected tells the protocol.
  SetUp();
  stream->connect();
  stream->sendData("b", 1);
  stream->completeWrites();
  EXPECT_EQ(events->back(), "allsent");
}

TEST_F(IOStreamTest, ReturnedBytesAreServedFirstAndInOrder) {
  stream->returnData(reinterpret_cast<const uint8_t*>("ignored"), 0);
  uint8_t probe[4];
  EXPECT_EQ(stream->takeReturnedData(probe, 4), 0u) << "size 0 makes no returned-data buffer";

  stream->connect();
  stream->returnData(reinterpret_cast<const uint8_t*>("hello"), 5);
  stream->returnData(reinterpret_cast<const uint8_t*>(" world"), 6);
  std::string got;
  uint8_t small[3];
  int calls = 0;
  protocol->onData = [&](uint8_t*& data, uint32_t& size) {
    ++calls;
    if (got.size() >= 11) return false;
    data = small;
    size = sizeof small;
    return true;
  };
  stream->requestData(small, sizeof small);
  qrv_test::drain(loop);
  EXPECT_EQ(protocol->received, "hello world");
  EXPECT_EQ(calls, 4) << "3 + 3 + 3 + 2 bytes";
}

TEST_F(IOStreamTest, SwapHandsUnreadBytesToTheNextReader) {
  stream->returnData(reinterpret_cast<const uint8_t*>("abcdef"), 6);
  uint8_t two[2];
  ASSERT_EQ(stream->takeReturnedData(two, 2), 2u);
  Utils::Buffer mine;
  mine.append("XY", 2);
  stream->swapReturnedData(mine);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mine.data()), mine.size()), "cdef");
  uint8_t out[8];
  ASSERT_EQ(stream->takeReturnedData(out, 8), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 2), "XY");
}

TEST_F(IOStreamTest, NamesOperations) {
  const std::pair<uint32_t, const char*> cases[] = {
      {1, "READ"}, {2, "WRITE"}, {7, "SEVEN"}, {3, "UNKNOWN"}, {99, "UNKNOWN"}};
  for (const auto& [op, text] : cases) EXPECT_STREQ(stream->opName(op), text) << op;
  auto bare = std::make_shared<FakeStream>(loop, nullptr);
  EXPECT_STREQ(bare->opName(7), "UNKNOWN");
}

TEST_F(IOStreamTest, DestructionReleasesTheProtocolAndLogsTheSerial) {
  const unsigned long long serial = stream->getSerial();
  const std::string a = addr();
  const std::string prefix = "FakeStream[" + a.substr(11, a.size() - 12) + ":" + std::to_string(serial);
  EXPECT_TRUE(log->contains(prefix + "]::IOStream()"));
  stream.reset();
  EXPECT_EQ(*events, Strings{"destroyed"});
  EXPECT_TRUE(log->contains(prefix + "]::~IOStream()"));
  auto next = std::make_shared<FakeStream>(loop, nullptr);
  EXPECT_GT(next->getSerial(), serial);
}

TEST_F(IOStreamTest, OlderNamesReachTheSameOperations) {
  struct Ticker : RecordingProtocol {
    using RecordingProtocol::RecordingProtocol;
    bool onIdleTick(uint32_t r, uint32_t w) override { return IProtocol::onIdleTick(r, w); }
    bool onIOTick(uint32_t, uint32_t) override { return true; }
    void onAllDataSent(ASIO::IOStream* s) override { IProtocol::onAllDataSent(s); }
    void onAllBuffersWriten(ASIO::IOStream*) override { add("allwritten"); }
  };
  auto* ticker = new Ticker(events);
  auto s = std::make_shared<FakeStream>(loop, ticker);
  s->connect();
  EXPECT_TRUE(s->onIdleTick(3, 3));
  s->sendData("z", 1);
  s->completeWrites();
  EXPECT_EQ(events->back(), "allwritten");
  EXPECT_EQ(s->getConnection(), s.get());
  EXPECT_EQ(s->getTopStream(), s.get());
}

}  // namespace io_stream_test
