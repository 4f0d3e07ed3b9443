// Loopback throughput through a ClientConnection beside a plain Boost.Asio
// client, both against the same plain Boost.Asio echo server: many small
// buffers and a few large ones, each sent and read back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "BenchRatios.h"
#include "common/Buffer.h"
#include "common/ClientConnection.h"
#include "common/EventLoop.h"
#include "common/IProtocol.h"

using tcp = boost::asio::ip::tcp;

namespace {

// Echoes everything back, on its own thread.
class EchoServer {
 public:
  // Port 0 lets the system pick a free port, which port() reports. The acceptor listens as soon as
  // it is constructed, and the first accept is queued before the thread starts. Without that,
  // run() would find no work and return at once.
  EchoServer() : m_acceptor(m_io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    m_thread = std::thread([this] { m_io.run(); });
  }
  // run() returns after the stop, and the thread has to be joined before its member is destroyed.
  ~EchoServer() {
    m_io.stop();
    m_thread.join();
  }
  uint16_t port() const { return m_acceptor.local_endpoint().port(); }

 private:
  // Each pending handler holds a shared_ptr to its session. On an error no new operation starts,
  // so the last handler's end frees the session and closes its socket.
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
    void read() {
      socket.async_read_some(boost::asio::buffer(data), [self = shared_from_this()](
                                                            const boost::system::error_code& ec,
                                                            size_t n) {
        if (ec) return;
        // The next read waits until the whole chunk is written, since both use the same array. A
        // client that does not read while it sends can therefore stall once the socket buffers are
        // full, so the clients here do both at once.
        boost::asio::async_write(self->socket, boost::asio::buffer(self->data, n),
                                 [self](const boost::system::error_code& ec2, size_t) {
                                   if (!ec2) self->read();
                                 });
      });
    }
    tcp::socket socket;
    char data[64 * 1024];
  };
  void accept() {
    m_acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket s) {
      if (ec) return;
      // Small echoes leave at once instead of waiting to be merged. The clients set the same
      // option.
      s.set_option(tcp::no_delay(true));
      std::make_shared<Session>(std::move(s))->read();
      accept();
    });
  }
  // The acceptor is built from the context, so the context must be declared first.
  boost::asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::thread m_thread;
};

EchoServer& server() {
  static EchoServer s;
  return s;
}

// Counts echoed bytes until the expected total has come back.
class Counter : public Protocols::IProtocol {
 public:
  // Sets the flag that the benchmarks wait for and hands over the buffer for the first read.
  void onConnected(ASIO::IOStream* stream) override {
    IProtocol::onConnected(stream);
    connected = true;
    stream->requestData(m_buffer, sizeof m_buffer);
  }
  // data and size work in both directions: they come in as the received chunk and go out as the
  // room for the next one. The bytes are counted but not compared, so the whole buffer is free
  // again each time.
  bool onDataReceived(ASIO::IOStream*, uint8_t*& data, uint32_t& size) override {
    received += size;
    data = m_buffer;
    size = sizeof m_buffer;
    return true;
  }
  bool connected = false;
  // A large round is 16 MiB, so 256 rounds would already overflow 32 bits.
  uint64_t received = 0;

 private:
  uint8_t m_buffer[64 * 1024];
};

void BM_Connection(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  std::vector<char> payload(size, 'p');
  ASIO::EventLoop loop;
  auto* counter = new Counter;
  auto c = std::make_shared<ASIO::ClientConnection>(loop, counter, "BenchConnection");
  c->setNoDelay(true);
  c->connect("127.0.0.1", server().port(), 5);
  while (!counter->connected) loop.m_ioService.run_one();
  for (auto _ : state) {
    // The target builds on the running total, and a round ends only when all its echoes are back,
    // so no bytes spill into the next one. A small round is 64 x 10000 = 640,000 bytes. The cast
    // makes the product 64 bits wide.
    const uint64_t target = counter->received + uint64_t(size) * count;
    for (int i = 0; i < count; ++i) c->sendData(payload.data(), size);
    while (counter->received < target) loop.m_ioService.run_one();
  }
  // Times two, because each byte is sent and also read back.
  state.SetBytesProcessed(int64_t(state.iterations()) * size * count * 2);
  c->close();
  // Runs the handlers left after the close while the loop still exists. The restart is needed in
  // case the loop has stopped.
  loop.m_ioService.restart();
  loop.m_ioService.poll();
}

// A buffer the benchmark keeps: release() does not free it, so the stream's
// own cost shows without the allocation and copy of sendData.
class KeptBuffer : public Utils::IBuffer {
 public:
  // Keeps the pointer without copying, so the payload must outlive the buffer.
  KeptBuffer(const char* data, uint32_t size) : m_data(data), m_size(size) {}
  const uint8_t* data() const override { return reinterpret_cast<const uint8_t*>(m_data); }
  uint32_t size() const override { return m_size; }
  void release() override {}

