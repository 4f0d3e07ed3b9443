/*
 * Maps conference ids to counted Conference references. Methods that work on conferences move or
 * copy the references out under m_lock and do the work after releasing it, because conferences and
 * their streams take locks of their own and may call back. Closing takes a conference out of the
 * map first and clears it second, so lookups stop finding it before its streams go down.
 */
#include "libnode/CnfManager.h"

#include <vector>

#include "common/Format.h"
#include "common/Logger.h"
#include "libnode/Conference.h"
#include "libnode/RDataManager.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

CnfManager::CnfManager(SessionImpl& session) : m_session(session) {
  QRV_LOG(Log::MA1, "CnfManager::CnfManager()");
}

CnfManager::~CnfManager() {
  closeAll();
  QRV_LOG(Log::MA1, "CnfManager::~CnfManager()");
}

void CnfManager::createConference(uint32_t conferenceId, const std::string& name,
                                  uint32_t mySeederPriority) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The check and the insert share one locked section, so an id cannot be listed twice. A
    // duplicate keeps the first conference and raises no event.
    if (m_conferences.count(conferenceId)) {
      LOG_PNC("CnfManager::createConference() - conference %u already exist", conferenceId);
      return;
    }
    m_conferences[conferenceId] =
        RefObj::Ptr::adopt(new Conference(m_session, conferenceId, name, mySeederPriority));
  }
  // Raised after the insert and outside the lock, so a listener can look the new conference up
  // from inside the event.
  m_session.events().onCnfJoined(conferenceId);
}

void CnfManager::closeConference(uint32_t conferenceId) {
  RefObj::Ptr conference;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_conferences.find(conferenceId);
    if (it == m_conferences.end()) {
      LOG_WRN("CnfManager::closeConference(%u) - conference not found", conferenceId);
      return;
    }
    conference = std::move(it->second);
    m_conferences.erase(it);
  }
  // Cleared explicitly because others may still hold references, in which case dropping this one
  // would not run the destructor.
  conference.as<Conference>()->clear();
}

// May be called repeatedly: after the first call the map is empty and there is nothing to clear.
// The closing of the link, Client::stop and the destructor all rely on this.
void CnfManager::closeAll() {
  std::vector<RefObj::Ptr> closing;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_conferences) closing.push_back(std::move(entry.second));
    m_conferences.clear();
  }
  for (auto& conference : closing) conference.as<Conference>()->clear();
}

RefObj::Ptr CnfManager::getConference(uint32_t conferenceId) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_conferences.find(conferenceId);
  return it == m_conferences.end() ? RefObj::Ptr() : it->second;
}

RefObj::Ptr CnfManager::getStream(uint32_t conferenceId, uint32_t streamId) {
  // m_lock is released again before the conference takes its stream lock, so the two are not held
  // together here.
  RefObj::Ptr conference = getConference(conferenceId);
  return conference ? conference.as<Conference>()->getStream(streamId) : RefObj::Ptr();
}

size_t CnfManager::size() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_conferences.size();
}

void CnfManager::collectStreams(std::vector<RefObj::Ptr>& list) {
  std::vector<RefObj::Ptr> conferences;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [id, conference] : m_conferences) conferences.push_back(conference);
  }
  // Appends to the list without emptying it. The result is a snapshot: a stream may close while
  // the caller still holds its reference.
  for (RefObj::Ptr& conference : conferences) conference.as<Conference>()->collectStreams(list);
}

void CnfManager::onProxyConnectionChanged(uint32_t nodeId, const std::shared_ptr<ASIO::IOStream>& oldConnection,
                                          const std::shared_ptr<ASIO::IOStream>& newConnection) {
  std::vector<RefObj::Ptr> streams;
  collectStreams(streams);
  for (RefObj::Ptr& s : streams) {
    auto* stream = s.as<Stream>();
    if (stream->isOwnStream()) continue;
    // The cast selects streams whose data manager is a sender; those with another kind are passed
    // over.
    if (auto* sender = dynamic_cast<RDataSender*>(&stream->rdm()))
      sender->onSysProxyConnection(nodeId, oldConnection, newConnection);
  }
}

void CnfManager::dump(std::string& text) {
  std::vector<RefObj::Ptr> conferences;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [id, conference] : m_conferences) conferences.push_back(conference);
  }
  // The count and the lines below come from the same copy, so they agree even if a conference
  // closes meanwhile.
  Utils::format(text, "Found %u conference(s):\r\n", static_cast<uint32_t>(conferences.size()));
  for (RefObj::Ptr& c : conferences) {
    auto* conference = c.as<Conference>();
    Utils::format(text, "  #%u '%s' (nodes: %u, streams: %u)\r\n", conference->id(), conference->name().c_str(),
                  static_cast<uint32_t>(conference->nodeList().size()),
                  static_cast<uint32_t>(conference->streamCount()));
  }
}

}  // namespace DP
