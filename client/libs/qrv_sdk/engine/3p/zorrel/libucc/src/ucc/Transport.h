// The network connection of a chat client: opens it (TCP, an HTTP proxy
// tunnel when the system has a proxy, TLS for secure URLs), attaches the
// chat protocol, sends packets, keeps the requests that wait for replies and
// routes each reply, logs in after the handshake, pings, closes with a Bye,
// and turns every failure into one error report for the listener.
//
// Threads: the processor's thread only; nothing here is locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ucc/Client.h"

namespace ASIO {
class IOStream;
}
namespace UCP::PKT {
class BasePacket;
}

namespace UCC {

class BaseRequest;
class ClientImpl;
class Protocol;

class Transport {
 public:
  explicit Transport(ClientImpl& client);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  void connect(const ConnectionInfo& info);
  // As connect, over a stream made elsewhere (an in-memory feed) that
  // carries the protocol; the caller then tells the stream it is connected.
  void adopt(const std::shared_ptr<ASIO::IOStream>& stream, Protocol* protocol, const ConnectionInfo& info);
  void close();
  // Takes over one reference of the packet.
  void send(UCP::PKT::BasePacket* packet);
  void registerRequest(BaseRequest* request);
  void routeReply(UCP::PKT::BasePacket& packet);
  void login();
  // Takes a reference of its own.
  void onLoginComplete(RosterContactInfo* contact);
  void sendPing();
  void setIOTimeout(uint32_t seconds);
  // From the current protocol: the stream is gone.
  void onDisconnected();
  void reportError(uint32_t kind, uint32_t code, const std::string& text);
  void reset();

  uint32_t nextRequestId() { return m_requestIds.fetch_add(1) + 1; }
  Protocol* protocol() const { return m_protocol; }
  // Counts connections, so that a posted step can tell it is still current.
  uint64_t generation() const { return m_generation; }
  bool isConnected() const;
  // The client said goodbye on this connection: what the server sends from
  // then on is not taken.
  bool closing() const { return m_closing; }

 private:
  void failConnect(const char* text);

  ClientImpl& m_client;
  std::shared_ptr<ASIO::IOStream> m_connection;
  Protocol* m_protocol = nullptr;  // owned by the stream that carries it
  uint64_t m_generation = 0;
  bool m_closing = false;
  std::atomic<uint32_t> m_requestIds{0};
  std::map<uint32_t, BaseRequest*> m_requests;
  ConnectionInfo m_info;
};

}  // namespace UCC
