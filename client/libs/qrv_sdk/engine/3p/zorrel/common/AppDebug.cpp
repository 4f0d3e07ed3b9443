/*
 * Runs a developer console on one connection: each command is offered to the registered plug-ins
 * first, then to the built-in commands, then to CmdlProtocol. A repeat runs its command once at
 * once and then hands it to a RepeatCMD timer, which calls back into onRepeatCommand after each
 * period. The plug-in list is shared by all consoles of the process, and its lock is held only
 * around the loops over the plug-ins, since the commands run after them may take it again.
 */
#include "common/AppDebug.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>

#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include "common/Buffer.h"
#include "common/Connection.h"
#include "common/Exception.h"
#include "common/EventLoop.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/TCPAcceptor.h"

namespace Protocols {

namespace {
std::atomic<AppDebug::ReplySender> g_sender{nullptr};
}

// The timer behind "repeat". It holds the stream by shared pointer, so the stream lives at least
// until the repeat is cancelled and its pending handler is gone.
class AppDebug::RepeatCMD : public std::enable_shared_from_this<RepeatCMD> {
 public:
  RepeatCMD(std::shared_ptr<ASIO::IOStream> connection, uint32_t periodSec)
      : m_connection(std::move(connection)),
        m_timer(m_connection->getEventLoop().m_ioService),
        m_periodSec(periodSec) {}

  void arm() {
    // The deadline saturates instead of overflowing for huge periods.
    using namespace std::chrono;
    // The longest wait that can be added to the current time without passing the clock's maximum,
    // less one second to allow for time passing before the deadline is computed.
    const auto limit = duration_cast<seconds>(steady_clock::duration::max() -
                                              steady_clock::now().time_since_epoch()) -
                       seconds(1);
    m_timer.expires_after(std::min<steady_clock::duration>(seconds(m_periodSec), limit));
    // The handler owns a reference, so the object outlives AppDebug dropping m_repeat while a wait
    // is pending.
    m_timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      self->onTimer(ec);
    });
  }
  void onTimer(const boost::system::error_code& ec) {
    // A handler that was already queued when cancel() ran arrives without an error, so the flag is
    // tested as well as the code.
    if (!m_active || ec == boost::asio::error::operation_aborted) return;
    if (m_connection->getState() != ASIO::IOStream::StateConnected) return;
    if (auto* console = dynamic_cast<AppDebug*>(m_connection->getProtocol()))
      console->onRepeatCommand();
    // The command just run may have cancelled this repeat, in which case the timer must not be
    // armed again.
    if (m_active) arm();
  }
  void cancel() {
    // Cleared first, so the repeat stays stopped even when cancelling the timer fails and throws.
    m_active = false;
    boost::system::error_code ec;
    m_timer.cancel(ec);
    if (ec) throw boost::system::system_error(ec, "cancel");
  }

 private:
  std::shared_ptr<ASIO::IOStream> m_connection;
  boost::asio::steady_timer m_timer;
  uint32_t m_periodSec;
  bool m_active = true;
};

AppDebug::PluginList& AppDebug::plugins() {
  // Built on first use, so a plug-in registered during static initialisation finds the list ready.
  static PluginList list;
  return list;
}

void AppDebug::addPlugin(IPlugin* plugin) {
  PluginList& list = plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  list.items.push_back(plugin);
}

void AppDebug::removePlugin(IPlugin* plugin) {
  PluginList& list = plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  // Removes every entry equal to the pointer; one that was never added changes nothing.
  list.items.erase(std::remove(list.items.begin(), list.items.end(), plugin), list.items.end());
}

void AppDebug::setReplySender(ReplySender sender) { g_sender.store(sender); }

const Utils::StrRef& AppDebug::argAt(const Args& args, size_t index) {
  if (index >= args.size())
    Exception::raisef("Requested vector element %u but size is %u", static_cast<unsigned>(index),
                      static_cast<unsigned>(args.size()));
  return args[index];
}

void AppDebug::sendReply(ASIO::IOStream& stream, Utils::IBuffer* buffer) {
  // Loaded once, so the pointer tested is also the one called even if another thread replaces it
  // in between.
  if (ReplySender sender = g_sender.load()) {
    sender(stream, buffer);
    return;
  }
  stream.sendBuffer(buffer);
}

AppDebug::AppDebug(uint32_t maxCommandSize) : CmdlProtocol(maxCommandSize) {}

AppDebug::~AppDebug() {
  // cancelRepeat() can throw, and an exception leaving a destructor would end the process.
  try {
    cancelRepeat();
  } catch (const std::exception& e) {
    LOG_FLT("AppDebug::~AppDebug() - %s", e.what());
  }
}

void AppDebug::onConnected(ASIO::IOStream* stream) {
  ++s_sessions;
  CmdlProtocol::onConnected(stream);
  PluginList& list = plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  for (IPlugin* p : list.items) p->onConnected(*stream);
}

void AppDebug::onDisconnected(ASIO::IOStream* stream) {
  --s_sessions;
  // Stops the timer before the stream goes away, which also gives up the repeat's reference to the
  // stream.
  cancelRepeat();
  CmdlProtocol::onDisconnected(stream);
  PluginList& list = plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  for (IPlugin* p : list.items) p->onDisconnected(*stream);
}

