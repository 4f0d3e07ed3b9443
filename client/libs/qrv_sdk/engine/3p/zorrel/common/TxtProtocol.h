// Cuts the bytes of a stream into text lines: every CR or LF ends a line, a
// CR LF or LF CR pair counts once, also when split across two reads.
//
// Threads: runs on its stream's loop like every protocol.
#pragma once

#include <cstdint>
#include <string>

#include "common/Buffer.h"
#include "common/IProtocol.h"

namespace ASIO {
// Sends addressed to a stream, for console plug-ins that answer.
void sendText(IOStream& stream, const std::string& text);
void sendTextf(IOStream& stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void sendCString(IOStream& stream, const char* text);
}  // namespace ASIO

namespace Protocols {

class TxtProtocol : public virtual IProtocol {
 public:
  // A line longer than the maximum closes the connection.
  explicit TxtProtocol(uint32_t maxCommandSize);

  void onConnected(ASIO::IOStream* stream) override;
  bool onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) override;
  // One line without its line end, zero-terminated in place; true when taken.
  virtual bool applyLine(char* text, uint32_t length) = 0;

  void sendText(const char* text);
  void sendString(const std::string& text);
  void sendTextf(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  Utils::Buffer m_area;           // the receive area, of the maximum size
  uint32_t m_pendingStart = 0;    // where the incomplete line starts
  uint32_t m_fill = 0;            // where the next read goes
  char m_lastEol = 0;             // the line end that ended the last read, or 0
};

}  // namespace Protocols
