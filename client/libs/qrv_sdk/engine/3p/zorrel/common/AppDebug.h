// The developer console's plug-in interface and the process-wide plug-in list.
#pragma once

#include <mutex>
#include <vector>

#include "common/StrRef.h"

namespace ASIO {
class IOStream;
}

namespace Utils {
class IBuffer;
}

namespace Protocols {

class AppDebug {
 public:
  using Args = std::vector<Utils::StrRef>;

  // A library's console commands. Calls come on the console connection's loop
  // with the plug-in list's lock held: a plug-in must not add or remove
  // plug-ins from inside them, and may take the logger lock only after it.
  class IPlugin {
   public:
    virtual ~IPlugin() = default;
    virtual void onConnected(ASIO::IOStream& /*stream*/) {}
    virtual void onDisconnected(ASIO::IOStream& /*stream*/) {}
    virtual void onMemStat(ASIO::IOStream& /*stream*/, const Args& /*args*/) {}
    virtual bool selfTest(ASIO::IOStream& /*stream*/, const Args& /*args*/) { return true; }
    virtual void help(ASIO::IOStream& /*stream*/) {}
    // True when the plug-in handled the command.
    virtual bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                           const Args& args) = 0;
  };

  // Plug-ins in registration order, under their own non-recursive lock.
  struct PluginList {
    std::mutex lock;
    std::vector<IPlugin*> items;
  };
  static PluginList& plugins();
  static void addPlugin(IPlugin* plugin);
  static void removePlugin(IPlugin* plugin);

  // Queues a reply buffer on a console connection's stream; the stream takes
  // the buffer. The console installs the sender; without one the buffer is
  // released unsent.
  using ReplySender = void (*)(ASIO::IOStream& stream, Utils::IBuffer* buffer);
  static void setReplySender(ReplySender sender);
  static void sendReply(ASIO::IOStream& stream, Utils::IBuffer* buffer);
};

}  // namespace Protocols
