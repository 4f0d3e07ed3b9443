// A stream that lives on top of another stream: towards the protocol above it
// is an IOStream, towards the stream below it is that stream's protocol.
// Socket operations, errors and closing go down to the bottom of the stack;
// the transport closes when the stream below reports that it has closed.
//
// Ownership: the constructor makes the transport's own shared reference,
// which lives until the stream below releases the transport. Create
// transports with new and hand them to the stream below as its protocol;
// never wrap one in another shared_ptr (use shared_from_this()).
//
// Threads: a transport and its stream below run on the same loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/IOStream.h"
#include "common/IProtocol.h"

namespace ASIO {

class IOTransport : public IOStream, public virtual Protocols::IProtocol {
 public:
  // The loop must outlive the transport; the name must be a literal.
  IOTransport(EventLoop& loop, const char* name, Protocols::IProtocol* protocol);
  ~IOTransport() override;

  // Both sides have operations of the same names.
  using IOStream::getTopStream;
  using IOStream::onAllBuffersWriten;
  using IOStream::onConnected;
  using IProtocol::onAllBuffersWriten;

  // Stream side.
  IOStream* getBaseStream() override;
  std::string getLocalAddress() override;
  std::string getRemoteAddress() override;
  void setIOTimeOut(uint32_t seconds, uint32_t checks = 4) override;
  uint32_t getIOTimeOutSec() override;
  void setNoDelay(bool on) override;
  void setSysSNDBuf(int32_t bytes) override;
  int32_t getSysSNDBuf() override;
  void setSysRCVBuf(int32_t bytes) override;
  int32_t getSysRCVBuf() override;
  bool isSendQueueEmpty() override;
  uint32_t getSendQueueCount() override;
  uint32_t getSendQueueSize() override;
  // Not supported here: throws Exception. Transports that support it call
  // IOStream::returnData.
  void returnData(const uint8_t* data, uint32_t size) override;
  void onProtocolError(uint32_t op, const Error& error) override;
  void onIOError(uint32_t op, const Error& error) override;
  void close() override;
  EventLoop& getEventLoop() override { return m_loop; }

  // Both sides: the texts of the protocol above, and the question of the
  // idle tick goes up to it (only while this transport is connected).
  const char* opName(uint32_t op) override;
  bool onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) override;

  // Protocol side (the stream below calls these).
  ASIO::IOStream* getTopStream(ASIO::IOStream* stream) override;
  // Extended by transports to start their own work; they report
  // IOStream::onConnected to the protocol above when it is done.
  void onConnected(ASIO::IOStream* lower) override;
  void onAllDataSent(ASIO::IOStream* lower) override;
  void onError(ASIO::IOStream* lower, uint32_t op, const Error& error) override;
  void onDisconnected(ASIO::IOStream* lower) override;
  void release(ASIO::IOStream* lower) override;

  const std::shared_ptr<IOStream>& lowerStream() const { return m_lowerStream; }

 protected:
  EventLoop& m_loop;
  // Set when the stream below reports onConnected; empty again after it has
  // closed or released the transport.
  std::shared_ptr<IOStream> m_lowerStream;

 private:
  std::shared_ptr<IOTransport> m_self;
};

}  // namespace ASIO
