#include "phone/PhoneClient.h"

#include "common/Logger.h"

namespace Phone {

void PhoneClient::forceReconnect() {
  LOG_DBG("[phone] forceReconnect");
  ++reconnectRequests;
}

}  // namespace Phone
