// The favourite chats kept on the server as user data 1. Embedded in the
// network client; this part holds the connection hooks the network client
// calls.
//
// Threads: the network worker.
#pragma once

#include <cstdint>

namespace UCC::UI {

class NetClient;

class FavoritesMgr {
 public:
  explicit FavoritesMgr(NetClient* client) : m_client(client) {}

  // The connection was established: the server's list is compared again.
  void resyncAll();
  // The connection was lost: changes not yet saved wait for the next one.
  void resetPending();

  uint32_t resyncCount() const { return m_resyncs; }
  uint32_t resetCount() const { return m_resets; }

 private:
  NetClient* m_client;  // the owner
  uint32_t m_resyncs = 0;
  uint32_t m_resets = 0;
};

}  // namespace UCC::UI
