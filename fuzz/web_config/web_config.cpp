// The remote configuration reply as the client reads it: once into an empty
// record and once more into the record the first read left, as a second
// reply would be read; then as a configuration object takes a reply, with
// its own verdict read apart. Nothing a server sends may crash the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/QuietLog.h"
#include "update/WebConfig.h"

namespace fuzz_web_config {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  Update::WebConfig::Data record;
  Update::WebConfig::parse(body, record);
  record.addons.clear();
  record.voip.baseURLs.clear();
  record.voip.gateway.clear();
  record.alert.buttons.clear();
  Update::WebConfig::parse(body, record);
  auto config = Update::WebConfig::create(nullptr, {});
  config->deliverReply(true, body);
  config->deliverReply(true, body);
  return 0;
}

}  // namespace fuzz_web_config
