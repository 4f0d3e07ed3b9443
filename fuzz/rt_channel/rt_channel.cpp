// RT text from the conference server as the meeting client's real-time
// channel reads it: lines, quoted tokens, the masked log text, and dispatch
// through the notifications controller of a meeting client (responses to
// pending commands, the bridge version, unknown names).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"
#include "support/QuietLog.h"

namespace fuzz_rt_channel {

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  std::abort();
}

struct Channel {
  boost::asio::io_context io;
  std::shared_ptr<tb::MeetingClient> client;
  Channel() {
    client = std::make_shared<tb::MeetingClient>(io);
    client->createControllers();
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  static Channel channel;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& line : tb::RTNotificationsController::splitLines(text)) {
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos) fail("bad line", line);
    auto tokens = tb::RTNotificationsController::splitTokens(line);
    for (const auto& token : tokens)
      if (token.find_first_of("\r\n") != std::string::npos) fail("line end in token", token);
    if (!tokens.empty()) (void)tb::RTNotificationsController::messageLogText(tokens);
  }
  boost::asio::post(channel.io, [&] { channel.client->getRTNotificationsController()->handleMessage(text); });
  channel.io.restart();
  channel.io.run();
  return 0;
}

}  // namespace fuzz_rt_channel
