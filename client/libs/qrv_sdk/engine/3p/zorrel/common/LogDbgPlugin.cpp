#include "common/LogDbgPlugin.h"

#include <memory>

#include "common/Exception.h"
#include "common/LogHandler.h"
#include "common/Logger.h"
#include "common/StrBuffer.h"

namespace Log {

using Protocols::AppDebug;

void DbgPlugin::help(ASIO::IOStream& stream) {
  Protocols::AppDebug::sendReply(
      stream, new Utils::StrBuffer("  log_list - show log handlers\r\n  log_setmask <id> <mask> - "
                                   "set mask for specific log handler\r\n"));
}

bool DbgPlugin::onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                          const Protocols::AppDebug::Args& args) {
  auto reply = std::make_unique<Utils::StrBuffer>();
  if (!execute(command, args, *reply)) return false;
  Protocols::AppDebug::sendReply(stream, reply.release());
  return true;
}

bool DbgPlugin::execute(const Utils::StrRef& command, const Protocols::AppDebug::Args& args,
                        Utils::StrBuffer& reply) {
  const bool list = command == "log_list";
  if (!list && !(command == "log_setmask")) return false;
  Logger* logger = Logger::instance();
  if (!logger) Exception::raise("Logger is not exists");

  if (list) {
    std::lock_guard<std::mutex> guard(logger->m_lock);
    for (const Handler* h : logger->m_handlers)
      reply.printf("Log handler %u mask %08X [%s]\r\n", h->id(), h->mask(), h->name().c_str());
    reply.printf("Total mask %08X\r\n", logger->mask());
    return true;
  }

  const uint32_t id = static_cast<uint32_t>(Utils::decimalToInt(AppDebug::argAt(args, 0)));
  const uint32_t newMask = AppDebug::argAt(args, 1).parseHex();
  std::lock_guard<std::mutex> guard(logger->m_lock);
  const uint32_t oldTotal = logger->mask();
  for (Handler* h : logger->m_handlers)
    if (h->id() == id) h->setMask(newMask);
  const uint32_t newTotal = logger->sinksMask();
  reply.printf("Total mask changed from %08X to %08X\r\n", oldTotal, newTotal);
  logger->m_mask.store(newTotal);
  return true;
}

}  // namespace Log
