// What a data-protocol session tells its user. The user implements it and
// hands it to Session::start.
//
// Threads: events come from the session's processor, except state 1 of
// onSrvConnectionChanged, which comes from the thread that called
// connectToServer. No event starts once the session has begun to detach the
// listener; detstroyEventListener comes last, after every running event has
// returned, and the listener may delete itself there.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "common/StrRef.h"

namespace DP {

class IEventListener {
 public:
  // States of onSrvConnectionChanged.
  enum ServerState : uint32_t {
    kRequested = 1,   // connectToServer accepted the request
    kConnecting = 2,  // the connection object exists and connects
    kReady = 3,       // the server's Welcome has been handled
    kClosed = 4,      // the server connection is gone
  };

  virtual ~IEventListener() = default;
  virtual void detstroyEventListener() = 0;
  virtual void onSrvConnectionChanged(uint32_t state) = 0;
  virtual void onCnfJoined(uint32_t conferenceId) = 0;
  // The conference has already been closed.
  virtual void onCnfKicked(uint32_t conferenceId) = 0;
  // Each text is "UNKNOWN" when the server gave none; valid during the call.
  virtual void onCnfDeclined(const char* conferenceName, const char* reason) = 0;
  virtual void onAddNewNode(uint32_t nodeId, uint32_t conferenceId) = 0;
  virtual void onGetNodeInfo(uint32_t nodeId, uint32_t conferenceId) = 0;
  virtual void onNodeLeave(uint32_t nodeId, uint32_t conferenceId) = 0;
  // The data object may be kept.
  virtual void onNodeData(uint32_t senderNodeId, RefObj::Ptr& data) = 0;
  // The name and the bytes are valid during the call only.
  virtual void onDCNodeData(const Utils::StrRef& sourceName, const void* data, uint32_t size) = 0;
  virtual void onStrmStarted(uint32_t conferenceId, uint32_t streamId) = 0;
  virtual void onStrmJoined(uint32_t conferenceId, uint32_t streamId) = 0;
  virtual void onStrmData(uint32_t conferenceId, uint32_t streamId) = 0;
  virtual void onStrmRData(uint32_t conferenceId, uint32_t streamId) = 0;
  virtual void onStrmStoped(uint32_t conferenceId, uint32_t streamId) = 0;
  // Texts as for onCnfDeclined; the conference id is 0 when the server gave none.
  virtual void onStrmDeclined(uint32_t conferenceId, const char* streamName, const char* reason) = 0;
};

}  // namespace DP
