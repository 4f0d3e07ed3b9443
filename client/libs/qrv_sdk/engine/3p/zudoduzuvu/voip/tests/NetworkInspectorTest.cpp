// The network inspector's bookkeeping, the bandwidth-measurement protocol
// with its reports, the services test's endpoint rules and the echo engine,
// on the VoIP service's test loop with fake transports and a recorder in
// place of the SIP engine.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "common/Exception.h"
#include "qrv_test/LogCapture.h"
#include "voip/src/BWMProtocol.h"
#include "voip/src/BandwidthTest.h"
#include "voip/src/MediaEchoEngine.h"
#include "voip/src/NetworkInspector.h"
#include "voip/src/VoIPServicesTest.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace {

using gn::BWMProtocol;
using gn::NetworkInspector;

// Checks the measuring code by playing the remote side by hand: commands and frames go straight
// into the protocol objects, and time moves when a test changes the clock value. Both inspector
// callbacks are flattened into one record type, so a whole sequence of results can be compared
// with an expected list, order included. The inspector tests start a measurement, fetch the
// running object and deliver its call and stream events themselves. The echo engine tests count
// packets, either on the running loop or by calling the tick directly.
struct Report {
  std::string url;
  bool finished;
  int32_t type;
  bool success;
  uint32_t value;
  std::string endpoint;
  bool viaGateway;
  bool operator==(const Report&) const = default;
};

// Lets a failed comparison print the fields of a report instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "(" << r.url << ", " << r.finished << ", " << r.type << ", " << r.success << ", " << r.value << ", '"
             << r.endpoint << "', " << r.viaGateway << ")";
}

// Bandwidth results leave endpoint empty and viaGateway false, while services results put their
// step into type and leave value at 0. Expected lists have to fill the unused fields the same way,
// since the comparison covers every field.
class RecordingAgent : public NetworkInspector::Agent {
 public:
  void onBandwidthTestResult(const std::string& url, bool finished, int32_t type, bool success,
                             uint32_t value) override {
    reports.push_back({url, finished, type, success, value, "", false});
  }
  void onVoIPServicesTestResult(const std::string& url, bool finished, int32_t step, bool success,
                                const std::string& endpoint, bool viaGateway) override {
    reports.push_back({url, finished, step, success, 0, endpoint, viaGateway});
  }
  std::vector<Report> reports;
};

// Outputs recorded, a clock the test sets.
template <class Base>
class Recorded : public Base {
 public:
  template <class... Args>
  explicit Recorded(Args&&... args) : Base(std::forward<Args>(args)...) {
    // The lambda holds this object's address, so a Recorded must stay where it was built; a copy
    // would go on reading the clock of the original.
    this->clock = [this] { return now; };
  }
  // Delivers the command as a WebSocket text frame, opcode 1; the tests pass opcode 2 for binary
  // data.
  void text(const std::string& command) { this->onFrame(1, reinterpret_cast<const uint8_t*>(command.data()),
                                                        static_cast<uint32_t>(command.size())); }
  int64_t now = 1000;
  std::vector<std::string> texts;
  size_t binaries = 0;
  size_t closes = 0;

 protected:
  void sendText(const std::string& t) override { texts.push_back(t); }
  void sendBinary(const uint8_t* data, uint32_t size) override {
    EXPECT_EQ(size, BWMProtocol::kBlockSize);
    // These two indexes lie on either side of the wrap: 254 % 255 is 254 and 255 % 255 is 0,
    // whereas a plain byte counter would hold 255 at the second one.
    EXPECT_EQ(data[254], 254);
    EXPECT_EQ(data[255], 0);  // the block counts modulo 255
    ++binaries;
  }
  void closeStream() override { ++closes; }
};

using Protocol = Recorded<BWMProtocol>;

// Answers each ping with the given round trips.
void answerPings(Protocol& p, const std::vector<uint32_t>& rtts) {
  // Each PONG has to make the protocol send its next PING, because the following round reads the
  // newest text. The clock moves before the answer, so the round trip equals exactly the given
  // value.
  for (uint32_t rtt : rtts) {
    ASSERT_FALSE(p.texts.empty());
    const std::string ping = p.texts.back();
    ASSERT_EQ(ping.rfind("PING ", 0), 0u) << ping;
    p.now += rtt;
    // The five characters of "PING " are cut off and the rest goes back untouched, so the helper
    // needs no knowledge of what the protocol wrote there.
    p.text("PONG " + ping.substr(5));
  }
}

