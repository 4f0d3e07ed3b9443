// A byte stream carrying exactly one protocol. The stream owns the I/O and a
// small state machine; the protocol owns the meaning of the bytes.
//
// Threads: a stream, its protocol and all their callbacks belong to one event
// loop and run on its thread; nothing here is locked. Streams live in shared
// pointers, and everything posted onto the loop holds one until it has run.
// The stream owns its protocol from construction (or setProtocol) on and
// hands it back through IProtocol::release when it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Utils {
class Buffer;
class IBuffer;
}  // namespace Utils

namespace Protocols {
class IProtocol;
}

namespace ASIO {

class Error;
class EventLoop;

class IOStream : public std::enable_shared_from_this<IOStream> {
 public:
  enum State : uint32_t {
    StateCreated = 0,
    StateConnecting = 1,
    StateConnected = 2,
    StateFlushing = 3,  // no more input; closes once the queue is written
    StateClosing = 4,   // a posted close is pending
    StateClosed = 5,
  };
  enum Operation : uint32_t { OpRead = 1, OpWrite = 2, OpResolve = 3, OpConnect = 4 };
  // Read mode 1 serves a request with whatever has arrived; any other value
  // waits for the whole requested size.
  enum ReadMode : uint32_t { ReadPartial = 1, ReadFull = 2 };

  // The name is not copied: it must outlive the stream (a literal).
  IOStream(const char* name, Protocols::IProtocol* protocol);
  IOStream(const IOStream&) = delete;
  IOStream& operator=(const IOStream&) = delete;

  virtual void onConnected();
  // A read request has been served; see IProtocol::onDataReceived.
  virtual bool onData(uint8_t*& data, uint32_t& size);
  virtual void onAllBuffersWriten();
  virtual bool onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft);
  virtual void onClosed();
  virtual ~IOStream();
  virtual const char* opName(uint32_t op);
  // The lowest stream of a stack of layered streams.
  virtual IOStream* getBaseStream();
  // The stream the topmost protocol is attached to.
  virtual IOStream* getTopStream();
  virtual std::string getLocalAddress() = 0;
  virtual std::string getRemoteAddress() = 0;
  // Fails the stream after `checks` ticks of seconds/checks without a read.
  virtual void setIOTimeOut(uint32_t seconds, uint32_t checks = 4) = 0;
  virtual uint32_t getIOTimeOutSec() = 0;
  virtual void setNoDelay(bool on) = 0;
  virtual void setSysSNDBuf(int32_t bytes) = 0;
  virtual int32_t getSysSNDBuf() = 0;
  virtual void setSysRCVBuf(int32_t bytes) = 0;
  virtual int32_t getSysRCVBuf() = 0;
  virtual bool isSendQueueEmpty() = 0;
  virtual uint32_t getSendQueueCount() = 0;
  virtual uint32_t getSendQueueSize() = 0;
  // Reads into the protocol's buffer, which must stay valid until
  // onDataReceived; the answer comes from a later turn of the loop.
  virtual void requestData(uint8_t* buffer, uint32_t size) = 0;
  // Gives bytes back: the next reads serve them before anything new.
  virtual void returnData(const uint8_t* data, uint32_t size);
  // Takes the buffer over (it is released once written or refused).
  virtual void sendBuffer(Utils::IBuffer* buffer) = 0;
  virtual Utils::Buffer* allocBuffer(uint32_t size, uint32_t flags);
  virtual void sendData(const void* data, uint32_t size, uint32_t flags = 0);
  // Errors a protocol reports; the stream always closes afterwards.
  virtual void onProtocolError(uint32_t op, const Error& error);
  // The stream's own failures; the stream always closes afterwards.
  virtual void onIOError(uint32_t op, const Error& error);
  virtual void close();
  virtual EventLoop& getEventLoop() = 0;

  void flushAndClose();
  // As flushAndClose, but with nothing queued the close is posted, so a
  // protocol can end its stream from inside one of the stream's callbacks.
  void flushAndPostClose();
  // Closes from a later turn of the loop; closing=true refuses data and sends
  // from now on.
  void postClose(bool closing);
  // For requestData implementations: serves returned bytes first.
  uint32_t takeReturnedData(uint8_t* buffer, uint32_t size);
  // Exchanges the returned-data bytes with the caller's buffer, so that bytes
  // a protocol read but did not consume go to the next protocol.
  void swapReturnedData(Utils::Buffer& buffer);

  // Older name of getBaseStream kept for its callers.
  IOStream* getConnection() { return getBaseStream(); }

  const char* getName() const { return m_name; }
  uint64_t getSerial() const { return m_serial; }
  uint32_t getState() const { return m_state; }
  bool isConnected() const { return m_state == StateConnected || m_state == StateFlushing; }
  uint32_t getReadMode() const { return m_readMode; }
  void setReadMode(uint32_t mode) { m_readMode = mode; }
  uint32_t getSendQueueLimit() const { return m_sendQueueLimit; }
  void setSendQueueLimit(uint32_t bytes) { m_sendQueueLimit = bytes; }

  Protocols::IProtocol* getProtocol() const { return m_protocol; }
  // Attaches a protocol (the stream then owns it); a protocol attached before
  // is not released: take it first with takeProtocol.
  void setProtocol(Protocols::IProtocol* protocol) { m_protocol = protocol; }
  // Detaches the protocol without releasing it; the caller owns it now.
  Protocols::IProtocol* takeProtocol();

 protected:
  void setState(uint32_t state) { m_state = state; }

  const char* const m_name;
  Protocols::IProtocol* m_protocol;

 private:
  void retireReturned();

  const uint64_t m_serial;
  uint32_t m_readMode = ReadPartial;
  uint32_t m_state = StateCreated;
  std::unique_ptr<Utils::Buffer> m_returned;
  // Read buffers of detached protocols, kept while a read into them may be
  // pending.
  std::vector<std::unique_ptr<Utils::Buffer>> m_retired;
  uint32_t m_returnedOffset = 0;
  uint32_t m_sendQueueLimit = 0;  // bytes; 0 means no limit
};

}  // namespace ASIO
