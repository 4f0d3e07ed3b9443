#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "NodeTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "libdp/Packets.h"
#include "libnode/Data.h"
#include "libnode/NetworkManager.h"
#include "libnode/Session.h"
#include "libnode/SessionImpl.h"
#include "libnode/SessionMgr.h"

using node_test::RecordingListener;
using node_test::Worker;

namespace node_test {

class NoNetwork : public DP::NetworkManager {
 public:
  uint32_t getLocalIp(ASIO::IOStream*) override { return 0; }
  std::shared_ptr<ASIO::IOStream> createConnection(const std::string&, uint32_t, const std::string&,
                                                   const std::string&, uint32_t, uint32_t, ASIO::EventLoop&,
                                                   Protocols::IProtocol*) override {
    return nullptr;
  }
};

inline size_t logCount(qrv_test::ScopedCapture& log, const std::string& message) {
  auto all = log->messages();
  return static_cast<size_t>(std::count(all.begin(), all.end(), message));
}

inline DP::SessionImpl* implOf(DP::Session* session) { return static_cast<DP::SessionImpl*>(session); }

class SessionMgrTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DP::SessionMgr::instance().releaseAll();
    worker.drain();
    other.drain();
  }
  Worker worker;
  Worker other;
};

}  // namespace node_test

using node_test::implOf;
using node_test::logCount;
using node_test::NoNetwork;
using node_test::SessionMgrTest;

TEST_F(SessionMgrTest, ResultCodesOfASessionWithoutServer) {
  qrv_test::ScopedCapture log;
  RecordingListener listener;
  DP::Session* session = DP::getSession("dp://nowhere:1/", &worker.processor, nullptr);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->stop(), DP::kNotNow);
  EXPECT_EQ(session->start(&listener), DP::kDone);
  EXPECT_EQ(session->start(&listener), DP::kAlready);
  EXPECT_TRUE(session->allowP2P());
  EXPECT_TRUE(session->openP2PPort());
  EXPECT_FALSE(session->proxyByInetIp());

  struct Row {
    const char* label;
    int result;
    int expected;
  };
  const char data[] = "x";
  const Row rows[] = {
      {"join without a server connection", session->join2Conference("room"), DP::kNotNow},
      {"leave an unknown conference", session->cnfLeave(5), DP::kNotFound},
      {"start a stream unconnected", session->startStream(5, 2, "s"), DP::kNotNow},
      {"stop a stream unconnected", session->stopStream(5, 1), DP::kNotNow},
      {"data to a node of an unknown conference", session->sendData2Node(5, 1, data, 1), DP::kNotFound},
      {"DC data in an unknown conference", session->sendDCNodeData(5, "n", data, 1), DP::kNotFound},
      {"replace the server connection", session->replaceServerConnection(nullptr, nullptr), DP::kNotNow},
      {"disconnect", session->disconnect(), DP::kDone},
  };
  for (const Row& row : rows) EXPECT_EQ(row.result, row.expected) << row.label;
  EXPECT_FALSE(session->isConnected());
  EXPECT_EQ(session->getMyNodeId(), 0u);
  EXPECT_FALSE(session->getNodeInfo(1));
  EXPECT_EQ(session->getStream(5, 1), nullptr);
  worker.drain();
  for (const std::string& m : log->messages()) EXPECT_EQ(m.find("DP::Stream"), std::string::npos) << m;
  EXPECT_EQ(logCount(log, "DProxy::onStart() - don't open P2P port"), 0u);

  EXPECT_EQ(session->stop(), DP::kDone);
  EXPECT_EQ(session->stop(), DP::kNotNow);
  EXPECT_EQ(listener.events(), std::vector<std::string>{"destroyed"});
  DP::releaseSession(session, true);
  worker.drain();
  EXPECT_EQ(logCount(log, "Destroy DP Session 'dp://nowhere:1/'"), 1u);
  EXPECT_EQ(logCount(log, "DP::Session::~Session(dp://nowhere:1/)"), 1u);
}

