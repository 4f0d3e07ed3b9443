/*
 * Starts the two network tests and tracks which agent each belongs to. A start makes the test,
 * links the agent to this inspector, finds the session of the test's client in OLCManager,
 * registers the test in m_running and then starts it. While running, a test finds its agent by
 * looking itself up in that map, and at its end it moves to m_finished. Agents and the inspector
 * may go away in either order: both destructors clear the pointers that lead to the dying side
 * before any leftover test is finished.
 */
#include "voip/src/NetworkInspector.h"

#include <sstream>
#include <vector>

#include "common/Logger.h"
#include "voip/src/BandwidthTest.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPServicesTest.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {

// Gives the plain void pointer that %p expects and that a stream prints as an address.
const void* address(const void* p) { return p; }

// Steps 3 to 7 of starting a test: the session of its client, the
// registration, the start. Throws what any of them throws.
void launch(NetworkInspectorImpl& impl, NetworkInspector::Agent* agent,
            const std::shared_ptr<NetworkInspectorTest>& test) {
  // findSessions() throws for an unknown client; the check below covers a known client with an
  // empty set.
  OLCManager::Sessions sessions = OLCManager::instance().findSessions(&test->voipClient());
  if (sessions.empty()) {
    std::ostringstream text;
    text << "No VoIPSessions found for VoIPClient(" << address(&test->voipClient()) << ")";
    throw VoIPException(text.str());
  }
  std::shared_ptr<VoIPSession> session = *sessions.begin();
  session->setTestSession();
  test->keepSession(session);
  // Registration comes before start(): a test that reports or finishes inside start() finds its
  // agent, and its entry to move, only through m_running.
  impl.addRunning(test, agent);
  test->start();
}

// Called outside the try blocks of the public methods, so these two errors reach the caller as
// exceptions. Without an agent there would be nobody to report to.
void refuseUnlessReady(NetworkInspector::Agent* agent) {
  if (!agent) throw VoIPException("NetworkInspector's agent is NULL");
  if (!VoIPService::isRunning()) throw VoIPException("VoIPService isn't running");
}

}  // namespace

// ---------------------------------------------------------------------------
// Agent

NetworkInspector::Agent::Agent() { LOG_EVT(" NetworkInspector::Agent::Agent(%p)", address(this)); }

// The derived agent is already destroyed here, so its running tests must lose their owner before
// they finish. m_inspector is null if no test was started or the inspector went first.
NetworkInspector::Agent::~Agent() {
  if (m_inspector) m_inspector->resetAgentTests(this);
  LOG_EVT(" NetworkInspector::Agent::~Agent(%p)", address(this));
}

// ---------------------------------------------------------------------------
// NetworkInspector

NetworkInspector::NetworkInspector() : m_impl(std::make_unique<NetworkInspectorImpl>()) {
  LOG_EVT(" NetworkInspector::NetworkInspector(%p)", address(this));
}

// detachAll() runs first, while the agents and tests are still linked. Deleting the implementation
// then finishes the running tests, whose agent() is null by now, so they report to nobody.
NetworkInspector::~NetworkInspector() {
  m_impl->detachAll();
  m_impl.reset();
  LOG_EVT(" NetworkInspector::~NetworkInspector(%p)", address(this));
}

void NetworkInspector::testBandwidth(Agent* agent, const std::string& sbcUrl, int32_t mask) {
  refuseUnlessReady(agent);
  try {
    auto test = std::make_shared<BandwidthTest>(m_impl.get(), sbcUrl, mask);
    // Set before the launch, so that an agent destroyed during the test can detach itself.
    agent->m_inspector = m_impl.get();
    launch(*m_impl, agent, test);
  } catch (const std::exception& e) {
    // The message is passed as an argument, so a percent sign in it isn't read as a format.
    LOG_FLT("%s", e.what());
    agent->onBandwidthTestResult(sbcUrl, true, 0, false, 0);
  }
}

void NetworkInspector::testVoIPServices(Agent* agent, const std::string& sbcUrl) {
  refuseUnlessReady(agent);
  try {
    auto test = std::make_shared<VoIPServicesTest>(m_impl.get(), sbcUrl);
    agent->m_inspector = m_impl.get();
    launch(*m_impl, agent, test);
  } catch (const std::exception& e) {
    LOG_FLT("%s", e.what());
    // Step 0 is none of the Step values, which start at 1, so the agent can tell a failed launch
    // from a failed step.
    agent->onVoIPServicesTestResult(sbcUrl, true, 0, false, std::string(), false);
  }
}

