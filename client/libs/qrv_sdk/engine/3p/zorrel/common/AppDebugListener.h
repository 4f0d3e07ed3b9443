// Opens the developer console: a listener on the loopback address, on the
// first free port from 3912 to 3921, whose connections each carry a new
// AppDebug. Only in developer mode (ZV_IS_DEVELOP set to "YES").
//
// Threads: create, use and destroy it on the loop it listens on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/TCPAcceptor.h"

namespace Protocols {

class AppDebugListener : public ASIO::IConnectionFactory {
 public:
  static constexpr uint16_t kFirstPort = 3912;
  static constexpr uint16_t kLastPort = 3921;
  static constexpr uint32_t kMaxCommandSize = 4096;

  // Null outside developer mode or when no port of the range can be opened.
  static std::unique_ptr<AppDebugListener> open(ASIO::EventLoop& loop);
  ~AppDebugListener() override;

  std::shared_ptr<ASIO::Connection> createConnection(uint32_t kind) override;
  uint16_t port() const { return m_port; }
  // The address listened on, as text.
  std::string address() const;

 private:
  explicit AppDebugListener(ASIO::EventLoop& loop);

  ASIO::EventLoop& m_loop;
  std::shared_ptr<ASIO::TCPAcceptor> m_acceptor;
  uint16_t m_port = 0;
};

}  // namespace Protocols
