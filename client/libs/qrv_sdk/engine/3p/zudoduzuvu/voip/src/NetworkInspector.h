// The network checks of the VoIP engine: a bandwidth test (latency, upload
// and download through the media gateway) and a services test (signalling,
// media, the screen-sharing data endpoint), each a short call of its own to
// the echo number of an SBC. Results go to an agent that the caller
// implements; the inspector keeps the running tests and the first finished
// test of each agent.
//
// Threads: testBandwidth and testVoIPServices run on the caller's thread; the
// tests' call events and connectors run on the VoIP service's loop, and so
// do the agent's reports. The maps are not locked: callers start tests on
// the service loop's own thread or before the call can report.
// Ownership: the facade owns its implementation; tests are counted and held
// by the maps; an agent must outlive its registration (its destructor
// detaches it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gn {

class VoIPClient;
class VoIPSession;
class NetworkInspectorImpl;
class NetworkInspectorTest;

class NetworkInspector {
 public:
  // Bandwidth test types (and the mask bits of testBandwidth).
  enum TestType : int32_t { kLatency = 1, kDownload = 2, kUpload = 4, kAllBandwidth = 7 };
  // Services test steps.
  enum Step : int32_t { kSignalling = 1, kMedia = 2, kScreenSharingEndpoint = 3 };

  class Agent {
   public:
    Agent();
    virtual ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Not sent by the tests.
    virtual void onInspectorEvent(int32_t a, int32_t b) { (void)a, (void)b; }
    // value: milliseconds for the latency, kbit/s for the speeds.
    virtual void onBandwidthTestResult(const std::string& sbcUrl, bool finished, int32_t type, bool success,
                                       uint32_t value) {
      (void)sbcUrl, (void)finished, (void)type, (void)success, (void)value;
    }
    virtual void onVoIPServicesTestResult(const std::string& sbcUrl, bool finished, int32_t step, bool success,
                                          const std::string& endpoint, bool viaGateway) {
      (void)sbcUrl, (void)finished, (void)step, (void)success, (void)endpoint, (void)viaGateway;
    }

   private:
    friend class NetworkInspector;
    friend class NetworkInspectorImpl;
    NetworkInspectorImpl* m_inspector = nullptr;
  };

  NetworkInspector();
  virtual ~NetworkInspector();
  NetworkInspector(const NetworkInspector&) = delete;
  NetworkInspector& operator=(const NetworkInspector&) = delete;

  // Throw VoIPException without an agent or a running VoIP service; any
  // other failure reaches the agent as a finished, failed test (type or
  // step 0). A mask of 0 means all three measurements.
  void testBandwidth(Agent* agent, const std::string& sbcUrl, int32_t mask);
  void testVoIPServices(Agent* agent, const std::string& sbcUrl);

  NetworkInspectorImpl& impl() { return *m_impl; }

 private:
  std::unique_ptr<NetworkInspectorImpl> m_impl;
};

// The common base of the two tests.
class NetworkInspectorTest {
 public:
  NetworkInspectorTest(NetworkInspectorImpl* inspector, std::string sbcUrl);
  virtual ~NetworkInspectorTest();
  NetworkInspectorTest(const NetworkInspectorTest&) = delete;
  NetworkInspectorTest& operator=(const NetworkInspectorTest&) = delete;

  virtual void start() = 0;
  // Once: the last report, then the move to the finished tests. Later calls
  // do nothing.
  virtual void finish() = 0;

  // Each test is a VoIP client of its own.
  virtual VoIPClient& voipClient() = 0;

  NetworkInspectorImpl* inspector() const { return m_inspector; }
  void forgetInspector() { m_inspector = nullptr; }
  const std::string& sbcUrl() const { return m_sbcUrl; }
  // The session of its client, marked as a test session.
  std::shared_ptr<VoIPSession> keptSession() const { return m_session; }
  void keepSession(std::shared_ptr<VoIPSession> session) { m_session = std::move(session); }

 protected:
  // The agent that this test reports to, or null once detached.
  NetworkInspector::Agent* agent();
  // The end of every finish: running to finished.
  void moveToFinished();

 private:
  NetworkInspectorImpl* m_inspector;
  const std::string m_sbcUrl;
  std::shared_ptr<VoIPSession> m_session;
};

class NetworkInspectorImpl {
 public:
  using TestPtr = std::shared_ptr<NetworkInspectorTest>;

  NetworkInspectorImpl();
  ~NetworkInspectorImpl();
  NetworkInspectorImpl(const NetworkInspectorImpl&) = delete;
  NetworkInspectorImpl& operator=(const NetworkInspectorImpl&) = delete;

  // Detaches an agent that goes away: its running tests finish without a
  // report, its finished entry goes.
  void resetAgentTests(NetworkInspector::Agent* agent);

  NetworkInspector::Agent* agentOf(const NetworkInspectorTest* test) const;
  void addRunning(const TestPtr& test, NetworkInspector::Agent* agent);
  void moveToFinished(const NetworkInspectorTest* test);

  size_t runningCount() const { return m_running.size(); }
  std::vector<TestPtr> runningTests() const {
    std::vector<TestPtr> out;
    for (const auto& entry : m_running) out.push_back(entry.first);
    return out;
  }
  size_t finishedCount() const { return m_finished.size(); }
  // The destructor's first half: everybody forgets this inspector.
  void detachAll();

 private:
  friend class NetworkInspector;
  using Running = std::map<TestPtr, NetworkInspector::Agent*, std::owner_less<TestPtr>>;
  std::map<NetworkInspector::Agent*, TestPtr> m_finished;
  Running m_running;
};

}  // namespace gn
