// The developer console: the built-in commands (memstat, repeat, stop,
// selftest, set_api_mode) on top of the command protocol, and the plug-ins
// through which libraries add their own commands.
//
// Threads: a console runs on its connection's loop. The plug-in list is
// process-wide under its own lock, held while plug-ins are called.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/CmdlProtocol.h"
#include "common/StrRef.h"

namespace ASIO {
class IOStream;
}

namespace Utils {
class IBuffer;
}

namespace Protocols {

class AppDebug : public CmdlProtocol {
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

  // A command repeated every period on one console connection.
  class RepeatCMD;

  // Plug-ins in registration order, under their own non-recursive lock.
  struct PluginList {
    std::mutex lock;
    std::vector<IPlugin*> items;
  };
  static PluginList& plugins();
  static void addPlugin(IPlugin* plugin);
  static void removePlugin(IPlugin* plugin);

  // Queues a reply buffer on a console connection's stream, which takes it.
  // A sender installed here (tests) receives it instead.
  using ReplySender = void (*)(ASIO::IOStream& stream, Utils::IBuffer* buffer);
  static void setReplySender(ReplySender sender);
  static void sendReply(ASIO::IOStream& stream, Utils::IBuffer* buffer);
  // A plug-in command's argument; throws the base library's exception
  // "Requested vector element %u but size is %u" when it is missing.
  static const Utils::StrRef& argAt(const Args& args, size_t index);

  // Open console connections in the process.
  static int32_t sessionCount() { return s_sessions.load(); }

  explicit AppDebug(uint32_t maxCommandSize = 4096);
  ~AppDebug() override;

  void onConnected(ASIO::IOStream* stream) override;
  void onDisconnected(ASIO::IOStream* stream) override;
  void onCommand(const Utils::StrRef& command, const Args& args) override;
  void printHelp() override;

  virtual void printMemStat();
  virtual void startRepeat(const Args& words);
  virtual void stopRepeat();
  virtual void selfTest();
  virtual void onRepeatCommand();
  // Stops a running repeat without an answer.
  void cancelRepeat();

 private:
  std::shared_ptr<RepeatCMD> m_repeat;
  static inline std::atomic<int32_t> s_sessions{0};
};

}  // namespace Protocols
