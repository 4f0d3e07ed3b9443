#include "meetingclient/src/RTHandlers.h"

#include "common/Logger.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/GroupDescriptor.h"
#include "meetingclient/src/MeetingClient.h"

namespace tb {

void NotificationHandler::handle(const Tokens& tokens) {
  if (tokens.empty()) return;
  auto it = m_routines.find(tokens[0]);
  if (it != m_routines.end()) it->second(tokens);
}

void NotificationHandler::addNotification(const std::string& name, Routine routine) {
  m_routines[name] = std::move(routine);
  m_names.push_back(name);
}

BasicHandler::BasicHandler(std::shared_ptr<MeetingClient> client, std::shared_ptr<ConferenceDescriptor> conference,
                           std::shared_ptr<GroupDescriptor> groups, std::shared_ptr<BridgeDetails> bridge)
    : m_client(std::move(client)),
      m_conference(std::move(conference)),
      m_groups(std::move(groups)),
      m_bridge(std::move(bridge)) {}

BasicHandler::~BasicHandler() { LOG_EVT("BasicHandler::~BasicHandler - %p", static_cast<void*>(this)); }

}  // namespace tb
