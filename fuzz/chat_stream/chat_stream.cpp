// What a chat server sends a client: the answer to the upgrade request, then
// packets, through the chat connection protocol with a listener that writes
// down every call. The same bytes are played twice, as one piece and in reads
// of the sizes the input chooses (a read of the answer may stop anywhere; a
// packet read waits for the whole size asked, as on a socket): both must give
// the same calls.
//
// Input: byte 0 is n (0-15), the next n bytes the read sizes (each + 1,
// used in turn); the rest is what the server sends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../../client/libs/qrv_sdk/engine/3p/zorrel/libucc/src/ucc/tests/FeedStream.h"
#include "../../client/libs/qrv_sdk/engine/3p/zorrel/libucc/src/ucc/tests/RecordingListener.h"
#include "common/EventLoop.h"
#include "support/QuietLog.h"
#include "support/StaticObjects.h"
#include "ucc/ClientImpl.h"
#include "ucc/Protocol.h"
#include "ucc/Transport.h"

namespace fuzz_chat_stream {

std::vector<std::string> play(const uint8_t* data, size_t size, const std::vector<uint32_t>& steps) {
  auto log = std::make_shared<qrv_test::CallLog>();
  {
    ASIO::EventLoop loop;
    RefObj::Ptr impl =
        RefObj::Ptr::adopt(new UCC::ClientImpl(loop, new qrv_test::RecordingListener(log), std::string()));
    auto* client = impl.as<UCC::ClientImpl>();
    auto* protocol = new UCC::Protocol(*client, "chat.test:443", "/");
    auto stream = std::make_shared<qrv_test::FeedStream>(loop, protocol);
    UCC::ConnectionInfo info;
    info.login = "1001";
    info.password = "secret";
    client->transport().adopt(stream, protocol, info);
    stream->onConnected();
    stream->feed(data, size, steps);
    stream->close();
    while (loop.poll(true)) {
    }
    stream.reset();
    while (loop.poll(true)) {
    }
  }
  // Error texts name the protocol object by its address.
  static const std::regex address("0x[0-9a-f]{8,}");
  std::vector<std::string> lines = log->snapshot();
  for (auto& line : lines) line = std::regex_replace(line, address, "ADDR");
  return lines;
}

[[noreturn]] void differ(const std::vector<std::string>& whole, const std::vector<std::string>& split) {
  std::fprintf(stderr, "calls differ: %zu as one piece, %zu in reads\n", whole.size(), split.size());
  for (size_t i = 0; i < std::max(whole.size(), split.size()); ++i)
    std::fprintf(stderr, "%zu: [%s] [%s]\n", i, i < whole.size() ? whole[i].c_str() : "",
                 i < split.size() ? split[i].c_str() : "");
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  Fuzz::createStaticObjects();
  if (size < 1) return 0;
  const size_t n = data[0] & 15;
  if (size < 1 + n) return 0;
  std::vector<uint32_t> steps;
  for (size_t i = 0; i < n; ++i) steps.push_back(data[1 + i] + 1u);
  data += 1 + n, size -= 1 + n;
  const auto whole = play(data, size, {});
  const auto split = play(data, size, steps.empty() ? std::vector<uint32_t>{1} : steps);
  if (whole != split) differ(whole, split);
  return 0;
}

}  // namespace fuzz_chat_stream
