#include "meetingclient/src/VoiceEngineProxy.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"

namespace tb {

VoiceEngineProxy::VoiceEngineProxy(std::shared_ptr<MeetingClient> client_) : client(std::move(client_)) {
  LOG_INF("VoiceEngineProxy::VoiceEngineProxy %p", static_cast<void*>(this));
}

VoiceEngineProxy::~VoiceEngineProxy() { LOG_INF("VoiceEngineProxy::~VoiceEngineProxy %p", static_cast<void*>(this)); }

}  // namespace tb
