// RT text from the conference server as the VoIP layer reads it: lines,
// tokens, media lists and the decimal reads of notice attributes; and the
// chat message and call start records read from JSON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Exception.h"
#include "support/QuietLog.h"
#include "voip/src/CallStartParams.h"
#include "voip/src/Notice.h"

namespace fuzz_rt_notice {

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  std::abort();
}

struct Reader : gn::RTParser {
  void onLine(const Tokens& tokens) override {
    if (tokens.empty()) fail("empty token list", "");
    gn::Notice notice(gn::Notice::Message, nullptr);
    for (size_t i = 0; i < tokens.size(); ++i) {
      notice.set("t", tokens[i]);
      try {
        (void)notice.getInt("t");
      } catch (const std::exception&) {
      }
      gn::RTParser::parseMediaList(tokens[i]);
    }
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& line : gn::RTParser::splitLines(text)) {
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos) fail("bad line", line);
    for (const auto& token : gn::RTParser::splitTokens(line))
      if (token.find_first_of("\r\n") != std::string::npos) fail("line end in token", token);
  }
  Reader reader;
  reader.parse(text);
  try {
    gn::ChatMessage::fromJSON(text);
  } catch (const Exception&) {
  }
  try {
    gn::CallStartParams p = gn::CallStartParams::fromJSON(text);
    (void)p.toJSON();
  } catch (const Exception&) {
  }
  return 0;
}

}  // namespace fuzz_rt_notice
