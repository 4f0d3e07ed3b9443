// Back-end kind 0: each event as one flat JSON object posted to
// "<url>/gelf". Takes no batches.
#pragma once

#include "analytics/IProvider.h"

namespace tb::Analytics {

class QrvProvider : public ProviderWithRestrictions {
 public:
  explicit QrvProvider(ASIO::EventLoop* loop);

  std::string keyName(int kind) const override;
  void buildEventRequest(HTTPRequest::Params& params, const Event& event) override;

  // The request body of one event (the context's part, then the event's).
  std::string serialize(const Event& event) const;
};

}  // namespace tb::Analytics
