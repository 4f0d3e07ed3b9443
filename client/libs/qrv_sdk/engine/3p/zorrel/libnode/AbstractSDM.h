// A stream's data manager: decides what the stream keeps and what it sends to
// each subscriber. The stream hands it every packet it receives, in index
// order, and asks it to start every new subscriber.
//
// Packets passed in are borrowed: a manager that keeps one or sends one takes
// its own reference.
//
// Threads: the session's processor, unless a manager says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ASIO {
class IOStream;
}

namespace DP {

class BaseStream;

namespace Packets {
class P2PStrmData;
class P2PStrmDataAck;
class P2PStrmStat;
class P2PStrmSubscribed;
}  // namespace Packets

// One peer that receives the stream from this node over its P2P link.
struct Subscriber {
  Subscriber(std::shared_ptr<ASIO::IOStream> c, uint32_t version);
  virtual ~Subscriber();
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  std::shared_ptr<ASIO::IOStream> connection;
  uint32_t peerVersion;
  uint32_t lastSentIdx = 0;
  // Changed only through BaseStream::setSubscriberReady.
  uint8_t ready = 1;

  // Subscribers alive in the process.
  static int32_t liveCount() { return s_live.load(std::memory_order_relaxed); }

 private:
  static inline std::atomic<int32_t> s_live{0};
};

class AbstractSDM {
 public:
  explicit AbstractSDM(BaseStream& stream) : m_stream(stream) {}
  AbstractSDM(const AbstractSDM&) = delete;
  AbstractSDM& operator=(const AbstractSDM&) = delete;

  virtual Subscriber* newSubscriber(std::shared_ptr<ASIO::IOStream> connection, uint32_t peerVersion);
  // A packet this node publishes, before it goes to the subscribers.
  virtual void addLocalData(Packets::P2PStrmData& packet, bool assignIndex);
  // Not ready: false. Else lastSentIdx takes the packet's index (unless 0)
  // and the packet is sent.
  virtual bool sendToSubscriber(Subscriber& subscriber, Packets::P2PStrmData& packet);
  virtual void onIgnorePacket(Packets::P2PStrmData& packet, uint32_t lastIdx);
  virtual void onDataLost(uint32_t from, uint32_t to);
  virtual void onSubscriberReady(Subscriber&) {}
  // The first index this manager can serve, into the packet (which says
  // 0xFFFFFFFF otherwise).
  virtual void fillSubscribed(Packets::P2PStrmSubscribed& packet) = 0;
  virtual void startSubscriber(Subscriber& subscriber, uint32_t fromIdx) = 0;
  virtual void onUnindexedData(Packets::P2PStrmData&) {}
  virtual void onStrmData(Packets::P2PStrmData& packet) = 0;
  virtual void fillStat(Subscriber&, Packets::P2PStrmStat&) {}
  virtual void onSeederStat(const Packets::P2PStrmStat&) {}
  virtual void onDataAck(Subscriber& subscriber, const Packets::P2PStrmDataAck& ack) = 0;
  virtual void onSubscriberRemoved(Subscriber&) {}
  virtual void release() { delete this; }
  virtual void dump(std::string&) {}

 protected:
  virtual ~AbstractSDM() = default;
  // Sends the packet (one new reference) on the subscriber's connection.
  static void send(Subscriber& subscriber, Packets::P2PStrmData& packet);

  BaseStream& m_stream;
};

}  // namespace DP
