// The web address inside a page's "this://net" request, its request
// headers, and the address as a log line shows it; the path of a page's
// "this://picture" address (what it names is only ever inside the folder)
// and the type of a picture's bytes, and whether they hold it whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/bridge/WebTarget.h"

namespace fuzz_web_target {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> endpoints = {"http://127.0.0.1:8080/", "https://files.example.test/"};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  uie::bridge::isAllowedWebTarget(text, endpoints, &why);
  (void)uie::bridge::urlForLog(text);
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos)
    uie::bridge::isForwardedRequestHeader(text.substr(0, colon), text.substr(colon + 1));
  static const std::vector<std::string> folders = {"/tmp"};
  const std::string served = uie::bridge::pagePicturePath(text, folders).string();
  if (!served.empty() && served.rfind("/tmp/", 0) != 0) __builtin_trap();
  if (uie::bridge::isWholePicture(text) && !uie::bridge::pictureTypeOf(text)) __builtin_trap();
  return 0;
}

}  // namespace fuzz_web_target