// ---------------------------------------------------------------------------
// NetworkInspectorTest

NetworkInspectorTest::NetworkInspectorTest(NetworkInspectorImpl* inspector, std::string sbcUrl)
    : m_inspector(inspector), m_sbcUrl(std::move(sbcUrl)) {
  LOG_EVT(" NetworkInspectorTest::NetworkInspectorTest(%p)", address(this));
}

NetworkInspectorTest::~NetworkInspectorTest() {
  LOG_EVT(" NetworkInspectorTest::~NetworkInspectorTest(%p)", address(this));
}

// Looked up on every call, not stored, so a detached agent is never returned. It is also null once
// the test has left m_running, so the last report must come before moveToFinished().
NetworkInspector::Agent* NetworkInspectorTest::agent() {
  return m_inspector ? m_inspector->agentOf(this) : nullptr;
}

void NetworkInspectorTest::moveToFinished() {
  if (m_inspector) m_inspector->moveToFinished(this);
}

// ---------------------------------------------------------------------------
// NetworkInspectorImpl

NetworkInspectorImpl::NetworkInspectorImpl() {
  LOG_EVT(" NetworkInspectorImpl::NetworkInspectorImpl(%p)", address(this));
}

NetworkInspectorImpl::~NetworkInspectorImpl() {
  // The tests finish in map order; each has forgotten this inspector, so
  // nothing comes back into the maps while they are walked.
  std::vector<TestPtr> running;
  // The copies keep the tests alive and keep the loop independent of the map.
  for (const auto& [test, agent] : m_running) running.push_back(test);
  for (const TestPtr& test : running) test->finish();
  LOG_EVT(" NetworkInspectorImpl::~NetworkInspectorImpl(%p)", address(this));
}

void NetworkInspectorImpl::detachAll() {
  for (auto& [test, agent] : m_running) {
    test->forgetInspector();
    // An agent that has since started a test on another inspector keeps its link to that one.
    if (agent && agent->m_inspector == this) agent->m_inspector = nullptr;
    agent = nullptr;
  }
  for (auto& [agent, test] : m_finished) {
    test->forgetInspector();
    if (agent && agent->m_inspector == this) agent->m_inspector = nullptr;
  }
}

// Works in two passes. The first clears the owner of each matching test, so that agentOf() gives
// null and nothing is reported; the second finishes them. Finishing inside the first loop could
// erase the entry being walked, since finish() ends in moveToFinished().
void NetworkInspectorImpl::resetAgentTests(NetworkInspector::Agent* agent) {
  LOG_EVT("NetworkInspectorImpl::resetAgentTests(): this=%p, agent=%p", address(this), address(agent));
  std::vector<TestPtr> detached;
  for (auto& [test, owner] : m_running)
    if (owner == agent) {
      owner = nullptr;
      detached.push_back(test);
    }
  for (const TestPtr& test : detached) test->finish();
  m_finished.erase(agent);
  if (agent->m_inspector == this) agent->m_inspector = nullptr;
}

// A linear search, because the map is ordered by shared owner and can't be searched by a raw
// pointer.
NetworkInspector::Agent* NetworkInspectorImpl::agentOf(const NetworkInspectorTest* test) const {
  for (const auto& [t, agent] : m_running)
    if (t.get() == test) return agent;
  return nullptr;
}

void NetworkInspectorImpl::addRunning(const TestPtr& test, NetworkInspector::Agent* agent) {
  m_running[test] = agent;
}

void NetworkInspectorImpl::moveToFinished(const NetworkInspectorTest* test) {
  for (auto it = m_running.begin(); it != m_running.end(); ++it) {
    if (it->first.get() != test) continue;
    TestPtr keep = it->first;  // the test lives until its finish returns
    NetworkInspector::Agent* agent = it->second;
    keep->finish();            // already finished: does nothing
    // emplace() leaves an existing entry alone: if an agent's tests A and B finish in that order,
    // A stays and B is released. A test without an agent isn't kept at all.
    if (agent) m_finished.emplace(agent, keep);
    m_running.erase(it);
    return;
  }
}

}  // namespace gn
