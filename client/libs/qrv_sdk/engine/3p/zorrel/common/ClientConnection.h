// An outgoing TCP connection: resolves a host name, connects with a time-out
// and falls back to an address of the other family.
//
// Threads: see IOStream; resolver, connect and timer completions hold the
// connection alive until they have run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/Connection.h"

namespace ASIO {

class ClientConnection : public Connection {
 public:
  enum ConnectFlags : uint32_t {
    AllowIPv4 = 1,
    AllowIPv6 = 2,
    NoDelayOnConnect = 4,
    TryAllAddresses = 8,
  };

  ClientConnection(EventLoop& loop, Protocols::IProtocol* protocol, const char* name);

  // Tries the first resolved address and then, on failure or time-out, the
  // first of the other family. A time-out of 0 uses the I/O time-out; with
  // both 0 there is no connect timer. Throws Exception unless in state 0.
  void connect(const std::string& host, uint32_t port, uint32_t timeoutSec);
  // Tries every resolved address in order.
  void connectAll(const std::string& host, uint32_t port, uint32_t timeoutSec);

  virtual void onResolved(const boost::system::error_code& ec,
                          boost::asio::ip::tcp::resolver::results_type results);
  virtual void onSocketConnect(const boost::system::error_code& ec);

  const char* opName(uint32_t op) override;
  void setNoDelay(bool on) override;
  void close() override;

  // Every resolved address is put to the check before any is tried; one
  // refused address fails the connection (a name that resolves to a refused
  // address as well as to others is not connected either).
  using EndpointCheck = std::function<bool(const boost::asio::ip::tcp::endpoint&)>;
  void setEndpointCheck(EndpointCheck check) { m_endpointCheck = std::move(check); }

  uint32_t getConnectFlags() const { return m_connectFlags; }
  void setConnectFlags(uint32_t flags) { m_connectFlags = flags; }

 protected:
  void setupConnectTimeout();
  void onConnectTimeout(const boost::system::error_code& ec, uint64_t generation);
  void cancelConnectTimer();
  // Moves to the next address of an allowed family; false when none is left.
  bool nextEndpoint();
  void tryConnect();

 private:
  using Results = boost::asio::ip::tcp::resolver::results_type;

  // Steps the index on, dropping the results after the last entry.
  void advance();
  // Starts a non-blocking connect to ep; its outcome reaches onSocketConnect.
  void startConnect(const boost::asio::ip::tcp::endpoint& ep);

  boost::asio::ip::tcp::resolver m_resolver;
  boost::asio::steady_timer m_connectTimer;
  uint64_t m_connectTimerGeneration = 0;
  // The resolved addresses; empty (null) when none are left to try.
  std::shared_ptr<std::vector<boost::asio::ip::tcp::endpoint>> m_results;
  std::size_t m_resultIndex = 0;
  uint32_t m_connectTimeout = 0;
  uint32_t m_connectFlags = AllowIPv4 | AllowIPv6;
  EndpointCheck m_endpointCheck;
};

}  // namespace ASIO
