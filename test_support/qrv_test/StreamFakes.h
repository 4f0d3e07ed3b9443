// Fakes for the stream model: a stream without a socket, a protocol that
// records what it hears, and a pass-through transport over ReadBuffer.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/IOError.h"
#include "common/IOStream.h"
#include "common/IOTransport.h"
#include "common/IProtocol.h"
#include "common/ReadBuffer.h"

namespace qrv_test {

// Events a protocol heard, kept outside the protocol so they survive its
// release.
using Events = std::shared_ptr<std::vector<std::string>>;
inline Events makeEvents() { return std::make_shared<std::vector<std::string>>(); }

// Records every callback as a line; reads `chunk` bytes at a time.
class RecordingProtocol : public virtual Protocols::IProtocol {
 public:
  explicit RecordingProtocol(Events events, std::string tag = "", uint32_t chunk = 64)
      : m_events(std::move(events)), m_tag(std::move(tag)), m_buffer(chunk) {}
  ~RecordingProtocol() override { add("destroyed"); }

  void onConnected(ASIO::IOStream* stream) override {
    IProtocol::onConnected(stream);
    add("connected");
    if (readOnConnect) stream->requestData(m_buffer.data(), static_cast<uint32_t>(m_buffer.size()));
  }
  bool onDataReceived(ASIO::IOStream*, uint8_t*& data, uint32_t& size) override {
    received.append(reinterpret_cast<const char*>(data), size);
    add("data:" + std::string(reinterpret_cast<const char*>(data), size));
    if (onData) return onData(data, size);
    data = m_buffer.data();
    size = static_cast<uint32_t>(m_buffer.size());
    return true;
  }
  void onAllDataSent(ASIO::IOStream*) override { add("allsent"); }
  void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) override {
    add("error:" + std::string(stream->opName(op)) + ":" + error.message);
    if (throwInOnError) throw std::runtime_error("handler failed");
    IProtocol::onError(stream, op, error);
  }
  void onDisconnected(ASIO::IOStream*) override { add("disconnected"); }
  const char* opName(uint32_t op) override { return op == 7 ? "SEVEN" : nullptr; }
  bool onIdleTick(uint32_t r, uint32_t w) override {
    add("tick:" + std::to_string(r) + ":" + std::to_string(w));
    return resetOnTick;
  }

  void add(const std::string& e) { m_events->push_back(m_tag + e); }

  bool readOnConnect = true;
  bool throwInOnError = false;
  bool resetOnTick = false;
  std::string received;
  // Replaces the default "read again into my buffer".
  std::function<bool(uint8_t*&, uint32_t&)> onData;

 private:
  Events m_events;
  std::string m_tag;
  std::vector<uint8_t> m_buffer;
};

// A stream without a socket: reads are served by deliver(), writes wait in
// `queued` until completeWrites().
class FakeStream : public ASIO::IOStream {
 public:
  FakeStream(ASIO::EventLoop& loop, Protocols::IProtocol* protocol, const char* name = "FakeStream")
      : IOStream(name, protocol), m_loop(loop) {}
  ~FakeStream() override {
    for (Utils::IBuffer* b : queued) b->release();
  }

  std::string getLocalAddress() override { return "local"; }
  std::string getRemoteAddress() override { return "remote"; }
  void setIOTimeOut(uint32_t s, uint32_t c) override { options.push_back("timeout:" + std::to_string(s) + "/" + std::to_string(c)); }
  uint32_t getIOTimeOutSec() override { return 7; }
  void setNoDelay(bool on) override { options.push_back(on ? "nodelay:1" : "nodelay:0"); }
  void setSysSNDBuf(int32_t b) override { options.push_back("snd:" + std::to_string(b)); }
  int32_t getSysSNDBuf() override { return 11; }
  void setSysRCVBuf(int32_t b) override { options.push_back("rcv:" + std::to_string(b)); }
  int32_t getSysRCVBuf() override { return 12; }
  bool isSendQueueEmpty() override { return queued.empty(); }
  uint32_t getSendQueueCount() override { return static_cast<uint32_t>(queued.size()); }
  uint32_t getSendQueueSize() override {
    uint32_t n = 0;
    for (auto* b : queued) n += b->size();
    return n;
  }
  void requestData(uint8_t* buffer, uint32_t size) override {
    const uint32_t r = takeReturnedData(buffer, size);
    if (r > 0) {
      auto self = shared_from_this();
      m_loop.post([self, buffer, r] {
        uint8_t* d = buffer;
        uint32_t n = r;
        static_cast<FakeStream*>(self.get())->serve(d, n);
      });
      return;
    }
    m_request = buffer;
    m_requestSize = size;
  }
  void sendBuffer(Utils::IBuffer* buffer) override {
    if (getState() > StateFlushing) {
      buffer->release();
      return;
    }
    queued.push_back(buffer);
  }
  ASIO::EventLoop& getEventLoop() override { return m_loop; }