TEST(BWMProtocolTest, PingsGiveMinimumMaximumAndTheAverageOfTheLastFive) {
  Protocol p(BWMProtocol::kPingFlag);
  p.advance();
  EXPECT_EQ(p.state(), BWMProtocol::kPing);
  answerPings(p, {10, 20, 30, 40, 50, 60, 70});
  EXPECT_EQ(p.texts.size(), 7u);
  EXPECT_EQ(p.minRtt(), 10u);
  EXPECT_EQ(p.maxRtt(), 70u);
  // The last five are 30, 40, 50, 60 and 70, which average 50; all seven would give 40. The
  // seventh answer also ends the phase, so no eighth PING is sent.
  EXPECT_EQ(p.averageRtt(), 50u);
  EXPECT_EQ(p.lastRtt(), 70u);
  EXPECT_EQ(p.state(), BWMProtocol::kDone);
  EXPECT_EQ(p.closes, 1u);
}

// Upload comes before download, and a phase whose flag is missing is passed over without a
// command. With no flags at all, the first advance goes straight to closing the stream.
TEST(BWMProtocolTest, PhasesRunInOrderAndSkipWhatIsNotSelected) {
  const struct {
    const char* label;
    uint32_t flags;
    std::vector<std::string> first;  // the commands before any answer
  } cases[] = {
      {"upload and download", BWMProtocol::kUploadFlag | BWMProtocol::kDownloadFlag, {"START_SEND"}},
      {"download alone", BWMProtocol::kDownloadFlag, {"UPLOAD_REQUEST"}},
      {"nothing", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Protocol p(c.flags);
    p.advance();
    EXPECT_EQ(p.texts, c.first);
    EXPECT_EQ(p.closes, c.flags == 0 ? 1u : 0u);
  }
  // The whole exchange with upload then download.
  Protocol p(BWMProtocol::kUploadFlag | BWMProtocol::kDownloadFlag);
  p.advance();
  // Shortens the upload so that moving the clock by 100 ms is enough to end it.
  p.uploadMs = 100;
  // The writer's "all written" callback drives the upload: while time remains, it queues another
  // batch, here 32 blocks. Once the time is up, the same callback sends STOP_SEND instead.
  p.onAllBuffersWriten(nullptr);
  EXPECT_EQ(p.binaries, 32u);
  p.now += 100;
  p.onAllBuffersWriten(nullptr);
  p.onAllBuffersWriten(nullptr);  // stopped: nothing more
  EXPECT_EQ(p.binaries, 32u);
  EXPECT_EQ(p.texts, (std::vector<std::string>{"START_SEND", "STOP_SEND"}));
  // The peer states bytes and milliseconds: 1000000 bytes in 2000 ms is 500000 bytes per second,
  // or 4000 kbit/s. This answer, not our own STOP_SEND, completes the upload and starts the
  // download phase.
  p.text("UPLOAD_STAT 1000000 2000");
  EXPECT_EQ(p.uploadSpeed(), 500000u);
  EXPECT_EQ(BWMProtocol::toKbitPerSecond(p.uploadSpeed()), 4000u);
  EXPECT_EQ(p.texts.back(), "UPLOAD_REQUEST");
  EXPECT_EQ(p.state(), BWMProtocol::kDownload);
  p.onAllBuffersWriten(nullptr);  // not uploading any more
  EXPECT_EQ(p.binaries, 32u);
  p.text("START_SEND");
  const std::vector<uint8_t> frame(1000, 0x5A);
  for (int i = 0; i < 100; ++i) p.onFrame(2, frame.data(), 1000);
  p.onFrame(9, frame.data(), 4);  // a ping of the WebSocket layer is not data
  // Each binary frame counts four bytes more than its payload: 100 * (1000 + 4) = 100400. The
  // frame with opcode 9 adds nothing.
  EXPECT_EQ(p.bytesReceived(), 100400u);
  p.now += 2000;
  p.text("STOP_SEND");
  // 100400 bytes over the 2000 ms between START_SEND and STOP_SEND make 50200 bytes per second.
  EXPECT_EQ(p.downloadSpeed(), 50200u);
  EXPECT_EQ(p.state(), BWMProtocol::kDone);
  EXPECT_EQ(p.closes, 1u);
}

TEST(BWMProtocolTest, AStopInTheSameMillisecondCountsOneMillisecond) {
  Protocol p(BWMProtocol::kDownloadFlag);
  p.advance();
  p.text("START_SEND");
  const std::vector<uint8_t> frame(996, 1);
  p.onFrame(2, frame.data(), 996);
  p.text("STOP_SEND");
  // 996 bytes plus the 4 added per frame are 1000 bytes, and over one millisecond that is 1000000
  // bytes per second. Counting at least one millisecond keeps the division away from zero.
  EXPECT_EQ(p.downloadSpeed(), 1000000u);
}

TEST(BWMProtocolTest, MalformedCommandsAreRefusedAndOthersIgnored) {
  // The stat needs exactly two numbers and a duration above zero. The six texts cover a zero
  // duration, a missing number, an extra one, a word, a negative value and no arguments.
  for (const char* bad : {"UPLOAD_STAT 1000000 0", "UPLOAD_STAT 1000000", "UPLOAD_STAT 1000000 2000 7",
                          "UPLOAD_STAT many 2000", "UPLOAD_STAT 1000000 -5", "UPLOAD_STAT "}) {
    SCOPED_TRACE(bad);
    Protocol p(BWMProtocol::kUploadFlag);
    p.advance();
    try {
      p.text(bad);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("BWMProtocol::onCommand() - incorrect upload stat format [") + bad + "]");
    }
    // The exception leaves the phase where it was, so a refused stat does not move the protocol on
    // to its next step.
    EXPECT_EQ(p.state(), BWMProtocol::kUpload);
  }
  Protocol p(BWMProtocol::kPingFlag);
  p.advance();
  EXPECT_THROW(p.text("PONG soon"), Exception);
  EXPECT_THROW(p.text("PONG "), Exception);
  // Commands match by their full, case-sensitive spelling: START_SENDING is not taken for
  // START_SEND, and PONG_ lacks the space that marks an answer. None of them counts as a pong or
  // triggers another PING.
  for (const char* ignored : {"HELLO", "START_SENDING", "PONG_", "stop_send", ""}) p.text(ignored);
  EXPECT_EQ(p.pongCount(), 0u);
  EXPECT_EQ(p.texts.size(), 1u);
}

