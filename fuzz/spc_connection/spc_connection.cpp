// What the phone service sends on one connection, the handshake answer and
// then its frames, through the softphone's protocol object, the connector
// and the network client to a client that records every call it gets. The
// input is read twice, whole and in reads whose sizes the first two bytes
// choose: both readings must give the client the same calls.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/IOError.h"
#include "common/Processor.h"
#include "spc/AClient.h"
#include "spc/Connector.h"
#include "spc/NetClient.h"
#include "spc/Protocol.h"
#include "support/AnyAcceptKey.h"
#include "support/MemStream.h"
#include "support/QuietLog.h"

namespace fuzz_spc_connection {

class Recorder : public SPC::AClient {
 public:
  explicit Recorder(ASIO::Processor& processor) : AClient(processor) { createComponents(); }
  ~Recorder() override { shutdown(); }

  void postToUIThread(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void run() {
    for (size_t i = 0; i < tasks.size(); ++i) tasks[i]();
    tasks.clear();
  }

  void setState(State state) override { add("state " + std::to_string(state)); }
  void onServerAck() override { add("ack"); }
  void configureSession(const SPP::WelcomeCmd& w) override {
    add("welcome " + w.sid + " " + w.key + " " + w.myURL + " " + w.sbc + " " + w.confDID + " " +
        std::to_string(w.ioTimeout) + " " + std::to_string(w.sessionWaitTime));
  }
  void onReady(const std::string& text) override { add("ready " + text); }
  void onRefer(const std::string& url) override { add("refer " + url); }
  void handleBye(const std::string& reason) override { add("bye " + reason); }
  void onServerLost() override { add("lost"); }
  void onLookupResponse(const SPP::LookupResponse& r) override {
    add("lookup " + r.id + " " + r.request + " " + r.response + " " + r.callPrice);
  }
  void onCall(const SPP::CallInfo& c) override {
    add("call " + std::to_string(c.id) + " " + std::to_string(c.status) + " " + c.remote);
  }
  void onConnectCall(uint64_t id) override { add("connect " + std::to_string(id)); }
  void onDeviceUpdated(const SPP::DeviceInfo& d) override { add("device " + d.appId + " " + d.appUID); }
  void onSubscriptionChanged() override { add("subscription"); }
  void onError(int32_t kind, int32_t code, const std::string& text) override {
    add("error " + std::to_string(kind) + " " + std::to_string(code) + " " + text);
  }

  std::vector<std::string> calls;
  std::vector<std::function<void()>> tasks;

 private:
  void add(std::string text) { calls.push_back(std::move(text)); }
};

using FuzzProtocol = Fuzz::AnyAcceptKey<SPC::Protocol>;

// A read that throws fails the stream as a connection does.
class MemStream : public Fuzz::MemStream {
 public:
  using Fuzz::MemStream::MemStream;
  // whole: each read as large as the protocol's buffer allows; else reads of
  // 1 to 97 bytes drawn from the seed.
  void feed(const uint8_t* data, size_t size, bool whole, uint32_t seed) {
    for (;;) {
      seed = seed * 1103515245u + 12345u;
      const size_t step = whole ? size : 1 + (seed >> 16) % 97;
      try {
        if (!readNext(data, size, step)) return;
      } catch (const std::exception& e) {
        onIOError(OpRead, ASIO::Error(e.what(), -1));
      }
    }
  }
};

std::vector<std::string> readAll(const uint8_t* data, size_t size, bool whole, uint32_t seed) {
  // Never started: everything runs on this thread, and the client's end lets
  // the network side go at once.
  ASIO::Processor processor("PHONE");
  std::vector<std::string> calls;
  {
    Recorder client(processor);
    SPC::NetClient* nc = client.netClient();
    SPC::AClient::ConnectSettings settings;
    settings.url = "ws://127.0.0.1:9/spm/";
    settings.phone = "15551234567";
    settings.subscriptionId = "1001";
    settings.subscriptionToken = "token";
    nc->io_connect(settings);
    // The connection io_connect started is let go: this input's stream
    // stands in for it.
    nc->connector().disconnect();
    auto* protocol = new FuzzProtocol(nc, "/spm/", "127.0.0.1:9");
    auto stream = std::make_shared<MemStream>(processor, protocol);
    stream->onConnected();
    stream->feed(data, size, whole, seed);
    client.run();
    calls = client.calls;
    client.shutdown();
    client.run();
  }
  // Releases of detached protocols and closes were posted.
  for (int i = 0; i < 8 && processor.poll(true); ++i) {
  }
  return calls;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size < 2) return 0;
  const uint32_t seed = (uint32_t(data[0]) << 8) | data[1];
  const auto whole = readAll(data + 2, size - 2, true, 0);
  const auto split = readAll(data + 2, size - 2, false, seed);
  if (whole != split) {
    std::fprintf(stderr, "spc_connection: whole and split readings differ (%zu vs %zu calls)\n",
                 whole.size(), split.size());
    for (const auto& c : whole) std::fprintf(stderr, "  whole: %s\n", c.c_str());
    for (const auto& c : split) std::fprintf(stderr, "  split: %s\n", c.c_str());
    __builtin_trap();
  }
  return 0;
}

}  // namespace fuzz_spc_connection
