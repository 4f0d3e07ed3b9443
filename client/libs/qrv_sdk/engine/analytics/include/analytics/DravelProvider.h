// Back-end kind 1: {"_t":<seconds>,"events":[...]} posted to the collector's
// URL as it stands, with the context's "access_token" as a bearer token.
// Takes batches.
#pragma once

#include <cstdint>
#include <functional>

#include "analytics/IProvider.h"

namespace tb::Analytics {

class DravelProvider : public ProviderWithRestrictions {
 public:
  explicit DravelProvider(ASIO::EventLoop* loop);

  bool supportsBatch() const override { return true; }
  std::string keyName(int kind) const override;
  void buildEventRequest(HTTPRequest::Params& params, const Event& event) override;
  void buildBatchRequest(HTTPRequest::Params& params, const Batch& entries) override;

  // One event's object (the context's part, then the event's).
  std::string serialize(const Event& event) const;

 private:
  void fill(HTTPRequest::Params& params, const std::string& events) const;
};

}  // namespace tb::Analytics
