// The road of the SDK's public audio operations to the meeting client: each
// runs on the caller's thread (D), is queued to the client's event loop (Q)
// or runs there while the caller waits (W, through tb::postAndWait).
//
// Ownership: held by the session in a shared pointer; queued jobs hold it
// (and through it the client) until they have run. It keeps no audio state.
//
// Threads: any caller; Q and W jobs on the client's event loop.
#pragma once

#include <memory>

namespace tb {

class MeetingClient;

class VoiceEngineProxy : public std::enable_shared_from_this<VoiceEngineProxy> {
 public:
  explicit VoiceEngineProxy(std::shared_ptr<MeetingClient> client);
  virtual ~VoiceEngineProxy();

 private:
  const std::shared_ptr<MeetingClient> client;
};

}  // namespace tb
