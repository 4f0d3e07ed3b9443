// WebSocket frame encoding and parsing (with unmasking) beside Boost.Beast's
// WebSocket stream, both over in-memory streams, for payloads of 16 B to
// 64 KiB. Encode: one message written (client role masked, answering role
// not). Parse: one received frame handed to the application (masked frames
// are unmasked on the way).
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cstring>
#include <memory>
#include <string>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/IOStream.h"
#include "qrv_test/SocketlessStream.h"
#include "libws2sip/protocols/WebSocket.h"

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

namespace {

// Times this project's WebSocket code and Beast's on the same repeating a-to-z payloads. Ours and
// Beast each complete a handshake in their constructor, outside the timed loop, so the loops cover
// frames alone. The encode runs discard what was written; the parse runs encode one frame up
// front, replay its bytes in each iteration, and report an error unless the received bytes equal
// iterations times payload size. The masked flag picks the writing side: the client when true,
// which makes the server the reader.
std::string payload(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// ---- ours ----

class Socket : public Protocols::WEBSocket {
 public:
  Socket() : WEBSocket(2048, 1u << 20) {}
  void onFrame(uint32_t, const uint8_t* data, uint32_t length) override {
    // Keeps the compiler from treating the delivered data as unused; the running total is what
    // oursParse() checks.
    benchmark::DoNotOptimize(data);
    received += length;
  }
  uint64_t received = 0;
};

// Reads are served by feed(); of the buffers sent, the last one is kept
// while keepSent is set, and all are released.
class MemStream : public qrv_test::SocketlessStream {
 public:
  MemStream(ASIO::EventLoop& loop, Protocols::IProtocol* p) : SocketlessStream(loop, "Bench", p) {}
  // Does no reading: it notes where the socket wants its next bytes and how many fit, for feed()
  // to fill.
  void requestData(uint8_t* buffer, uint32_t size) override {
    m_request = buffer;
    m_size = size;
  }
  void sendBuffer(Utils::IBuffer* buffer) override {
    if (keepSent) sent.assign(reinterpret_cast<const char*>(buffer->data()), buffer->size());
    bytesSent += buffer->size();
    // The buffer is this method's to release; without this each frame sent would leak.
    buffer->release();
  }
  // Hands over the bytes in pieces no larger than the socket asked for: with room for 2048 at each
  // request, 5000 bytes arrive as 2048, 2048 and 904. onData() updates into and size to the next
  // request, which is stored when it returns true.
  void feed(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      uint8_t* into = m_request;
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(m_size, bytes.size() - at));
      std::memcpy(into, bytes.data() + at, n);
      at += n;
      uint32_t size = n;
      if (onData(into, size)) requestData(into, size);
    }
  }

  bool keepSent = true;
  std::string sent;
  uint64_t bytesSent = 0;

 private:
  uint8_t* m_request = nullptr;
  uint32_t m_size = 0;
};

struct Ours {
  // Declaration order matters: the stream is built from the loop and the socket, so both must come
  // before it.
  ASIO::EventLoop loop;
  Socket* socket = new Socket;
  std::shared_ptr<MemStream> stream = std::make_shared<MemStream>(loop, socket);