void AppDebug::onCommand(const Utils::StrRef& command, const Args& args) {
  {
    PluginList& list = plugins();
    std::lock_guard<std::mutex> guard(list.lock);
    // The first plug-in that returns true ends the search, so a plug-in can take over a built-in
    // name. The block closes before the built-ins run: memstat, selftest and a command nested in
    // repeat lock the same non-recursive mutex again.
    for (IPlugin* p : list.items)
      if (p->onCommand(*m_stream, command, args)) return;
  }
  if (command == "repeat") {
    startRepeat(args);
  } else if (command == "stop") {
    stopRepeat();
  } else if (command == "memstat") {
    printMemStat();
    PluginList& list = plugins();
    std::lock_guard<std::mutex> guard(list.lock);
    for (IPlugin* p : list.items) p->onMemStat(*m_stream, args);
  } else if (command == "set_api_mode") {
    sendText("\r\n");
    m_prompt = "COMMAND_COMPLETED\r\n";
  } else if (command == "selftest") {
    selfTest();
  } else {
    CmdlProtocol::onCommand(command, args);
  }
}

void AppDebug::printHelp() {
  sendText("  memstat - memory/objects usage info\r\n");
  sendText("  repeat <sec> <cmd> - repeat command <cmd> each <sec> seconds\r\n");
  sendText("  selftest - run a selftest\r\n");
  sendText("  stop - stop current repeat command\r\n");
  sendText("  set_api_mode - switch connection to API mode\r\n");
  CmdlProtocol::printHelp();
  PluginList& list = plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  for (IPlugin* p : list.items) p->help(*m_stream);
}

void AppDebug::printMemStat() {
  sendTextf("  ASIO::TCPAcceptor in use: %d\r\n", ASIO::TCPAcceptor::liveCount());
  sendTextf("  ASIO::Connections in use: %d\r\n", ASIO::Connection::liveCount());
  sendTextf("  Utils::IBuffers   in use: %d\r\n", Utils::IBuffer::liveCount());
  sendTextf("  Utils::Buffers used size: %llu\r\n",
            static_cast<unsigned long long>(Utils::Buffer::totalCapacity()));
  sendTextf("  AppDebug sessions in use: %d\r\n", sessionCount());
}

void AppDebug::selfTest() {
  bool ok = true;
  {
    PluginList& list = plugins();
    std::lock_guard<std::mutex> guard(list.lock);
    const Args none;
    // The call stands left of &&, so the remaining plug-ins are still tested after one has failed.
    for (IPlugin* p : list.items) ok = p->selfTest(*m_stream, none) && ok;
  }
  sendText(ok ? "SUCCESS\r\n" : "FAILED\r\n");
}

void AppDebug::startRepeat(const Args& words) {
  // The command name is not among the words: "repeat 5 memstat" arrives as {"5", "memstat"}.
  if (words.size() < 2) {
    sendText("ERROR: too few arguments for 'repeat' command. Use: repeat <seconds> <command>\r\n");
    return;
  }
  const int32_t seconds = words[0].parseInt();
  if (seconds <= 0) {
    sendText("ERROR: Seconds must be more then zero.\r\n");
    return;
  }
  if (words[1] == "repeat") {
    sendText("ERROR: You can't use 'repeat' into 'repeat'.\r\n");
    return;
  }
  // One console has at most one repeat, so a new one replaces the old.
  cancelRepeat();
  onCommand(words[1], Args(words.begin() + 2, words.end()));
  // The command just run may have ended the connection, and then there is no stream to repeat on.
  if (!m_stream) return;
  m_repeat = std::make_shared<RepeatCMD>(m_stream->shared_from_this(), static_cast<uint32_t>(seconds));
  m_repeat->arm();
}

void AppDebug::stopRepeat() {
  if (!m_repeat) {
    sendText("ERROR: repeat command not found.\r\n");
    return;
  }
  cancelRepeat();
  sendText("Repeat command stoped.\r\n");
}

void AppDebug::cancelRepeat() {
  if (!m_repeat) return;
  // Moved out first, so m_repeat is already empty if cancel() throws.
  std::shared_ptr<RepeatCMD> repeat = std::move(m_repeat);
  repeat->cancel();
}

void AppDebug::onRepeatCommand() {
  if (!m_repeat) return;
  // Unlike in startRepeat(), m_words includes the command name: {"repeat", "5", "memstat"} has the
  // command at 2 and its arguments from 3. When the current words no longer begin with "repeat",
  // the repeat ends.
  if (m_words.empty() || !(m_words[0] == "repeat")) {
    LOG_DBG("Cancel repeat command ...");
    cancelRepeat();
    return;
  }
  if (m_words.size() < 3) {
    LOG_PNC("AppDebug::onRepeatCommand() - Icorrect ARGC: %i", static_cast<int>(m_words.size()));
    return;
  }
  sendTextf("Repeat '%s' ...\r\n", m_words[2].data());
  // Errors are answered on the console and swallowed here, so onTimer() goes on to arm the next
  // round after a failed one.
  try {
    onCommand(m_words[2], Args(m_words.begin() + 3, m_words.end()));
  } catch (const std::exception& e) {
    LOG_FLT("Repeat command [%.*s] failed: %s", static_cast<int>(m_commandLine.size()),
            m_commandLine.c_str(), e.what());
    sendTextf("ERROR: %s\r\n", e.what());
  } catch (...) {
    LOG_PNC("Repeat command [%.*s] failed: UNKNOWN", static_cast<int>(m_commandLine.size()),
            m_commandLine.c_str());
    sendText("ERROR: UNKNOWN\r\n");
  }
  sendPrompt();
}

}  // namespace Protocols