TEST_F(SessionMgrTest, AParkedSessionComesBackByNameStoppedWithItsOwnProcessor) {
  qrv_test::ScopedCapture log;
  NoNetwork first, second;
  RecordingListener listener;
  DP::Session* session = DP::getSession("dp://a:1/", &worker.processor, &first);
  EXPECT_EQ(implOf(session)->networkManager(), &first);
  ASSERT_EQ(session->start(&listener), DP::kDone);
  DP::releaseSession(session, false);
  worker.drain();
  EXPECT_EQ(logCount(log, "Move DP Session 'dp://a:1/' into free list"), 1u);
  EXPECT_EQ(DP::SessionMgr::instance().parkedCount(), 1u);
  EXPECT_EQ(listener.count("destroyed"), 1u);

  DP::Session* again = DP::getSession("dp://a:1/", &other.processor, &second);
  EXPECT_EQ(again, session);
  EXPECT_EQ(logCount(log, "Get DP Session 'dp://a:1/' from free list"), 1u);
  EXPECT_EQ(&implOf(again)->processor(), &worker.processor);
  EXPECT_EQ(implOf(again)->networkManager(), &second);
  EXPECT_FALSE(again->isConnected());
  EXPECT_EQ(again->start(&listener), DP::kDone) << "a parked session is stopped";
  DP::releaseSession(again, true);
  worker.drain();
  EXPECT_EQ(logCount(log, "DP::Session::~Session(dp://a:1/)"), 1u);
  EXPECT_EQ(listener.count("destroyed"), 2u);
}

TEST_F(SessionMgrTest, SessionsInUseAreDistinctAndOneIsParkedPerName) {
  qrv_test::ScopedCapture log;
  DP::Session* a = DP::getSession("dp://b:2/", &worker.processor, nullptr);
  DP::Session* b = DP::getSession("dp://b:2/", &worker.processor, nullptr);
  EXPECT_NE(a, b);
  DP::releaseSession(a, false);
  DP::releaseSession(b, false);
  worker.drain();
  EXPECT_EQ(DP::SessionMgr::instance().parkedCount(), 1u);
  EXPECT_EQ(logCount(log, "Remove old free DP Session 'dp://b:2/'"), 1u);
  EXPECT_EQ(logCount(log, "DP::Session::~Session(dp://b:2/)"), 1u);
  EXPECT_EQ(DP::getSession("dp://b:2/", nullptr, nullptr), b);
  EXPECT_EQ(DP::getSession("dp://c:3/", nullptr, nullptr), nullptr) << "a new session needs a processor";
  DP::releaseSession(b, true);
}

TEST_F(SessionMgrTest, AReleasedSessionLivesWhileSomethingRefersToIt) {
  qrv_test::ScopedCapture log;
  DP::Session* session = DP::getSession("dp://d:4/", &worker.processor, nullptr);
  implOf(session)->addRef();  // as a stream facade or a data object does
  DP::releaseSession(session, true);
  worker.drain();
  EXPECT_EQ(logCount(log, "DP::Session::~Session(dp://d:4/)"), 0u);
  implOf(session)->release();
  worker.drain();
  EXPECT_EQ(logCount(log, "DP::Session::~Session(dp://d:4/)"), 1u);
}

TEST_F(SessionMgrTest, ReleaseAllDropsEveryParkedSession) {
  qrv_test::ScopedCapture log;
  DP::releaseSession(DP::getSession("dp://e:5/", &worker.processor, nullptr), false);
  DP::releaseSession(DP::getSession("dp://f:6/", &worker.processor, nullptr), false);
  worker.drain();
  ASSERT_EQ(DP::SessionMgr::instance().parkedCount(), 2u);
  DP::SessionMgr::instance().releaseAll();
  worker.drain();
  EXPECT_EQ(DP::SessionMgr::instance().parkedCount(), 0u);
  EXPECT_EQ(logCount(log, "DP::Session::~Session(dp://e:5/)"), 1u);
  EXPECT_EQ(logCount(log, "DP::Session::~Session(dp://f:6/)"), 1u);
}

TEST_F(SessionMgrTest, ADataObjectKeepsItsSessionAlive) {
  qrv_test::ScopedCapture log;
  DP::Session* session = DP::getSession("dp://g:7/", &worker.processor, nullptr);
  auto* data = new DP::NodeDataImpl(implOf(session), new DP::Packets::P2PNodeData(3, "abc"));
  DP::releaseSession(session, true);
  worker.drain();
  EXPECT_EQ(logCount(log, "DP::Session::~Session(dp://g:7/)"), 0u);
  EXPECT_EQ(data->size(), 3u);
  data->release();
  worker.drain();
  EXPECT_EQ(logCount(log, "DP::Session::~Session(dp://g:7/)"), 1u);
}
