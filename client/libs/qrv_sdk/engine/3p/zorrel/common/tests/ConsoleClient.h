// A plain Boost.Asio client of the debug console, for the console's tests
// and its plug-ins'.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio.hpp>

namespace qrv_test {

// A plain Boost.Asio client of the console.
class ConsoleClient {
 public:
  explicit ConsoleClient(uint16_t port) : m_socket(m_io) {
    m_socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  void send(const std::string& text) { boost::asio::write(m_socket, boost::asio::buffer(text)); }
  // Everything up to and including the marker; empty after 10 s without it.
  std::string readUntil(const std::string& marker) {
    bool done = false;
    size_t n = 0;
    boost::asio::async_read_until(m_socket, boost::asio::dynamic_buffer(m_input), marker,
                                  [&](const boost::system::error_code& ec, size_t len) {
                                    done = true;
                                    n = ec ? 0 : len;
                                  });
    m_io.restart();
    m_io.run_for(std::chrono::seconds(10));
    if (!done) {
      m_socket.cancel();
      m_io.restart();
      m_io.run();
    }
    std::string out = m_input.substr(0, n);
    m_input.erase(0, n);
    return out;
  }
  // True when the console closes the connection (after whatever it sends).
  bool closedByPeer() {
    bool closed = false;
    char b[4096];
    std::function<void()> next = [&] {
      m_socket.async_read_some(boost::asio::buffer(b), [&](const boost::system::error_code& ec, size_t n) {
        if (ec) {
          closed = ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
          return;
        }
        m_input.append(b, n);
        next();
      });
    };
    next();
    m_io.restart();
    m_io.run_for(std::chrono::seconds(10));
    return closed;
  }
  const std::string& rest() const { return m_input; }

 private:
  boost::asio::io_context m_io;
  boost::asio::ip::tcp::socket m_socket;
  std::string m_input;
};

}  // namespace qrv_test
