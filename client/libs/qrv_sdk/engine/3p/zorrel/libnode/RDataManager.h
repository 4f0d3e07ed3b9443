// A stream's reliable-data manager: reliable data flows from the nodes that
// receive a stream back to the node that publishes it. The publisher's
// stream has a receiver, every other stream a sender. The sender follows its
// destination: the link to the publisher (the N0 link) when there is one,
// else the conference's system proxy once it has joined the stream.
//
// Numbering, buffering and resending of the sender and the receiver's queue
// are not here yet: the operations they need answer "not supported".
//
// Threads: the session's processor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ASIO {
class IOStream;
}

namespace DP {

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

// The manager of a stream this node publishes.
class RDataReceiver : public RDataManager {
 public:
  RDataReceiver() : RDataManager("RDataReceiver") {}
};

// The manager of a stream another node publishes.
class RDataSender : public RDataManager {
 public:
  // Looks for the conference's system proxy at once.
  explicit RDataSender(Stream& stream);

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

  Stream& m_stream;
  std::shared_ptr<ASIO::IOStream> m_dst;
};

}  // namespace DP
