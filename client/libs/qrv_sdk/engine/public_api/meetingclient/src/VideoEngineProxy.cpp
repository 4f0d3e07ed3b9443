#include "meetingclient/src/VideoEngineProxy.h"

#include "meetingclient/src/MeetingClient.h"

namespace tb {

VideoEngineProxy::VideoEngineProxy(std::shared_ptr<MeetingClient> client_) : client(std::move(client_)) {}

VideoEngineProxy::~VideoEngineProxy() = default;

}  // namespace tb