  void connect() { onConnected(); }
  // Serves the open request with the bytes (up to its size); true when a
  // request was open.
  bool deliver(const std::string& bytes) {
    if (!m_request) return false;
    uint8_t* d = m_request;
    const uint32_t n = std::min<uint32_t>(m_requestSize, static_cast<uint32_t>(bytes.size()));
    std::memcpy(d, bytes.data(), n);
    m_request = nullptr;
    uint32_t size = n;
    serve(d, size);
    return true;
  }
  // Writes everything queued, as a socket stream does on completion.
  void completeWrites() {
    uint32_t flags = 0;
    for (Utils::IBuffer* b : queued) {
      written.append(reinterpret_cast<const char*>(b->data()), b->size());
      flags |= b->flags();
      b->release();
    }
    queued.clear();
    if (flags & Utils::IBuffer::CloseAfterWrite)
      close();
    else
      onAllBuffersWriten();
  }
  bool hasRequest() const { return m_request != nullptr; }
  uint32_t requestSize() const { return m_requestSize; }

  std::vector<Utils::IBuffer*> queued;
  std::string written;
  std::vector<std::string> options;

 private:
  void serve(uint8_t* data, uint32_t size) {
    if (onData(data, size)) requestData(data, size);
  }

  ASIO::EventLoop& m_loop;
  uint8_t* m_request = nullptr;
  uint32_t m_requestSize = 0;
};

// Passes bytes through unchanged in both directions: the smallest transport.
class PassTransport : public ASIO::IOTransport {
 public:
  PassTransport(ASIO::EventLoop& loop, Protocols::IProtocol* protocol, Events events,
                std::string tag)
      : IOTransport(loop, "PassTransport", protocol),
        m_events(std::move(events)),
        m_tag(std::move(tag)),
        m_reader(*this) {}
  ~PassTransport() override { m_events->push_back(m_tag + "destroyed"); }

  void onConnected(ASIO::IOStream* lower) override {
    IOTransport::onConnected(lower);
    lower->setReadMode(ASIO::IOStream::ReadPartial);
    lower->requestData(m_in, sizeof m_in);
    IOStream::onConnected();
  }
  bool onDataReceived(ASIO::IOStream*, uint8_t*& data, uint32_t& size) override {
    m_reader.onNewData(data, size);
    data = m_in;
    size = sizeof m_in;
    return true;
  }
  void onDisconnected(ASIO::IOStream* lower) override {
    m_events->push_back(m_tag + "disconnected");
    IOTransport::onDisconnected(lower);
  }
  void requestData(uint8_t* buffer, uint32_t size) override { m_reader.requestData(buffer, size); }
  void sendBuffer(Utils::IBuffer* buffer) override {
    if (m_lowerStream)
      m_lowerStream->sendBuffer(buffer);
    else
      buffer->release();
  }

  ASIO::ReadBuffer& reader() { return m_reader; }

 private:
  Events m_events;
  std::string m_tag;
  ASIO::ReadBuffer m_reader;
  uint8_t m_in[256];
};

// Runs the loop until the condition holds; false after a generous deadline
// (a guard against hanging, not a speed check).
template <class Pred>
bool runUntil(ASIO::EventLoop& loop, Pred pred,
              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop.m_ioService.restart();
    loop.m_ioService.run_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs every handler that is ready now (and those they post).
inline void drain(ASIO::EventLoop& loop) {
  loop.m_ioService.restart();
  while (loop.m_ioService.poll() > 0) {
  }
}

// Hands bytes to the stream below as a socket's reads would, runs what
// they posted and completes the writes they started: a reader that throws
// fails the stream.
inline void feed(FakeStream& lower, ASIO::EventLoop& loop, const std::string& bytes) {
  try {
    if (!lower.deliver(bytes)) return;
  } catch (const std::exception& e) {
    lower.onIOError(ASIO::IOStream::OpRead, ASIO::Error(e.what(), -1));
  }
  drain(loop);
  lower.completeWrites();
}

}  // namespace qrv_test
