// The session's plug-in of the application debug console: a status block,
// a help block and eleven commands to inspect and poke the nodes,
// conferences and streams of one session.
//
// Threads: made and destroyed on the session's processor (the client makes
// it when the session starts and deletes it when it stops); it joins the
// process-wide plug-in list when made and leaves it when destroyed. The
// console calls it on its own thread with the list's lock held, so the work
// is posted to the processor and waited for only a bounded time: a processor
// that is itself waiting for that lock (a session stopping) must not hang
// the console. The posted work holds the session, never the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/AppDebug.h"

namespace DP {

class SessionImpl;

class LibNodeDbg : public Protocols::AppDebug::IPlugin {
 public:
  static constexpr uint32_t kWaitMs = 5000;
  static const char* const kHelp;

  explicit LibNodeDbg(SessionImpl& session);
  ~LibNodeDbg() override;
  LibNodeDbg(const LibNodeDbg&) = delete;
  LibNodeDbg& operator=(const LibNodeDbg&) = delete;

  void onMemStat(ASIO::IOStream& stream, const Protocols::AppDebug::Args& args) override;
  void help(ASIO::IOStream& stream) override;
  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                 const Protocols::AppDebug::Args& args) override;

  // The status block; on the processor.
  static std::string status(SessionImpl& session);
  // One command's answer into reply; false for a word that is not ours. On
  // the processor.
  static bool execute(SessionImpl& session, const std::string& command, const std::vector<std::string>& args,
                      std::string& reply);
  SessionImpl& session() { return m_session; }

 private:
  SessionImpl& m_session;
};

}  // namespace DP
