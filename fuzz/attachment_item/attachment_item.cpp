// A sender's attachment meta as the downloader takes it: every item's
// local path stays directly inside the download folder, and a publish
// address is only fetched over https or from the storage service, where an
// internal address is refused by the address policy.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/AddressPolicy.h"
#include "common/HTTPURL.h"
#include "support/Fail.h"
#include "support/QuietLog.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AttachmentDownloader.h"
#include "ucc/ui/AttachmentMessage.h"

namespace fuzz_attachment_item {

const char* const kStorage = "http://127.0.0.1:4000";

using Fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  RefObj::Ptr message = RefObj::Ptr::adopt(new UCC::UI::AMessage());
  message.as<UCC::UI::AMessage>()->metaText.assign(reinterpret_cast<const char*>(data), size);
  UCC::UI::AttachmentMessage meta(message.as<UCC::UI::AMessage>());
  ASIO::AddressPolicy policy;
  policy.allowEndpoint(kStorage);
  for (const auto& item : meta.files) {
    const std::string name = UCC::UI::AttachmentDownloader::safeName(item.name);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
      fail("a sender's name leaves the folder");
    if (!UCC::UI::AttachmentDownloader::usePublishURI(item.publishURI, kStorage))
      continue;
    try {
      const Protocols::HTTP::URL url(item.publishURI);
      const std::string host = url.host().str();
      const uint16_t port = static_cast<uint16_t>(url.getPort());
      // An address literal of an internal range is reachable only as the storage itself.
      if (ASIO::AddressPolicy::isInternal(host) && host.find_first_of("0123456789:") != std::string::npos &&
          policy.permits(host, port) && !(host == "127.0.0.1" && port == 4000))
        fail("an internal publish address passes the policy");
    } catch (const std::exception&) {
      // A malformed address fails the load before any connection.
    }
  }
  return 0;
}

}  // namespace fuzz_attachment_item