 private:
  const char* m_data;
  uint32_t m_size;
};

void BM_ConnectionKeptBuffers(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  std::vector<char> payload(size, 'p');
  // Declared after the payload and before the loop, so the buffers are destroyed after the
  // connection and the loop but before the bytes they point to. All of them share the one payload.
  std::vector<std::unique_ptr<KeptBuffer>> buffers;
  for (int i = 0; i < count; ++i) buffers.push_back(std::make_unique<KeptBuffer>(payload.data(), size));
  ASIO::EventLoop loop;
  auto* counter = new Counter;
  auto c = std::make_shared<ASIO::ClientConnection>(loop, counter, "BenchConnection");
  c->setNoDelay(true);
  c->connect("127.0.0.1", server().port(), 5);
  while (!counter->connected) loop.m_ioService.run_one();
  for (auto _ : state) {
    const uint64_t target = counter->received + uint64_t(size) * count;
    // The same objects are queued again every round, which works only because release() leaves
    // them intact.
    for (auto& b : buffers) c->sendBuffer(b.get());
    while (counter->received < target) loop.m_ioService.run_one();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size * count * 2);
  c->close();
  loop.m_ioService.restart();
  loop.m_ioService.poll();
}

// The same traffic with plain Boost.Asio, gathering as the connection does:
// buffers wait in a queue while a write is in flight, and each write takes
// the whole queue as one buffer sequence; a read loop beside it.
void BM_PlainAsio(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  std::vector<char> payload(size, 'p');
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), server().port()});
  socket.set_option(tcp::no_delay(true));
  uint64_t received = 0;
  char buffer[64 * 1024];
  // A std::function, so that the lambda can start itself again through the reference it captures.
  // The handlers refer to locals of this function, so none may be left to run after it returns.
  std::function<void()> read = [&] {
    socket.async_read_some(boost::asio::buffer(buffer), [&](const boost::system::error_code& ec, size_t n) {
      if (ec) return;
      received += n;
      read();
    });
  };
  read();
  std::vector<boost::asio::const_buffer> queued;
  std::vector<boost::asio::const_buffer> sending;
  // A non-empty sending marks a write in flight. The swap takes all that is queued and leaves
  // queued the emptied vector, so both keep their memory from round to round.
  std::function<void()> flush = [&] {
    sending.swap(queued);
    boost::asio::async_write(socket, sending, [&](const boost::system::error_code& ec, size_t) {
      // Cleared before the test, since flush() swaps this vector into queued and must hand over an
      // empty one.
      sending.clear();
      if (!ec && !queued.empty()) flush();
    });
  };
  auto send = [&](const void* data, size_t n) {
    queued.emplace_back(data, n);
    // With nothing in flight, the first of 10000 buffers goes out alone. The handlers run only in
    // run_one(), so the other 9999 gather in the queue and leave as one sequence when that write
    // completes.
    if (sending.empty()) flush();
  };
  for (auto _ : state) {
    const uint64_t target = received + uint64_t(size) * count;
    for (int i = 0; i < count; ++i) send(payload.data(), size);
    while (received < target) io.run_one();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size * count * 2);
  // The close aborts the pending read, and the poll delivers its error, on which the read loop
  // ends. Both happen before the captured locals go away.
  socket.close();
  io.restart();
  io.poll();
}

}  // namespace

// (buffer size, buffers per round): many small, a few large; medians of 5.
BENCHMARK(BM_Connection)
    ->Args({64, 10000})
    ->Args({1 << 20, 16})
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The three benchmarks take the same pairs of arguments, because main() compares them size by
// size.
BENCHMARK(BM_ConnectionKeptBuffers)
    ->Args({64, 10000})
    ->Args({1 << 20, 16})
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainAsio)
    ->Args({64, 10000})
    ->Args({1 << 20, 16})
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "Boost.Asio");
  // The names carry the registered arguments, with 1 << 20 written out as 1048576 below. Changed
  // arguments must be changed here too. Both ways of sending are measured against the same plain
  // Asio run.
  reporter.printRatio("sendData 10000 x 64 B", "BM_Connection/64/10000", "BM_PlainAsio/64/10000");
  reporter.printRatio("sendData 16 x 1 MiB", "BM_Connection/1048576/16",
                      "BM_PlainAsio/1048576/16");
  reporter.printRatio("sendBuffer 10000 x 64 B", "BM_ConnectionKeptBuffers/64/10000",
                      "BM_PlainAsio/64/10000");
  reporter.printRatio("sendBuffer 16 x 1 MiB", "BM_ConnectionKeptBuffers/1048576/16",
                      "BM_PlainAsio/1048576/16");
  return 0;
}
