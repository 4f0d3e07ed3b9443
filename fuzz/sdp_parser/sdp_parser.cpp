// The SDP text of the SIP gateway: parsed whole, then every media section's
// attribute lines read as SDES key lines, as the media parameters do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/QuietLog.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/SDPParser.h"

namespace fuzz_sdp_parser {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  gn::SDPParser parser;
  parser.parse(Utils::StrRef(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size)));
  for (const auto& media : parser.media()) {
    if (media->kind < gn::SDPParser::KindUnknown || media->kind > gn::SDPParser::Glintor ||
        media->direction < gn::SDPParser::DirectionNone || media->direction > gn::SDPParser::SendRecv) {
      std::fprintf(stderr, "section [%s] read as kind %d direction %d\n", media->name.c_str(), media->kind,
                   media->direction);
      std::abort();
    }
    // A port-0 section is listed without details.
    if (media->port == 0 && !media->attributes.empty()) {
      std::fprintf(stderr, "port-0 section [%s] kept attributes\n", media->name.c_str());
      std::abort();
    }
    const gn::CryptoSuites keys(media->attributes);
    (void)keys.toSDP();
  }
  return 0;
}

}  // namespace fuzz_sdp_parser
