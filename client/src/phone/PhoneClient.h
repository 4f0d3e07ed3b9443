// One softphone client.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Phone {

class PhoneClient : public std::enable_shared_from_this<PhoneClient> {
 public:
  // Restarts or nudges the softphone connection on demand.
  void forceReconnect();
  // Until the softphone is built: how often a reconnect was asked for.
  int reconnectRequests = 0;
};

}  // namespace Phone
