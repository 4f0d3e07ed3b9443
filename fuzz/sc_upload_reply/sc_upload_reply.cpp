// The storage uploader's reader of the service's reply: any bytes must end
// in a file id or a std::exception, never in a crash.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "common/StrRef.h"
#include "qrv4d/SCUploader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QRV4D::SCUploader::JSONParser parser;
  try {
    QRV4D::SCUploader::readReply(Utils::StrRef(reinterpret_cast<const char*>(data), size), parser);
    if (parser.fileSid.empty()) __builtin_trap();  // success means an id was read
  } catch (const std::exception&) {
  }
  return 0;
}
