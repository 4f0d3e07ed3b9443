#include "libnode/CnfManager.h"

#include <vector>

#include "common/Logger.h"
#include "libnode/Conference.h"
#include "libnode/SessionImpl.h"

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
    if (m_conferences.count(conferenceId)) {
      LOG_PNC("CnfManager::createConference() - conference %u already exist", conferenceId);
      return;
    }
    m_conferences[conferenceId] =
        RefObj::Ptr::adopt(new Conference(m_session, conferenceId, name, mySeederPriority));
  }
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
  conference.as<Conference>()->clear();
}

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
  RefObj::Ptr conference = getConference(conferenceId);
  return conference ? conference.as<Conference>()->getStream(streamId) : RefObj::Ptr();
}

size_t CnfManager::size() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_conferences.size();
}

}  // namespace DP