  explicit Ours(bool client) {
    stream->onConnected();
    if (client) {
      socket->sendHandshakeRequest("/", "bench");
      const std::string& r = stream->sent;
      // The accept value must be computed from the key in this request, so the key is cut out of
      // the bytes just sent; 19 is the length of the header name with its colon and space.
      const size_t at = r.find("Sec-WebSocket-Key: ") + 19;
      const std::string key = r.substr(at, r.find("\r\n", at) - at);
      stream->feed("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                   "Upgrade\r\nSec-WebSocket-Accept: " +
                   Protocols::webSocketAccept(key) + "\r\n\r\n");
    } else {
      stream->feed("GET / HTTP/1.1\r\nHost: b\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    }
    // From here on, keeping a copy of each frame would add its cost to the encode timing.
    stream->keepSent = false;
  }
};

void oursEncode(benchmark::State& state, bool masked) {
  Ours ours(masked);
  const std::string data = payload(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    ours.socket->sendFrame(true, 2, data.data(), static_cast<uint32_t>(data.size()));
  // Counts payload bytes without frame headers, as the Beast runs do.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void oursParse(benchmark::State& state, bool masked) {
  // A client-role socket reads unmasked frames; an answering one masked.
  Ours ours(!masked);
  const std::string data = payload(static_cast<size_t>(state.range(0)));
  Utils::Buffer frame;
  // Encoded once, so the loop pays for parsing and unmasking but not for building the frame.
  Protocols::WEBSocket::encodeFrame(frame, true, 2, masked, data.data(),
                                    static_cast<uint32_t>(data.size()));
  const std::string bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
  for (auto _ : state) ours.stream->feed(bytes);
  if (ours.socket->received != state.iterations() * data.size())
    state.SkipWithError("frames lost");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// ---- Boost.Beast ----

struct Beast {
  boost::asio::io_context ioc;
  beast::test::stream clientEnd{ioc};
  beast::test::stream serverEnd{ioc};
  // The WebSocket streams refer to the ends instead of owning them, so the benchmarks can read,
  // fill and clear the raw bytes directly.
  websocket::stream<beast::test::stream&> client{clientEnd};
  websocket::stream<beast::test::stream&> server{serverEnd};

  Beast() {
    clientEnd.connect(serverEnd);
    client.binary(true);
    server.binary(true);
    // Keeps one message in one frame, to match sendFrame() with its final flag set; by default
    // Beast splits large messages.
    client.auto_fragment(false);
    server.auto_fragment(false);
    client.read_message_max(1u << 20);
    server.read_message_max(1u << 20);
    // Each side waits for the other on this single thread, so both handshakes are started
    // asynchronously and run() returns when they are complete.
    client.async_handshake("bench", "/", [](beast::error_code) {});
    server.async_accept([](beast::error_code) {});
    ioc.run();
  }
};

void beastEncode(benchmark::State& state, bool masked) {
  Beast b;
  auto& writer = masked ? b.client : b.server;
  auto& peer = masked ? b.serverEnd : b.clientEnd;
  const std::string data = payload(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    writer.write(boost::asio::buffer(data));
    // Written bytes pile up in the peer's buffer; clearing it stops the memory from growing with
    // the iterations.
    peer.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void beastParse(benchmark::State& state, bool masked) {
  Beast b;
  // Masked frames are those a client writes; the server reads them.
  auto& writer = masked ? b.client : b.server;
  auto& reader = masked ? b.server : b.client;
  auto& readerEnd = masked ? b.serverEnd : b.clientEnd;
  const std::string data = payload(static_cast<size_t>(state.range(0)));
  writer.write(boost::asio::buffer(data));
  // Copied out before the clear below, which would invalidate a view into the stream's buffer.
  const std::string bytes(readerEnd.str());
  readerEnd.clear();
  beast::flat_buffer in;
  uint64_t received = 0;
  for (auto _ : state) {
    readerEnd.append(bytes);
    received += reader.read(in);
    // Empties the buffer, or each message would be appended to the ones before it.
    in.consume(in.size());
  }
  if (received != state.iterations() * data.size()) state.SkipWithError("frames lost");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  // The sizes cover the three length encodings: 16 fits the 7-bit field, 128 needs the 16-bit one,
  // and 65536 is the first to need 64 bits. A masked 128-byte payload thus makes a frame of 2 + 2
  // + 4 + 128 = 136 bytes.
  for (int64_t n : {16, 128, 1024, 16384, 65536}) b->Arg(n);
}

// Registered in pairs, ours and then Beast's, so that the rows to compare are printed next to each
// other.
BENCHMARK_CAPTURE(oursEncode, masked, true)->Apply(sizes);
BENCHMARK_CAPTURE(beastEncode, masked, true)->Apply(sizes);
BENCHMARK_CAPTURE(oursEncode, unmasked, false)->Apply(sizes);
BENCHMARK_CAPTURE(beastEncode, unmasked, false)->Apply(sizes);
BENCHMARK_CAPTURE(oursParse, masked, true)->Apply(sizes);
BENCHMARK_CAPTURE(beastParse, masked, true)->Apply(sizes);
BENCHMARK_CAPTURE(oursParse, unmasked, false)->Apply(sizes);
BENCHMARK_CAPTURE(beastParse, unmasked, false)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
