// The chat library's debug-console plug-in. The static-object manager makes
// the one instance when the SDK starts and deletes it when the SDK is
// released; while it lives it is in the console's plug-in list. Network
// clients enter its registry when made and leave it when destroyed, so the
// console can find them by id.
//
// Threads: the registry is under its own mutex (clients come and go on
// their owners' threads); console calls come on the console's thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "common/AppDebug.h"

namespace UCC {

namespace UI {
class NetClient;
}

class UCCDbgPlugin : public Protocols::AppDebug::IPlugin {
 public:
  UCCDbgPlugin();
  ~UCCDbgPlugin() override;

  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command, const Protocols::AppDebug::Args& args) override;

  // The id under which the client is found; ids start at 1.
  uint32_t addClient(UI::NetClient* client);
  void removeClient(UI::NetClient* client);
  size_t clientCount();
  UI::NetClient* findClient(uint32_t id);

  // The instance made by the static-object manager, or null outside the
  // SDK's lifetime.
  static UCCDbgPlugin* s_instance;

 private:
  std::mutex m_lock;
  uint32_t m_lastId = 0;
  std::map<uint32_t, UI::NetClient*> m_clients;
};

}  // namespace UCC
