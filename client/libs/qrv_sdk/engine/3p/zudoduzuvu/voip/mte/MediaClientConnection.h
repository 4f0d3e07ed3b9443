// An outgoing TCP connection of the media layer that counts its bytes: every
// buffer it sends and every chunk it reads is added to shared counters, when
// it was given some.
//
// Threads: the connection's event loop; the counters are atomic and may be
// shared by connections of several loops.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/ClientConnection.h"
#include "common/RefObj.h"
#include "voip/mte/MTERef.h"

namespace gn::MTE {

// Bytes sent and received by the connections that share it.
class TCPStats : public RefObj {
 public:
  void addSent(uint64_t bytes) { m_sent.fetch_add(bytes, std::memory_order_relaxed); }
  void addReceived(uint64_t bytes) { m_received.fetch_add(bytes, std::memory_order_relaxed); }
  uint64_t sent() const { return m_sent.load(std::memory_order_relaxed); }
  uint64_t received() const { return m_received.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> m_sent{0};
  std::atomic<uint64_t> m_received{0};
};

class MediaClientConnection : public ASIO::ClientConnection {
 public:
  // counters: may be null; the connection holds a reference for its life.
  MediaClientConnection(TCPStats* counters, ASIO::EventLoop& loop, Protocols::IProtocol* protocol, const char* name);

  void sendBuffer(Utils::IBuffer* buffer) override;
  void onRead(uint8_t* data, const boost::system::error_code& ec, std::size_t bytes) override;

  TCPStats* counters() const { return m_counters.get(); }

 private:
  Ref<TCPStats> m_counters;
};

}  // namespace gn::MTE
