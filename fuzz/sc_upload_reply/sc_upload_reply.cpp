// The storage uploader's reader of the service's reply: any bytes must end
// in a file id or a std::exception, never in a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "common/StrRef.h"
#include "qrv4d/SCUploader.h"
#include "support/QuietLog.h"

namespace fuzz_sc_upload_reply {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  QRV4D::SCUploader::JSONParser parser;
  try {
    QRV4D::SCUploader::readReply(Utils::StrRef(reinterpret_cast<const char*>(data), size), parser);
    // Success means an id was read.
    if (parser.fileSid.empty()) {
      std::fprintf(stderr, "reply read without a file id\n");
      std::abort();
    }
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace fuzz_sc_upload_reply
