// A request that waits for the server's replies: its packet, its id, and the
// handlers its replies go to.
//
// Threads: made on any thread; from send() on, the processor's thread only.
// Ownership: the transport's registry while registered; released (deleted)
// once finished, or at once when it could not be sent.
#pragma once

#include <cstdint>
#include <string>

namespace UCP::PKT {
class BasePacket;
}

namespace UCC {

class ClientImpl;
struct ProgressStatus;

class BaseRequest {
 public:
  // Takes the packet over (its one reference) and gives it the next request id.
  BaseRequest(ClientImpl& client, UCP::PKT::BasePacket* packet, const char* name);
  virtual ~BaseRequest();
  BaseRequest(const BaseRequest&) = delete;
  BaseRequest& operator=(const BaseRequest&) = delete;

  // On the processor's thread: sent and registered when the client is
  // established; otherwise it fails with "Command aborted" and is deleted.
  void send();
  // send() from the processor's loop, for a request made on another thread.
  void post();
  // Hands a reply to its handler by type; true when it was the final one.
  bool reply(UCP::PKT::BasePacket& packet);
  // The connection went away: the failure handler hears "Command aborted".
  void abort();
  void release() { delete this; }

  uint32_t id() const { return m_id; }
  const char* name() const { return m_name; }
  UCP::PKT::BasePacket* packet() const { return m_packet; }

 protected:
  // The request succeeded (an Ok, or a reply a subclass reads itself).
  virtual void onResult(const ProgressStatus& status);
  // Reads the Ok values (chat ids completed with the user of the reply's
  // channel) and calls onResult.
  virtual void onOk(UCP::PKT::BasePacket& packet);
  virtual void onFailed(const ProgressStatus& status);
  // The server's code (with 0x800000) and text to onFailed.
  virtual void onError(UCP::PKT::BasePacket& packet);
  // A reply of any other type.
  virtual void onOther(UCP::PKT::BasePacket& packet);

  // A failed status of code 0x10004 with "Command aborted".
  static ProgressStatus aborted();

  ClientImpl& m_client;

 private:
  UCP::PKT::BasePacket* m_packet;
  const char* m_name;
  uint32_t m_id;
};

}  // namespace UCC
