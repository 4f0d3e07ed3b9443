// The four standard real-time handlers that the real-time notifications
// controller creates and registers. The notifications each serves come
// later; for now none registers a name.
#pragma once

#include <memory>

#include "meetingclient/src/NotificationHandler.h"

namespace tb {

class MeetingClient;
class ConferenceDescriptor;
class GroupDescriptor;

class BasicHandler : public NotificationHandler {
 public:
  BasicHandler(std::shared_ptr<MeetingClient> client, std::shared_ptr<ConferenceDescriptor> conference,
               std::shared_ptr<GroupDescriptor> groups, std::shared_ptr<BridgeDetails> bridge);
  ~BasicHandler();

 private:
  std::shared_ptr<MeetingClient> m_client;
  std::shared_ptr<ConferenceDescriptor> m_conference;
  std::shared_ptr<GroupDescriptor> m_groups;
  std::shared_ptr<BridgeDetails> m_bridge;
};

// The broadcast and recording handlers share one form.
class RTBroadcastHandlerBase : public NotificationHandler {
 public:
  RTBroadcastHandlerBase(std::shared_ptr<MeetingClient> client, std::shared_ptr<BridgeDetails> bridge)
      : m_client(std::move(client)), m_bridge(std::move(bridge)) {}

 protected:
  ~RTBroadcastHandlerBase() = default;
  std::shared_ptr<MeetingClient> m_client;
  std::shared_ptr<BridgeDetails> m_bridge;
};

class RTRecordingBroadcastHandler : public RTBroadcastHandlerBase {
 public:
  using RTBroadcastHandlerBase::RTBroadcastHandlerBase;
};

class RTPresentationBroadcastHandler : public RTBroadcastHandlerBase {
 public:
  using RTBroadcastHandlerBase::RTBroadcastHandlerBase;
};

class RTSPCRecordingHandler : public RTBroadcastHandlerBase {
 public:
  using RTBroadcastHandlerBase::RTBroadcastHandlerBase;
};

}  // namespace tb
