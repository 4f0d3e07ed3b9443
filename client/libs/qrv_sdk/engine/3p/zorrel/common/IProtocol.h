// The protocol a stream carries: it owns the meaning of the bytes and hears
// about everything the stream does through these callbacks.
//
// Threads: every callback runs on the attached stream's event loop; nothing
// here is locked. The stream hands the protocol back through release() when
// the stream is destroyed.
#pragma once

#include <cstdint>

namespace ASIO {
class Error;
class IOStream;
}  // namespace ASIO

namespace Protocols {

class IProtocol {
 public:
  // Offered a stream's error before the protocol's own handling; true when it
  // took the error. Not owned by the protocol; must outlive the attachment.
  class IErrorHandler {
   public:
    virtual ~IErrorHandler() = default;
    virtual bool onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) = 0;
  };

  IProtocol() = default;
  IProtocol(const IProtocol&) = delete;
  IProtocol& operator=(const IProtocol&) = delete;
  virtual ~IProtocol() = default;

  // Text for an operation code of this protocol's own, or null.
  virtual const char* opName(uint32_t op);
  virtual ASIO::IOStream* getTopStream(ASIO::IOStream* stream);
  // Ticks left before the read and write time-outs; true resets both counts.
  // The default asks onIOTick, the name some protocols override.
  virtual bool onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft);
  virtual bool onIOTick(uint32_t readTicksLeft, uint32_t writeTicksLeft);
  // Overrides call the base so that the stream is remembered.
  virtual void onConnected(ASIO::IOStream* stream);
  // The requested bytes have arrived. The protocol may point data and size at
  // its next buffer; true asks the stream to read into it.
  virtual bool onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) = 0;
  // Everything queued has been written. The default calls
  // onAllBuffersWriten, the name some protocols override.
  virtual void onAllDataSent(ASIO::IOStream* stream);
  virtual void onAllBuffersWriten(ASIO::IOStream* stream);
  virtual void protocolError(uint32_t op, const ASIO::Error& error);
  // Offers the error to the error handler, else logs it.
  virtual void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error);
  virtual void onDisconnected(ASIO::IOStream* stream);
  virtual void onStreamDetached(ASIO::IOStream* stream);
  // The stream lets go of the protocol; the default deletes it.
  virtual void release(ASIO::IOStream* stream);
  virtual void closeConnection(ASIO::IOStream* stream);

  // Reports malformed input as an error of the read (operation 1); the stream
  // then closes.
  void protocolErrorf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  ASIO::IOStream* getStream() const { return m_stream; }
  void setErrorHandler(IErrorHandler* handler) { m_errorHandler = handler; }
  IErrorHandler* getErrorHandler() const { return m_errorHandler; }

 protected:
  // Set by onConnected, cleared by onStreamDetached.
  ASIO::IOStream* m_stream = nullptr;

 private:
  IErrorHandler* m_errorHandler = nullptr;
};

}  // namespace Protocols
