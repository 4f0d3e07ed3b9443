// A scripted TCP peer written with plain Boost.Asio (not with the stream
// classes under test): it accepts clients one after another and runs a
// script on each: read until a marker, write canned bytes in chosen pieces
// with pauses, close, or stall until the peer is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "ClientTook.h"

namespace qrv_test {

class ScriptedPeer {
 public:
  using tcp = boost::asio::ip::tcp;

  explicit ScriptedPeer(const char* address = "127.0.0.1")
      : m_acceptor(m_io, tcp::endpoint(boost::asio::ip::make_address(address), 0)) {}
  ~ScriptedPeer() {
    m_io.stop();
    if (m_thread.joinable()) m_thread.join();
  }

  uint16_t port() const { return m_acceptor.local_endpoint().port(); }

  ScriptedPeer& readUntil(std::string marker) {
    m_steps.push_back({Step::ReadUntil, std::move(marker), {}, 0});
    return *this;
  }
  // Writes the bytes in pieces of the given sizes (the rest in one piece).
  // With pauseMs, each piece is written only once the client (in this
  // process) has read the one before, so each comes in a read of its own;
  // a piece not taken within 10 s is counted in piecesNotTaken().
  ScriptedPeer& write(std::string bytes, std::vector<size_t> pieces = {}, int pauseMs = 0) {
    m_steps.push_back({Step::Write, std::move(bytes), std::move(pieces), pauseMs});
    return *this;
  }
  ScriptedPeer& writeEveryByte(std::string bytes, int pauseMs = 1) {
    return write(bytes, std::vector<size_t>(bytes.size(), 1), pauseMs);
  }
  ScriptedPeer& pause(int ms) {
    m_steps.push_back({Step::Pause, {}, {}, ms});
    return *this;
  }
  ScriptedPeer& close() {
    m_steps.push_back({Step::Close, {}, {}, 0});
    return *this;
  }
  // Keeps the connection open and silent until the peer goes away.
  ScriptedPeer& stall() {
    m_steps.push_back({Step::Stall, {}, {}, 0});
    return *this;
  }
  // Reads until the client closes (the client's bytes are recorded).
  ScriptedPeer& readToEnd() {
    m_steps.push_back({Step::ReadToEnd, {}, {}, 0});
    return *this;
  }

  // Accepts up to `clients` clients, each running the whole script.
  void start(int clients = 1) {
    boost::asio::co_spawn(m_io, serve(clients), boost::asio::detached);
    m_thread = std::thread([this] { m_io.run(); });
  }

  // Everything the clients sent, in order.
  std::string received() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
  }
  int accepted() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_accepted;
  }
  int finished() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_finished;
  }
  int piecesNotTaken() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_notTaken;
  }

 private:
  struct Step {
    enum Kind { ReadUntil, Write, Pause, Close, Stall, ReadToEnd } kind;
    std::string bytes;
    std::vector<size_t> pieces;
    int pauseMs;
  };

  boost::asio::awaitable<void> serve(int clients) {
    for (int i = 0; i < clients; ++i) {
      tcp::socket socket(m_io);
      co_await m_acceptor.async_accept(socket, boost::asio::use_awaitable);
      {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_accepted;
      }
      boost::asio::co_spawn(m_io, run(std::move(socket)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> run(tcp::socket socket) {
    socket.set_option(tcp::no_delay(true));
    std::string input;
    boost::asio::steady_timer timer(m_io);
    try {
      for (const Step& step : m_steps) {
        switch (step.kind) {
          case Step::ReadUntil: {
            size_t n = co_await boost::asio::async_read_until(
                socket, boost::asio::dynamic_buffer(input), step.bytes, boost::asio::use_awaitable);
            record(input.substr(0, n));
            input.erase(0, n);
            break;
          }
          case Step::ReadToEnd: {
            char b[4096];
            boost::system::error_code ec;
            for (;;) {
              size_t n = co_await socket.async_read_some(
                  boost::asio::buffer(b), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
              if (ec) break;
              record(std::string(b, n));
            }
            break;
          }
          case Step::Write: {
            size_t at = 0;
            for (size_t i = 0; at < step.bytes.size(); ++i) {
              size_t len = i < step.pieces.size() ? step.pieces[i] : step.bytes.size() - at;
              len = std::min(len, step.bytes.size() - at);
              co_await boost::asio::async_write(socket, boost::asio::buffer(step.bytes.data() + at, len),
                                                boost::asio::use_awaitable);
              at += len;
              if (step.pauseMs && at < step.bytes.size()) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!clientTookAll(socket.native_handle())) {
                  if (std::chrono::steady_clock::now() > end) {
                    std::lock_guard<std::mutex> guard(m_lock);
                    ++m_notTaken;
                    break;
                  }
                  timer.expires_after(std::chrono::milliseconds(1));
                  co_await timer.async_wait(boost::asio::use_awaitable);
                }
              }
            }
            break;
          }
          case Step::Pause:
            timer.expires_after(std::chrono::milliseconds(step.pauseMs));
            co_await timer.async_wait(boost::asio::use_awaitable);
            break;
          case Step::Close:
            socket.close();
            break;
          case Step::Stall:
            timer.expires_after(std::chrono::hours(1));
            co_await timer.async_wait(boost::asio::use_awaitable);
            break;
        }
        if (!socket.is_open()) break;
      }
    } catch (const std::exception&) {
      // The client went away before the script ended.
    }
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_finished;
  }

  void record(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_received += bytes;
  }

  boost::asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::vector<Step> m_steps;
  std::thread m_thread;
  std::mutex m_lock;
  std::string m_received;
  int m_accepted = 0;
  int m_finished = 0;
  int m_notTaken = 0;
};

// A listener whose accept queue is full: connects to it neither succeed nor
// fail, so they run into the connect time-out.
class HangingListener {
 public:
  using tcp = boost::asio::ip::tcp;
  HangingListener() : m_acceptor(m_io), m_filler(m_io) {
    m_acceptor.open(tcp::v4());
    m_acceptor.bind(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    m_acceptor.listen(0);
    m_filler.connect(m_acceptor.local_endpoint());
  }
  uint16_t port() const { return m_acceptor.local_endpoint().port(); }

 private:
  boost::asio::io_context m_io;
  tcp::acceptor m_acceptor;
  tcp::socket m_filler;
};

// A loopback port nobody listens on (it was free a moment ago).
inline uint16_t closedPort(const char* address = "127.0.0.1") {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address(address), 0});
  return a.local_endpoint().port();
}

}  // namespace qrv_test
