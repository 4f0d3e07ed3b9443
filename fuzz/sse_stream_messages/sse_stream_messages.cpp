// A presenter's stream messages into a viewer stream (coded screen, tagged
// application data, cursors, keyed data) and viewers' reliable data into a
// whiteboard host stream (items and draw-information requests).
//
// Input: records of {u8 control, u8 kind, u16 size, the bytes}. Control bit 0
// sends the record to the host as reliable data of that kind from user
// (control >> 1); otherwise the viewer reads it as a data message of that
// kind (kind 7 stands for 8 and kind 0 for 9, so the corpus reaches blocks
// and frame ends often).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/EventLoop.h"
#include "libglintor/GlintorClient.h"
#include "libglintor/GlintorHostStream.h"
#include "libglintor/GlintorParticipantStream.h"
#include "support/ByteInput.h"
#include "support/QuietLog.h"

namespace fuzz_sse_stream_messages {

class Viewer : public Glintor::AParticipantStream {
 public:
  using AParticipantStream::AParticipantStream;
  void onScreenDecoded() override {}
};

class Board : public Glintor::AWBHostStream {
 public:
  Board(Glintor::AClient* client) : AWBHostStream(client, "7", 5, 64, 48) {}
  void onPainterUpdated() override {}
};

class Client : public Glintor::AClient {
 public:
  explicit Client(ASIO::EventLoop& loop) : AClient(loop) { m_localSessionId = 7; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  static ASIO::EventLoop loop;
  static Client* client = new Client(loop);
  Fuzz::ByteInput in(data, size);
  auto* viewer = new Viewer(client);
  auto* board = new Board(client);
  viewer->requestPainterId(-2);
  std::vector<uint8_t> bytes;
  while (!in.empty()) {
    const uint8_t control = in.byte();
    uint16_t kind = in.byte();
    uint32_t length = in.byte();
    length |= static_cast<uint32_t>(in.byte()) << 8;
    bytes.clear();
    for (uint32_t i = 0; i < length && !in.empty(); ++i) bytes.push_back(in.byte());
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    if (control & 1) {
      board->processRDataMessage(kind, control >> 1, p, static_cast<uint32_t>(bytes.size()));
    } else {
      if (kind == 7) kind = 8;
      if (kind == 0) kind = 9;
      viewer->processMessage(kind, p, static_cast<uint32_t>(bytes.size()));
    }
  }
  delete viewer;
  delete board;
  // The streams' timers are cancelled on the loop.
  loop.poll(true);
  return 0;
}

}  // namespace fuzz_sse_stream_messages
