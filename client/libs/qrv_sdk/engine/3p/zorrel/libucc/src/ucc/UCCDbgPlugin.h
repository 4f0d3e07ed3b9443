// The chat library's debug-console plug-in. The static-object manager makes
// the one instance when the SDK starts and deletes it when the SDK is
// released; while it lives it is in the console's plug-in list. Network
// clients enter its registry when made and leave it when closed or
// destroyed; the console selects one of them by its id and inspects it: on
// the client's worker for the network side, on the chat client's loop for
// the object model, answering later from there.
//
// Threads: the registry is under its own mutex (clients come and go on
// their owners' threads); console calls, and the selection, are on the
// console's thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "common/AppDebug.h"
#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC {

namespace UI {
class NetClient;
}

class UCCDbgPlugin : public Protocols::AppDebug::IPlugin {
 public:
  UCCDbgPlugin();
  ~UCCDbgPlugin() override;

  void help(ASIO::IOStream& stream) override;
  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command, const Protocols::AppDebug::Args& args) override;

  // A client enters under its own id, and leaves (both any thread).
  void addClient(UI::NetClient* client, uint32_t id);
  void removeClient(UI::NetClient* client);
  size_t clientCount();
  // The first client registered with that id, or null.
  UI::NetClient* findClient(uint32_t id);

  // The console's chat-id forms: "p:<user>:<user>" (a user is decimal or
  // "+" and a phone number), "<c>:<hex>:<hex>", 32 hex characters, or a
  // UUID; anything else is the zero id. The owner stays 0.
  static UserChatID parseChatId(const std::string& text);

  // The help text, byte for byte.
  static const char kHelp[];

  // The instance made by the static-object manager, or null outside the
  // SDK's lifetime.
  static UCCDbgPlugin* s_instance;

 private:
  UI::NetClient* selected();

  std::mutex m_lock;
  // By address; each entry's value is the client's id.
  std::map<UI::NetClient*, uint32_t> m_clients;
  // Counted; console thread only.
  RefObj::Ptr m_selected;
};

}  // namespace UCC