TEST(BWMProtocolTest, SpeedsConvertToKilobitsWithoutWrapping) {
  // The result is bytes * 8 / 1000 rounded down, so 124 bytes give 992 bits and thus 0. 536870912
  // * 8 would wrap to 0 in 32 bits. 536870911875 gives exactly the largest uint32_t, and anything
  // above stays at that limit, even where the multiplication would overflow 64 bits.
  const struct {
    uint64_t bytesPerSecond;
    uint32_t kbit;
  } cases[] = {
      {0, 0},
      {124, 0},
      {500000, 4000},
      {536870911, 4294967},
      {536870912, 4294967},  // eight times this is 2^32
      {4000000000ull, 32000000},
      {536870911875ull, 4294967295u},
      {std::numeric_limits<uint64_t>::max(), 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(BWMProtocol::toKbitPerSecond(c.bytesPerSecond), c.kbit) << c.bytesPerSecond;
}

class NetworkInspectorTest : public gn::fakes::MediaTest {
 protected:
  // The inspector goes first, and its leftover handlers run while the service and the client still
  // exist. It also has to go before agent, which is declared later and would otherwise be
  // destroyed ahead of it.
  void TearDown() override {
    inspector.reset();
    pump();
    MediaTest::TearDown();
  }
  // Gives null when the number of running tests is not exactly one or when that one is of another
  // type, so callers assert the result before using it.
  template <class T>
  std::shared_ptr<T> onlyRunning() {
    auto tests = inspector->impl().runningTests();
    if (tests.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<T>(tests[0]);
  }

  gn::fakes::NoticeRecorder sip;
  std::unique_ptr<NetworkInspector> inspector = std::make_unique<NetworkInspector>();
  RecordingAgent agent;
  const std::string url = "ws://127.0.0.1:9/sbc/";
};

TEST_F(NetworkInspectorTest, RefusalsReachTheCallerAndNothingStarts) {
  // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      try { inspector->testBandwidth(nullptr, url, 0); } catch (const gn::VoIPException& e) {
        EXPECT_STREQ(e.what(), "NetworkInspector's agent is NULL");
        throw;
      },
      gn::VoIPException);
  // The service stays stopped from here on, so both kinds of test must refuse with the same
  // message. TearDown calls stop once more.
  gn::VoIPService::instance().stop();
  for (int kind = 0; kind < 2; ++kind) {
    try {
      if (kind == 0)
        inspector->testBandwidth(&agent, url, 0);
      else
        inspector->testVoIPServices(&agent, url);
      ADD_FAILURE();
    } catch (const gn::VoIPException& e) {
      EXPECT_STREQ(e.what(), "VoIPService isn't running");
    }
  }
  EXPECT_EQ(inspector->impl().runningCount(), 0u);
  EXPECT_EQ(sip.size(), 0u);
  EXPECT_TRUE(agent.reports.empty());
}

TEST_F(NetworkInspectorTest, BandwidthTestCallsTheEchoNumberAndReportsEachMeasurement) {
  inspector->testBandwidth(&agent, url, 0);
  auto test = onlyRunning<gn::BandwidthTest>();
  ASSERT_TRUE(test);
  // A mask of 0 selects every measurement: 1 for latency, 2 for download and 4 for upload,
  // together 7.
  EXPECT_EQ(test->measurementFlags(), 7u);
  EXPECT_EQ(test->pendingTypes(), (std::list<int32_t>{1, 2, 4}));
  EXPECT_TRUE(test->session()->isTestSession());
  auto notices = sip.notices();
  ASSERT_GE(notices.size(), 1u);
  EXPECT_NE(notices.back().get("info").find("\"ToNumber\":\"899\""), std::string::npos);
  EXPECT_NE(notices.back().get("info").find("\"SbcUrl\":\"ws://127.0.0.1:9/sbc/\""), std::string::npos);

  // The protocol as the connector would run it, reporting to this test.
  Recorded<gn::BandwidthTest::DPTestProtocol> p(test->measurementFlags(), test.get());
  p.advance();
  for (int i = 0; i < 7; ++i) {
    const std::string ping = p.texts.back();
    p.now += 40;
    p.text("PONG " + ping.substr(5));
  }
  // With no upload time at all, the first buffer callback already ends the upload.
  p.uploadMs = 0;
  p.onAllBuffersWriten(nullptr);
  p.text("UPLOAD_STAT 1000000 2000");
  p.text("START_SEND");
  // With the 4 bytes added per frame this is 125000 bytes, which over 1000 ms becomes 1000 kbit/s.
  const std::vector<uint8_t> frame(124996, 0);
  p.onFrame(2, frame.data(), static_cast<uint32_t>(frame.size()));
  p.now += 1000;
  p.text("STOP_SEND");
  p.onDisconnected(nullptr);
  // Reports come in the order the phases run, 1, 4, 2, not in the order of the pending list. The
  // finished flag is set just on the last one, when nothing is pending any more.
  EXPECT_EQ(agent.reports, (std::vector<Report>{{url, false, 1, true, 40, "", false},
                                                {url, false, 4, true, 4000, "", false},
                                                {url, true, 2, true, 1000, "", false}}));
  EXPECT_TRUE(test->isFinished());
  EXPECT_EQ(inspector->impl().runningCount(), 0u);
  EXPECT_EQ(inspector->impl().finishedCount(), 1u);
}

// Mask 6 selects types 2 and 4. The upload runs first, yet the failure names type 2, because that
// is the head of the pending list. It is also the final report, so type 4 gets none.
TEST_F(NetworkInspectorTest, ALostStreamReportsTheFirstPendingTypeOnce) {
  const struct {
    const char* label;
    int32_t mask;
    std::vector<Report> reports;
  } cases[] = {
      {"latency alone closes normally", 1, {{url, true, 1, true, 10, "", false}}},
      {"lost during the upload", 6, {{url, true, 2, false, 0, "", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    agent.reports.clear();
    inspector->testBandwidth(&agent, url, c.mask);
    auto test = onlyRunning<gn::BandwidthTest>();
    ASSERT_TRUE(test);
    Recorded<gn::BandwidthTest::DPTestProtocol> p(test->measurementFlags(), test.get());
    p.advance();
    if (c.mask == 1) {
      for (int i = 0; i < 7; ++i) {
        const std::string ping = p.texts.back();
        p.now += 10;
        p.text("PONG " + ping.substr(5));
      }
      EXPECT_EQ(p.closes, 1u);
    } else {
      p.onAllBuffersWriten(nullptr);
    }
    p.onDisconnected(nullptr);
    // A repeated disconnect must add nothing, neither after a normal end nor after a loss.
    p.onDisconnected(nullptr);
    EXPECT_EQ(agent.reports, c.reports);
    EXPECT_EQ(inspector->impl().runningCount(), 0u);
  }
}

TEST_F(NetworkInspectorTest, ACallThatDoesNotStartFailsTheTest) {
  inspector->testBandwidth(&agent, url, 4);
  auto bandwidth = onlyRunning<gn::BandwidthTest>();
  ASSERT_TRUE(bandwidth);
  // The failed start finishes the bandwidth test at once, with its only pending type, 4. It has to
  // leave the running list here, or onlyRunning would find two tests below and return null.
  bandwidth->onTransportCallStarted(3);
  inspector->testVoIPServices(&agent, url);
  auto services = onlyRunning<gn::VoIPServicesTest>();
  ASSERT_TRUE(services);
  services->onTransportCallStateChanged(7);  // ended before it was established
  EXPECT_EQ(agent.reports, (std::vector<Report>{{url, true, 4, false, 0, "", false},
                                                {url, true, 1, false, 0, "", false}}));
}

TEST_F(NetworkInspectorTest, AnAgentThatGoesAwayHearsNothingMore) {
  auto gone = std::make_unique<RecordingAgent>();
  inspector->testVoIPServices(gone.get(), url);
  auto test = onlyRunning<gn::VoIPServicesTest>();
  ASSERT_TRUE(test);
  std::vector<Report>* heard = &gone->reports;
  EXPECT_TRUE(heard->empty());
  // Destroying the agent alone is enough to detach it and end the test. Such a test leaves the
  // running list without being counted as finished, unlike one that completes; the shared pointer
  // held here keeps the object alive for the late call below.
  gone.reset();
  EXPECT_TRUE(test->isFinished());
  EXPECT_EQ(inspector->impl().runningCount(), 0u);
  EXPECT_EQ(inspector->impl().finishedCount(), 0u);
  test->onTransportCallStateChanged(4);  // the call runs on; nobody hears it
}

TEST_F(NetworkInspectorTest, ServicesTestReportsSignallingMediaAndAnEndpointItCannotUse) {
  // The setting is static, so it would carry over into later tests; it is put back at the end. The
  // long value keeps the call's own time limit from interfering, and the states below end the call
  // instead.
  gn::VoIPServicesTest::callMs = 60000;
  const struct {
    const char* label;
    std::string endpoint;
    double ratio;
  } cases[] = {
      {"colon last", "127.0.0.1:", 0.8},
      {"colon first", ":4000", 0.0},
      {"no colon", "127.0.0.1", 0.8},
      {"port zero", "127.0.0.1:0", 0.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    agent.reports.clear();
    inspector->testVoIPServices(&agent, url);
    auto test = onlyRunning<gn::VoIPServicesTest>();
    ASSERT_TRUE(test);
    gn::NoticeAttributes audio;
    audio.set("media_type", "1");
    audio.set("media_state", "4");
    audio.set("endpoint_address", "127.0.0.1");
    audio.set("endpoint_port", "7000");
    audio.set("media_mode", "0");
    audio.set("audio_codec", "0");
    test->session()->notifyMediaState(audio);
    pump();
    test->onTransportMediaStateChanged(1, 4);
    test->onTransportCallStateChanged(4);
    // Step 2 succeeds for a ratio above zero, so the row with 0.0 expects it to fail. The ratio
    // must be in place before the call ends.
    test->session()->setQualityRatio(c.ratio);
    // What the call announced for screen sharing, as the session records it.
    const size_t colon = c.endpoint.find(':');
    gn::NoticeAttributes screen;
    screen.set("media_type", "2");
    screen.set("media_state", "4");
    screen.set("endpoint_address", colon == std::string::npos ? c.endpoint : c.endpoint.substr(0, colon));
    screen.set("endpoint_port", colon == std::string::npos ? "" : c.endpoint.substr(colon + 1));
    screen.set("media_mode", "0");
    screen.set("audio_codec", "0");
    test->session()->notifyMediaState(screen);
    pump();
    test->onTransportMediaStateChanged(2, 4);
    // The call had reached state 4 before, so this end does not fail step 1, as it does when state
    // 7 comes first. Step 3 closes the list as failed because the endpoint is unusable.
    test->onTransportCallStateChanged(7);
    // The expected text is read back from the session, since the report carries the endpoint as
    // the session joined it, even when it cannot be used.
    const std::string recorded = test->session()->mediaEndpoint(2);
    EXPECT_EQ(agent.reports, (std::vector<Report>{{url, false, 1, true, 0, "127.0.0.1:7000", false},
                                                  {url, false, 2, c.ratio > 0, 0, "", false},
                                                  {url, true, 3, false, 0, recorded, false}}));
  }
  gn::VoIPServicesTest::callMs = gn::VoIPServicesTest::kDefaultCallMs;
}

TEST(VoIPServicesEndpointTest, SplitsHostAndPortOrSaysWhy) {
  // A missing colon, host or port is malformed, while a port that is present but not a number, or
  // too large for 32 bits as 99999999999 is, counts as a bad port. The empty text has its own
  // message.
  const struct {
    const char* text;
    const char* host;
    uint32_t port;
    const char* error;
  } cases[] = {
      {"127.0.0.1:4000", "127.0.0.1", 4000, nullptr}, {"", nullptr, 0, "empty string"},
      {"127.0.0.1", nullptr, 0, "malformed format"},  {":4000", nullptr, 0, "malformed format"},
      {"127.0.0.1:", nullptr, 0, "malformed format"}, {"h:40x", nullptr, 0, "bad port"},
      {"h:99999999999", nullptr, 0, "bad port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      auto hp = gn::VoIPServicesTest::splitEndpoint(c.text);
      // Reached just when nothing was thrown. For a row that expects an error, the assertion stops
      // here, before its null host is compared.
      ASSERT_EQ(c.error, nullptr);
      EXPECT_EQ(hp.host, c.host);
      EXPECT_EQ(hp.port, c.port);
    } catch (const gn::VoIPException& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

class MediaEchoEngineTest : public gn::fakes::MediaTest {
 protected:
  static gn::MediaEngine::Endpoint at(uint16_t port) {
    gn::MediaEngine::Endpoint e;
    e.address = boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    return e;
  }
  gn::fakes::NoticeRecorder sip;
};

TEST_F(MediaEchoEngineTest, SendsNumberedPCMUPacketsEvery20Milliseconds) {
  auto engine = std::make_shared<gn::MediaEchoEngine>();
  engine->attachSession(client->session());
  engine->start(at(5004));
  ASSERT_EQ(transports.made.size(), 1u);
  ASSERT_TRUE(runUntil([&] { return engine->sent() >= 4; }));
  // Closing makes the engine let go of its transport; the factory's list keeps it alive, so the
  // packets can still be read.
  engine->close();
  auto transport = transports.made[0];
  EXPECT_TRUE(transport->closed);
  EXPECT_FALSE(engine->transport());
  std::lock_guard<std::mutex> guard(transport->lock);
  ASSERT_GE(transport->packets.size(), 4u);
  for (size_t i = 0; i < transport->packets.size(); ++i) {
    const auto& packet = transport->packets[i];
    // 12 bytes of RTP header and 160 bytes of PCMU, which at 8000 one-byte samples per second is
    // 20 ms of sound.
    ASSERT_EQ(packet.size(), 172u);
    gn::MTE::RTPHeader header(packet.data(), packet.size());
    EXPECT_EQ(header.payloadType, 0);
    // Numbering starts at 1 and the timestamp grows by 20 per packet, so the third packet carries
    // 3 and 60.
    EXPECT_EQ(header.sequenceNumber, static_cast<int32_t>(i + 1));
    EXPECT_EQ(header.timestamp, 20u * (i + 1));
    // The payload is identical in every packet, so an echo can be checked without knowing which
    // packet it answers.
    EXPECT_EQ(std::memcmp(packet.data() + 12, transport->packets[0].data() + 12, 160), 0);
  }
}

// Both conditions must hold. 100 of 150 is two thirds and passes; 100 of 250 is enough packets but
// just 40 percent; 99 of 100 is nearly all, but one short of the minimum.
TEST_F(MediaEchoEngineTest, TheCallEndsOnceMoreThanHalfOfAtLeastAHundredCameBack) {
  const struct {
    const char* label;
    uint32_t sent;
    uint32_t echoed;
    bool passed;
  } cases[] = {
      {"100 of 150", 150, 100, true},
      {"100 of 250", 250, 100, false},
      {"99 of 100", 100, 99, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows share one client session and one recorder, so notices from the row before must go
    // first.
    sip.clear();
    auto engine = std::make_shared<gn::MediaEchoEngine>();
    engine->attachSession(client->session());
    // Not started: the ticks here are the only packets.
    for (uint32_t i = 0; i < c.sent; ++i) engine->onTick();
    const auto packet = engine->packet();
    // The same packet is fed in repeatedly and counts each time, so echoes are not told apart by
    // sequence number.
    for (uint32_t i = 0; i < c.echoed; ++i) engine->onRTPPacket(packet.data(), packet.size());
    EXPECT_EQ(engine->echoed(), c.echoed);
    EXPECT_EQ(engine->hasPassed(), c.passed);
    // The session receives the ratio whether or not the call passed.
    EXPECT_DOUBLE_EQ(client->session()->qualityRatio(), double(c.echoed) / c.sent);
    auto notices = sip.notices();
    // Passing asks for the end of the call exactly once; the other rows leave the call running.
    EXPECT_EQ(notices.size(), c.passed ? 1u : 0u);
    if (c.passed) {
      EXPECT_EQ(notices[0].kind(), gn::Notice::EndCall);
      engine->onTick();
      EXPECT_EQ(engine->sent(), c.sent);  // no packet after the end
    }
    engine->close();
  }
}

TEST_F(MediaEchoEngineTest, OnlyUnchangedPayloadsOfTheRightSizeCount) {
  auto engine = std::make_shared<gn::MediaEchoEngine>();
  engine->attachSession(client->session());
  engine->onTick();
  auto packet = engine->packet();
  std::vector<uint8_t> changedHeader(packet.begin(), packet.end());
  // Bytes 2 and 8 belong to the sequence number and the SSRC, which a relay may rewrite, so a
  // change there must still count as an echo.
  changedHeader[2] ^= 0xFF;  // the header is not compared
  changedHeader[8] ^= 0xFF;
  std::vector<uint8_t> changedPayload(packet.begin(), packet.end());
  // Index 100 lies inside the payload, which spans 12 to 171; a single flipped bit is enough to
  // reject the packet.
  changedPayload[100] ^= 1;
  std::vector<uint8_t> longer(packet.begin(), packet.end());
  longer.push_back(0);
  // The expected counts are running totals on one engine: the first row raises the count to 1 and
  // the others must leave it there. The empty row may pass a null pointer, so the size has to be
  // checked before any byte is read.
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
    uint32_t echoed;
  } cases[] = {
      {"header changed", changedHeader, 1},
      {"one payload byte changed", changedPayload, 1},
      {"one byte longer", longer, 1},
      {"short", std::vector<uint8_t>(packet.begin(), packet.begin() + 100), 1},
      {"empty", {}, 1},
  };
  for (const auto& c : cases) {
    engine->onRTPPacket(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(engine->echoed(), c.echoed) << c.label;
  }
  engine->close();
}

}  // namespace
