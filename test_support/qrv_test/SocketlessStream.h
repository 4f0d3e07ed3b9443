// The base of streams without a socket (in-memory pipes, fuzz and benchmark
// feeds): the socket settings are taken and ignored, and nothing ever waits in
// a send queue. Subclasses serve reads and take writes.
#pragma once

#include <cstdint>
#include <string>

#include "common/EventLoop.h"
#include "common/IOStream.h"
#include "common/IProtocol.h"

namespace qrv_test {

class SocketlessStream : public ASIO::IOStream {
 public:
  SocketlessStream(ASIO::EventLoop& loop, const char* name, Protocols::IProtocol* protocol)
      : IOStream(name, protocol), m_loop(loop) {}

  std::string getLocalAddress() override { return ""; }
  std::string getRemoteAddress() override { return ""; }
  void setIOTimeOut(uint32_t, uint32_t) override {}
  uint32_t getIOTimeOutSec() override { return 0; }
  void setNoDelay(bool) override {}
  void setSysSNDBuf(int32_t) override {}
  int32_t getSysSNDBuf() override { return 0; }
  void setSysRCVBuf(int32_t) override {}
  int32_t getSysRCVBuf() override { return 0; }
  bool isSendQueueEmpty() override { return true; }
  uint32_t getSendQueueCount() override { return 0; }
  uint32_t getSendQueueSize() override { return 0; }
  ASIO::EventLoop& getEventLoop() override { return m_loop; }

 protected:
  ASIO::EventLoop& m_loop;
};

}  // namespace qrv_test
