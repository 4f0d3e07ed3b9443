// Back-end kind 2: measurement-protocol hits (version 1), one event as a
// form posted to "<url>/collect", several as lines of a "<url>/batch" post.
// The tracking id is the settings' account. Takes batches.
#pragma once

#include "analytics/IProvider.h"

namespace tb::Analytics {

class GaProvider : public ProviderWithRestrictions {
 public:
  explicit GaProvider(ASIO::EventLoop* loop);

  bool init(const ProviderSettings& settings) override;
  bool supportsBatch() const override { return true; }
  bool isValid(const ProviderSettings& settings) const override {
    return !settings.url.empty() && !settings.account.empty();
  }
  std::string keyName(int kind) const override;
  void buildEventRequest(HTTPRequest::Params& params, const Event& event) override;
  void buildBatchRequest(HTTPRequest::Params& params, const Batch& entries) override;

  // The form fields of one event: its attributes, then the defaults, then
  // the context; a later source replaces a field of the same name.
  std::map<std::string, std::string> fields(const Event& event) const;
  // One line per event, every pair followed by "&", each line by a line feed.
  std::string batchText(const Batch& entries) const;
};

}  // namespace tb::Analytics
