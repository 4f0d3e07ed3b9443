// A stream's reliable-data manager: reliable data flows from the nodes that
// receive a stream back to the node that publishes it. The publisher's
// stream has a receiver, every other stream a sender. The sender follows its
// destination: the link to the publisher (the N0 link) when there is one,
// else the conference's system proxy once it has joined the stream.
//
// The sender numbers its packets, keeps every one until it is acknowledged
// and sends them all again whenever its destination changes; only the newest
// buffered packet asks for an acknowledgement. The receiver acknowledges what
// asks for it, drops duplicates and gaps per source node and queues the rest
// for the publisher's user.
//
// Threads: the session's processor; RDataReceiver::pop from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ASIO {
class IOStream;
}

namespace DP {

class SessionImpl;
class Stream;

namespace Packets {
class P2PStrmRData;
class P2PStrmRDataAck;
}  // namespace Packets

class RDataManager {
 public:
  explicit RDataManager(const char* name) : m_name(name) {}
  RDataManager(const RDataManager&) = delete;
  RDataManager& operator=(const RDataManager&) = delete;

  virtual void release() { delete this; }
  // The N0 link appeared, changed or went (either may be empty).
  virtual void onConnectionChanged(const std::shared_ptr<ASIO::IOStream>& /*oldConnection*/,
                                   const std::shared_ptr<ASIO::IOStream>& /*newConnection*/) {}
  // Takes over the packet.
  virtual void sendNewData(Packets::P2PStrmRData* packet, bool ackRequested);
  virtual void onNewDataReceived(Packets::P2PStrmRData& packet, ASIO::IOStream* connection);
  virtual void onDataAckReceived(const Packets::P2PStrmRDataAck& packet);
  virtual void dump(std::string& /*text*/) {}

  const char* name() const { return m_name; }

 protected:
  virtual ~RDataManager() = default;

 private:
  const char* m_name;
};

// The order rule of reliable-data indexes against the next expected one:
// equal passes; lower is a duplicate; higher is a gap, except while nothing
// has been taken yet (expected 1), when it starts the numbering.
struct RDataIndex {
  // Advances expectedIdx past an accepted packet; logs a refused one.
  bool check(uint32_t sourceNode, uint32_t index);
  uint32_t expectedIdx = 1;
};

// The sender's unacknowledged packets, oldest first, one reference each.
class RDataBuffer {
 public:
  RDataBuffer();
  ~RDataBuffer();
  RDataBuffer(const RDataBuffer&) = delete;
  RDataBuffer& operator=(const RDataBuffer&) = delete;

  // Keeps the packet when its index is the next one; the packet kept before
  // it stops asking for an acknowledgement.
  bool add(Packets::P2PStrmRData& packet);
  // Cumulative: drops every packet up to the index.
  void ack(uint32_t index);
  // Sends every kept packet again, oldest first.
  void retransmitAll(ASIO::IOStream& connection);

  size_t count() const { return m_packets.size(); }
  uint32_t lastIndex() const { return m_expected.expectedIdx - 1; }
  uint32_t ackedCount() const { return m_ackedCount; }
  const std::deque<Packets::P2PStrmRData*>& packets() const { return m_packets; }

 private:
  RDataIndex m_expected;
  std::deque<Packets::P2PStrmRData*> m_packets;
  uint32_t m_ackedCount = 0;
};

// The manager of a stream this node publishes.
class RDataReceiver : public RDataManager {
 public:
  // session: told of every accepted packet; null for none.
  explicit RDataReceiver(SessionImpl* session = nullptr);

  void onNewDataReceived(Packets::P2PStrmRData& packet, ASIO::IOStream* connection) override;
  // The oldest accepted packet not yet taken (the caller owns its
  // reference); null when there is none.
  Packets::P2PStrmRData* pop();
  size_t queued();

 protected:
  ~RDataReceiver() override;

 private:
  SessionImpl* m_session;
  std::mutex m_lock;
  std::deque<Packets::P2PStrmRData*> m_queue;  // guarded by m_lock
  std::map<uint32_t, RDataIndex> m_indexes;
};

// The manager of a stream another node publishes.
class RDataSender : public RDataManager {
 public:
  // Looks for the conference's system proxy at once.
  explicit RDataSender(Stream& stream);

  // Numbers, keeps and sends the packet (taking it) when there is a
  // destination; ackRequested asks the publisher to acknowledge it.
  void sendNewData(Packets::P2PStrmRData* packet, bool ackRequested) override;
  void onDataAckReceived(const Packets::P2PStrmRDataAck& packet) override;
  void dump(std::string& text) override;
  const RDataBuffer& buffer() const { return m_buffer; }

  void onConnectionChanged(const std::shared_ptr<ASIO::IOStream>& oldConnection,
                           const std::shared_ptr<ASIO::IOStream>& newConnection) override;
  // A system proxy's link came, changed or went.
  void onSysProxyConnection(uint32_t nodeId, const std::shared_ptr<ASIO::IOStream>& oldConnection,
                            std::shared_ptr<ASIO::IOStream> newConnection);
  // The link reliable data would go on; empty for none.
  const std::shared_ptr<ASIO::IOStream>& dst() const { return m_dst; }

 private:
  // The first system proxy of the conference other than the excluded node
  // becomes the destination when it has joined the stream.
  void findSystemProxy(uint32_t excludedNodeId);

  void resend();

  Stream& m_stream;
  const uint32_t m_myNodeId;
  std::shared_ptr<ASIO::IOStream> m_dst;
  uint32_t m_nextIdx = 1;
  RDataBuffer m_buffer;
};

}  // namespace DP
