// A request that waits for the server's replies: its packet, its id, and the
// handlers its replies go to.
//
// Threads: the processor's thread. Ownership: the transport's registry while
// registered; released (deleted) once finished.
#pragma once

#include <cstdint>
#include <string>

namespace UCP::PKT {
class BasePacket;
}

namespace UCC {

class ClientImpl;

class BaseRequest {
 public:
  // Takes the packet over (its one reference) and gives it the next request id.
  BaseRequest(ClientImpl& client, UCP::PKT::BasePacket* packet, const char* name);
  virtual ~BaseRequest();
  BaseRequest(const BaseRequest&) = delete;
  BaseRequest& operator=(const BaseRequest&) = delete;

  // Hands a reply to its handler by type; true when it was the final one.
  bool reply(UCP::PKT::BasePacket& packet);
  // The connection went away: the failure handler hears "Command aborted".
  void abort();
  void release() { delete this; }

  uint32_t id() const { return m_id; }
  const char* name() const { return m_name; }
  UCP::PKT::BasePacket* packet() const { return m_packet; }

 protected:
  virtual void onOk(UCP::PKT::BasePacket& packet);
  virtual void onError(UCP::PKT::BasePacket& packet);
  virtual void onReply(UCP::PKT::BasePacket& packet);
  virtual void onFailure(uint32_t code, const std::string& text);

  ClientImpl& m_client;

 private:
  UCP::PKT::BasePacket* m_packet;
  const char* m_name;
  uint32_t m_id;
};

}  // namespace UCC
